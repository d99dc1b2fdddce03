// The sound manager: volumes from the store, random one-shots, interface
// sounds, music, fades, and the one instance that survives scene changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/math/random.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/services.h"
#include "engine/services/settings.h"
#include "game/audio/register.h"
#include "game/audio/sound_manager.h"

namespace {

namespace fs = std::filesystem;
using brask::SoundManager;
using Clips = SoundManager::Clips;

// The volumes expected of fades are counted in these steps: a fade of 1.3 s takes 78 of them, each
// moving the volume by 1/78 of the way.
constexpr float kFrame = 1.f / 60.f;

// A sine wave of the given length at the default sample rate of ClipData. Its peak of 8000 stays
// well inside the 16-bit range, so the cast cannot overflow.
eng::ClipData tone(float seconds) {
    eng::ClipData c;
    c.samples.resize(static_cast<size_t>(seconds * static_cast<float>(c.sampleRate)));
    for (size_t i = 0; i < c.samples.size(); ++i)
        c.samples[i] = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
    return c;
}

// The path is relative to the asset root, which SetUp points at the temporary folder. A name works
// only if SetUp wrote a file for it: "a" to "g" and "long".
eng::AudioClip clip(const std::string& name) { return eng::AudioClip{"sounds/" + name + ".wav"}; }

// The manager with its two sources as children, the way the template has it.
SoundManager* makeManager(eng::Scene& scene, const std::string& name = "SoundManager") {
    eng::SceneObject* go = scene.createObject(name);
    auto* ui = scene.createObject("SoundSource", &go->transform())->addComponent<eng::AudioSource>();
    auto* music = scene.createObject("MusicSource", &go->transform())->addComponent<eng::AudioSource>();
    // Adding the component already sets the instance and the master volumes, before the two
    // sources are assigned; tests read them without stepping a frame. The clip lists can still be
    // filled in afterwards, since they are picked up in the first frame.
    auto* sm = go->addComponent<SoundManager>();
    sm->soundSource = ui;
    sm->musicSource = music;
    return sm;
}

// Looks in the persistent scene as well, because a manager that outlives its scene is kept there.
// One already marked for destruction is left out, so a duplicate on its way out does not count.
int managerCount(eng::Runtime& rt) {
    int n = 0;
    for (eng::Scene* s : {&rt.activeScene(), &rt.persistentScene()})
        for (eng::Component* c : s->componentOrder())
            if (dynamic_cast<SoundManager*>(c) && !c->sceneObject().destroyRequested_) ++n;
    return n;
}

// A temporary asset folder with a few clips, a settings store of its own and
// a headless runtime (the audio state moves on without a device).
class Sound : public ::testing::Test {
protected:
    static void SetUpTestSuite() { brask::audio::registerTypes(); }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep tests that run side by side in separate processes
        // out of each other's folders. A slash, which parameterised test names contain, would make
        // a subfolder and is replaced.
        std::string name = "brask-sound-" + std::to_string(::getpid()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        fs::create_directories(dir / "sounds");
        for (const char* n : {"a", "b", "c", "d", "e", "f", "g"})
            std::ofstream(dir / "sounds" / (std::string(n) + ".wav"), std::ios::binary) << eng::encodeWav(tone(0.5f));
        // Ten seconds outlast the fades in these tests, so a source that stops playing was stopped
        // by the fade and did not simply run out of clip.
        std::ofstream(dir / "sounds/long.wav", std::ios::binary) << eng::encodeWav(tone(10.f));
        eng::assets::setRoot(dir);
        // The same clip names come back in each test under a different root, so nothing cached
        // from an earlier folder may be used again.
        eng::clearClipCache();
        // The settings are shared by the whole process. The original store is set aside here and
        // put back in TearDown, so that values stored by a test stay in its own file.
        savedSettings = std::move(eng::services().settings);
        eng::services().settings = std::make_unique<eng::Settings>(dir / "settings.json");
        eng::log::setQuiet(true);
        // Collects every line above or below Info level for the tests that expect a warning. The
        // sink holds a pointer to this fixture, so TearDown must remove it before the fixture
        // goes.
        sink = eng::log::addSink([this](eng::log::Level l, std::string_view line) {
            if (l != eng::log::Level::Info) problems.emplace_back(line);
        });
        eng::Random::seed(1);
        // Comes last, so that the runtime starts with the asset root, the settings store and the
        // random seed already in place.
        freshRuntime();
    }

