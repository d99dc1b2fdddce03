// The built-in player on the range in this process: it waits for a full fire
// button, picks its target and ammunition, and drags the cursor onto the
// target with touches before it taps fire.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "tests/support/static_range.h"
#include "engine/core/runtime.h"
#include "engine/render/particles.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/services.h"
#include "engine/ui/ui.h"
#include "game/autoplay/autoplay.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/register.h"
#include "game/save/cryptography.h"
#include "game/save/save_class.h"
#include "game/save/save_game.h"
#include "game/ui/game_menu_holder.h"

namespace brask::test {
namespace {

namespace fs = std::filesystem;

class RangeOnly final : public eng::SceneSource {
public:
    int sceneCount() const override { return 4; }
    int indexOf(const std::string& name) const override { return name == "range" ? 3 : -1; }
    std::string nameOf(int) const override { return "range"; }
    void build(eng::Scene& scene, int) override {
        eng::assets::loadSceneFile(scene, testsupport::staticRangeScene().string());
    }
};

struct Autoplay : ::testing::Test {
    fs::path dir;
    std::unique_ptr<eng::Runtime> rt;

    void SetUp() override {
        static const bool registered = (registerGameTypes(), true);
        (void)registered;
        dir = fs::temp_directory_path() /
              ("brask-autoplay-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        eng::paths::setDataDir(dir);
        eng::services().localisation().setLanguage("English");
        eng::log::setQuiet(true);
        RunStats::current().reset();
    }
    void TearDown() override {
        if (rt) rt->resetEmptyScene();
        rt.reset();
        eng::log::setQuiet(false);
        fs::remove_all(dir);
    }
    void withStock(int mines, int cluster) {
        SaveClass s = firstRunDefaults();
        s.ammoAllTypes = {0, mines, cluster};
        ASSERT_TRUE(SaveGameStore(dir, Cryptography()).SaveGameWithSaveClass(s));
    }
    void start() {
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = 0.02f;
        eng::installSystems(*rt, eng::RuntimeSetup{});
        rt->setSceneSource(std::make_shared<RangeOnly>());
        rt->loadSceneNow(3);
        autoplay::attach(*rt);
    }
    // Steps until the player reaches `phase` or the time runs out.
    bool until(autoplay::Phase phase, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            rt->step(1.f / 60.f);
            if (autoplay::status(*rt)->phase == phase) return true;
        }
        return false;
    }
    eng::Transform& at(std::string_view path) const { return rt->find(path)->transform(); }
    GameMenuHolder& hud() const { return *rt->find(vocab::path::GameMenuHolder)->component<GameMenuHolder>(); }
    BraskScript& brask() const { return *rt->find(vocab::path::Brask)->component<BraskScript>(); }
    float groundOff(std::string_view a, std::string_view b) const {
        const eng::Vec3 d = at(a).position() - at(b).position();
        return glm::length(eng::Vec2(d.x, d.z));
    }
};

// First run: standard rounds only, so the nearest soldier; the cursor is
// dragged onto it and the fire tap locks the controls.
TEST_F(Autoplay, DragsTheCursorOntoTheNearestEnemyAndFires) {
    start();
    ASSERT_TRUE(until(autoplay::Phase::Firing, 8.0));
    EXPECT_EQ(autoplay::status(*rt)->wantedType, 0);
    EXPECT_EQ(autoplay::status(*rt)->target, "Soldier1");
    EXPECT_LT(groundOff(vocab::path::AimCursor, "Rus/Soldier1"), 0.5f);
    ASSERT_TRUE(until(autoplay::Phase::Waiting, 2.0));
    EXPECT_EQ(autoplay::status(*rt)->shotsFired, 1);
    EXPECT_FALSE(hud().fireButton->interactable);
}

// Mines in stock: the mines button is tapped (the HUD moves the marker and
// the howitzer's type) and the nearest vehicle is the target.
TEST_F(Autoplay, TakesMinesToTheNearestVehicle) {
    withStock(2, 1);
    start();
    ASSERT_TRUE(until(autoplay::Phase::Aiming, 8.0));
    EXPECT_EQ(autoplay::status(*rt)->wantedType, 1);
    EXPECT_EQ(autoplay::status(*rt)->target, "T72");
    EXPECT_EQ(brask().shellType, 1);
    EXPECT_TRUE(hud().selectionImages[1]->switchedOn());
    EXPECT_FALSE(hud().selectionImages[0]->switchedOn());
    ASSERT_TRUE(until(autoplay::Phase::Firing, 6.0));
    EXPECT_LT(groundOff(vocab::path::AimCursor, "Rus/T72"), 0.5f);
}

// Every shot shows the muzzle flash and smoke; they put themselves away when
// done, so the next shot shows them again.
TEST_F(Autoplay, EveryShotFlashesTheMuzzle) {
    start();
    const std::string end = std::string(vocab::path::BraskLafet) + "/Cradle/Recoil/BarrelEnd/";
    for (const char* name : {"MuzzleFlash", "MuzzleSmoke"}) {
        SCOPED_TRACE(name);
        eng::SceneObject* g = rt->find(end + name);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->component<eng::ParticleSystem>(), nullptr);
        EXPECT_FALSE(g->switchedOn());
    }
    eng::SceneObject* flash = rt->find(end + "MuzzleFlash");
    const auto* ps = flash->component<eng::ParticleSystem>();
    auto launched = [] {
        const auto& n = RunStats::current().shots;
        return n[0] + n[1] + n[2];
    };
    const auto before = launched();
    int shows = 0;
    bool was = false;
    for (int i = 0; i < 60 * 40 && launched() - before < 3; ++i) {
        rt->step(1.f / 60.f);
        if (flash->switchedOn() && !was) {
            ++shows;
            rt->step(1.f / 60.f);
            EXPECT_FALSE(ps->particles().empty()) << "shot " << shows;
        }
        was = flash->switchedOn();
    }
    EXPECT_EQ(launched() - before, 3);
    EXPECT_EQ(shows, 3);
}

// A fire button that isn't full (or not usable) gets no touch at all: the
// cursor stays where it was.
TEST_F(Autoplay, LeavesEverythingAloneUntilTheFireButtonIsFull) {
    start();
    auto* image = hud().fireButton->sceneObject().component<eng::Image>();
    ASSERT_NE(image, nullptr);
    const eng::Vec3 before = at(vocab::path::AimCursor).position();
    for (int i = 0; i < 120; ++i) {
        image->setFillAmount(0.5f);
        rt->step(1.f / 60.f);
        EXPECT_EQ(rt->input().touchCount(), 0) << "frame " << i;
    }
    EXPECT_EQ(autoplay::status(*rt)->phase, autoplay::Phase::Waiting);
    EXPECT_EQ(at(vocab::path::AimCursor).position(), before);
}

// Attaching again after a reload gives one player, started afresh.
TEST_F(Autoplay, AttachingAgainKeepsOnePlayer) {
    start();
    ASSERT_TRUE(until(autoplay::Phase::Aiming, 8.0));
    rt->loadSceneNow(3);
    autoplay::attach(*rt);
    EXPECT_EQ(autoplay::status(*rt)->phase, autoplay::Phase::Waiting);
    EXPECT_EQ(autoplay::status(*rt)->shotsFired, 0);
    ASSERT_TRUE(until(autoplay::Phase::Firing, 8.0));
    EXPECT_LT(groundOff(vocab::path::AimCursor, "Rus/Soldier1"), 0.5f);
}

// Special rounds from the stock are kept for targets worth them: with the
// vehicles out of reach and the soldiers spread out, a standard round goes to
// the nearest soldier; a bunched group draws the cluster round; a round the
// mission handed out and selected is fired whatever the target.
TEST_F(Autoplay, KeepsSpecialRoundsForTargetsWorthThem) {
    struct Case {
        const char* name;
        int mines, cluster;
        bool bunched;   // the three soldiers within a few metres of each other
        bool handedOut; // the mission selected the special type for this shot
        int wantedType;
    };
    const Case cases[] = {
        {"mines, no vehicle in reach", 2, 0, false, false, 0},
        {"cluster, soldiers spread out", 0, 1, false, false, 0},
        {"cluster, soldiers bunched", 0, 1, true, false, 2},
        {"a handed-out mine, no vehicle in reach", 1, 0, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withStock(c.mines, c.cluster);
        start();
        for (const char* v : {"Rus/T72", "Rus/BMP-2", "Rus/Kamaz"}) {
            const eng::Vec3 p = at(v).position();
            at(v).setPosition(eng::Vec3(p.x, p.y, 160.f));
        }
        if (c.bunched) {
            at("Rus/Soldier2").setPosition(eng::Vec3(-2.f, 0.f, 61.f));
            at("Rus/Soldier3").setPosition(eng::Vec3(-4.f, 0.f, 63.f));
        }
        if (c.handedOut) {
            // As a mission does, once the battle has set up its ammunition selection.
            autoplay::detach(*rt);
            rt->step(1.f / 60.f);
            hud().RemoteMines_Button();
            autoplay::attach(*rt);
        }
        ASSERT_TRUE(until(autoplay::Phase::Aiming, 8.0));
        EXPECT_EQ(autoplay::status(*rt)->wantedType, c.wantedType);
        EXPECT_EQ(autoplay::status(*rt)->target.rfind("Soldier", 0), 0u) << autoplay::status(*rt)->target;
        ASSERT_TRUE(until(autoplay::Phase::Firing, 6.0));
        EXPECT_EQ(brask().shellType, c.wantedType);
        rt->resetEmptyScene();
        rt.reset();
    }
}

}  // namespace
}  // namespace brask::test

namespace brask::test {
namespace {

// A target three standard rounds have not ended (under cover, say) is passed
// over for the next nearest, so endless rounds don't all go on it.
TEST_F(Autoplay, PassesOverATargetThreeRoundsDidNotEnd) {
    start();
    rt->find("Rus/Soldier1")->component<UnitScript>()->health = 1e9f;
    std::vector<std::string> targets;
    for (int i = 0; i < 60 * 90 && targets.size() < 4; ++i) {
        const int before = autoplay::status(*rt)->shotsFired;
        const std::string target = autoplay::status(*rt)->target;
        rt->step(1.f / 60.f);
        if (autoplay::status(*rt)->shotsFired > before) targets.push_back(target);
    }
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0], "Soldier1");
    EXPECT_EQ(targets[1], "Soldier1");
    EXPECT_EQ(targets[2], "Soldier1");
    EXPECT_NE(targets[3], "Soldier1");
}

}  // namespace
}  // namespace brask::test
