/*
 * Scales sounds and music by the two master volumes and changes source volumes over time. The
 * first manager created claims `instance` and reads both volumes from the settings store; the step
 * before the first frame then applies the music volume and gathers the blast sets. One-shots use
 * the effects volume as it stands when they are called. The music volume is stored before it is
 * applied, because starting a track reads it back. Fades are routines that advance a little per
 * frame and look their source up again after each wait.
 */
#include "game/audio/sound_manager.h"

#include <cmath>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/math/math.h"
#include "engine/math/random.h"
#include "engine/services/log.h"
#include "engine/services/services.h"

namespace brask {

namespace {

// A volume from the settings store: 1 when absent (or no store), clamped to
// 0..1 with one line naming the file when the store holds something else.
float storedVolume(const std::string& key) {
    const eng::Settings* store = eng::services().settings.get();
    if (!store) return 1.f;
    const float v = store->getFloat(key, 1.f);
    if (v >= 0.f && v <= 1.f) return v;
    // NaN fails both comparisons above and lands here too; it and the infinities become 1, while
    // 1.7 becomes 1 and -0.2 becomes 0.
    const float used = std::isfinite(v) ? eng::math::clamp01(v) : 1.f;
    eng::log::warn(store->file().string() + ": " + key + ": " + std::to_string(v) +
                   " is not a volume from 0 to 1, using " + std::to_string(used));
    return used;
}

}  // namespace

void SoundManager::onCreate() {
    if (!instance) {
        instance = this;
    } else {
        // A later scene's copy: the first one serves the whole run.
        eng::destroy(&sceneObject());
        // Without this return the duplicate would also be kept across scene loads.
        return;
    }
    eng::rt().keepAcrossSceneLoads(&sceneObject());
    masterSoundVolume = storedVolume("soundVol");
    masterMusicVolume = storedVolume("musicVol");
}

void SoundManager::beforeFirstFrame() {
    SetMusicVolume(masterMusicVolume);
    // These are copies, so a later change to one of the sets does not reach the list. The order is
    // the index callers use: inserting a set in the middle would shift the types after it.
    blastSoundsList = {blast30mmSounds,          blastRPGSounds,         blast120mmSounds,   blastBraskstandardSounds,
                       blastVehicleAmmoRackSounds, blastAmmoStorageSounds, blastBuildingSounds};
}

void SoundManager::HearAsBattleSound(eng::AudioSource* AS) {
    if (!AS || AS->spatialBlend < 0.5f) return;
    AS->minDistance = kHearFull;
    AS->maxDistance = kHearLimit;
}

void SoundManager::RandomizeSfx(eng::AudioSource* AS, float volMultiplier, const Clips& clips) {
    if (!AS || clips.empty()) return;
    HearAsBattleSound(AS);
    const int index = eng::Random::range(0, static_cast<int>(clips.size()));
    AS->setPitch(eng::Random::range(lowPitchRange, highPitchRange));
    AS->playOnce(clips[static_cast<size_t>(index)], masterSoundVolume * volMultiplier);
}

void SoundManager::PlaySingle(float volMultiplier, const eng::AudioClip& clip) {
    eng::AudioSource* s = soundSource.get();
    if (!s) return;
    // The pitch stays on a source between sounds, so it is set back here in case something changed
    // it.
    s->setPitch(1.f);
    s->playOnce(clip, masterSoundVolume * volMultiplier);
}

void SoundManager::PlayMusic(float volMultiplier, const eng::AudioClip& clip) {
    eng::AudioSource* s = musicSource.get();
    if (!s) return;
    // With a master of 0.8 and a multiplier of 0.5 the source gets 0.4, the same level
    // SetMusicVolume gives. Another multiplier lasts only until the next SetMusicVolume call.
    s->setVolume(masterMusicVolume * volMultiplier);
    s->setClip(clip);
    s->play();
}

void SoundManager::SetMusicVolume(float volume) {
    masterMusicVolume = volume;
    eng::AudioSource* music = musicSource.get();
    if (music) music->setVolume(volume * kMusicFactor);
    // At volume 0 a playing track is not stopped, it just runs on silently.
    if (volume > 0.f && !musicSounds.empty() && !(music && music->isPlaying())) PlayMusic(kMusicFactor, musicSounds[0]);
}

void SoundManager::FadeOut(eng::AudioSource* audioSource, float fadeTime, float soundVolume) {
    if (audioSource) startRoutine(FadeOutCotoutine(audioSource, fadeTime, soundVolume));
}

void SoundManager::FadeIn(eng::AudioSource* audioSource, float fadeTime, float soundVolume) {
    if (audioSource) startRoutine(FadeInCoroutine(audioSource, fadeTime, soundVolume));
}

eng::Routine SoundManager::FadeOutCotoutine(eng::Ref<eng::AudioSource> audioSource, float fadeTime, float soundVolume) {
    // A target of 0 would lower the volume by nothing each frame; fade from
    // where the source starts instead. A fade time of 0 or less ends at once.
    const float rate = soundVolume > 0.f ? soundVolume : (audioSource ? audioSource->volume() : 0.f);
    while (eng::AudioSource* s = audioSource.get()) {
        if (s->volume() > 0.f && fadeTime > 0.f) {
            // From 0.8 with a `soundVolume` of 0, a 2 second fade and 0.1 second frames, each
            // frame takes off 0.04, about 20 frames in all.
            s->setVolume(s->volume() - rate * eng::deltaTime() / fadeTime);
            co_await eng::nextFrame();
            continue;
        }
        // Stopping comes first, so the volume put back for the next play is not heard.
        s->stop();
        s->setVolume(soundVolume);
        co_return;
    }
}

eng::Routine SoundManager::FadeInCoroutine(eng::Ref<eng::AudioSource> audioSource, float fadeTime, float soundVolume) {
    // A source holds volumes 0..1 only: a higher target would never be reached.
    const float target = std::isfinite(soundVolume) ? eng::math::clamp01(soundVolume) : 0.f;
    audioSource->setVolume(0.f);
    audioSource->play();
    while (eng::AudioSource* s = audioSource.get()) {
        if (s->volume() < target && fadeTime > 0.f) {
            s->setVolume(s->volume() + target * eng::deltaTime() / fadeTime);
            co_await eng::nextFrame();
            continue;
        }
        // The last step can pass the target, so the exact value is set at the end. A target of 0
        // gets here on the first pass and leaves the source playing silently.
        s->setVolume(target);
        co_return;
    }
}

}  // namespace brask