    void TearDown() override {
        // The scene is emptied while its runtime still exists, and both are gone before the
        // settings and the log sink are taken away.
        if (rt) rt->resetEmptyScene();
        rt.reset();
        eng::services().settings = std::move(savedSettings);
        eng::log::removeSink(sink);
        eng::log::setQuiet(false);
        eng::clearClipCache();
        eng::assets::setRoot(eng::assets::defaultRoot());
        fs::remove_all(dir);
    }

    // Gives a table-driven test a new manager for each case. The manager survives scene changes,
    // so an empty scene alone would not do. Pointers to objects of the earlier runtime are invalid
    // after this call.
    void freshRuntime() {
        if (rt) rt->resetEmptyScene();
        // Released before the next one is made: a plain assignment from make_unique would build
        // the new runtime first, and two would exist for a moment.
        rt.reset();
        rt = std::make_unique<eng::Runtime>();
        eng::installSystems(*rt, eng::RuntimeSetup{});
        scene = &rt->resetEmptyScene("sound");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt->step(kFrame);
    }
    eng::AudioSource* source(const std::string& name = "Unit") {
        return scene->createObject(name)->addComponent<eng::AudioSource>();
    }
    // The volume is set directly on the source, without the master volume, so a test knows exactly
    // where a fade starts.
    eng::AudioSource* playing(float volume, const std::string& name = "Unit") {
        eng::AudioSource* s = source(name);
        s->setClip(clip("long"));
        s->setVolume(volume);
        s->play();
        return s;
    }
    // Counts all routines running in the runtime, not just fades. The two are the same here as
    // long as no test starts a routine of another kind.
    size_t fades() const { return rt->routines().runningCount(); }

    fs::path dir;
    std::unique_ptr<eng::Settings> savedSettings;
    std::unique_ptr<eng::Runtime> rt;
    eng::Scene* scene = nullptr;
    std::vector<std::string> problems;
    int sink = 0;
};

// ---- creation --------------------------------------------------------------

TEST_F(Sound, MasterVolumesComeFromTheStoreOnCreation) {
    struct Case {
        const char* what;
        // Fills the store before the manager exists, since the volumes are read on creation.
        std::function<void(eng::Settings&)> store;
        float sound, music;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"both keys absent", [](eng::Settings&) {}, 1.f, 1.f, false},
        {"both stored", [](eng::Settings& s) { s.setFloat("soundVol", 0.3f), s.setFloat("musicVol", 0.f); }, 0.3f, 0.f, false},
        {"out of range", [](eng::Settings& s) { s.setFloat("soundVol", 4.f), s.setFloat("musicVol", -1.f); }, 1.f, 0.f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file for each case, so that "both keys absent" and the others never see values stored
        // by a neighbour.
        eng::services().settings = std::make_unique<eng::Settings>(dir / (std::string(c.what) + ".json"));
        c.store(*eng::services().settings);
        // Warnings from the case before must not count towards this one.
        problems.clear();
        freshRuntime();
        SoundManager* sm = makeManager(*scene);
        EXPECT_EQ(SoundManager::instance.get(), sm);
        EXPECT_FLOAT_EQ(sm->masterSoundVolume, c.sound);
        EXPECT_FLOAT_EQ(sm->masterMusicVolume, c.music);
        EXPECT_EQ(!problems.empty(), c.warned);
        if (c.warned) {
            // Both values are out of range in this case: 4 becomes 1 and -1 becomes 0. The first
            // warning has to name the effects volume.
            EXPECT_NE(problems[0].find("soundVol"), std::string::npos) << problems[0];
        }
    }
}

TEST_F(Sound, InstanceReadsEmptyOnceItsRuntimeIsGone) {
    makeManager(*scene);
    ASSERT_TRUE(SoundManager::instance);
    rt->resetEmptyScene();
    rt.reset();
    // The static reference must notice that its manager is gone and read as empty instead of
    // pointing at freed memory.
    EXPECT_FALSE(SoundManager::instance);
}

TEST_F(Sound, BlastSoundsListFollowsTheBlastSoundTypes) {
    SoundManager* sm = makeManager(*scene);
    // Pointers to members, in the order the combined list must have. Each list gets a clip of its
    // own, "a" to "g", so two lists swapped in the manager fail at their index.
    Clips SoundManager::*order[] = {&SoundManager::blast30mmSounds,          &SoundManager::blastRPGSounds,
                                    &SoundManager::blast120mmSounds,         &SoundManager::blastBraskstandardSounds,
                                    &SoundManager::blastVehicleAmmoRackSounds, &SoundManager::blastAmmoStorageSounds,
                                    &SoundManager::blastBuildingSounds};
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 7; ++i) sm->*order[i] = {clip(names[i])};
    // The combined list is built in the first frame, not on creation, so lists assigned after the
    // component was added are still taken in.
    EXPECT_TRUE(sm->blastSoundsList.empty());
    frames(1);
    ASSERT_EQ(sm->blastSoundsList.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sm->blastSoundsList[static_cast<size_t>(i)], sm->*order[i]) << "type " << i;
}

