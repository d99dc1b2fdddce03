#pragma once
// The one sound manager of the run: random one-shots on callers' sources,
// interface sounds and music on its own two sources, volume fades, the two
// master volumes and the authored clip sets other components pick from.
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/routine/routine.h"

namespace brask {

class SoundManager : public eng::Component {
public:
    using Clips = std::vector<eng::AudioClip>;

    eng::Ref<eng::AudioSource> soundSource;
    eng::Ref<eng::AudioSource> musicSource;
    // The live manager; reads empty until the first one wakes, and again once it is freed.
    inline static eng::Ref<SoundManager> instance;

    // From the settings store on creation; the pause menu changes them live.
    float masterSoundVolume = 1.f;
    float masterMusicVolume = 1.f;
    float lowPitchRange = 0.95f;
    float highPitchRange = 1.05f;

    Clips soundtrack;
    Clips musicSounds;
    Clips UISounds;
    Clips turretSounds;
    Clips dieSounds;
    Clips braskprojectileSounds;
    Clips blast30mmSounds;
    Clips blastRPGSounds;
    Clips blast120mmSounds;
    Clips blastBraskstandardSounds;
    Clips blastVehicleAmmoRackSounds;
    Clips blastAmmoStorageSounds;
    Clips blastBuildingSounds;
    // Indexed by blast sound type (0 30 mm ... 6 building); built before the first frame.
    std::vector<Clips> blastSoundsList;
    eng::AudioClip firingRPG7;

    template <class F>
    static void describe(F& f) {
        f.add("soundSource", &SoundManager::soundSource);
        f.add("musicSource", &SoundManager::musicSource);
        f.add("lowPitchRange", &SoundManager::lowPitchRange);
        f.add("highPitchRange", &SoundManager::highPitchRange);
        f.add("soundtrack", &SoundManager::soundtrack);
        f.add("musicSounds", &SoundManager::musicSounds);
        f.add("UISounds", &SoundManager::UISounds);
        f.add("turretSounds", &SoundManager::turretSounds);
        f.add("dieSounds", &SoundManager::dieSounds);
        f.add("braskprojectileSounds", &SoundManager::braskprojectileSounds);
        f.add("blast30mmSounds", &SoundManager::blast30mmSounds);
        f.add("blastRPGSounds", &SoundManager::blastRPGSounds);
        f.add("blast120mmSounds", &SoundManager::blast120mmSounds);
        f.add("blastBraskstandardSounds", &SoundManager::blastBraskstandardSounds);
        f.add("blastVehicleAmmoRackSounds", &SoundManager::blastVehicleAmmoRackSounds);
        f.add("blastAmmoStorageSounds", &SoundManager::blastAmmoStorageSounds);
        f.add("blastBuildingSounds", &SoundManager::blastBuildingSounds);
        f.add("firingRPG7", &SoundManager::firingRPG7);
    }

    // One clip of `clips` at random, once on `AS`, at a random pitch that stays
    // set on `AS`. An empty list (or no source) plays nothing and draws nothing.
    // A source heard from its place in the world is heard as a battle sound.
    void RandomizeSfx(eng::AudioSource* AS, float volMultiplier, const Clips& clips);
    // Every battle sound heard from its place fades with distance alike: at full
    // strength within kHearFull metres, then as kHearFull over the distance, down
    // to what is left at kHearLimit. A flat (2D) source is left alone.
    static constexpr float kHearFull = 25.f;
    static constexpr float kHearLimit = 400.f;
    static void HearAsBattleSound(eng::AudioSource* AS);
    // The mix, as shares of the effects volume: the gun's shot and the blasts at
    // full, the units' own fire under them, the aiming winch well under all.
    static constexpr float kUnitFireShare = 0.3f;
    static constexpr float kWinchShare = 0.2f;
    // A vehicle's motor and its turret's drive, under the fire.
    static constexpr float kMotorShare = 0.12f;
    static constexpr float kTurretShare = 0.25f;
    // Once on the interface source at pitch 1.
    void PlaySingle(float volMultiplier, const eng::AudioClip& clip);
    // `clip` on the music source from its beginning.
    void PlayMusic(float volMultiplier, const eng::AudioClip& clip);
    // The one way the music volume changes: the music source follows `volume`
    // at once, silence included, and music that is not playing starts when the
    // volume is above 0. The first scene calls it with the stored volume, so
    // music plays from the first frame of the main menu.
    void SetMusicVolume(float volume);
    // The music plays at this share of the music volume.
    static constexpr float kMusicFactor = 0.5f;
    // Fades run on the sound manager, so they outlive the component that asked.
    void FadeOut(eng::AudioSource* audioSource, float fadeTime, float soundVolume);
    void FadeIn(eng::AudioSource* audioSource, float fadeTime, float soundVolume);

    void onCreate() override;
    void beforeFirstFrame() override;

private:
    eng::Routine FadeOutCotoutine(eng::Ref<eng::AudioSource> audioSource, float fadeTime, float soundVolume);
    eng::Routine FadeInCoroutine(eng::Ref<eng::AudioSource> audioSource, float fadeTime, float soundVolume);
};

}  // namespace brask
