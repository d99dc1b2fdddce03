// The aim cursor under a finger: twice the ground distance, on the ground,
// kept on the visible field, and touches that must not aim.
#include "engine/physics/physics.h"
#include "shot_fixture.h"

namespace brask::test {
namespace {

struct Aim : Shot {
    void SetUp() override {
        Shot::SetUp();
        load();
        frames(1);
    }
    // The ground under a screen point, by the cursor's own rule: from the
    // camera towards the point's world position 10 units ahead, with the z
    // of the direction taken as minus the camera's z.
    eng::Vec3 groundAt(eng::Vec2 screen) const {
        const eng::Camera& cam = *comp<eng::Camera>("Main Camera");
        const eng::Vec3 c = cam.transform().position();
        const eng::Vec3 w = cam.screenToWorld({screen.x, screen.y, AimingScript::kTouchDepth});
        eng::RaycastHit hit;
        EXPECT_TRUE(eng::physics::raycast(c, {w.x - c.x, w.y - c.y, -c.z}, hit, 150.f, gms().groundLayers));
        return hit.point;
    }
    void down(eng::Vec2 p) { rt->input().touchDown(0, p); frames(1); }
    void move(eng::Vec2 p) { rt->input().touchMove(0, p); frames(1); }
    void up(eng::Vec2 p) { rt->input().touchUp(0, p); frames(1); }
    eng::Color orange() const { return {1.f, 0.53f, 0.f, 1.f}; }
};

TEST_F(Aim, TheCursorMovesTwiceTheGroundDistanceOfTheFinger) {
    const eng::Vec3 start = cursor().position();
    const eng::Vec2 a{640.f, 420.f}, b{700.f, 440.f};
    down(a);
    EXPECT_EQ(cursorSprite().color, orange());
    EXPECT_EQ(cursor().position(), start) << "a touch that only begins moves nothing";
    move(b);
    const eng::Vec3 ga = groundAt(a), gb = groundAt(b);
    const eng::Vec3 p = cursor().position();
    EXPECT_NEAR(p.x, start.x + 2.f * (gb.x - ga.x), 1e-3f);
    EXPECT_NEAR(p.z, start.z + 2.f * (gb.z - ga.z), 1e-3f);
    EXPECT_NEAR(p.y, 0.f, 1e-3f) << "on the ground";
    EXPECT_GT(p.x, start.x);
    // The carriage turns to it, level.
    const eng::Transform& lafet = obj("Ukr/Brask/BraskModel/Armature/Bone/Lafet")->transform();
    const eng::Vec3 want = eng::math::normalizeSafe(eng::Vec3(p.x - lafet.position().x, 0.f, p.z - lafet.position().z));
    EXPECT_NEAR(glm::dot(lafet.forward(), want), 1.f, 1e-4f);
    // Reset on the move; the sound routine has taken this frame off it already.
    EXPECT_NEAR(aim().soundStopDelay(), AimingScript::kSoundStopDelay, 1.f / 60.f + 1e-5f);
    up(b);
    EXPECT_EQ(cursorSprite().color, AimingScript::idleColor());
}

// A touch that began where it must not aim never aims, for all its frames:
// not when it is dragged into the field, and not when input comes back while
// the finger is still down (the order menu's OK and the pause menu's Resume
// give input back under the finger that pressed them).
TEST_F(Aim, TouchesThatMustNotAim) {
    struct Case { const char* what; eng::Vec2 at; bool inputOff; };
    const Case cases[] = {
        // 220 of the canvas's 1080 reference lines: about 147 of this 720-pixel screen.
        {"bottom strip", {640.f, 140.f}, false},
        {"input off", {640.f, 420.f}, true},
        {"begins on the fire button", {0.f, 0.f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        frames(1);
        if (c.inputOff) gms().InputEnabled(false);
        eng::Vec2 at = c.at;
        if (at.x == 0.f) at = comp<eng::AnchoredRect>(kFirePath)->screenRect().center();
        const eng::Vec3 start = cursor().position();
        down(at);
        EXPECT_EQ(cursorSprite().color, AimingScript::idleColor()) << "no drag started";
        EXPECT_EQ(cursor().position(), start);
        if (c.inputOff) gms().InputEnabled(true);
        for (const eng::Vec2 to : {eng::Vec2{660.f, 430.f}, eng::Vec2{720.f, 470.f}}) {
            move(to);
            EXPECT_EQ(cursor().position(), start) << "the same touch, later";
            EXPECT_EQ(cursorSprite().color, AimingScript::idleColor());
        }
        up({720.f, 470.f});
        EXPECT_EQ(cursor().position(), start);
        // The next touch aims as usual.
        down({640.f, 420.f});
        move({700.f, 440.f});
        EXPECT_NE(cursor().position(), start);
        up({700.f, 440.f});
    }
}

// A drag that input cut short (a menu opened under the finger) does not go on
// when input comes back.
TEST_F(Aim, ADragCutByInputGoingOffIsOver) {
    down({640.f, 420.f});
    move({660.f, 430.f});
    gms().InputEnabled(false);
    frames(1);
    EXPECT_EQ(cursorSprite().color, AimingScript::idleColor());
    gms().InputEnabled(true);
    const eng::Vec3 held = cursor().position();
    move({760.f, 480.f});
    EXPECT_EQ(cursor().position(), held);
    up({760.f, 480.f});
}

// A drag that begins in the sky moves the cursor from where it stands, by the
// finger's movement, as if it had begun on the cursor; it never jumps to the
// point the origin would give.
TEST_F(Aim, ADragFromTheSkyMovesTheCursorFromWhereItStands) {
    const eng::Camera& cam = *comp<eng::Camera>("Main Camera");
    // Raised so that the top of the screen shows sky over the field.
    obj("Main Camera")->transform().setEulerAngles({25.f, 0.f, 0.f});
    frames(1);
    const eng::Vec2 sky{640.f, 715.f};
    {
        const eng::Vec3 c = cam.transform().position();
        const eng::Vec3 w = cam.screenToWorld({sky.x, sky.y, AimingScript::kTouchDepth});
        eng::RaycastHit hit;
        ASSERT_FALSE(eng::physics::raycast(c, {w.x - c.x, w.y - c.y, -c.z}, hit, 150.f, gms().groundLayers))
            << "the test needs a point with no ground under it";
    }
    const eng::Vec3 start = cursor().position();
    const eng::Vec3 s3 = cam.worldToScreen(start);
    const eng::Vec2 onCursor{s3.x, s3.y};
    ASSERT_GT(onCursor.y, 150.f);
    ASSERT_LT(onCursor.y, 650.f);
    const eng::Vec2 shift{30.f, -40.f};
    down(sky);
    EXPECT_EQ(cursor().position(), start);
    move(sky + shift);
    const eng::Vec3 g0 = groundAt(onCursor), g1 = groundAt(onCursor + shift);
    const eng::Vec3 p = cursor().position();
    EXPECT_NEAR(p.x, start.x + 2.f * (g1.x - g0.x), 1e-2f);
    EXPECT_NEAR(p.z, start.z + 2.f * (g1.z - g0.z), 1e-2f);
    EXPECT_GT(glm::length(eng::Vec2(p.x - start.x, p.z - start.z)), 1.f) << "it moved";
    up(sky + shift);
}

TEST_F(Aim, TheCursorStopsAtTheBottomQuarterAndFollowsAgainOnTheWayBack) {
    const eng::Vec2 a{640.f, 420.f};
    down(a);
    // Far down the screen: the cursor would come towards the camera.
    for (float y = 420.f; y >= 240.f; y -= 10.f) move({640.f, y});
    const eng::Camera& cam = *comp<eng::Camera>("Main Camera");
    const eng::Vec3 stuck = cursor().position();
    EXPECT_GT(cam.worldToScreen(stuck).y, static_cast<float>(aim().bottomBorderPixels()));
    EXPECT_FALSE(aim().CheckScreenPos(cam.screenToWorld({640.f, 100.f, 30.f})));
    // Moving back up moves it again at once.
    move({640.f, 260.f});
    EXPECT_NE(cursor().position(), stuck);
}

// The strip that never aims is 220 pixels at the canvas's reference height
// (1080 here) and in proportion elsewhere, so a small screen still aims.
TEST_F(Aim, TheNoAimStripScalesWithTheCanvas) {
    struct Case { float height, strip; };
    const Case cases[] = {{1080.f, 220.f}, {360.f, 220.f / 3.f}, {720.f, 220.f * 2.f / 3.f}, {2160.f, 440.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        rt->input().screenSize = eng::Vec2(c.height * 16.f / 9.f, c.height);
        aim().beforeFirstFrame();
        EXPECT_NEAR(aim().noAimStripPixels(), c.strip, 1e-3f);
    }
    EXPECT_FLOAT_EQ(AimingScript::noAimStripFor(720.f, 0.f), AimingScript::kNoAimStrip) << "no canvas";
    // On the 360-line screen a touch at 100 pixels aims: above the scaled strip, inside the fixed one.
    rt->input().screenSize = eng::Vec2(640.f, 360.f);
    aim().beforeFirstFrame();
    const eng::Vec3 start = cursor().position();
    down({320.f, 100.f});
    EXPECT_EQ(cursorSprite().color, orange()) << "a drag started";
    move({340.f, 110.f});
    EXPECT_NE(cursor().position(), start);
    up({340.f, 110.f});
}

TEST_F(Aim, TheBottomBorderIsAQuarterOfTheScreenInWholePixels) {
    rt->input().screenSize = eng::Vec2(1920.f, 1081.f);
    aim().beforeFirstFrame();
    EXPECT_EQ(aim().bottomBorderPixels(), 270);
}

TEST_F(Aim, HoldingStillStopsTheSoundDelayAfterTheLastMove) {
    down({640.f, 420.f});
    move({660.f, 420.f});
    EXPECT_NEAR(aim().soundStopDelay(), 0.2f, 1.f / 60.f + 1e-5f);
    seconds(0.1);  // the finger stays down and still
    EXPECT_NEAR(aim().soundStopDelay(), 0.1f, 0.02f);
    move({680.f, 420.f});
    EXPECT_NEAR(aim().soundStopDelay(), 0.2f, 1.f / 60.f + 1e-5f) << "every move starts the delay again";
    seconds(0.25);
    EXPECT_LE(aim().soundStopDelay(), 0.f);
}

}  // namespace
}  // namespace brask::test
