// Clips, sources (the same headless and with a device), the OpenAL Soft
// backend through its wave-file driver, and the sound generator.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/run_command.h"
#include "tests/support/test_dir.h"
#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty string,
// which the wave parser then refuses.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Loudness as a share of full scale, with 0 for an empty clip. The test tone of amplitude 12000
// comes to 12000 / 32768 / √2, about 0.26.
double rms(const eng::ClipData& c) {
    double s = 0;
    for (int16_t v : c.samples) s += (v / 32768.0) * (v / 32768.0);
    return c.samples.empty() ? 0 : std::sqrt(s / static_cast<double>(c.samples.size()));
}

// A 440 Hz sine at a bit over a third of full scale. The sample count is cut to a whole number:
// 0.5 s at 22050 Hz gives 11025.
eng::ClipData tone(float seconds, int rate = 22050) {
    eng::ClipData c;
    c.sampleRate = rate;
    c.samples.resize(static_cast<size_t>(seconds * static_cast<float>(rate)));
    for (size_t i = 0; i < c.samples.size(); ++i)
        c.samples[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440.0 * static_cast<double>(i) / rate));
    return c;
}

// A temporary asset folder with two clips: 0.5 s and 2 s.
struct AudioFixture : ::testing::Test {
    static void SetUpTestSuite() { eng::audio::registerModule(); }
    // The process id keeps test processes running side by side out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("brask_audio_" + std::to_string(::getpid()));
    eng::Runtime rt;
    eng::Scene* scene = nullptr;
    void SetUp() override {
        fs::create_directories(dir / "sounds");
        std::ofstream(dir / "sounds/short.wav", std::ios::binary) << eng::encodeWav(tone(0.5f));
        std::ofstream(dir / "sounds/long.wav", std::ios::binary) << eng::encodeWav(tone(2.f));
        // Carries the right opening tags but no valid chunks, so it gets past a check of the tags
        // alone.
        std::ofstream(dir / "sounds/broken.wav", std::ios::binary) << "RIFF....WAVEjunk";
        eng::assets::setRoot(dir);
        // Tests reuse the same clip names, so nothing cached under an earlier root may be left
        // when the new files are read.
        eng::clearClipCache();
        eng::installSystems(rt, eng::RuntimeSetup{});
        scene = &rt.resetEmptyScene("audio");
    }
    void TearDown() override {
        eng::clearClipCache();
        eng::assets::setRoot(eng::assets::defaultRoot());
        fs::remove_all(dir);
    }
    eng::AudioSource* source(const std::string& name, const std::string& clip) {
        auto* s = scene->createObject(name)->addComponent<eng::AudioSource>();
        s->clip.file = clip;
        return s;
    }
    // Steps of 50 ms. The 0.06 tolerances on play positions below allow for one such step being
    // out.
    void run(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f) rt.step(0.05f);
    }
};

