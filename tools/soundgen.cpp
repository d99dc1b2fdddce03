// brask-soundgen: makes the game's WAV files from written recipes.
//
//   brask-soundgen --recipes assets/sounds/recipes.json --out assets/sounds [--only NAME]
//
// A recipe is a list of layers mixed together; each layer is a wave (sine,
// square, saw, triangle, noise) with a frequency sweep, an envelope, filters
// and optional repeats, or a line of notes. See docs/presentation.md.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/services/json_text.h"
#include "engine/services/paths.h"

namespace {

using json = nlohmann::json;
constexpr double kPi = 3.14159265358979;

struct RecipeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A small, fixed generator: the same recipe gives the same file everywhere.
struct Rng {
    // A zero state would stay zero under the shifts and xors below. The added constant keeps seed
    // 0 away from it.
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 2654435761u + 0x9E3779B97F4A7C15ull) {}
    // One xorshift step, then the top 53 bits divided by 2^53. That is as many bits as a double
    // holds exactly, so the result lies in [0, 1).
    double next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
    double signedNext() { return next() * 2.0 - 1.0; }
};

// A missing key gives `def` unchecked, while a key that is present must hold a finite number, so
// an explicit null is an error. `where` is the path put in front of the message.
double num(const json& j, const char* key, double def, const std::string& where) {
    if (!j.contains(key)) return def;
    if (!j[key].is_number()) throw RecipeError(where + "." + key + ": expected a number");
    const double v = j[key].get<double>();
    if (!std::isfinite(v)) throw RecipeError(where + "." + key + ": expected a finite number");
    return v;
}

// [from, to] or one number for both.
std::pair<double, double> sweep(const json& j, const char* key, double def, const std::string& where) {
    if (!j.contains(key)) return {def, def};
    const json& v = j[key];
    if (v.is_number()) return {v.get<double>(), v.get<double>()};
    if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) return {v[0].get<double>(), v[1].get<double>()};
    throw RecipeError(where + "." + key + ": expected a number or [from, to]");
}