// Two scenes built in code, each holding a sound manager.
struct TwoScenes final : eng::SceneSource {
    int sceneCount() const override { return 2; }
    int indexOf(const std::string& n) const override { return n == "menu" ? 0 : n == "level" ? 1 : -1; }
    std::string nameOf(int i) const override { return i == 0 ? "menu" : "level"; }
    // Each scene brings a manager of its own, so loading the second one creates a rival to the
    // survivor. The plainly named object tells the test which scene is present.
    void build(eng::Scene& s, int i) override {
        makeManager(s);
        s.createObject(i == 0 ? "Menu" : "Level");
    }
};

TEST_F(Sound, ALaterSceneLeavesTheFirstManagerInPlace) {
    rt->setSceneSource(std::make_shared<TwoScenes>());
    rt->loadSceneNow(0);
    frames(1);
    eng::Ref<SoundManager> first = SoundManager::instance;
    ASSERT_TRUE(first);
    first->masterSoundVolume = 0.25f;  // moved live by the pause menu
    eng::AudioSource* ui = first->soundSource.get();
    ui->setClip(clip("long"));
    ui->play();
    first->FadeOut(ui, 2.f, 1.f);
    // Differs from the live 0.25, so the check below fails if the newcomer's reading of the store
    // reaches the surviving manager.
    eng::services().settings->setFloat("soundVol", 0.9f);

    // The change of scene is only requested here and takes place while stepping, unlike
    // loadSceneNow above.
    rt->loadScene("level");
    frames(2);
    ASSERT_NE(rt->find("Level"), nullptr);
    EXPECT_EQ(rt->find("Menu"), nullptr);
    EXPECT_TRUE(first);
    EXPECT_EQ(SoundManager::instance, first);
    EXPECT_EQ(managerCount(*rt), 1);
    EXPECT_FLOAT_EQ(first->masterSoundVolume, 0.25f);
    // The fade started in the first scene must still be running in the second, on the same source.
    ASSERT_EQ(fades(), 1u);
    EXPECT_TRUE(ui->isPlaying());
    // Two seconds are 120 steps. One ran inside FadeOut and two in the frames since, so the volume
    // is 1 - 3/120 = 0.975.
    EXPECT_NEAR(ui->volume(), 1.f - 3.f / 120.f, 1e-4f);  // the first step and one a frame since
    frames(120);
    EXPECT_FALSE(ui->isPlaying());
    EXPECT_FLOAT_EQ(ui->volume(), 1.f);
}