TEST(Wav, ReadsPcmAndFloatAndRefusesBrokenFiles) {
    eng::ClipData c = tone(0.1f, 8000), back;
    std::string err;
    ASSERT_TRUE(eng::parseWav(eng::encodeWav(c), back, err)) << err;
    EXPECT_EQ(back.samples, c.samples);
    EXPECT_EQ(back.sampleRate, 8000);
    EXPECT_NEAR(back.seconds(), 0.1f, 1e-3f);

    // 8-bit and float forms of the same header.
    auto withFormat = [&](uint16_t format, uint16_t bits, const std::string& data) {
        // An encoded empty clip is a bare 44-byte header, patched in place: format tag at 20, bits
        // per sample at 34, data size at 40. Just the low bytes are written, so format and bits
        // must stay below 256 and the data below 64 KB.
        std::string w = eng::encodeWav(eng::ClipData{});
        w.replace(20, 2, std::string{static_cast<char>(format), 0});
        w.replace(34, 2, std::string{static_cast<char>(bits), 0});
        const uint32_t n = static_cast<uint32_t>(data.size());
        w.replace(40, 4, std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), 0, 0});
        return w + data;
    };
    // 8-bit samples are unsigned with silence at 128: 0x80 becomes 0, 0xFF becomes 127 · 256 and
    // 0x00 becomes -128 · 256 = -32768.
    ASSERT_TRUE(eng::parseWav(withFormat(1, 8, std::string("\x80\xFF\x00", 3)), back, err)) << err;
    EXPECT_EQ(back.samples, (std::vector<int16_t>{0, 127 << 8, -32768}));
    // Format 3 is IEEE float, where 0.5 is half of full scale, 16384. The tolerance of 1 leaves
    // the rounding open.
    const float half = 0.5f;
    std::string f(4, '\0');
    std::memcpy(f.data(), &half, 4);
    ASSERT_TRUE(eng::parseWav(withFormat(3, 32, f), back, err)) << err;
    EXPECT_NEAR(back.samples[0], 16384, 1);

    struct Bad {
        std::string bytes, why;
    };
    // Cut short by 10 bytes, this file still declares its full data size, while its first 12 bytes
    // hold the RIFF header and no chunk at all.
    const std::string good = eng::encodeWav(c);
    const Bad bad[] = {
        {"", "not a RIFF WAVE file"},
        {"RIFF\0\0\0\0WAVX", "not a RIFF WAVE file"},
        {good.substr(0, good.size() - 10), "runs past the end"},
        {good.substr(0, 12), "no fmt chunk"},
        {withFormat(2, 4, "abcd"), "not PCM"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.why);
        // Cleared so that the message of the previous case cannot satisfy the search below.
        err.clear();
        EXPECT_FALSE(eng::parseWav(b.bytes, back, err));
        EXPECT_NE(err.find(b.why), std::string::npos) << err;
    }
}

TEST_F(AudioFixture, PlayingIsTrueAtOnceAndEndsWithTheClip) {
    eng::AudioSource* s = source("MovingAS", "sounds/short.wav");
    EXPECT_FALSE(s->isPlaying());
    // The state must change within the call: it is read before any frame has run.
    s->play();
    EXPECT_TRUE(s->isPlaying());
    run(0.3f);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.3f, 0.06f);
    run(0.3f);
    EXPECT_FALSE(s->isPlaying());
    // Game time standing still does not stop sound (the pause menu stops it itself).
    s->play();
    // The 0.5 s clip still ends within 0.6 s of steps, so sources advance by unscaled time.
    rt.time().timeScale = 0;
    run(0.6f);
    EXPECT_FALSE(s->isPlaying());
    rt.time().timeScale = 1;
    // A broken or missing clip never plays.
    eng::AudioSource* b = source("B", "sounds/broken.wav");
    b->play();
    EXPECT_FALSE(b->isPlaying());
    b->clip.file = "sounds/none.wav";
    b->play();
    EXPECT_FALSE(b->isPlaying());
}

TEST_F(AudioFixture, LoopsSeeksPausesAndStops) {
    eng::AudioSource* s = source("TurretAS", "sounds/short.wav");
    s->loop = true;
    s->play();
    run(1.2f);
    EXPECT_TRUE(s->isPlaying());
    // 1.2 s is two rounds of the 0.5 s clip and 0.2 s into the third.
    EXPECT_NEAR(s->time(), 0.2f, 0.06f);
    s->setClip(eng::AudioClip{"sounds/long.wav"});
    s->play();
    s->setTime(1.3f);
    // The new position can be read straight away, and seekPending marks the jump. A time past the
    // end is held to the clip's length, so 99 becomes 2.
    EXPECT_FLOAT_EQ(s->time(), 1.3f);
    EXPECT_TRUE(s->seekPending);
    s->setTime(99.f);
    EXPECT_FLOAT_EQ(s->time(), 2.f);
    s->setTime(1.3f);
    s->pause();
    // A paused source does not count as playing but keeps its position, and resuming goes on from
    // 1.3 s. Stopping rewinds to 0.
    EXPECT_FALSE(s->isPlaying());
    run(0.5f);
    EXPECT_FLOAT_EQ(s->time(), 1.3f);
    s->resume();
    run(0.2f);
    EXPECT_NEAR(s->time(), 1.5f, 0.06f);
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_FLOAT_EQ(s->time(), 0.f);
}

