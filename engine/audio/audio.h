#pragma once
// Sound: clips from WAV files, sources on scene objects, the listener on the
// main camera. Playback state (is-playing, position, one-shots) is kept here in
// the same way with or without a sound device; OpenAL Soft only plays it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/system.h"
#include "engine/math/math.h"

namespace eng {

class Runtime;

// Decoded PCM of one WAV file (16-bit samples, interleaved).
struct ClipData {
    std::string file;
    int channels = 1, sampleRate = 22050;
    std::vector<int16_t> samples;
    float seconds() const {
        return sampleRate > 0 && channels > 0 ? static_cast<float>(samples.size() / static_cast<size_t>(channels)) /
                                                     static_cast<float>(sampleRate)
                                              : 0.f;
    }
};

// RIFF WAVE with PCM 8, 16 or 24 bit, or float 32, any channel count up to 2.
// False with a reason ("no fmt chunk", "data chunk runs past the end", ...).
bool parseWav(const std::string& bytes, ClipData& out, std::string& error);
// 16-bit PCM WAV bytes of a clip (the sound generator writes these).
std::string encodeWav(const ClipData& clip);

// An authored clip: a WAV file under assets/.
struct AudioClip {
    std::string file;
    bool empty() const { return file.empty(); }
    bool operator==(const AudioClip&) const = default;
    // The decoded data (cached); null, with one log line naming the file, when unreadable.
    std::shared_ptr<const ClipData> data() const;
    float length() const;
    template <class F>
    static void describe(F& f) { f.add("file", &AudioClip::file); }
};
void clearClipCache();

class AudioSource final : public Component {
public:
    AudioClip clip;
    bool loop = false;
    bool playOnEnable = false;
    bool mute = false;
    float spatialBlend = 0.f;  // 0 plays flat (2D), 1 from its place in the world (3D)
    float minDistance = 2.f, maxDistance = 120.f;
    template <class F>
    static void describe(F& f) {
        f.add("clip", &AudioSource::clip);
        f.add("loop", &AudioSource::loop);
        f.add("playOnEnable", &AudioSource::playOnEnable);
        f.add("mute", &AudioSource::mute);
        f.add("volume", &AudioSource::volume_);
        f.add("pitch", &AudioSource::pitch_);
        f.add("spatialBlend", &AudioSource::spatialBlend);
        f.add("minDistance", &AudioSource::minDistance);
        f.add("maxDistance", &AudioSource::maxDistance);
    }

    float volume() const { return volume_; }
    void setVolume(float v);  // clamped to 0..1
    float pitch() const { return pitch_; }
    void setPitch(float p);   // clamped to 0.05..3
    void setClip(const AudioClip& c) { clip = c; }

    // From the start of its own clip; is-playing is true at once (for a clip
    // that can be read).
    void play();
    // Once more, overlapping whatever plays, at volume x volumeScale.
    void playOnce(const AudioClip& c, float volumeScale = 1.f);
    void stop();  // the clip and every one-shot
    void pause();
    void resume();
    bool isPlaying() const;
    bool isPaused() const { return paused_; }
    // Seconds into the clip.
    float time() const { return position_; }
    void setTime(float seconds);

    void onEnable() override;
    void onDisable() override;

    // Moves playback on by `dt` real seconds (the audio system, once a frame).
    void advance(float dt);

    struct Voice {
        std::shared_ptr<const ClipData> data;
        float position = 0.f;
        float volumeScale = 1.f;
        uint64_t id = 0;  // new for every start, so a backend can tell restarts
    };
    const Voice* mainVoice() const { return playing_ ? &main_ : nullptr; }
    const std::vector<Voice>& oneShots() const { return shots_; }
    bool seekPending = false;  // the backend should jump to time()

private:
    float volume_ = 1.f;
    float pitch_ = 1.f;
    Voice main_;
    bool playing_ = false, paused_ = false;
    float position_ = 0.f;
    std::vector<Voice> shots_;
};

// Hears for the player: on the main camera.
class AudioListener final : public Component {
public:
    void onEnable() override;
    void onDisable() override;
};

namespace audio {
// Every source of the loaded scenes, active or not, in scene order
// (the active scene, then the one that survives loads).
std::vector<AudioSource*> allSources();
// The enabled listener, or null.
AudioListener* listener();
float& masterVolume();  // of the whole mix, 0..1
void registerModule();
}  // namespace audio

// What actually makes the sound.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* name() const = 0;
    // Called once a frame after the simulation moved on.
    virtual void sync(const std::vector<AudioSource*>& playing, const Vec3& listenerPos, const Quat& listenerRot) = 0;
};

// Plays nothing, but keeps what would have been heard: every start of a clip,
// where it came from and how loud it got, so a run without a device can be checked.
struct PlayedSound {
    std::string file;
    std::string source;       // the source's scene object
    bool oneShot = false;
    float volume = 0.f;       // source volume x the voice's scale, when last heard
    float peakVolume = 0.f;   // the loudest it was heard
    uint64_t id = 0;
};

class NullAudioBackend final : public AudioBackend {
public:
    const char* name() const override { return "null"; }
    void sync(const std::vector<AudioSource*>& playing, const Vec3&, const Quat&) override;
    const std::vector<PlayedSound>& played() const { return played_; }
    void clearPlayed() { played_.clear(); }

private:
    void hear(const AudioSource& s, const AudioSource::Voice& v, bool oneShot);
    std::vector<PlayedSound> played_;
};

// OpenAL Soft. Null (with a log line) when no device opens.
std::unique_ptr<AudioBackend> openOpenAl();

class AudioSystem final : public System {
public:
    explicit AudioSystem(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
    const char* systemName() const override { return "audio"; }
    int order() const override { return 900; }
    void lateFrame() override;
    AudioBackend& backend() { return *backend_; }
    // The null backend when that is what plays, else null.
    NullAudioBackend* nullBackend() { return dynamic_cast<NullAudioBackend*>(backend_.get()); }

private:
    std::unique_ptr<AudioBackend> backend_;
    std::vector<AudioSource*> sounding_;  // the frame's list, kept so a frame allocates nothing
};

}  // namespace eng