// ---- one-shots -------------------------------------------------------------

TEST_F(Sound, RandomizeSfxDrawsTheClipThenThePitchFromTheGameRandom) {
    SoundManager* sm = makeManager(*scene);
    sm->masterSoundVolume = 0.5f;
    for (const Clips& clips : {Clips{clip("a")}, Clips{clip("a"), clip("b"), clip("c")}}) {
        SCOPED_TRACE(clips.size());
        eng::AudioSource* as = source();
        // The same seed is used twice: first for the manager's own draws, then to repeat them by
        // hand in the expected order, clip before pitch. A swapped order or an extra draw makes
        // the two sequences differ.
        eng::Random::seed(42);
        for (int i = 0; i < 6; ++i) sm->RandomizeSfx(as, 0.6f, clips);
        const uint32_t after = eng::Random::next();

        eng::Random::seed(42);
        // No frame is stepped after the six calls, so all six voices are still there, in the order
        // they were started.
        ASSERT_EQ(as->oneShots().size(), 6u);
        float pitch = 0.f;
        for (const eng::AudioSource::Voice& v : as->oneShots()) {
            const int index = eng::Random::range(0, static_cast<int>(clips.size()));
            pitch = eng::Random::range(0.95f, 1.05f);
            EXPECT_EQ(v.data->file, clips[static_cast<size_t>(index)].file);
            EXPECT_FLOAT_EQ(v.volumeScale, 0.5f * 0.6f);
        }
        EXPECT_FLOAT_EQ(as->pitch(), pitch);  // the last one drawn stays on the source
        // Both sequences must have used up the same number of draws. With one clip the index can
        // only be 0, yet drawing it still moves the generator on.
        EXPECT_EQ(after, eng::Random::next());  // a one-clip list still draws both
    }
}

// Three hundred draws over three clips give about 100 each, so more than 60 is a loose bound. The
// seed set in SetUp makes the result the same on every run.
TEST_F(Sound, RandomizeSfxReachesEveryClipWithinThePitchRange) {
    SoundManager* sm = makeManager(*scene);
    sm->lowPitchRange = 0.8f;
    sm->highPitchRange = 1.2f;
    const Clips clips = {clip("a"), clip("b"), clip("c")};
    eng::AudioSource* as = source();
    std::map<std::string, int> counts;
    float lo = 10.f, hi = 0.f;
    for (int i = 0; i < 300; ++i) {
        sm->RandomizeSfx(as, 1.f, clips);
        counts[as->oneShots().back().data->file]++;
        lo = std::min(lo, as->pitch());
        hi = std::max(hi, as->pitch());
    }
    EXPECT_EQ(counts.size(), 3u);
    for (auto& [file, n] : counts) EXPECT_GT(n, 60) << file;
    EXPECT_GE(lo, 0.8f);
    // Keeping within the limits is not enough: the draws must also come within 0.05 of both ends,
    // an eighth of the 0.4 wide range.
    EXPECT_LT(lo, 0.85f);
    EXPECT_LE(hi, 1.2f);
    EXPECT_GT(hi, 1.15f);
}

TEST_F(Sound, RandomizeSfxWithNothingToPlayDoesNothing) {
    SoundManager* sm = makeManager(*scene);
    eng::AudioSource* as = source();
    as->setPitch(1.3f);
    eng::Random::seed(5);
    sm->RandomizeSfx(as, 1.f, {});
    sm->RandomizeSfx(nullptr, 1.f, {clip("a")});
    const uint32_t after = eng::Random::next();
    eng::Random::seed(5);
    // The next number equals the first one after the seed, so neither the empty list nor the null
    // source drew anything. The pitch of 1.3 set above is untouched for the same reason.
    EXPECT_EQ(after, eng::Random::next());
    EXPECT_TRUE(as->oneShots().empty());
    EXPECT_FLOAT_EQ(as->pitch(), 1.3f);
}

