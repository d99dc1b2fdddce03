// The mission base on the range: timed waits that stand still under an order
// menu, what the fire button tells a script, pruning a wave and the victory
// watch. The rest of the mission API: mission_api_test.cpp.
#include "tests/missions/mission_fixture.h"

namespace brask::test {
namespace {

// 10 s into a 25 s wait the order menu stops the battle: the wait goes on 15 s
// after its OK however long the menu stood open; a wait for a condition is still
// tested every frame meanwhile.
TEST_F(Missions, AnOrderMenuFreezesEveryTimedWaitButNotTheConditionWaits) {
    bool done = false;
    int polls = 0;
    // Named, so the closure outlives the routine that reads through it.
    auto pollForever = [&]() -> eng::Routine { co_await eng::waitUntil([&] { return ++polls < 0; }); };
    start([&](TestMission& m) -> eng::Routine {
        m.startRoutine(pollForever());
        co_await eng::wait(25.0);
        done = true;
    });
    seconds(10.0);
    hud().OrderMenu("UI/DefendPositions");
    const int before = polls;
    seconds(40.0);
    EXPECT_FALSE(done);
    EXPECT_GE(polls - before, 40 * 60 - 1);
    hud().OrderMenuOkButton();
    seconds(14.9);
    EXPECT_FALSE(done);
    seconds(0.2);
    EXPECT_TRUE(done);
}

// The fire button as a script reads it: usable when loaded, unusable in the very
// frame of a press and under an order menu, hidden once the shot is on its way.
TEST_F(Missions, TheFireButtonSaysWhatThePlayerIsDoing) {
    start([](TestMission&) -> eng::Routine { co_return; });
    ASSERT_TRUE(
        [&] {
            for (int i = 0; i < 600 && !mission->FireButtonUsable(); ++i) frames(1);
            return mission->FireButtonUsable();
        }());
    EXPECT_TRUE(mission->FireButtonShown());
    hud().OrderMenu("UI/DefendPositions");
    EXPECT_FALSE(mission->FireButtonUsable());
    hud().OrderMenuOkButton();
    EXPECT_TRUE(mission->FireButtonUsable());
    hud().FireButton();
    EXPECT_FALSE(mission->FireButtonUsable());
    EXPECT_TRUE(mission->FireButtonShown());
    bool hidden = false;
    for (int i = 0; i < 600 && !hidden; ++i) {
        frames(1);
        hidden = !mission->FireButtonShown();
    }
    EXPECT_TRUE(hidden);
    bool back = false;
    for (int i = 0; i < 60 * 30 && !back; ++i) {
        frames(1);
        back = mission->FireButtonShown();
    }
    EXPECT_TRUE(back);
    hud().TurnOnBraskButtons(false);
    EXPECT_FALSE(mission->FireButtonShown());
    EXPECT_FALSE(mission->FireButtonUsable());
}

// A wave is beaten once every member is dead, retreating or gone; a retreating one
// still holds up victory, which comes one second after "Rus" is empty.
TEST_F(Missions, APrunedWaveIsBeatenWhenItsLastMemberRetreatsButVictoryWaitsForItsEnd) {
    start([](TestMission&) -> eng::Routine { co_return; });
    gms().stopAllRoutines();  // the range's own victory watch
    BotScript* alive = bot("Alive");
    BotScript* dead = bot("Dead");
    BotScript* retreating = bot("Retreating");
    BotScript* gone = bot("Gone");
    dead->dead = true;
    retreating->order = BotScript::Order::retreating;
    std::vector<eng::Ref<BotScript>> wave = {alive, dead, retreating, gone};
    eng::destroy(&gone->sceneObject());
    frames(1);
    EXPECT_FALSE(CutScene::PruneGroup(wave));
    ASSERT_EQ(wave.size(), 1u);
    EXPECT_EQ(wave[0].get(), alive);

    bool beaten = false;
    auto waitBeaten = [&]() -> eng::Routine {
        co_await mission->WaitGroupBeaten(wave);
        beaten = true;
    };
    mission->startRoutine(waitBeaten());
    seconds(3.0);
    EXPECT_FALSE(beaten);
    alive->order = BotScript::Order::retreating;
    seconds(1.1);
    EXPECT_TRUE(beaten);

    // Every other enemy gone: the retreating one alone holds the mission open.
    for (eng::Transform* c : std::vector<eng::Transform*>(obj("Rus")->transform().children()))
        if (&c->sceneObject() != &alive->sceneObject()) eng::destroy(&c->sceneObject());
    frames(1);
    mission->StartVictoryCheck();
    seconds(5.0);
    EXPECT_FALSE(hud().resultMenuShown());
    eng::destroy(&alive->sceneObject());
    frames(1);
    gms().stopAllRoutines();
    mission->StartVictoryCheck();
    seconds(0.9);
    EXPECT_FALSE(hud().resultMenuShown());
    seconds(0.2);
    EXPECT_TRUE(hud().resultMenuShown());
    EXPECT_TRUE(obj("Canvas/GameMenuHolder/MissionComplete")->switchedOn());
}

// Once the last wave is out, a front where nobody has been hit for the stand-off
// time sends the enemy on: a hit starts the quiet again, and a battle already
// lost or won is left as it is.
TEST_F(Missions, AQuietFrontAfterTheLastWaveSendsTheEnemyOn) {
    startStill();
    BotScript* holder = unitFrom("templates/units/soldier_bot_rus.json", eng::Vec3(0.f, 0.f, 60.f), "Holder");
    holder->canNotMove = false;
    frames(2);
    mission->standOffSeconds = 5.f;
    mission->StartVictoryCheck();
    seconds(3.0);
    CutScene::TokenDamage(holder);
    seconds(4.0);  // 4 s since the hit
    EXPECT_FALSE(mission->standOffCalled());
    EXPECT_EQ(holder->order, BotScript::Order::keepPosAndDefend);
    EXPECT_TRUE(holder->noAttack);
    seconds(2.0);
    EXPECT_TRUE(mission->standOffCalled());
    EXPECT_EQ(holder->order, BotScript::Order::moveAndAttackNearest);
    EXPECT_FALSE(holder->noAttack);

    // Lost before the quiet is out: nobody is sent.
    startStill();
    BotScript* other = unitFrom("templates/units/soldier_bot_rus.json", eng::Vec3(0.f, 0.f, 60.f), "Other");
    frames(2);
    mission->standOffSeconds = 5.f;
    mission->StartVictoryCheck();
    seconds(1.0);
    mission->LoseBattle(Loss::convoyEscaped);
    seconds(6.0);
    EXPECT_FALSE(mission->standOffCalled());
    EXPECT_EQ(other->order, BotScript::Order::keepPosAndDefend);
}

}  // namespace
}  // namespace brask::test