// Counts semitones from C and turns them into a MIDI number, where A4 is 69 and 440 Hz. "Eb5" is 4
// - 1 = 3, then (5 + 1) * 12 + 3 = 75, six semitones above A4, so 440 * 2^0.5, about 622 Hz.
double noteFrequency(const std::string& n, const std::string& where) {
    // "A4", "C#3", "Eb5"
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    // Requiring two characters makes the read of n[1] below valid. Letters must be upper case, as
    // a small b after the letter means flat.
    if (n.size() < 2 || n[0] < 'A' || n[0] > 'G') throw RecipeError(where + ": bad note \"" + n + "\"");
    int semis = base[n[0] - 'A'];
    size_t i = 1;
    if (n[i] == '#') { ++semis; ++i; }
    else if (n[i] == 'b') { --semis; ++i; }
    // Catches "C#" with no octave and makes sure stoi starts on a digit. It also rules out
    // negative octaves.
    if (i >= n.size() || !std::isdigit(static_cast<unsigned char>(n[i]))) throw RecipeError(where + ": bad note \"" + n + "\"");
    const int octave = std::stoi(n.substr(i));
    const int midi = (octave + 1) * 12 + semis;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// `phase` counts cycles, not radians, and only its fraction matters. The triangle runs from -1 at
// 0 through 0 at 0.25 to 1 at 0.5 and back. Noise is made in renderLayer and does not come through
// here.
double wave(const std::string& w, double phase) {
    const double p = phase - std::floor(phase);
    if (w == "sine") return std::sin(2 * kPi * p);
    if (w == "square") return p < 0.5 ? 1.0 : -1.0;
    if (w == "saw") return 2.0 * p - 1.0;
    if (w == "triangle") return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
    return 0.0;
}

// Times are in seconds. The level climbs to 1 over `attack`, stays for `hold`, then falls to
// `sustain`, faster at first when `curve` is above 1. With the defaults, t = 0.155 is halfway
// through the decay, so the level is 0.5^2 = 0.25.
struct Envelope {
    double attack = 0.005, hold = 0, decay = 0.3, curve = 2, sustain = 0;
    double at(double t) const {
        if (t < 0) return 0;
        if (t < attack) return attack > 0 ? t / attack : 1;
        t -= attack;
        if (t < hold) return 1;
        t -= hold;
        // Without a decay the level is held: at `sustain` if one is given, otherwise at full, so a
        // decay of 0 does not silence the voice.
        if (decay <= 0) return sustain > 0 ? sustain : 1;
        if (t >= decay) return sustain;
        return sustain + (1 - sustain) * std::pow(1 - t / decay, curve);
    }
};

Envelope envelopeOf(const json& j, const std::string& where) {
    Envelope e;
    e.attack = std::max(0.0, num(j, "attack", e.attack, where));
    e.hold = std::max(0.0, num(j, "hold", e.hold, where));
    // Not clamped like its neighbours, because `at` takes zero or less to mean no decay.
    e.decay = num(j, "decay", e.decay, where);
    e.curve = std::max(0.1, num(j, "curve", e.curve, where));
    e.sustain = std::clamp(num(j, "sustain", e.sustain, where), 0.0, 1.0);
    return e;
}

// One-pole low and high pass with a cutoff that sweeps over the layer.
struct Filter {
    // Cutoffs in Hz. A `From` of 0 switches that filter off.
    double lpFrom = 0, lpTo = 0, hpFrom = 0, hpTo = 0;
    // Running state, carried from sample to sample, so each voice needs its own copy.
    double lp1 = 0, lp2 = 0, hpPrev = 0, hpOut = 0;
    // `t` is the progress through the voice from 0 to 1, not seconds. The low pass runs first and
    // the high pass works on its output.
    double run(double x, double t, double rate) {
        if (lpFrom > 0) {
            // The cutoff moves by equal ratios, not equal steps: 8000 to 500 is at 2000 halfway.
            // Both ends must be above 0 for this, which renderLayer checks.
            const double fc = lpFrom * std::pow(lpTo / lpFrom, t);
            const double a = 1 - std::exp(-2 * kPi * fc / rate);
            // Two equal one-pole stages in series give a steeper slope than one. The second takes
            // the first's value from this same sample.
            lp1 += a * (x - lp1);
            lp2 += a * (lp1 - lp2);
            x = lp2;
        }
        if (hpFrom > 0) {
            const double fc = hpFrom * std::pow(hpTo / hpFrom, t);
            const double rc = 1 / (2 * kPi * fc), dt = 1 / rate;
            const double a = rc / (rc + dt);
            // Follows changes of the input and lets a steady level die away. `hpPrev` must be
            // updated after this line, or the difference would be zero.
            hpOut = a * (hpOut + x - hpPrev);
            hpPrev = x;
            x = hpOut;
        }
        return x;
    }
};

// Adds one layer into `mix` without clearing it. The layers of a sound share `rng`, so adding,
// removing or reordering layers changes the random values that later ones get.
void renderLayer(const json& L, std::vector<double>& mix, double rate, double total, Rng& rng, const std::string& where) {
    const std::string w = L.value("wave", "sine");
    if (w != "sine" && w != "square" && w != "saw" && w != "triangle" && w != "noise")
        throw RecipeError(where + ".wave: expected sine, square, saw, triangle or noise, got \"" + w + "\"");
    const std::string color = L.value("color", "white");
    if (color != "white" && color != "pink" && color != "brown") throw RecipeError(where + ".color: expected white, pink or brown");
    const double gain = num(L, "gain", 1, where);
    const double start = std::max(0.0, num(L, "start", 0, where));
    // Defaults to the rest of the sound after `start`. With repeats this is the length of each
    // one, not of the whole series.
    const double length = num(L, "length", total - start, where);
    const auto [f0, f1] = sweep(L, "freq", 220, where);
    if (f0 <= 0 || f1 <= 0) throw RecipeError(where + ".freq: frequencies are above 0");
    const Envelope env = envelopeOf(L, where);
    // Here and for vibrato the pair means rate and depth, not from and to. A rate of 0 leaves the
    // effect out.
    const auto [tremRate, tremDepth] = sweep(L, "tremolo", 0, where);
    const auto [vibRate, vibDepth] = sweep(L, "vibrato", 0, where);
    const double jitterFreq = num(L, "wobble", 0, where);  // random slow pitch drift, semitones
    // Holds the cutoffs only. Each start below copies it and so begins with empty filter state.
    Filter proto;
    if (L.contains("lowpass")) std::tie(proto.lpFrom, proto.lpTo) = sweep(L, "lowpass", 0, where);
    if (L.contains("highpass")) std::tie(proto.hpFrom, proto.hpTo) = sweep(L, "highpass", 0, where);
    if (proto.lpFrom < 0 || proto.lpTo < 0 || proto.hpFrom < 0 || proto.hpTo < 0 ||
        (proto.lpFrom > 0 && proto.lpTo <= 0) || (proto.hpFrom > 0 && proto.hpTo <= 0))
        throw RecipeError(where + ": filter cutoffs are above 0");

    // Repeats (bursts of fire) or notes (music) make several starts of one voice.
    struct Start {
        // `at` and `len` are in seconds. A `freq` of 0 means that the voice follows the layer's
        // own sweep.
        double at, len, freq, gain;
    };
    std::vector<Start> starts;
    if (L.contains("notes")) {
        if (!L["notes"].is_string()) throw RecipeError(where + ".notes: expected a string of notes");
        const double step = num(L, "step", 0.25, where);
        if (step <= 0) throw RecipeError(where + ".step: expected a time above 0");
        std::istringstream in(L["notes"].get<std::string>());
        std::string n;
        double t = start;
        // With a step of 0.25, "A4:2 - C4" plays A4 at 0 for 0.5 s, rests for 0.25 s and plays C4
        // at 0.75, all counted from `start`.
        while (in >> n) {
            int steps = 1;
            const auto colon = n.find(':');
            if (colon != std::string::npos) {
                // atoi gives 0 for text that is no number, and the max turns that into one step.
                steps = std::max(1, std::atoi(n.c_str() + colon + 1));
                n = n.substr(0, colon);
            }
            if (n != "-") starts.push_back({t, step * steps, noteFrequency(n, where + ".notes"), 1});
            t += step * steps;
        }
    } else {
        // Without "repeat" the empty object yields the defaults: one start, exactly at `start`.
        const json rep = L.value("repeat", json::object());
        const int count = static_cast<int>(num(rep, "count", 1, where + ".repeat"));
        const double interval = num(rep, "interval", 0.1, where + ".repeat");
        const double jitter = num(rep, "jitter", 0, where + ".repeat");
        if (count < 1 || count > 1000) throw RecipeError(where + ".repeat.count: expected 1 to 1000");
        for (int k = 0; k < count; ++k) {
            // Negative jitter is cut to 0 below, so a repeat can come late but not early. With
            // interval 0.1 and jitter 0.02 the third begins 0.2 to 0.22 s after `start`.
            const double j = jitter > 0 ? rng.signedNext() * jitter : 0;
            // Repeats vary in gain between 0.85 and 1. A single start multiplies the random part
            // by 0 and keeps gain 1, but still draws a number, so dropping that draw would change
            // the noise that follows.
            starts.push_back({start + k * interval + std::max(0.0, j), length, 0, 1 - 0.15 * rng.next() * (count > 1)});
        }
    }
    for (const Start& s : starts) {
        Filter f = proto;
        double phase = 0, pink[3] = {0, 0, 0}, brown = 0, drift = 0;
        const size_t from = static_cast<size_t>(s.at * rate);
        const size_t n = static_cast<size_t>(s.len * rate);
        // A voice that runs past the end of the sound is cut there, and one that starts after the
        // end adds nothing.
        for (size_t i = 0; i < n && from + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double u = s.len > 0 ? t / s.len : 0;
            double x;
            if (w == "noise") {
                const double white = rng.signedNext();
                if (color == "white") x = white;
                else if (color == "pink") {
                    // Three leaky sums of the same white noise forget at different speeds.
                    // Together they favour low frequencies, roughly the even fall of pink noise.
                    pink[0] = 0.99765 * pink[0] + white * 0.0990460;
                    pink[1] = 0.96300 * pink[1] + white * 0.2965164;
                    pink[2] = 0.57000 * pink[2] + white * 1.0526913;
                    x = (pink[0] + pink[1] + pink[2] + white * 0.1848) * 0.25;
                } else {
                    // A leaky running sum: steps pile up into slow movement while the division
                    // pulls it back towards 0, so it can't wander off. The factor below makes up
                    // for the small level.
                    brown = (brown + 0.02 * white) / 1.02;
                    x = brown * 3.5;
                }
            } else {
                // The sweep goes by equal ratios, so 400 to 100 is at 200 halfway. A note keeps
                // its pitch and ignores "freq".
                double freq = s.freq > 0 ? s.freq : f0 * std::pow(f1 / f0, u);
                // The depth is in semitones: 1 swings the pitch by a factor of about 1.059 either
                // way.
                if (vibRate > 0) freq *= std::pow(2.0, vibDepth * std::sin(2 * kPi * vibRate * t) / 12.0);
                if (jitterFreq > 0) {
                    // A random walk with a slight pull back to 0. The clamp below limits its
                    // effect to `jitterFreq` semitones up or down.
                    drift += (rng.signedNext() * 0.02 - drift * 0.001);
                    freq *= std::pow(2.0, std::clamp(drift, -1.0, 1.0) * jitterFreq / 12.0);
                }
                // Summed sample by sample rather than computed as frequency times time, so a
                // changing pitch bends the wave without a jump.
                phase += freq / rate;
                x = wave(w, phase);
            }
            // Filtered before the envelope is applied, so the filters don't smear its attack and
            // end.
            x = f.run(x, u, rate);
            double a = env.at(t) * gain * s.gain;
            // Tremolo only lowers the level: a depth of 0.5 swings it between 0.5 and 1.
            if (tremRate > 0) a *= 1 - tremDepth * 0.5 * (1 + std::sin(2 * kPi * tremRate * t));
            mix[from + i] += x * a;
        }
    }
}

// Turns one recipe into 16-bit mono samples: checks the figures, mixes the layers as doubles,
// treats the end, then scales to the wanted peak. A sound's own "sampleRate" replaces the default.
eng::ClipData renderSound(const json& r, int defaultRate, const std::string& where) {
    const int rate = static_cast<int>(num(r, "sampleRate", defaultRate, where));
    if (rate < 8000 || rate > 96000) throw RecipeError(where + ".sampleRate: expected 8000 to 96000");
    const double seconds = num(r, "seconds", 1, where);
    if (seconds <= 0 || seconds > 120) throw RecipeError(where + ".seconds: expected a length in (0, 120]");
    if (!r.contains("layers") || !r["layers"].is_array() || r["layers"].empty())
        throw RecipeError(where + ".layers: expected a list of layers");
    // Each sound starts its own generator, so rendering it alone with --only gives the same
    // samples as a full run. Sounds without a seed share the sequence of seed 1.
    Rng rng(static_cast<uint64_t>(num(r, "seed", 1, where)));
    std::vector<double> mix(static_cast<size_t>(seconds * rate), 0.0);
    for (size_t i = 0; i < r["layers"].size(); ++i)
        renderLayer(r["layers"][i], mix, rate, seconds, rng, where + ".layers[" + std::to_string(i) + "]");
    // Loops: fold the tail over the head so the seam doesn't click.
    if (r.value("loop", false)) {
        // 0.08 s, about 1764 samples at 22050 Hz, but at most a quarter of the sound.
        const size_t fade = std::min(mix.size() / 4, static_cast<size_t>(0.08 * rate));
        for (size_t i = 0; i < fade; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(fade);
            // At i = 0 the head is wholly the first sample of the tail, which is what followed the
            // last sample kept below. The wrap therefore continues the wave, then blends into the
            // real head.
            mix[i] = mix[i] * t + mix[mix.size() - fade + i] * (1 - t);
        }
        // Only after the blend, which still reads the tail. A loop thus comes out shorter than
        // "seconds" by the length of the fade.
        mix.resize(mix.size() - fade);
    } else {
        // A short fade at the very end, so nothing stops on a step.
        const size_t fade = std::min(mix.size(), static_cast<size_t>(0.005 * rate));
        // Runs backwards from the end: i = 0 sets the last sample to 0, and earlier ones keep more
        // and more of their level.
        for (size_t i = 0; i < fade; ++i) mix[mix.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    }
    // Measured after the fades, on the samples that are really written.
    double peak = 0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    const double target = std::clamp(num(r, "peak", 0.9, where), 0.01, 1.0);
    // Gains therefore set only the balance between layers: a mix peaking at 2.5 is scaled by 0.36
    // to reach 0.9. A silent mix gets 0 rather than a division by nearly nothing.
    const double k = peak > 1e-9 ? target / peak : 0;
    eng::ClipData c;
    c.channels = 1;
    c.sampleRate = rate;
    c.samples.resize(mix.size());
    // The clamp keeps rounding in `k` from pushing a sample past the 16-bit range. -1 becomes
    // -32767, so both sides scale alike.
    for (size_t i = 0; i < mix.size(); ++i)
        c.samples[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i] * k, -1.0, 1.0) * 32767.0));
    return c;
}