// Every one-shot heard from its place fades with distance alike, whatever
// distances its source was authored with; a flat source keeps its own.
TEST_F(Sound, BattleSoundsFromTheirPlaceFadeAlikeWithDistance) {
    SoundManager* sm = makeManager(*scene);
    struct Case {
        const char* name;
        float spatialBlend, minDistance, maxDistance;
        bool battle;
    };
    const Case cases[] = {
        {"a blast authored with the default distances", 1.f, 2.f, 120.f, true},
        {"a rifle authored nearer", 1.f, 5.f, 60.f, true},
        {"half in the world", 0.5f, 3.f, 50.f, true},
        {"a flat interface sound", 0.f, 2.f, 120.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::AudioSource* as = source(c.name);
        as->spatialBlend = c.spatialBlend;
        as->minDistance = c.minDistance;
        as->maxDistance = c.maxDistance;
        sm->RandomizeSfx(as, 1.f, {clip("a")});
        ASSERT_EQ(as->oneShots().size(), 1u);
        // Any share of spatial blend above 0 makes it a battle sound: the source at 0.5 gets the
        // same two distances as those at 1. At 0 the authored values stay.
        EXPECT_FLOAT_EQ(as->minDistance, c.battle ? SoundManager::kHearFull : c.minDistance);
        EXPECT_FLOAT_EQ(as->maxDistance, c.battle ? SoundManager::kHearLimit : c.maxDistance);
    }
    // A standing vehicle's motor source is made a battle sound the same way.
    eng::AudioSource* motor = source("Motor");
    motor->spatialBlend = 1.f;
    SoundManager::HearAsBattleSound(motor);
    EXPECT_FLOAT_EQ(motor->minDistance, SoundManager::kHearFull);
    // A null source has to be accepted; there is nothing to check beyond the call returning.
    SoundManager::HearAsBattleSound(nullptr);
}

TEST_F(Sound, MutedEffectsStillStart) {
    SoundManager* sm = makeManager(*scene);
    // Silence scales the voice to exactly 0 but does not skip it, so the source still reports that
    // it is playing.
    sm->masterSoundVolume = 0.f;
    eng::AudioSource* as = source();
    sm->RandomizeSfx(as, 1.f, {clip("a")});
    sm->PlaySingle(1.f, clip("b"));
    for (eng::AudioSource* s : {as, sm->soundSource.get()}) {
        ASSERT_EQ(s->oneShots().size(), 1u);
        EXPECT_EQ(s->oneShots()[0].volumeScale, 0.f);
        EXPECT_TRUE(s->isPlaying());
    }
}

TEST_F(Sound, PlaySingleResetsThePitchOfTheInterfaceSource) {
    SoundManager* sm = makeManager(*scene);
    sm->masterSoundVolume = 0.5f;
    eng::AudioSource* ui = sm->soundSource.get();
    sm->RandomizeSfx(ui, 1.f, {clip("a")});
    // Stands for any pitch left behind by a random one-shot on the shared interface source.
    // PlaySingle must put it back to 1, or the next interface sound would be played at the wrong
    // pitch.
    ui->setPitch(1.7f);
    sm->PlaySingle(0.6f, clip("b"));
    EXPECT_FLOAT_EQ(ui->pitch(), 1.f);
    ASSERT_EQ(ui->oneShots().size(), 2u);  // overlapping the first
    EXPECT_EQ(ui->oneShots()[1].data->file, "sounds/b.wav");
    // Requested volume times master volume: 0.6 * 0.5 = 0.3.
    EXPECT_FLOAT_EQ(ui->oneShots()[1].volumeScale, 0.3f);
}

TEST_F(Sound, PlayMusicStartsItsClipFromTheBeginning) {
    SoundManager* sm = makeManager(*scene);
    sm->masterMusicVolume = 0.8f;
    eng::AudioSource* music = sm->musicSource.get();
    music->setClip(clip("a"));
    music->play();
    // Six frames are 0.1 s of a half-second clip, so the old track is under way but not finished
    // when the new one replaces it.
    frames(6);
    ASSERT_GT(music->time(), 0.f);
    sm->PlayMusic(0.5f, clip("long"));
    EXPECT_EQ(music->clip, clip("long"));
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->time(), 0.f);
    // Requested volume times the music master volume: 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ(music->volume(), 0.4f);
    ASSERT_NE(music->mainVoice(), nullptr);
    EXPECT_EQ(music->mainVoice()->data->file, "sounds/long.wav");
}

