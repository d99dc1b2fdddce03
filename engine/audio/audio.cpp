/*
 * Turns WAV bytes into 16-bit samples, caches them per resolved file, and keeps the playback clock
 * of every enabled source. A source holds one main voice, which may loop, and a list of one-shot
 * voices that run out by themselves. Sources and listeners add themselves to lists kept per
 * runtime when enabled and leave them when disabled. Once a frame the system advances the listed
 * sources first, then hands those still playing or paused to the backend together with the
 * listener's pose. The null backend makes no sound and records what would have been heard.
 */
#include "engine/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/core/scene_object.h"
#include "engine/core/ref_list.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/scene/fields.h"
#include "engine/services/log.h"

namespace eng {

// ---- WAV ----------------------------------------------------------------

namespace {
// Reads little-endian whatever the host's byte order. The casts to unsigned char come first
// because a plain char may be signed, and a byte such as 0xFF would otherwise spread ones over the
// higher bits. No bounds check: the caller must know that at + 3 is inside the string.
uint32_t u32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
}  // namespace

// Walks the chunks until the data chunk, skipping unknown ones, and converts its samples to 16
// bits. On failure it returns false with the reason in `error`; `out` is not touched until the
// format has been accepted.
bool parseWav(const std::string& b, ClipData& out, std::string& error) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFmt = false;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint32_t len = u32(b, at + 4);
        const size_t body = at + 8;
        // The loop condition guarantees body <= b.size(), so the subtraction can't wrap. Past this
        // check, reads inside the chunk need only be compared with len.
        if (len > b.size() - body) {
            error = "the " + id + " chunk runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            if (len < 16) {
                error = "the fmt chunk is too short";
                return false;
            }
            format = u16(b, body);
            channels = u16(b, body + 2);
            rate = u32(b, body + 4);
            bits = u16(b, body + 14);
            if (format == 0xFFFE && len >= 26) format = u16(b, body + 24);  // extensible: the sub-format
            haveFmt = true;
        } else if (id == "data") {
            // The samples can't be decoded without the format, so a fmt chunk that comes after the
            // data is an error too.
            if (!haveFmt) {
                error = "no fmt chunk before the data";
                return false;
            }
            if (channels < 1 || channels > 2) {
                error = std::to_string(channels) + " channels (1 or 2 are played)";
                return false;
            }
            if (rate < 1000 || rate > 192000) {
                error = "sample rate " + std::to_string(rate) + " is out of range";
                return false;
            }
            const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24);
            const bool flt = format == 3 && bits == 32;
            if (!pcm && !flt) {
                error = "format " + std::to_string(format) + " with " + std::to_string(bits) + " bits is not PCM 8/16/24 or float 32";
                return false;
            }
            const size_t step = bits / 8;
            const size_t n = len / step;
            out.channels = channels;
            out.sampleRate = static_cast<int>(rate);
            // Drops an incomplete last frame: 7 stereo samples become 6, so left and right stay
            // paired.
            out.samples.resize(n - n % channels);
            for (size_t i = 0; i < out.samples.size(); ++i) {
                const size_t p = body + i * step;
                int16_t v = 0;
                // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512. The 24-bit case below starts at p + 1, which leaves out the
                // lowest byte and keeps the top 16 bits.
                if (bits == 8) v = static_cast<int16_t>((static_cast<int>(static_cast<unsigned char>(b[p])) - 128) << 8);
                else if (bits == 16) v = static_cast<int16_t>(u16(b, p));
                else if (bits == 24) v = static_cast<int16_t>(u16(b, p + 1));
                else {
                    float f;
                    const uint32_t raw = u32(b, p);
                    std::memcpy(&f, &raw, 4);
                    // A NaN would pass through the clamp, and lround has no defined result for it.
                    if (!std::isfinite(f)) f = 0.f;
                    // Scaling by 32767 keeps +1 within int16_t; the range is symmetric, so -1
                    // gives -32767.
                    v = static_cast<int16_t>(std::lround(std::clamp(f, -1.f, 1.f) * 32767.f));
                }
                out.samples[i] = v;
            }
            return true;
        }
        at = body + len + (len & 1);  // chunks are padded to even sizes
    }
    error = haveFmt ? "no data chunk" : "no fmt chunk";
    return false;
}

// Writes 16-bit PCM that parseWav reads back sample for sample. The RIFF size leaves out its own 8
// bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data header make 36. So 100 mono samples
// give dataLen 200, a RIFF size of 236 and 244 bytes in all.
std::string encodeWav(const ClipData& c) {
    std::string s;
    const uint32_t dataLen = static_cast<uint32_t>(c.samples.size() * 2);
    s += "RIFF";
    put32(s, 36 + dataLen);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, static_cast<uint16_t>(c.channels));
    put32(s, static_cast<uint32_t>(c.sampleRate));
    put32(s, static_cast<uint32_t>(c.sampleRate * c.channels * 2));
    put16(s, static_cast<uint16_t>(c.channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, dataLen);
    for (int16_t v : c.samples) put16(s, static_cast<uint16_t>(v));
    return s;
}

