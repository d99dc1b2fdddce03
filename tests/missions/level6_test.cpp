// Level 6 played in this process: the objective 9 s in; the second wave 50 s
// after the OK while the first holds out, or a second after the pruning that
// found it beaten (dead, retreating or destroyed); the assault 100 s after the
// second wave while it holds out; "UI/MeatAssault" 2 s after the assault's
// first part and the last two parts 7 and 17 s after its OK, the victory check
// with the last; stopped battles that add nothing. Then the level played by the
// game itself, headless.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/runtime.h"
#include "game/missions/cut_scene6.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

using Wave = std::vector<eng::Ref<BotScript>>;

struct Level6 : Level<CutScene6> {
    // The timetable alone: nobody shoots, panics or dies unless the test says so.
    void start() {
        Level::start("scenes/level6.json", "level6");
        for (const char* team : {"Ukr", "Rus"})
            for (eng::Transform* t : obj(team)->transform().children())
                if (auto* b = t->sceneObject().component<BotScript>()) {
                    b->noAttack = true;
                    b->canPanic = false;
                }
    }
    static bool on(const Wave& w) {
        for (const auto& b : w)
            if (!b.get() || !b->sceneObject().switchedOn()) return false;
        return !w.empty();
    }
};

enum class End { holdsOut, killed, retreats, destroyed };

// What the test does to a wave to end its hold.
void beat(Wave wave, End how) {
    for (const auto& r : wave) {
        BotScript* b = r.get();
        if (!b) continue;
        switch (how) {
            case End::holdsOut: return;
            case End::killed: b->GetDamage(1e4f, false, eng::Vec3(0.f)); break;
            case End::retreats: b->order = BotScript::Order::retreating; break;
            case End::destroyed: eng::destroy(&b->sceneObject()); break;
        }
    }
}

TEST_F(Level6, TheWavesComeOnTheirTimetable) {
    struct Case {
        const char* name;
        End wave1, wave2;
        bool paused;  // the battle stopped for a while inside every hold and wait
        double wave2At, wave3At;  // from the OK, and from the second wave
    };
    const Case cases[] = {
        {"both hold out", End::holdsOut, End::holdsOut, false, 50.0, 100.0},
        {"both hold out, stopped in every wait", End::holdsOut, End::holdsOut, true, 50.0, 100.0},
        {"the first wave killed at 11.5 s", End::killed, End::holdsOut, false, 13.0, 100.0},
        {"the first wave retreats at 11.5 s", End::retreats, End::killed, false, 13.0, 13.0},
        {"the first wave destroyed at 11.5 s, stopped", End::destroyed, End::retreats, true, 13.0, 13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        const double begin = now();
        if (c.paused) {
            seconds(3.0);
            pause(4.0);
        }
        ASSERT_TRUE(untilStep(2, 12.0));
        EXPECT_NEAR(now() - begin, 9.0, 0.05);
        EXPECT_TRUE(on(cs->rusAttackWave_1));
        EXPECT_FALSE(on(cs->rusAttackWave_2));
        const double ok = confirmOrder();

        // The hold on each wave: beaten 11.5 s in, or holding out to its bound.
        const Wave wave2 = cs->rusAttackWave_2;
        const Wave wave3_1 = cs->rusAttackWave_3_1;
        struct Hold {
            const char* what;
            End end;
            const Wave* next;
            double at;
        };
        const Hold holds[] = {{"the first wave", c.wave1, &wave2, c.wave2At},
                              {"the second wave", c.wave2, &wave3_1, c.wave3At}};
        double from = ok;
        const Wave* current = &cs->rusAttackWave_1;
        for (const Hold& h : holds) {
            SCOPED_TRACE(h.what);
            const Wave members = *current;
            if (c.paused) {
                seconds(5.0);
                pause(4.0);
                seconds(6.5);
            } else {
                seconds(11.5);
            }
            beat(members, h.end);
            ASSERT_TRUE(until([&] { return on(*h.next); }, 110.0));
            EXPECT_NEAR(now() - from, h.at, 0.05);
            from = now();
            current = &cs->rusAttackWave_2;
        }

        // The assault: its objective 2 s after its first part, then the timetable from the OK.
        ASSERT_TRUE(until([&] { return hud().orderMenuObj->switchedOn(); }, 3.0));
        EXPECT_NEAR(now() - from, 2.0, 0.05);
        const double assaultOk = confirmOrder();
        if (c.paused) pause(3.0);
        ASSERT_TRUE(until([&] { return on(cs->rusAttackWave_3_2); }, 10.0));
        EXPECT_NEAR(now() - assaultOk, 7.0, 0.05);
        EXPECT_FALSE(on(cs->rusAttackWave_3_3));
        if (c.paused) pause(3.0);
        ASSERT_TRUE(until([&] { return on(cs->rusAttackWave_3_3); }, 12.0));
        EXPECT_NEAR(now() - assaultOk, 17.0, 0.05);
        EXPECT_EQ(cs->step(), 8);
    }
}

// The level played by the game itself on fixed seeds: the built-in player wins
// it; a player who never fights loses the gun (seed 18 once ran out the clock,
// a tank standing at its range's edge over the trench).
TEST_F(Battle, HeadlessLevel6IsWonByTheBuiltInPlayerAndLostByThePassiveOne) {
    struct Case {
        const char* mode;
        int seed;
        const char* result;
    };
    for (const Case& c : {Case{"--autoplay", 1, "victory"}, Case{"--passive", 18, "game-over"}}) {
        SCOPED_TRACE(c.mode);
        const std::filesystem::path dir = dataDir / (std::string(c.mode + 2) + std::to_string(c.seed));
        const testsupport::CommandResult r = testsupport::runCommand(
            std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene level6 --seed " + std::to_string(c.seed) +
            " --max-time 900 --report - --log /dev/null " + c.mode + " --data-dir " + dir.string() +
            " --config-dir " + dir.string() + " 2>/dev/null");
        ASSERT_EQ(r.code, 0) << r.out;
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["scene"], "level6");
        EXPECT_EQ(j["result"], c.result) << j.dump(2);
    }
}

}  // namespace
}  // namespace brask::test