// Music plays from the first frame of the first scene at the stored volume
// (1 when none is stored), with no slider moved; a stored 0 keeps it silent
// until the volume is raised, and the volume follows at once, silence included.
TEST_F(Sound, MusicPlaysFromTheFirstFrameAtTheStoredVolume) {
    struct Case { const char* what; float stored; bool store; };
    const Case cases[] = {{"none stored", 1.f, false}, {"0.6 stored", 0.6f, true}, {"silent", 0.f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::services().settings = std::make_unique<eng::Settings>(dir / (std::string("music ") + c.what + ".json"));
        if (c.store) eng::services().settings->setFloat("musicVol", c.stored);
        freshRuntime();
        SoundManager* sm = makeManager(*scene);
        // Assigned after creation but before the first frame, which is when the music starts.
        sm->musicSounds = {clip("long")};
        eng::AudioSource* music = sm->musicSource.get();
        frames(1);
        // With a stored 0 the track is not started at all, rather than played silently.
        EXPECT_EQ(music->isPlaying(), c.stored > 0.f);
        if (c.stored > 0.f) {
            EXPECT_EQ(music->clip, clip("long"));
            EXPECT_FLOAT_EQ(music->volume(), c.stored * SoundManager::kMusicFactor);
        }
        sm->SetMusicVolume(0.f);
        EXPECT_FLOAT_EQ(music->volume(), 0.f);
        // Raising the volume has to start the track in the silent case and carry on in the other
        // two, with no frame stepped in between.
        sm->SetMusicVolume(0.8f);
        EXPECT_TRUE(music->isPlaying());
        EXPECT_FLOAT_EQ(music->volume(), 0.8f * SoundManager::kMusicFactor);
        // The master volume keeps the value as given; the music factor is applied only to the
        // source.
        EXPECT_FLOAT_EQ(sm->masterMusicVolume, 0.8f);
    }
}

// ---- fades -----------------------------------------------------------------

TEST_F(Sound, FadeOutFallsSilentInItsTimeAndRestoresTheVolume) {
    SoundManager* sm = makeManager(*scene);
    eng::AudioSource* as = playing(0.8f);
    frames(1);
    // The last argument is the volume the source gets back once it has stopped, so that its next
    // sound is not silent.
    sm->FadeOut(as, 1.3f, 0.8f);  // the first step runs now
    EXPECT_NEAR(as->volume(), 0.8f - 0.8f / 78.f, 1e-5f);
    frames(72);  // 1.2 s
    EXPECT_TRUE(as->isPlaying());
    // 73 of 78 steps are done, the first of them inside FadeOut, which leaves 0.8 * 5/78, about
    // 0.05. The source is still playing.
    EXPECT_NEAR(as->volume(), 0.8f * (1.f - 73.f / 78.f), 1e-4f);
    // Six frames more than the fade needs. By then the source has stopped and is back at 0.8.
    frames(12);  // 1.4 s
    EXPECT_FALSE(as->isPlaying());
    EXPECT_FLOAT_EQ(as->volume(), 0.8f);
    EXPECT_EQ(fades(), 0u);
}

TEST_F(Sound, FadeInStartsTheClipAndRisesToItsVolume) {
    SoundManager* sm = makeManager(*scene);
    eng::AudioSource* as = playing(0.9f);
    frames(30);
    // The source is already half a second into its clip at 0.9. The fade starts the clip over and
    // rises from silence, not from the volume it finds.
    sm->FadeIn(as, 5.f, 0.35f);
    EXPECT_TRUE(as->isPlaying());
    EXPECT_EQ(as->time(), 0.f);
    frames(149);  // 2.5 s counting the first step
    // 150 of 300 steps are done: 0.35 * 150/300 = 0.175.
    EXPECT_NEAR(as->volume(), 0.175f, 1e-4f);
    frames(155);
    // Compared exactly: the last step must land on the target itself, not close to it.
    EXPECT_EQ(as->volume(), 0.35f);
    EXPECT_EQ(fades(), 0u);
}

TEST_F(Sound, FadesStandStillWhileTheGameIsPaused) {
    SoundManager* sm = makeManager(*scene);
    eng::AudioSource* out = playing(1.f, "Truck");
    eng::AudioSource* in = source("Shell");
    in->setClip(clip("long"));
    frames(1);
    sm->FadeOut(out, 1.f, 1.f);
    sm->FadeIn(in, 1.f, 1.f);
    // With the first step inside each call, both fades are now at 30 of 60 steps.
    frames(29);
    const float outVol = out->volume(), inVol = in->volume();
    rt->time().timeScale = 0.f;
    // Two seconds' worth of frames, twice the length of either fade, so one running on unscaled
    // time would be over by now.
    frames(120);
    EXPECT_EQ(out->volume(), outVol);
    EXPECT_EQ(in->volume(), inVol);
    EXPECT_EQ(fades(), 2u);
    rt->time().timeScale = 1.f;
    // Thirty steps remain for each fade; the other five frames are slack.
    frames(35);
    EXPECT_FALSE(out->isPlaying());
    EXPECT_EQ(out->volume(), 1.f);
    EXPECT_EQ(in->volume(), 1.f);
    EXPECT_EQ(fades(), 0u);
}

TEST_F(Sound, DegenerateFadesEndInTime) {
    struct Case {
        const char* what;
        bool fadeIn;
        float startVolume, fadeTime, soundVolume;
        // 0 means the fade has to finish inside the call and leave no routine behind. 62 is one
        // second of frames with a little slack.
        int maxFrames;  // fade steps after the first, at 60 a second
        float endVolume;
    };
    // A fade time of 0 or less must not lead to a division by zero or a fade that never ends. A
    // fade in to 0 is over at once but leaves the clip running, and a target of 1.5 ends at 1.
    const std::vector<Case> cases = {
        {"out, already silent", false, 0.f, 1.f, 0.7f, 0, 0.7f},
        {"out, fade time 0", false, 0.6f, 0.f, 0.6f, 0, 0.6f},
        {"out, negative fade time", false, 0.6f, -1.f, 0.6f, 0, 0.6f},
        {"out, target 0", false, 0.6f, 1.f, 0.f, 62, 0.f},
        {"in, fade time 0", true, 0.9f, 0.f, 0.5f, 0, 0.5f},
        {"in, target 0", true, 0.9f, 2.f, 0.f, 0, 0.f},
        {"in, target above 1", true, 0.9f, 1.f, 1.5f, 62, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new runtime for each case, so that a fade left running by one case cannot be counted
        // in the next.
        freshRuntime();
        SoundManager* sm = makeManager(*scene);
        frames(1);
        eng::AudioSource* as = playing(c.startVolume);
        if (c.fadeIn) sm->FadeIn(as, c.fadeTime, c.soundVolume);
        else sm->FadeOut(as, c.fadeTime, c.soundVolume);
        int n = 0;
        // The limit turns an endless fade into a failed check instead of a test that hangs.
        while (fades() > 0 && n < 600) {
            frames(1);
            ++n;
        }
        EXPECT_LE(n, c.maxFrames);
        EXPECT_FLOAT_EQ(as->volume(), c.endVolume);
        // A finished fade in leaves its source playing and a finished fade out stops it, whatever
        // the volumes were.
        EXPECT_EQ(as->isPlaying(), c.fadeIn);
    }
}

// The fade does not run on the object whose sound it changes: switching that object off leaves the
// fade going, while destroying it, and the source with it, ends the fade.
TEST_F(Sound, AFadeOutlivesTheAskerAndEndsWithItsSource) {
    SoundManager* sm = makeManager(*scene);
    eng::AudioSource* kept = playing(1.f, "Parked");
    eng::AudioSource* gone = playing(1.f, "Wreck");
    frames(1);
    sm->FadeOut(kept, 1.f, 1.f);
    sm->FadeOut(gone, 1.f, 1.f);
    kept->sceneObject().setActive(false);  // the asking unit leaves the battle
    eng::destroy(&gone->sceneObject());
    frames(2);
    // The fade of the destroyed source is gone within two frames, long before its second is up;
    // the other one goes on.
    EXPECT_EQ(fades(), 1u);
    frames(60);
    EXPECT_EQ(fades(), 0u);
    // Back at full volume although its object was inactive, so the sound is not stuck at silence
    // when the unit is used again.
    EXPECT_EQ(kept->volume(), 1.f);
}

// ---- the authored object ---------------------------------------------------

TEST_F(Sound, TheTemplateWiresItsSourcesAndNamesClipsThatExist) {
    // The authored template and its clips lie under the default root, not in the temporary folder.
    // The cache is emptied with the change of root, as in SetUp.
    eng::assets::setRoot(eng::assets::defaultRoot());
    eng::clearClipCache();
    EXPECT_NO_THROW(eng::assets::check("templates/sound_manager.json"));
    eng::SceneObject* go = eng::instantiate(eng::assets::loadTemplate("templates/sound_manager.json"));
    ASSERT_NE(go, nullptr);
    auto* sm = go->component<SoundManager>();
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(SoundManager::instance.get(), sm);
    // Already moved to the persistent scene when it is created, with no frame stepped.
    EXPECT_EQ(go->scene(), &rt->persistentScene());
    ASSERT_TRUE(sm->soundSource);
    ASSERT_TRUE(sm->musicSource);
    EXPECT_NE(sm->soundSource.get(), sm->musicSource.get());
    EXPECT_TRUE(sm->musicSource->loop);
    // Exact counts: adding or removing an interface or turret clip in the template means changing
    // these numbers too.
    EXPECT_EQ(sm->UISounds.size(), 6u);
    EXPECT_EQ(sm->turretSounds.size(), 2u);
    EXPECT_FALSE(sm->musicSounds.empty());
    EXPECT_GE(sm->blast30mmSounds.size(), 2u);  // element 1 is the cluster air burst
    frames(1);
    ASSERT_EQ(sm->blastSoundsList.size(), 7u);

    // Gathers the clips from the lists named here and the seven blast lists. A list newly added to
    // the manager is not covered until it is named here as well.
    std::vector<eng::AudioClip> all = {sm->firingRPG7};
    for (const Clips* list : {&sm->soundtrack, &sm->musicSounds, &sm->UISounds, &sm->turretSounds, &sm->dieSounds,
                              &sm->braskprojectileSounds})
        all.insert(all.end(), list->begin(), list->end());
    for (const Clips& list : sm->blastSoundsList) {
        // An empty blast list would make its type of explosion silent without any error, because
        // playing from an empty list does nothing.
        EXPECT_FALSE(list.empty());
        all.insert(all.end(), list.begin(), list.end());
    }
    for (const eng::AudioClip& c : all) EXPECT_TRUE(fs::is_regular_file(eng::assets::resolve(c.file))) << c.file;
}

}  // namespace
