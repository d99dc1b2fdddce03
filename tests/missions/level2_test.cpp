// Level 2 played in this process by a test standing in for the player and the
// enemy: the first attack's hold, the trench soldiers' turn and the one who
// falls back and fights again, the first vehicle's gate (also when it is lost
// before it advances), the 16 s to the second wave, and the order menus'
// hold on the waits, over a lost battle too.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "game/missions/cut_scene2.h"
#include "tests/core/battle_fixture.h"
#include "tests/missions/level_fixture.h"
#include "tests/support/run_command.h"

namespace brask::test {
namespace {

constexpr int kLevel2Scene = 4;

struct Level2 : Level<CutScene2> {
    void start(const std::function<void(CutScene2&)>& author = {}) {
        Level::start("scenes/level2.json", "level2", author, kLevel2Scene);
    }
    void confirm() {
        ASSERT_TRUE(until([&] { return hud().orderMenuObj->switchedOn(); }, 10.0));
        hud().OrderMenuOkButton();
    }
    void beatTheFirstAttack() {
        for (const eng::Ref<BotScript>& b : std::vector<eng::Ref<BotScript>>(cs->rusAttackSoldiersBS_List))
            if (BotScript* s = b.get()) s->GetDamage(100.f, false, eng::Vec3(0.f));
    }
    // To the counter-attack's order and past it.
    void playToTheTrench() {
        ASSERT_TRUE(untilStep(2, 5.0));
        confirm();
        beatTheFirstAttack();
        ASSERT_TRUE(untilStep(3, 5.0));
        confirm();
        ASSERT_TRUE(untilStep(4, 10.0));
    }
    BotScript& trench(size_t i) const { return *cs->rusTrenchSoldiersBS[i].get(); }
};

// The first attack is beaten a second after the pruning that emptied its list,
// a retreating attacker counting as beaten; a list empty from the start is beaten at once.
TEST_F(Level2, TheFirstAttackIsBeatenASecondAfterTheLastPrune) {
    enum class End { killed, oneRetreats, emptyFromTheStart };
    for (End e : {End::killed, End::oneRetreats, End::emptyFromTheStart}) {
        SCOPED_TRACE(static_cast<int>(e));
        start([&](CutScene2& s) {
            if (e == End::emptyFromTheStart) s.rusAttackSoldiersBS_List.clear();
        });
        ASSERT_TRUE(untilStep(2, 5.0));
        confirm();
        if (e == End::emptyFromTheStart) {
            frames(1);
            EXPECT_TRUE(cs->enemyAttackFailed);
            continue;
        }
        seconds(0.5);
        EXPECT_FALSE(cs->enemyAttackFailed);
        if (e == End::oneRetreats) cs->rusAttackSoldiersBS_List[0]->order = BotScript::Order::retreating;
        for (size_t i = e == End::oneRetreats ? 1 : 0; i < cs->rusAttackSoldiersBS_List.size(); ++i)
            cs->rusAttackSoldiersBS_List[i]->GetDamage(100.f, false, eng::Vec3(0.f));
        const double beaten = now();
        ASSERT_TRUE(until([&] { return cs->enemyAttackFailed; }, 3.0));
        EXPECT_GT(now() - beaten, 1.0);
        EXPECT_LE(now() - beaten, 2.05);
    }
}

// Only the first of members 2 and 3 found wounded falls back, once he stands
// in the trench with no waypoint left: to the rear point without fighting,
// then 2.5 s after he starts moving he may fight again and seeks targets.
// Members 0 and 1 never fall back. In the trench each turns to face our attack.
TEST_F(Level2, TheFirstWoundedOfTwoFallsBackAndFightsAgain) {
    struct Case {
        const char* name;
        std::vector<size_t> wounded;  // in this order, a second apart
        int fallsBack;  // -1 nobody
    };
    const Case cases[] = {
        {"member 2, then 3", {2, 3}, 2},
        {"member 3 alone", {3}, 3},
        {"members 0 and 1", {0, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        playToTheTrench();
        ASSERT_TRUE(until(
            [&] {
                for (size_t i = 0; i < 4; ++i)
                    if (!trench(i).waypointTsList.empty()) return false;
                return true;
            },
            30.0));
        seconds(2.8);  // the turn: a test 1 to 2 s after the arrival, then 2/3 s
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(trench(i).transform().eulerAngles().y, cs->faceHeading, 1.0) << i;
        double moved = -1.0;  // when the one who falls back started moving
        for (size_t i : c.wounded) {
            trench(i).GetDamage(0.3f, false, eng::Vec3(0.f));
            for (int f = 0; f < 63; ++f) {
                frames(1);
                if (moved < 0.0 && c.fallsBack >= 0 && trench(static_cast<size_t>(c.fallsBack)).moving) moved = now();
            }
        }
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const bool back = static_cast<int>(i) == c.fallsBack;
            EXPECT_EQ(trench(i).waypointTsList.size(), back ? 1u : 0u);
        }
        if (c.fallsBack < 0) continue;
        BotScript& s = trench(static_cast<size_t>(c.fallsBack));
        EXPECT_EQ(s.order, BotScript::Order::moveToNoAttacking);
        EXPECT_TRUE(s.noAttack);
        ASSERT_GE(moved, 0.0);
        ASSERT_TRUE(until([&] { return s.order == BotScript::Order::moveToWaypointAndAttack; }, 4.0));
        EXPECT_NEAR(now() - moved, cs->fallBackHold, 0.05);
        EXPECT_FALSE(s.noAttack);
        EXPECT_TRUE(s.seeking());
    }
}

// The second wave comes 16 s after the second vehicle is sent on, which waits
// for the first to advance after unloading, or to be dead, fleeing or gone.
TEST_F(Level2, TheSecondWaveComesSixteenSecondsAfterTheArmourAdvances) {
    enum class First { advances, killed, retreats, destroyed };
    for (First f : {First::advances, First::killed, First::retreats, First::destroyed}) {
        SCOPED_TRACE(static_cast<int>(f));
        start();
        playToTheTrench();
        ASSERT_TRUE(untilStep(6, 10.0));
        BotScript* bmp = cs->ukrVehiclesBS[0].get();
        eng::Ref<eng::SceneObject> barrier = obj("Environment/Barrier");
        switch (f) {
            case First::advances: break;
            case First::killed: bmp->GetDamage(1000.f, false, eng::Vec3(0.f)); break;
            case First::retreats: bmp->order = BotScript::Order::retreating; break;
            case First::destroyed: eng::destroy(&bmp->sceneObject()); break;
        }
        ASSERT_TRUE(untilStep(7, f == First::advances ? 120.0 : 1.0));
        const double sent = now();
        frames(1);
        EXPECT_EQ(barrier.get(), nullptr);
        BotScript* tank = cs->ukrVehiclesBS[1].get();
        EXPECT_EQ(tank->order, BotScript::Order::advanceForward);
        EXPECT_FLOAT_EQ(tank->agent->speed, cs->vehicleSpeed);
        eng::SceneObject* wave2 = obj("Rus/Wave2_Soldier1");
        ASSERT_TRUE(until([&] { return wave2->switchedOn(); }, 20.0));
        EXPECT_NEAR(now() - sent, cs->wave2Wait, 0.05);
        EXPECT_EQ(cs->step(), 9);
    }
}

// A soldier of the second wave walks from (-20, 100) down x = -20, a tile's edge,
// to the advance line at z 8. Wave 2's BMP-2 is destroyed by the enemy trench as he
// passes it, and the tile north of the corner of four tiles at (-20, 66) is built
// again in three polygons. Past that corner he stepped into a tile beside his path,
// whose way then led back over the corner, and went to and fro across it for the
// rest of the battle.
TEST_F(Level2, ASoldierWalkingDownATilesEdgeGetsToTheAdvanceLine) {
    start();
    const eng::NavMeshAgent& authored = *comp<eng::NavMeshAgent>("Rus/Wave2_Soldier1");
    eng::SceneObject* g = rt->activeScene().createObject("Walker");
    g->transform().setPosition(eng::Vec3(-20.f, 0.f, 100.f));
    auto* a = g->addComponent<eng::NavMeshAgent>();
    a->agentType = authored.agentType;
    a->radius = authored.radius;
    a->speed = authored.speed;
    a->acceleration = authored.acceleration;
    a->stoppingDistance = authored.stoppingDistance;
    a->setEnabled(false);
    a->setEnabled(true);
    ASSERT_TRUE(a->setDestination(eng::Vec3(-20.f, 0.f, 8.f)));
    eng::SceneObject* bmp = obj("Rus/Wave2_BMP-2");
    bmp->transform().setPosition(eng::Vec3(-2.3f, 0.f, 72.3f));
    bool wrecked = false;
    // The order menus stop the battle: each is answered as it comes.
    for (int i = 0; i < static_cast<int>((92.f / a->speed + 10.f) * 60.f); ++i) {
        if (hud().orderMenuObj->switchedOn()) hud().OrderMenuOkButton();
        if (!wrecked && g->transform().position().z < 72.7f) {
            bmp->setActive(true);
            kill(bmp->component<UnitScript>());
            wrecked = true;
        }
        frames(1);
    }
    EXPECT_TRUE(wrecked);
    EXPECT_LT(g->transform().position().z, 8.f + a->stoppingDistance + 0.5f) << "stands at z " << g->transform().position().z;
}

// The order menus stop the battle: the time one stays open adds nothing to the
// wait after it. One opened over a lost battle gives the time back with its
// OK, never the input.
TEST_F(Level2, TheOrderMenuHoldsTheWaitsAndGivesNoInputAfterADefeat) {
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "after a defeat" : "in play");
        start();
        ASSERT_TRUE(untilStep(2, 5.0));
        confirm();
        beatTheFirstAttack();
        ASSERT_TRUE(untilStep(3, 5.0));
        if (lost) cs->LoseBattle(Loss::howitzerDestroyed);
        ASSERT_TRUE(until([&] { return hud().orderMenuObj->switchedOn(); }, 10.0));
        const double opened = now();
        frames(300);
        EXPECT_DOUBLE_EQ(now(), opened);
        EXPECT_FALSE(obj("Rus/Trench_Soldier1")->switchedOn());
        hud().OrderMenuOkButton();
        EXPECT_EQ(rt->time().timeScale, 1.f);
        EXPECT_EQ(gms().inputEnabled, !lost);
        if (lost) continue;
        ASSERT_TRUE(untilStep(4, 1.0));
        const double ok = now();
        ASSERT_TRUE(until([&] { return obj("Ukr/BMP-2_Ukr")->switchedOn(); }, 3.0));
        EXPECT_NEAR(now() - ok, cs->trenchToVehiclesWait, 0.05);
    }
}

// The level played by the game itself on fixed seeds: the built-in player wins
// it; a player who never fights loses the gun. Seeds 3 and 15 were once won by
// the counter-attack alone: our T-72 fired from 60, from behind our own trench,
// out of reach of anything the enemy had; seed 12 stood still for ever once both
// trenches held, out of each other's reach, until the quiet front sent the enemy on.
TEST_F(Battle, HeadlessLevel2IsWonByTheBuiltInPlayerAndLostByThePassiveOne) {
    struct Case {
        const char* mode;
        int seed;
        const char* result;
    };
    for (const Case& c : {Case{"--autoplay", 1, "victory"}, Case{"--passive", 3, "game-over"},
                          Case{"--passive", 15, "game-over"}, Case{"--passive", 12, "game-over"}}) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.seed));
        const std::filesystem::path dir = dataDir / (std::string(c.mode + 2) + std::to_string(c.seed));
        const testsupport::CommandResult r = testsupport::runCommand(
            std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --scene level2 --seed " + std::to_string(c.seed) +
            " --max-time 900 --report - --log /dev/null " + c.mode + " --data-dir " + dir.string() +
            " --config-dir " + dir.string() + " 2>/dev/null");
        ASSERT_EQ(r.code, 0) << r.out;
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["scene"], "level2");
        EXPECT_EQ(j["result"], c.result) << j.dump(2);
    }
}

}  // namespace
}  // namespace brask::test