// Returns 0, or 2 with a message at the first input, recipe or write error it handles. Sounds
// finished before that stay on disk. Bad arguments are thrown to main instead.
int run(int argc, char** argv) {
    std::string recipes, out, only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures `i` by reference and moves it on, so the loop does not take the value for an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + ": needs a value");
            return argv[++i];
        };
        if (a == "--recipes") recipes = value();
        else if (a == "--out") out = value();
        else if (a == "--only") only = value();
        else throw std::invalid_argument("unknown option \"" + a + "\"");
    }
    if (recipes.empty() || out.empty()) throw std::invalid_argument("usage: brask-soundgen --recipes FILE --out DIR [--only NAME]");
    std::ifstream in(recipes, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "brask-soundgen: %s: can't be read\n", recipes.c_str());
        return 2;
    }
    json doc;
    eng::jsontext::Problem problem;
    // The extra parentheses stop this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!eng::jsontext::parse(text, doc, problem)) {
        std::fprintf(stderr, "brask-soundgen: %s: parse error at %s: %s\n", recipes.c_str(), problem.place().c_str(),
                     problem.reason.c_str());
        return 2;
    }
    if (!doc.is_object() || !doc.contains("sounds") || !doc["sounds"].is_array()) {
        std::fprintf(stderr, "brask-soundgen: %s: expected {\"sounds\": [...]}\n", recipes.c_str());
        return 2;
    }
    // Checked by hand because the conversion to int below would accept a fraction and cut it off.
    if (doc.contains("sampleRate") &&
        !(doc["sampleRate"].is_number_integer() && doc["sampleRate"].get<int64_t>() >= 8000 &&
          doc["sampleRate"].get<int64_t>() <= 192000)) {
        std::fprintf(stderr, "brask-soundgen: %s: sampleRate: expected a whole number 8000..192000\n", recipes.c_str());
        return 2;
    }
    const int rate = doc.value("sampleRate", 22050);
    std::filesystem::create_directories(out);
    int made = 0;
    for (size_t i = 0; i < doc["sounds"].size(); ++i) {
        const json& r = doc["sounds"][i];
        const bool named = r.is_object() && r.contains("name") && r["name"].is_string();
        const std::string name = named ? r["name"].get<std::string>() : "";
        const std::string where = recipes + ": sounds[" + std::to_string(i) + "]" + (name.empty() ? "" : " (" + name + ")");
        // The name becomes the file name, so separators and dots are refused, which keeps the file
        // inside `out`. This comes before the --only filter and so covers the skipped entries
        // passed on the way too.
        if (name.empty() || name.find_first_of("/\\.") != std::string::npos) {
            std::fprintf(stderr, "brask-soundgen: %s: name: expected a plain file name\n", where.c_str());
            return 2;
        }
        if (!only.empty() && name != only) continue;
        try {
            // Rendered completely before the file is touched, so a faulty recipe leaves an earlier
            // WAV as it was.
            const eng::ClipData c = renderSound(r, rate, where);
            const auto path = std::filesystem::path(out) / (name + ".wav");
            if (!eng::paths::writeFileAtomic(path, eng::encodeWav(c))) {
                std::fprintf(stderr, "brask-soundgen: can't write %s\n", path.string().c_str());
                return 2;
            }
            ++made;
        } catch (const RecipeError& e) {
            std::fprintf(stderr, "brask-soundgen: %s\n", e.what());
            return 2;
        } catch (const json::exception& e) {
            // The JSON library's messages don't know which sound they concern, so `where` is added
            // here. A RecipeError already carries it.
            std::fprintf(stderr, "brask-soundgen: %s: %s\n", where.c_str(), e.what());
            return 2;
        }
    }
    std::printf("brask-soundgen: %d sounds in %s\n", made, out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Argument errors come from inside the `value` lambda as well, where a plain return could not
    // end the program. They exit with 2 like the rest.
    try {
        return run(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "brask-soundgen: %s\n", e.what());
        return 2;
    }
}