// ---- clips ----------------------------------------------------------------

namespace {
std::map<std::string, std::shared_ptr<const ClipData>>& clipCache() {
    static std::map<std::string, std::shared_ptr<const ClipData>> c;
    return c;
}
// Shared by all sources, so an id alone identifies a voice. The first one handed out is 1.
uint64_t gVoiceId = 0;
}  // namespace

// Voices that are sounding share ownership of their samples and keep them; the next data() call
// reads the file again, including one that failed before.
void clearClipCache() { clipCache().clear(); }

// Loads on first use and returns the cached result afterwards. Null means no file is set or
// loading failed.
std::shared_ptr<const ClipData> AudioClip::data() const {
    if (file.empty()) return nullptr;
    auto& cache = clipCache();
    // By the file itself, not its name under the asset root: another root's clip
    // of the same name is another clip.
    const std::string key = assets::resolve(file).string();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::shared_ptr<const ClipData> result;
    try {
        // Thrown into the catch below, so a bad path is logged and cached as null just like a
        // failed read.
        if (const auto problem = assets::pathProblem(file)) throw AssetError(assets::display(file) + ": " + *problem);
        const std::string bytes = assets::readText(file);
        auto d = std::make_shared<ClipData>();
        std::string err;
        if (parseWav(bytes, *d, err)) {
            d->file = file;
            result = d;
        } else {
            log::error(assets::display(file) + ": " + err);
        }
    } catch (const AssetError& e) {
        log::error(e.what());
    }
    cache[key] = result;  // a bad file is reported once
    return result;
}

float AudioClip::length() const {
    auto d = data();
    return d ? d->seconds() : 0.f;
}

// ---- sources --------------------------------------------------------------

namespace {
// The enabled sources and listeners of one runtime.
struct AudioLists {
    RefList<AudioSource> sources;
    RefList<AudioListener> listeners;
};
RefList<AudioSource>& liveSources(Runtime& r) { return r.state<AudioLists>().sources; }
RefList<AudioListener>& listeners(Runtime& r) { return r.state<AudioLists>().listeners; }
// An object outside any scene falls back to the current runtime.
Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}
}  // namespace

void AudioSource::setVolume(float v) { volume_ = std::isfinite(v) ? math::clamp01(v) : 0.f; }
// The lower bound is above zero, so a playing source keeps moving forward.
void AudioSource::setPitch(float p) { pitch_ = std::isfinite(p) ? math::clamp(p, 0.05f, 3.f) : 1.f; }

// Restarts the main voice under a new id, so a backend can tell it from the previous run.
// One-shots keep going, and are released too if the source was paused.
void AudioSource::play() {
    main_ = Voice{};
    main_.data = clip.data();
    playing_ = main_.data != nullptr;
    paused_ = false;
    position_ = 0.f;
    seekPending = false;
    main_.id = ++gVoiceId;
}

void AudioSource::playOnce(const AudioClip& c, float volumeScale) {
    Voice v;
    v.data = c.data();
    // Keeps null data out of shots_; advance() dereferences it without a check.
    if (!v.data) return;
    v.volumeScale = std::isfinite(volumeScale) ? std::max(volumeScale, 0.f) : 0.f;
    v.id = ++gVoiceId;
    shots_.push_back(std::move(v));
}

void AudioSource::stop() {
    playing_ = false;
    paused_ = false;
    position_ = 0.f;
    shots_.clear();
}

// One flag holds the main voice and the one-shots together. With nothing sounding, the call has no
// effect.
void AudioSource::pause() {
    if (playing_ || !shots_.empty()) paused_ = true;
}

void AudioSource::resume() { paused_ = false; }

bool AudioSource::isPlaying() const { return !paused_ && (playing_ || !shots_.empty()); }

void AudioSource::setTime(float seconds) {
    // While playing, the length comes from the voice itself, since `clip` may have been changed
    // after play().
    const float len = playing_ && main_.data ? main_.data->seconds() : clip.length();
    position_ = math::clamp(std::isfinite(seconds) ? seconds : 0.f, 0.f, len);
    seekPending = true;
}

void AudioSource::onEnable() {
    liveSources(ownerRuntime(*this)).add(this);
    if (playOnEnable) play();
}

void AudioSource::onDisable() {
    stop();
    liveSources(ownerRuntime(*this)).remove(this);
}

