// Level 7 played in this process: the timetable from the objective's OK (the
// friendly BMP at 60 s, the friendly soldiers at 69 s, the enemy reinforcements
// at 84 s, the enemy BMP and the victory check at 124 s), stopped battles that
// add nothing to it, a victory that cannot come before the enemy BMP, and the
// bombardments that fall on the windbreak when they are authored to. Then the
// level played by the game itself, headless.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "game/missions/bombardment_script.h"
#include "game/missions/cut_scene7.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

struct Level7 : Level<CutScene7> {
    void start() { Level::start("scenes/level7.json", "level7"); }
    bool on(const eng::Ref<BotScript>& b) const { return b.get() && b->sceneObject().switchedOn(); }
    bool allOn(const std::vector<eng::Ref<BotScript>>& g) const {
        for (const auto& b : g)
            if (!on(b)) return false;
        return !g.empty();
    }
};

TEST_F(Level7, TheTimetableRunsFromTheObjectivesOK) {
    enum class Play { straight, pausedInEveryWait, enemyKilledAsItComes };
    struct Case {
        const char* name;
        Play play;
    };
    const Case cases[] = {
        {"straight", Play::straight},
        {"the battle stopped in every wait", Play::pausedInEveryWait},
        {"every enemy killed as it comes", Play::enemyKilledAsItComes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_TRUE(untilStep(2, 10.0));
        EXPECT_FALSE(on(cs->ukrBMP));
        const double ok = confirmOrder();
        if (c.play == Play::enemyKilledAsItComes) killAllRus();

        struct Arrival {
            const char* what;
            double at;
            std::function<bool()> came;
        };
        const Arrival arrivals[] = {
            {"the friendly BMP", 60.0, [&] { return on(cs->ukrBMP); }},
            {"the friendly soldiers", 69.0, [&] { return allOn(cs->ukrAttackSoldiers); }},
            {"the enemy reinforcements", 84.0, [&] { return allOn(cs->rusDefSoldiers_2); }},
            {"the enemy BMP", 124.0, [&] { return on(cs->rusDef_BMP); }},
        };
        for (const Arrival& a : arrivals) {
            SCOPED_TRACE(a.what);
            if (c.play == Play::pausedInEveryWait) {
                seconds(2.0);
                pause(4.0);
            }
            ASSERT_TRUE(until(a.came, 70.0));
            EXPECT_NEAR(now() - ok, a.at, 0.05);
            EXPECT_FALSE(missionComplete());
            if (c.play == Play::enemyKilledAsItComes) killAllRus();
        }
        EXPECT_EQ(cs->step(), 7);
        if (c.play == Play::enemyKilledAsItComes) {
            // "Rus" was empty long before; only the check started with the BMP can end the battle.
            // The watch looks once a second and opens the menu a second after.
            ASSERT_TRUE(until([&] { return missionComplete(); }, 3.0));
            EXPECT_GT(now() - ok, 124.9);
            EXPECT_LT(now() - ok, 126.1);
        }
    }
}

// The bombardments of the level fall in the windbreak, each at its own delay
// from the start of the battle plus 2.7 s, and are gone 6.2 s later.
TEST_F(Level7, TheBombardmentsFallOnTheWindbreakWhenAuthored) {
    start();
    std::vector<eng::Ref<BombardmentScript>> shells;
    for (eng::Transform* t : obj("Environment")->transform().children())
        if (auto* b = t->sceneObject().component<BombardmentScript>()) shells.emplace_back(b);
    ASSERT_GE(shells.size(), 3u);
    const double begin = now();
    for (const auto& s : shells) {
        const float z = s->transform().position().z;
        EXPECT_GE(z, 72.f);
        EXPECT_LE(z, 82.f);
    }
    // The objective's OK at once; a shell's clock runs from the start of the battle.
    ASSERT_TRUE(untilStep(2, 10.0));
    confirmOrder();
    for (const auto& s : shells) {
        SCOPED_TRACE(s->sceneObject().name());
        const double blast = begin + s->delay + 2.7;
        ASSERT_TRUE(until([&] { return now() >= blast - 0.05; }, 200.0));
        ASSERT_NE(s.get(), nullptr);
        EXPECT_NE(s->stage(), BombardmentScript::Stage::blown);
        seconds(0.1);
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(s->stage(), BombardmentScript::Stage::blown);
    }
}

// The level played by the game itself on fixed seeds: the built-in player wins
// it; a player who never fights loses the gun, whether the friendly attack
// fails (seed 3 once ran out the clock, the enemy BMP standing at its last
// waypoint 72 from the gun) or clears the windbreak on its own (seed 6 once won);
// on seed 15 the windbreak once held with every wave spent, nobody coming at the gun.
TEST_F(Battle, HeadlessLevel7IsWonByTheBuiltInPlayerAndLostByThePassiveOne) {
    struct Case {
        const char* mode;
        int seed;
        const char* result;
    };
    for (const Case& c : {Case{"--autoplay", 2, "victory"}, Case{"--passive", 3, "game-over"},
                          Case{"--passive", 6, "game-over"}, Case{"--passive", 15, "game-over"}}) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.seed));
        const std::filesystem::path dir = dataDir / (std::string(c.mode + 2) + std::to_string(c.seed));
        const testsupport::CommandResult r = testsupport::runCommand(
            std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene level7 --seed " + std::to_string(c.seed) +
            " --max-time 900 --report - --log /dev/null " + c.mode + " --data-dir " + dir.string() +
            " --config-dir " + dir.string() + " 2>/dev/null");
        ASSERT_EQ(r.code, 0) << r.out;
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["scene"], "level7");
        EXPECT_EQ(j["result"], c.result) << j.dump(2);
        // Not before the enemy BMP came, 124 s after the objective.
        if (std::string(c.result) == "victory") {
            EXPECT_GE(j["game_time"].get<double>(), 124.0);
        }
    }
}

}  // namespace
}  // namespace brask::test
