// The OpenAL Soft backend: plays what the sources say is playing.
#include <AL/al.h>
#include <AL/alc.h>

#include <map>
#include <set>

#include "engine/audio/audio.h"
#include "engine/core/transform.h"
#include "engine/services/log.h"

namespace eng {

namespace {

// Caps the OpenAL sources in existence: a new one is generated only when free_ is empty, so
// active_ then holds them all.
constexpr size_t kMaxVoices = 64;

// Left-handed engine space to OpenAL's right-handed one.
ALfloat flipZ(float z) { return -z; }

// Mirrors the engine's voices onto OpenAL sources. active_ maps a voice id to the source playing
// it, free_ keeps idle sources for reuse, and buffers_ holds one uploaded buffer per clip, shared
// by its voices.
class OpenAlBackend final : public AudioBackend {
public:
    OpenAlBackend(ALCdevice* d, ALCcontext* c) : dev_(d), ctx_(c) {}
    // Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a
    // source. The context stays current until the last al call and is released before it is
    // destroyed.
    ~OpenAlBackend() override {
        for (auto& [id, s] : active_) alDeleteSources(1, &s);
        for (ALuint s : free_) alDeleteSources(1, &s);
        for (auto& [p, b] : buffers_) alDeleteBuffers(1, &b.id);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx_);
        alcCloseDevice(dev_);
    }
    const char* name() const override { return "openal"; }

    void sync(const std::vector<AudioSource*>& playing, const Vec3& lp, const Quat& lr) override {
        // Forward is +Z in the engine; with no rotation the flip makes it (0, 0, -1), the way an
        // OpenAL listener faces by default.
        const Vec3 f = lr * Vec3(0, 0, 1), u = lr * Vec3(0, 1, 0);
        alListener3f(AL_POSITION, lp.x, lp.y, flipZ(lp.z));
        const ALfloat ori[6] = {f.x, f.y, flipZ(f.z), u.x, u.y, flipZ(u.z)};
        alListenerfv(AL_ORIENTATION, ori);
        alListenerf(AL_GAIN, audio::masterVolume());

        std::set<uint64_t> seen;
        for (AudioSource* s : playing) {
            if (const AudioSource::Voice* v = s->mainVoice()) {
                seen.insert(v->id);
                drive(*s, *v, true);
            }
            for (const AudioSource::Voice& v : s->oneShots()) {
                seen.insert(v.id);
                drive(*s, v, false);
            }
        }
        // A voice not seen in this pass has ended, was stopped or was replaced by a restart.
        // Detaching its buffer here allows the sweep below to delete that buffer.
        for (auto it = active_.begin(); it != active_.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            alSourceStop(it->second);
            alSourcei(it->second, AL_BUFFER, 0);
            free_.push_back(it->second);
            it = active_.erase(it);
        }
        // Buffers of clips nobody holds any more.
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            if (it->second.clip.expired()) {
                alDeleteBuffers(1, &it->second.id);
                it = buffers_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Buffer {
        ALuint id = 0;
        std::weak_ptr<const ClipData> clip;
    };

    // The key is the clip's address, which can be reused after the clip is freed. The weak pointer
    // tells the two cases apart without keeping the samples alive.
    ALuint buffer(const std::shared_ptr<const ClipData>& d) {
        auto it = buffers_.find(d.get());
        if (it != buffers_.end()) {
            if (!it->second.clip.expired()) return it->second.id;
            alDeleteBuffers(1, &it->second.id);  // a new clip at a freed one's address
        }
        Buffer b;
        alGenBuffers(1, &b.id);
        alBufferData(b.id, d->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, d->samples.data(),
                     static_cast<ALsizei>(d->samples.size() * sizeof(int16_t)), d->sampleRate);
        b.clip = d;
        buffers_[d.get()] = b;
        return b.id;
    }

    void drive(AudioSource& s, const AudioSource::Voice& v, bool isMain) {
        if (!v.data) return;
        auto it = active_.find(v.id);
        ALuint src = 0;
        const bool fresh = it == active_.end();
        if (fresh) {
            if (!free_.empty()) {
                src = free_.back();
                free_.pop_back();
            } else if (active_.size() < kMaxVoices) {
                alGenSources(1, &src);
                // A device may offer fewer sources than the cap. The voice isn't entered in
                // active_, so the next sync tries again, as it does when the cap is reached, and
                // starts from the position reached by then.
                if (alGetError() != AL_NO_ERROR) return;
            } else {
                return;  // too many at once: this one stays silent
            }
            active_[v.id] = src;
            alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer(v.data)));
            alSourcei(src, AL_LOOPING, isMain && s.loop ? AL_TRUE : AL_FALSE);
            // The voice has already been advanced when first seen here, so it starts at that
            // offset and not at zero.
            alSourcef(src, AL_SEC_OFFSET, v.position);
        } else {
            src = it->second;
        }
        alSourcef(src, AL_GAIN, s.mute ? 0.f : s.volume() * v.volumeScale);
        alSourcef(src, AL_PITCH, s.pitch());
        // A switch, not a mix: 0.4 plays flat and 0.5 is placed in the world. Flat sources sit at
        // the listener itself, so distance takes nothing off. OpenAL places only mono buffers;
        // stereo clips sound flat either way.
        if (s.spatialBlend >= 0.5f) {
            const Vec3 p = s.transform().position();
            alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(src, AL_POSITION, p.x, p.y, flipZ(p.z));
            alSourcef(src, AL_REFERENCE_DISTANCE, s.minDistance);
            alSourcef(src, AL_MAX_DISTANCE, s.maxDistance);
        } else {
            alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(src, AL_POSITION, 0.f, 0.f, 0.f);
        }
        // Cleared once applied; left set, it would make the voice jump every frame. One-shots are
        // never moved by a seek.
        if (isMain && s.seekPending) {
            alSourcef(src, AL_SEC_OFFSET, s.time());
            s.seekPending = false;
        }
        ALint state = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        if (s.isPaused()) {
            // A stopped source is not started again unless fresh, since it may reach its end a
            // little before the engine's clock does. The fresh test is needed because a reused
            // source is in the stopped state too.
            if (state == AL_PLAYING) alSourcePause(src);
        } else if (fresh || state == AL_PAUSED || state == AL_INITIAL) {
            alSourcePlay(src);
        }
    }

    ALCdevice* dev_;
    ALCcontext* ctx_;
    std::map<uint64_t, ALuint> active_;
    std::vector<ALuint> free_;
    std::map<const ClipData*, Buffer> buffers_;
};

}  // namespace

std::unique_ptr<AudioBackend> openOpenAl() {
    ALCdevice* dev = alcOpenDevice(nullptr);
    if (!dev) {
        log::warn("audio: no sound device; playing silently");
        return nullptr;
    }
    // al calls need a current context, so this comes before the distance model is set. Each
    // failure closes what was opened and returns null.
    ALCcontext* ctx = alcCreateContext(dev, nullptr);
    if (!ctx || !alcMakeContextCurrent(ctx)) {
        log::warn("audio: the sound device gives no context; playing silently");
        if (ctx) alcDestroyContext(ctx);
        alcCloseDevice(dev);
        return nullptr;
    }
    // With a minDistance of 2 the gain is full up to 2 units and half at 4, and it stops falling
    // at maxDistance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    const char* name = alcGetString(dev, ALC_DEVICE_SPECIFIER);
    log::info(std::string("audio: ") + (name ? name : "OpenAL device"));
    return std::make_unique<OpenAlBackend>(dev, ctx);
}

}  // namespace eng
