// Level 3 played in this process by a test standing in for the player and the
// enemy: the lesson, the column's release, its exits (two escapes tolerated,
// the third loses; wheeled vehicles leave at their last waypoint, tracked ones
// at the exit), the carriers' forced unloading within its bounds, vehicles
// that are destroyed under their watches, waits that the order menu holds,
// and that menu over a lost battle.
#include <functional>
#include <nlohmann/json.hpp>

#include "game/autoplay/autoplay.h"
#include "game/missions/cut_scene3.h"
#include "game/units/vehicle_script.h"
#include "tests/core/battle_fixture.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

constexpr int kLevel3Scene = 5;
const eng::Vec3 kEmptyGround(45.f, 0.f, 25.f);

struct Level3 : Level<CutScene3> {
    void start(const std::function<void(CutScene3&)>& author = {}) {
        Level::start("scenes/level3.json", "level3", author, kLevel3Scene);
    }
    BotScript* vehicle(size_t k) const {
        eng::SceneObject* g = cs->convoyVehicles[k].get();
        return g ? g->component<BotScript>() : nullptr;
    }
    // The lesson's shot at empty ground and the truck's end: the column rolls.
    void playToTheOrder() {
        ASSERT_TRUE(untilStep(2));
        EXPECT_TRUE(comp<eng::Text>("Canvas/GameMenuHolder/HelpText")->sceneObject().switchedOn());
        obj(vocab::path::AimCursor)->transform().setPosition(kEmptyGround);
        hud().FireButton();
        ASSERT_TRUE(untilStep(3, 5.0));
        EXPECT_FALSE(comp<eng::Text>("Canvas/GameMenuHolder/HelpText")->sceneObject().switchedOn());
        unit("Rus/Kamaz_Lesson").GetDamage(100.f, false, eng::Vec3(0.f));
        ASSERT_TRUE(untilStep(6, 30.0));
        ASSERT_TRUE(hud().orderMenuObj->switchedOn());
    }
    void playToTheEnd() {
        playToTheOrder();
        hud().OrderMenuOkButton();
        ASSERT_TRUE(untilStep(8, 10.0));
    }
    // The exit point put on vehicle k: it is out at the watch's next test.
    void bringToTheExit(size_t k) {
        cs->exitWaypointT->setPosition(vehicle(k)->transform().position());
        seconds(1.05);
    }
};

// Escapes: each detaches the vehicle, switches it off and costs the third
// star; the third loses at once with vehicles still on the road and the lost
// menu titled for the convoy; with two, the battle is won once everything else
// is destroyed. A vehicle destroyed within reach of the exit has not escaped.
TEST_F(Level3, TwoEscapesAreToleratedAndTheThirdLoses) {
    struct Case {
        const char* name;
        int escapes;
        bool deadAtTheExit;
    };
    const Case cases[] = {
        {"two escape, the rest destroyed", 2, false},
        {"three escape", 3, false},
        {"one destroyed at the exit, two escape", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        playToTheEnd();
        size_t k = 0;
        if (c.deadAtTheExit) {
            vehicle(k)->GetDamage(100.f, false, eng::Vec3(0.f));
            bringToTheExit(k++);
            EXPECT_EQ(cs->convoyCompletedVeliclesNum, 0);
            EXPECT_TRUE(gms().killAllEnemies);
        }
        for (int e = 0; e < c.escapes; ++e, ++k) {
            eng::SceneObject& g = vehicle(k)->sceneObject();
            bringToTheExit(k);
            EXPECT_EQ(cs->convoyCompletedVeliclesNum, e + 1);
            EXPECT_FALSE(g.switchedOn());
            EXPECT_EQ(g.transform().parent(), nullptr);
            EXPECT_FALSE(gms().killAllEnemies);
            EXPECT_EQ(gms().gameOver, e + 1 >= 3);
        }
        if (c.escapes == 3) {
            EXPECT_EQ(gms().loss, Loss::convoyEscaped);
            EXPECT_TRUE(vehicle(k)->sceneObject().switchedOn());  // still on the road
            seconds(3.0);
            const eng::Transform* title = hud().lostMenuObj->transform().find("Title");
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->sceneObject().component<eng::Text>()->text, gms().Txt(CutScene::kConvoyLostTitle));
            continue;
        }
        // Everything left of "Rus" destroyed, soldiers who got out among them.
        for (int round = 0; round < 3; ++round) {
            for (eng::Transform* t : obj(vocab::path::Rus)->transform().children())
                if (auto* u = t->sceneObject().component<UnitScript>(); u && !u->dead && t->sceneObject().switchedOn())
                    u->GetDamage(1000.f, false, eng::Vec3(0.f));
            seconds(2.0);
        }
        EXPECT_TRUE(until([&] { return gms().battleFinished; }, 10.0));
        EXPECT_FALSE(gms().gameOver);
    }
}