TEST_F(AudioFixture, OneShotsOverlapAndCountAsPlaying) {
    eng::AudioSource* s = source("Boom", "sounds/long.wav");
    // The source's own clip has not been started here; the one-shot alone makes it count as
    // playing.
    s->playOnce(eng::AudioClip{"sounds/short.wav"}, 0.6f);
    EXPECT_TRUE(s->isPlaying());
    s->play();
    s->playOnce(eng::AudioClip{"sounds/short.wav"}, 2.f);
    EXPECT_EQ(s->oneShots().size(), 2u);
    EXPECT_FLOAT_EQ(s->oneShots()[0].volumeScale, 0.6f);
    // Both 0.5 s shots have ended and left the list, while the 2 s clip is still under way.
    run(0.6f);
    EXPECT_TRUE(s->oneShots().empty());
    EXPECT_TRUE(s->isPlaying());  // its own clip goes on
    s->playOnce(eng::AudioClip{"sounds/short.wav"});
    // Stopping drops the one-shots still sounding as well as the source's own clip.
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->oneShots().empty());
}

TEST_F(AudioFixture, VolumeAndPitchAreClampedAndDisablingStops) {
    eng::AudioSource* s = source("S", "sounds/long.wav");
    s->setVolume(1.7f);
    EXPECT_FLOAT_EQ(s->volume(), 1.f);
    s->setVolume(-1.f);
    EXPECT_FLOAT_EQ(s->volume(), 0.f);
    // NaN fails every ordered comparison, so a plain range check could let it through. The volume
    // is already 0 from the line above, and the NaN must not be stored over it.
    s->setVolume(std::nanf(""));
    EXPECT_FLOAT_EQ(s->volume(), 0.f);
    // A pitch of 0 would never reach the end of the clip, so the setter keeps it above zero.
    s->setPitch(0.f);
    EXPECT_GT(s->pitch(), 0.f);
    s->setPitch(1.05f);
    s->play();
    run(1.f);
    EXPECT_NEAR(s->time(), 1.05f, 0.06f);  // pitch plays faster
    s->sceneObject().setActive(false);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioFixture, EverySourceOfTheLoadedScenesIsListedActiveOrNot) {
    eng::AudioSource* a = source("A", "sounds/short.wav");
    eng::SceneObject* hidden = scene->createObject("Hidden");
    hidden->setActive(false);
    auto* b = scene->createObject("Inner", &hidden->transform())->addComponent<eng::AudioSource>();
    eng::SceneObject* keep = scene->createObject("SoundManager");
    auto* c = keep->addComponent<eng::AudioSource>();
    // The kept object is still listed, after the sources of the active scene.
    rt.keepAcrossSceneLoads(keep);
    const auto all = eng::audio::allSources();
    EXPECT_EQ(all, (std::vector<eng::AudioSource*>{a, b, c}));
}

