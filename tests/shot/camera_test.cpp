// The battle camera's round trip, and what its return gives back.
#include "shot_fixture.h"

namespace brask::test {
namespace {

// Every test starts with five standard rounds, type 0 selected and the cursor 30 units out, about
// three seconds of flight at 10 units a second.
struct CameraTrip : Shot {
    void SetUp() override {
        Shot::SetUp();
        load();
        frames(1);
        stock({5, 0, 0}, 0);
        cursor().setPosition({0.f, 0.f, 30.f});
    }
    eng::Vec3 camPos() const { return obj("Main Camera")->transform().position(); }
    eng::Vec3 viewPos() const { return obj("CamView")->transform().position(); }
};

TEST_F(CameraTrip, FireGlidesToTheViewpointReleasesTheShotAndComesBack) {
    const eng::Vec3 rest = camPos();
    press(kFirePath);
    EXPECT_TRUE(cam().enabled());
    EXPECT_FALSE(inputOn());
    EXPECT_FALSE(aim().aimingInputEnabled);
    EXPECT_FLOAT_EQ(fill(), 0.f);
    // About two thirds of a second to the viewpoint, ending exactly on it.
    seconds(0.6);
    EXPECT_TRUE(shell(0).switchedOn() == false) << "not yet fired";
    seconds(0.1);
    EXPECT_NEAR(eng::math::distance(camPos(), viewPos()), 0.f, 1e-4f);
    EXPECT_TRUE(shell(0).switchedOn());
    EXPECT_EQ(brask().ammoAllTypes[0], 4);
    EXPECT_FALSE(obj(kFirePath)->switchedOn()) << "the howitzer's buttons are hidden during the shot";
    seconds(0.35);
    EXPECT_TRUE(cam().moving);
    // Following from behind and above.
    seconds(1.0);
    EXPECT_GT(camPos().z, viewPos().z);

    stepUntil([&] { return !shell(0).switchedOn(); }, 1000);
    seconds(1.0 + 3.1);
    EXPECT_FALSE(cam().enabled());
    EXPECT_FALSE(cam().moving);
    EXPECT_NEAR(eng::math::distance(camPos(), rest), 0.f, 1e-3f);
    EXPECT_TRUE(inputOn());
    EXPECT_TRUE(aim().aimingInputEnabled);
    EXPECT_TRUE(obj(kFirePath)->switchedOn());
    EXPECT_TRUE(obj(kAmmoPaths[0])->switchedOn());
    EXPECT_EQ(cursorSprite().color, AimingScript::idleColor());
}

// The controls come back only to a battle that can still be fought.
TEST_F(CameraTrip, TheReturnGivesNothingBackToALostOrFinishedBattle) {
    enum class End { None, HowitzerDead, GameOver, MissionComplete, Lost };
    struct Case { const char* what; End end; bool back; };
    const Case cases[] = {
        {"battle goes on", End::None, true},
        {"howitzer destroyed", End::HowitzerDead, false},
        {"battle lost", End::GameOver, false},
        {"mission complete shown", End::MissionComplete, false},
        {"loss menu shown", End::Lost, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        frames(1);
        stock({5, 0, 0}, 0);
        cursor().setPosition({0.f, 0.f, 30.f});
        press(kFirePath);
        seconds(1.5);
        switch (c.end) {
            case End::None: break;
            case End::HowitzerDead: brask().dead = true; break;
            case End::GameOver: gms().gameOver = true; break;
            case End::MissionComplete: hud().missionCompleteMenuObj->setActive(true); break;
            case End::Lost: hud().lostMenuObj->setActive(true); break;
        }
        seconds(10.0);
        EXPECT_FALSE(cam().enabled()) << "the camera rests whatever happened";
        EXPECT_EQ(inputOn(), c.back);
        EXPECT_EQ(aim().aimingInputEnabled, c.back);
        EXPECT_EQ(obj(kFirePath)->switchedOn(), c.back);
    }
}

TEST_F(CameraTrip, AHowitzerDestroyedDuringTheGlideFiresNothing) {
    press(kFirePath);
    seconds(0.3);
    brask().dead = true;
    seconds(2.0);
    EXPECT_FALSE(shell(0).switchedOn());
    EXPECT_EQ(brask().ammoAllTypes[0], 5);
    EXPECT_NEAR(eng::math::distance(camPos(), viewPos()), 0.f, 1e-4f) << "it stays at the viewpoint";
    EXPECT_TRUE(cam().enabled());
}

TEST_F(CameraTrip, TheSphereComesBackForAnAirburstType) {
    stock({0, 3, 0}, 1);
    obj("EnvironmentStatic/AimCursor/Sphere")->setActive(true);
    press(kFirePath);
    seconds(1.0);
    EXPECT_FALSE(obj("EnvironmentStatic/AimCursor/Sphere")->switchedOn()) << "hidden when it fires";
    seconds(12.0);
    ASSERT_TRUE(inputOn());
    EXPECT_TRUE(obj("EnvironmentStatic/AimCursor/Sphere")->switchedOn());
}

// A tap on the field while the camera follows the shell brings the view home
// early: the player may aim while the shell flies on and lands where it was
// sent; the fire button and firing come back only when the regular return
// gives them, 1 s after the shell's end and the 3 s glide. A tap on a control
// does not cut the follow short.
TEST_F(CameraTrip, ATapDuringTheFollowBringsTheViewHomeAndLetsThePlayerAim) {
    for (bool onControl : {false, true}) {
        SCOPED_TRACE(onControl ? "a tap on the pause button" : "a tap on the field");
        load();
        frames(1);
        stock({5, 0, 0}, 0);
        cursor().setPosition({0.f, 0.f, 30.f});
        const eng::Vec3 rest = camPos();
        const eng::Vec3 sent = cursor().position();
        press(kFirePath);
        seconds(1.1);
        ASSERT_TRUE(cam().moving);
        const eng::Vec2 tap = onControl ? comp<eng::AnchoredRect>("Canvas/GameMenuHolder/PauseButton")->screenRect().center()
                                        : eng::Vec2{640.f, 420.f};
        rt->input().touchDown(0, tap);
        frames(1);
        rt->input().touchUp(0, tap);
        frames(1);
        if (onControl) {
            if (hud().paused()) hud().MainMenuCloseButton();
            EXPECT_TRUE(cam().moving) << "still following";
            EXPECT_FALSE(cam().returnedEarly());
            continue;
        }
        EXPECT_FALSE(cam().moving);
        seconds(cam().earlyReturnTime + 0.05);
        ASSERT_TRUE(shell(0).switchedOn()) << "the shell is still in the air";
        EXPECT_NEAR(eng::math::distance(camPos(), rest), 0.f, 1e-3f);
        EXPECT_TRUE(cam().returnedEarly());
        EXPECT_TRUE(aim().aimingInputEnabled);
        EXPECT_FALSE(inputOn()) << "no firing yet";
        EXPECT_FALSE(obj(kFirePath)->switchedOn());
        // The player aims while the shell flies on.
        rt->input().touchDown(0, {640.f, 420.f});
        frames(1);
        rt->input().touchMove(0, {720.f, 470.f});
        frames(1);
        rt->input().touchUp(0, {720.f, 470.f});
        frames(1);
        EXPECT_NE(cursor().position(), sent);
        eng::Vec3 landed{0.f};
        stepUntil([&] {
            landed = shell(0).transform().position();
            return !shell(0).switchedOn();
        }, 1000);
        EXPECT_NEAR(landed.x, sent.x, 0.5f);
        EXPECT_NEAR(landed.z, sent.z, 0.5f);
        seconds(1.0 + 2.9);
        EXPECT_FALSE(obj(kFirePath)->switchedOn());
        seconds(0.25);
        EXPECT_TRUE(obj(kFirePath)->switchedOn());
        EXPECT_TRUE(inputOn());
        EXPECT_FALSE(cam().returnedEarly());
    }
}

}  // namespace
}  // namespace brask::test