void AudioSource::advance(float dt) {
    if (paused_ || dt <= 0.f) return;
    // Positions count seconds of the clip, not of the clock, so pitch scales the step.
    const float step = dt * pitch_;
    if (playing_) {
        const float len = main_.data ? main_.data->seconds() : 0.f;
        position_ += step;
        if (position_ >= len) {
            // fmod keeps the overshoot so that loops don't drift: at 2.5 s of a 3 s clip, a step
            // of 1 s lands on 0.5. An empty clip ends even with loop set.
            if (loop && len > 0.f) position_ = std::fmod(position_, len);
            else {
                playing_ = false;
                position_ = 0.f;
            }
        }
        main_.position = position_;
    }
    for (Voice& v : shots_) v.position += step;
    shots_.erase(std::remove_if(shots_.begin(), shots_.end(), [](const Voice& v) { return v.position >= v.data->seconds(); }),
                 shots_.end());
}

// Keeps one record per voice, updated each frame it is heard. A muted voice is still recorded, at
// volume 0.
void NullAudioBackend::hear(const AudioSource& s, const AudioSource::Voice& v, bool oneShot) {
    if (!v.data) return;
    const float vol = s.mute ? 0.f : s.volume() * v.volumeScale;
    // Newest first: a voice heard last frame is near the end.
    for (auto it = played_.rbegin(); it != played_.rend(); ++it) {
        if (it->id != v.id) continue;
        it->volume = vol;
        it->peakVolume = std::max(it->peakVolume, vol);
        return;
    }
    // A long run would grow without end; the oldest are of no use to anyone.
    constexpr size_t kKept = 4096;
    // Drops the oldest 2048 at once, which leaves room for as many new records before the next
    // trim.
    if (played_.size() >= kKept) played_.erase(played_.begin(), played_.begin() + kKept / 2);
    played_.push_back({v.data->file, s.sceneObject().name(), oneShot, vol, vol, v.id});
}

void NullAudioBackend::sync(const std::vector<AudioSource*>& playing, const Vec3&, const Quat&) {
    for (const AudioSource* s : playing) {
        if (s->isPaused()) continue;
        if (const AudioSource::Voice* m = s->mainVoice()) hear(*s, *m, false);
        for (const AudioSource::Voice& v : s->oneShots()) hear(*s, v, true);
    }
}

void AudioListener::onEnable() { listeners(ownerRuntime(*this)).add(this); }
void AudioListener::onDisable() { listeners(ownerRuntime(*this)).remove(this); }

namespace audio {

// Searches the components of both scenes instead of the enabled list, so there is no test here for
// being enabled. Objects already marked for destruction are left out.
std::vector<AudioSource*> allSources() {
    std::vector<AudioSource*> out;
    if (!Runtime::exists()) return out;
    for (Scene* s : {&rt().activeScene(), &rt().persistentScene()})
        for (Component* c : s->componentOrder())
            if (auto* a = dynamic_cast<AudioSource*>(c))
                if (!a->destroyRequested()) out.push_back(a);
    return out;
}

// With several enabled listeners, the first in the list is the one that counts.
AudioListener* listener() {
    if (!Runtime::exists()) return nullptr;
    auto l = listeners(rt()).live();
    return l.empty() ? nullptr : l.front();
}

float& masterVolume() {
    static float v = 1.f;
    return v;
}

}  // namespace audio

void AudioSystem::lateFrame() {
    if (!Runtime::exists()) return;
    // Unscaled time, so slowing or stopping game time doesn't slow the sound.
    const float dt = rt().time().unscaledDeltaTime;
    std::vector<AudioSource*>& playing = sounding_;
    playing.clear();
    for (AudioSource* s : liveSources(rt()).live()) {
        s->advance(dt);
        // Paused sources are passed on as well, so a backend can tell them from stopped ones,
        // which drop out of the list.
        if (s->isPlaying() || s->isPaused()) playing.push_back(s);
    }
    // Without a listener, sound is heard from the origin with no rotation.
    Vec3 pos(0.f);
    Quat rot(1.f, 0.f, 0.f, 0.f);
    if (AudioListener* l = audio::listener()) {
        pos = l->transform().position();
        rot = l->transform().rotation();
    }
    backend_->sync(playing, pos, rot);
}

namespace audio {

// Later calls do nothing, so types and installer are registered once.
void registerModule() {
    static bool done = false;
    if (done) return;
    done = true;
    registerStruct<AudioClip>("AudioClip");
    auto& r = componentRegistry();
    r.add<AudioSource>("AudioSource");
    r.add<AudioListener>("AudioListener");
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup& setup) {
        std::unique_ptr<AudioBackend> b;
        if (!setup.headless) b = openOpenAl();
        // Covers both a headless run and a device that could not be opened, so the system has a
        // backend either way.
        if (!b) b = std::make_unique<NullAudioBackend>();
        rt.addSystem(std::make_shared<AudioSystem>(std::move(b)));
    });
}

}  // namespace audio

}  // namespace eng
