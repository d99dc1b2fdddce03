// The battle camera's round trip, and what its return gives back.
#include "shot_fixture.h"

namespace brask::test {
namespace {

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

}  // namespace
}  // namespace brask::test