// A wheeled vehicle leaves at the point of its last waypoint once only one is
// left in its list; a tracked one only at the exit point.
TEST_F(Level3, WheeledVehiclesLeaveAtTheirLastWaypointTrackedOnesAtTheExit) {
    struct Case {
        const char* name;
        size_t k;
        bool escapesAtWaypoint;
    };
    const Case cases[] = {{"the Kamaz", 4, true}, {"the T-72", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        playToTheEnd();
        BotScript* v = vehicle(c.k);
        eng::Transform* last = &obj("Environment/Waypoints/Lesson/W1")->transform();
        last->setPosition(v->transform().position());
        v->waypointTsList = {last};
        seconds(2.1);
        EXPECT_EQ(cs->convoyCompletedVeliclesNum, c.escapesAtWaypoint ? 1 : 0);
        if (c.escapesAtWaypoint) continue;
        bringToTheExit(c.k);
        EXPECT_EQ(cs->convoyCompletedVeliclesNum, 1);
    }
}

// The carriers unload once the column is under fire, only while beyond x 3
// and short of z 70; past the x bound the watch has given up for good.
TEST_F(Level3, ForcedUnloadingOnlyWithinItsBounds) {
    struct Case {
        const char* name;
        float unloadMinX;
        bool waitForTheRoad;  // until the carrier has come below z 70
        bool unloads;
    };
    const Case cases[] = {
        {"on the road, the column hit", 3.f, true, true},
        {"still up the side road", 3.f, false, false},
        {"past its x bound", 200.f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start([&](CutScene3& s) { s.unloadMinX = c.unloadMinX; });
        playToTheEnd();
        auto* carrier = dynamic_cast<VehicleScript*>(vehicle(2));
        ASSERT_NE(carrier, nullptr);
        ASSERT_TRUE(carrier->hasTroops);
        if (c.waitForTheRoad) {
            ASSERT_TRUE(until([&] { return carrier->transform().position().z < 69.f; }, 120.0));
        } else {
            ASSERT_GT(carrier->transform().position().z, 70.f);
        }
        vehicle(0)->GetDamage(0.5f, false, eng::Vec3(0.f));
        seconds(0.6);
        EXPECT_EQ(!carrier->hasTroops, c.unloads);
        EXPECT_EQ(carrier->health < carrier->maxHealth, c.unloads);
    }
}

// Vehicles 1 and 6 turn to fight when hit while beyond x 5 (the order is taken
// up at their next execution); a BMP-2 that is at x 5 or less when the watch
// looks keeps its troops aboard for good.
TEST_F(Level3, HitVehiclesTurnToFightAndLateCarriersKeepTheirTroops) {
    struct Case {
        const char* name;
        float turnMinX;
        bool hit;
    };
    const Case cases[] = {
        {"hit on the road", 5.f, true},
        {"not hit", 5.f, false},
        {"past the bound", 200.f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start([&](CutScene3& s) { s.turnMinX = c.turnMinX; });
        playToTheEnd();
        auto& bmp = dynamic_cast<VehicleScript&>(*vehicle(1));
        BotScript& tank = *vehicle(6);
        seconds(1.0);
        if (c.hit) {
            bmp.health -= 0.1f;
            tank.health -= 0.1f;
        }
        seconds(0.55);
        const bool turns = c.hit && c.turnMinX < 100.f;
        EXPECT_EQ(bmp.order == BotScript::Order::moveAndAttackNearest, turns);
        EXPECT_EQ(tank.order == BotScript::Order::moveAndAttackNearest, turns);
        EXPECT_EQ(bmp.hasTroops, c.turnMinX < 100.f);
    }
}

// The victory watch starts only once the standard shell is not in the air.
TEST_F(Level3, TheVictoryWatchWaitsForTheShellToLand) {
    start();
    playToTheOrder();
    hud().OrderMenuOkButton();
    ASSERT_TRUE(untilStep(7, 1.0));
    eng::SceneObject* shell = cs->braskShell.get();
    ASSERT_NE(shell, nullptr);
    shell->setActive(true);
    seconds(6.0);
    EXPECT_EQ(cs->step(), 8);
    shell->setActive(false);
    frames(1);
    EXPECT_EQ(cs->step(), 9);
}

// Vehicles destroyed outright (a retreat's end) end their watches: nothing
// counts them, the other carriers' watch skips them.
TEST_F(Level3, VehiclesDestroyedUnderTheirWatches) {
    start();
    playToTheEnd();
    for (size_t k : {0u, 1u, 2u}) eng::destroy(&vehicle(k)->sceneObject());
    seconds(2.0);
    EXPECT_EQ(cs->convoyCompletedVeliclesNum, 0);
    auto* carrier = dynamic_cast<VehicleScript*>(vehicle(5));
    ASSERT_TRUE(until([&] { return carrier->transform().position().z < 69.f; }, 120.0));
    vehicle(3)->GetDamage(0.5f, false, eng::Vec3(0.f));
    seconds(0.6);
    EXPECT_FALSE(carrier->hasTroops);
}

// The order menu stops the battle: the time it stays open adds nothing to the
// waits after it. Opened over a lost battle, its OK gives the time back but
// never the input.
TEST_F(Level3, TheOrderMenuHoldsTheWaitsAndGivesNoInputAfterADefeat) {
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "after a defeat" : "in play");
        start();
        ASSERT_TRUE(untilStep(2));
        obj(vocab::path::AimCursor)->transform().setPosition(kEmptyGround);
        hud().FireButton();
        ASSERT_TRUE(untilStep(3, 5.0));
        unit("Rus/Kamaz_Lesson").GetDamage(100.f, false, eng::Vec3(0.f));
        // Lost in the two seconds between the first vehicles and the order.
        ASSERT_TRUE(untilStep(5, 30.0));
        if (lost) cs->GameOverConvoyNotStopped();
        ASSERT_TRUE(untilStep(6, 5.0));
        const double opened = now();
        frames(300);
        EXPECT_DOUBLE_EQ(now(), opened);
        EXPECT_FALSE(vehicle(2)->sceneObject().switchedOn());
        hud().OrderMenuOkButton();
        EXPECT_EQ(rt->time().timeScale, 1.f);
        EXPECT_EQ(gms().inputEnabled, !lost);
        if (lost) continue;
        const double ok = now();
        ASSERT_TRUE(until([&] { return vehicle(2)->sceneObject().switchedOn(); }, 5.0));
        EXPECT_NEAR(now() - ok, cs->afterOrderWait, 0.05);
    }
}

// A bot held back from fighting seeks targets again once a script lets it,
// and only one seek runs however often it is let.
TEST_F(Level3, ABotLetFightAgainSeeksTargets) {
    start();
    playToTheEnd();
    BotScript* truck = vehicle(4);
    seconds(2.0);
    ASSERT_TRUE(truck->noAttack);
    EXPECT_FALSE(truck->seeking());
    truck->ResumeAttacking();
    truck->ResumeAttacking();
    EXPECT_FALSE(truck->noAttack);
    EXPECT_TRUE(truck->seeking());
    truck->GetDamage(1000.f, false, eng::Vec3(0.f));
    seconds(0.1);
    EXPECT_FALSE(truck->seeking());
    truck->ResumeAttacking();
    EXPECT_FALSE(truck->seeking());
}

// A column of seven passing the wreck of its lead vehicle on the road: every
// other vehicle gets through to the exit in the end, none stands for good (a
// corner inside a standing vehicle's cut-out once held them there).
TEST_F(Level3, TheColumnPassesAWreckOnTheRoad) {
    start([](CutScene3& s) {
        s.escapesThatLose = 99;
        s.turnToFight.clear();
        s.forcedUnloading.clear();
    });
    playToTheEnd();
    ASSERT_TRUE(until([&] { return vehicle(0)->transform().position().x < 20.f; }, 120.0));
    vehicle(0)->GetDamage(1000.f, false, eng::Vec3(0.f));
    // Out by the exit, or hurt by the wreck's blast and fled (or died): none stands.
    auto done = [&](size_t k) {
        const BotScript* v = vehicle(k);
        return !v || !v->sceneObject().switchedOn() || v->dead || v->order == BotScript::Order::retreating;
    };
    EXPECT_TRUE(until(
        [&] {
            for (size_t k = 1; k < 7; ++k)
                if (!done(k)) return false;
            return true;
        },
        400.0));
    for (size_t k = 1; k < 7; ++k) EXPECT_TRUE(done(k)) << k;
    EXPECT_GE(cs->convoyCompletedVeliclesNum, 4);
}

// The passive player fires one shell at the ground where the lesson waits for
// it, confirms the order and does nothing more: the column drives through.
TEST_F(Level3, ThePassivePlayerFiresOnceAndConfirmsTheOrder) {
    start();
    brask().health = 25.f;
    autoplay::attach(*rt, autoplay::Mode::passive);
    const int rounds = brask().ammoAllTypes[0];
    ASSERT_TRUE(untilStep(3, 10.0));
    EXPECT_TRUE(until([&] { return brask().ammoAllTypes[0] == rounds - 1; }, 2.0));
    unit("Rus/Kamaz_Lesson").GetDamage(100.f, false, eng::Vec3(0.f));
    ASSERT_TRUE(untilStep(7, 30.0));  // past the order
    EXPECT_TRUE(until([&] { return gms().gameOver; }, 200.0));
    EXPECT_EQ(gms().loss, Loss::convoyEscaped);
    EXPECT_EQ(brask().ammoAllTypes[0], rounds - 1);
    EXPECT_EQ(autoplay::status(*rt)->shotsFired, 1);
    autoplay::detach(*rt);
}

// The built-in player restarts a lost battle from the loss menu, three times
// at most; the passive one never does.
TEST_F(Level3, TheBuiltInPlayerRestartsALostBattleThreeTimes) {
    for (autoplay::Mode mode : {autoplay::Mode::play, autoplay::Mode::passive}) {
        SCOPED_TRACE(mode == autoplay::Mode::play ? "play" : "passive");
        start();
        autoplay::attach(*rt, mode);
        const int tries = mode == autoplay::Mode::play ? 3 : 0;
        for (int lost = 1; lost <= 4; ++lost) {
            SCOPED_TRACE(lost);
            frames(2);  // the script listens to the battle from its first frame
            cs = comp<CutScene3>(vocab::path::CutScene);
            ASSERT_NE(cs, nullptr);
            cs->LoseBattle(Loss::howitzerDestroyed);
            ASSERT_TRUE(until([&] { return hud().lostMenuObj->switchedOn(); }, 10.0));
            const bool restarts = lost <= tries;
            // A restart loads the scene afresh: a battle not lost.
            until([&] { return !gms().gameOver; }, 5.0);
            EXPECT_EQ(!gms().gameOver, restarts);
            EXPECT_EQ(autoplay::status(*rt)->restarts, std::min(lost, tries));
            if (!restarts) break;
        }
        autoplay::detach(*rt);
    }
}

// Nobody at the gun but the passive player: the column gets through, a convoy defeat.
// (On a seed or two of ten the gun falls in the moments after the last vehicle is
// out, a game-over instead: seed 1 is not one of them.)
TEST_F(Battle, HeadlessLevel3IsLostToTheConvoyByThePassivePlayer) {
    const testsupport::CommandResult r = testsupport::runCommand(
        std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene level3 --seed 1 --max-time 600 --report - " +
        "--log /dev/null --passive --data-dir " + dataDir.string() + " --config-dir " + dataDir.string() +
        " 2>/dev/null");
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["result"], "defeat") << j.dump(2);
    EXPECT_EQ(j["escaped"], 3);
    EXPECT_EQ(j["shots"]["0"], 1);
}

}  // namespace
}  // namespace brask::test