// OpenAL Soft's wave writer stands in for a sound card: the mix lands in a file.
TEST_F(AudioFixture, OpenAlPlaysAClipIntoTheWaveDriver) {
    const fs::path out = dir / "mix.wav";
    const fs::path conf = dir / "alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << out.string() << "\n";
    // The settings have to be in the environment before the device is opened, since the library
    // reads them when it starts up.
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    auto backend = eng::openOpenAl();
    if (!backend) GTEST_SKIP() << "OpenAL Soft has no wave driver here";
    EXPECT_STREQ(backend->name(), "openal");
    auto sys = std::make_unique<eng::AudioSystem>(std::move(backend));
    eng::AudioSource* s = source("S", "sounds/short.wav");
    s->setVolume(0.8f);
    s->play();
    // Real time passes for the driver's mixing thread.
    for (int i = 0; i < 40 && s->isPlaying(); ++i) {
        // The step moves the source's clock and lateFrame brings the backend up to date. This
        // system is created outside the runtime, so the test calls it by hand. The sleep matches
        // the 0.02 s step, and 40 rounds cap the wait at 0.8 s for a 0.5 s clip.
        rt.step(0.02f);
        sys->lateFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sys.reset();  // closing the device finishes the file
    unsetenv("ALSOFT_CONF");
    unsetenv("ALSOFT_DRIVERS");
    eng::ClipData mix;
    std::string err;
    ASSERT_TRUE(eng::parseWav(readFile(out), mix, err)) << err;
    // Loose bounds, because the timing of the mixing thread varies. At volume 0.8 the tone itself
    // would measure about 0.21, so 0.05 leaves room for silence around it.
    EXPECT_GT(mix.seconds(), 0.2f);
    EXPECT_GT(rms(mix), 0.05);
}

// ---- the sound generator --------------------------------------------------

const fs::path kSoundgen = fs::path(BRASK_BINARY_DIR) / "bin" / "brask-soundgen";

// Error output is merged into the normal output, so one string holds whatever message the tool
// prints.
int runTool(const std::string& args, std::string& output) {
    const auto r = testsupport::runCommand(kSoundgen.string() + " " + args + " 2>&1");
    output = r.out;
    return r.code;
}

TEST(SoundGenerator, EveryRecipeOfTheGameMakesASoundThatIsNotSilent) {
    const fs::path out = testsupport::freshTestDir("brask-sounds");
    std::string log;
    ASSERT_EQ(runTool("--recipes " + std::string(BRASK_SOURCE_ASSETS) + "/sounds/recipes.json --out " + out.string(), log), 0) << log;
    int n = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        eng::ClipData c;
        std::string err;
        ASSERT_TRUE(eng::parseWav(readFile(e.path()), c, err)) << e.path() << ": " << err;
        EXPECT_GT(rms(c), 0.02) << e.path();
        EXPECT_GT(c.seconds(), 0.05f) << e.path();
        ++n;
    }
    // The loop checks nothing when the folder is empty; this count is what makes missing output
    // fail.
    EXPECT_GE(n, 30);
    fs::remove_all(out);
}

TEST(SoundGenerator, ABadRecipeNamesTheFileTheSoundAndTheField) {
    const fs::path dir = testsupport::freshTestDir("brask-recipe");
    struct Case {
        std::string recipe, expect;
    };
    // Each row is a broken recipe and a piece of the message it must produce. Most give the path
    // of the field, with the sound's index and name. "../x" is refused because a sound's name
    // becomes a file name.
    const Case cases[] = {
        {R"({"sounds": [{"name": "a", "layers": [{"wave": "kazoo"}]}]})", "sounds[0] (a).layers[0].wave"},
        {R"({"sounds": [{"name": "b", "seconds": -1, "layers": [{}]}]})", "sounds[0] (b).seconds"},
        {R"({"sounds": [{"name": "../x", "layers": [{}]}]})", "name: expected a plain file name"},
        {R"({"sounds": [{"name": "c", "layers": [{"notes": "H9"}]}]})", "bad note \"H9\""},
        {R"({"sounds": [{"name": "d", "layers": [{"freq": [100, 0]}]}]})", ".freq"},
        {R"({"sounds": )", "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe);
        // The temporary stream closes at the end of the statement, so the recipe is fully on disk
        // before the tool reads it.
        std::ofstream(dir / "r.json") << c.recipe;
        std::string log;
        EXPECT_EQ(runTool("--recipes " + (dir / "r.json").string() + " --out " + (dir / "out").string(), log), 2);
        EXPECT_NE(log.find("r.json"), std::string::npos) << log;
        EXPECT_NE(log.find(c.expect), std::string::npos) << log;
    }
    fs::remove_all(dir);
}

}  // namespace
