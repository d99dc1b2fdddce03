// Flight of a tracer's head: lines, ballistic rays, tracked positions, stops.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "fixture.h"
#include "game/tracer/tracker.h"

namespace brask::testing {
namespace {

using tracer::Tracker;
using V = eng::Vec3;

// Checks the three kinds of Tracker and both forms of Stop by comparing position, velocity and
// distance after known steps. Ballistic flights call Step() and take their time from the runtime,
// so a frame is stepped before each call. Lines, tracked positions and the glide after a stop are
// driven by Step(dt) with an explicit delta. Distance includes the initial offset and can go on
// growing after the head has come to rest.
void expectNear(const V& a, const V& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

using TrackerFrames = Frames;

TEST_F(TrackerFrames, BallisticMadeAndSteppedInTheSameFrameDoesNotMove) {
    // Gives the clock a delta of 0.02 s before the shot is made. A first step that used it would
    // carry the head 2 units too far, to z = 8 instead of the starting 3 + 3 = 6.
    frame(0.02f);
    auto t = Tracker::Kinematic(V(1, 2, 3), V(0, 0, 100), true, 200.f, 3.f);
    t->Step();
    expectNear(t->Position(), V(1, 2, 6));
    EXPECT_FLOAT_EQ(t->Distance(), 3.f);
    expectNear(t->Velocity(), V(0, 0, 100));
}

TEST_F(TrackerFrames, BallisticTimesOutAfter99StepsOf2Units) {
    frame(0.02f);
    auto t = Tracker::Kinematic(V(0.f), V(0, 0, 100), false, 200.f, 3.f);
    for (int i = 1; i <= 98; ++i) {
        frame(0.02f);
        t->Step();
        ASSERT_NEAR(t->Distance(), 3.f + 2.f * static_cast<float>(i), 1e-3f) << "step " << i;
    }
    EXPECT_FALSE(t->IsDone());  // 199
    frame(0.02f);
    t->Step();
    EXPECT_TRUE(t->IsDone());  // 201
    EXPECT_NEAR(t->Distance(), 201.f, 1e-3f);
    // The last step takes the head past the limit of 200, and it is left at 201; a ballistic
    // flight is not pulled back to its limit as a line is to its end.
    expectNear(t->Position(), V(0, 0, 201), 1e-3f);
}

struct DropCase {
    V gravity;
    bool useGravity;
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << "gravity y " << c.gravity.y << (c.useGravity ? "" : ", off");
}

class BallisticDrop : public Frames, public ::testing::WithParamInterface<DropCase> {};

TEST_P(BallisticDrop, FallsUnderTheGivenGravityBySemiImplicitEuler) {
    const DropCase c = GetParam();
    const float dt = 0.02f;
    const int n = 50;  // one second
    frame(dt);
    auto t = Tracker::Kinematic(V(0, 100, 0), V(10, 0, 0), c.useGravity, 1e6f, 0.f, c.gravity);
    for (int i = 0; i < n; ++i) {
        frame(dt);
        t->Step();
    }
    // Velocity first, then position: y_n = g dt^2 n (n + 1) / 2.
    const V g = c.useGravity ? c.gravity : V(0.f);
    // For 50 steps this is 0.0004 x 2550 / 2 = 0.51. Moving before updating the velocity would
    // give 0.49, which the tolerance tells apart under either gravity.
    const float k = dt * dt * static_cast<float>(n * (n + 1)) / 2.f;
    expectNear(t->Position(), V(10, 100, 0) + g * k, 1e-3f);
    expectNear(t->Velocity(), V(10, 0, 0) + g * (dt * n), 1e-3f);
    if (c.useGravity) {
        EXPECT_GT(t->Distance(), 10.f);  // the arc is longer than its chord
    }
}

INSTANTIATE_TEST_SUITE_P(Gravity, BallisticDrop,
                         ::testing::Values(DropCase{tracer::kDefaultGravity, true}, DropCase{V(0, -1.62f, 0), true},
                                           DropCase{tracer::kDefaultGravity, false}));

TEST_F(TrackerFrames, LineStartsAtItsInitialDistanceAndArrivesAfterLengthOverSpeed) {
    auto t = Tracker::FromTo(V(0, 0, 0), V(0, 0, 10), 20.f, 2.f);
    expectNear(t->Position(), V(0, 0, 2));
    expectNear(t->Velocity(), V(0, 0, 20));
    EXPECT_FLOAT_EQ(t->Length(), 10.f);
    // From the initial 2 units, 0.35 s at 20 per second add 7 and put the head at 9, one step
    // short of the end.
    for (int i = 0; i < 7; ++i) t->Step(0.05f);  // 0.35 s
    EXPECT_FALSE(t->IsDone());
    expectNear(t->Position(), V(0, 0, 9));
    t->Step(0.05f);  // 0.4 s
    EXPECT_TRUE(t->IsDone());
    expectNear(t->Position(), V(0, 0, 10));
    for (int i = 0; i < 10; ++i) t->Step(0.05f);
    EXPECT_TRUE(t->IsDone());
    expectNear(t->Position(), V(0, 0, 10));
    EXPECT_NEAR(t->Distance(), 20.f, 1e-4f);  // Distance goes on; the head does not
}

TEST_F(TrackerFrames, ZeroLengthLineIsAlreadyAtItsEnd) {
    auto t = Tracker::FromTo(V(4, 5, 6), V(4, 5, 6), 20.f, 1.5f);
    // The initial offset of 1.5 is already beyond a length of 0, so the line is done before its
    // first step, and with no direction its velocity is zero.
    EXPECT_TRUE(t->IsDone());
    expectNear(t->Position(), V(4, 5, 6));
    expectNear(t->Velocity(), V(0.f));
    t->Step(0.1f);
    expectNear(t->Position(), V(4, 5, 6));
    EXPECT_TRUE(std::isfinite(t->Distance()));
}

TEST_F(TrackerFrames, StopKeepsTheHeadWhileDistanceGrowsAtTheLastSpeed) {
    frame(0.02f);
    auto t = Tracker::Kinematic(V(0.f), V(0, 0, 50), false, 1000.f, 0.f);
    for (int i = 0; i < 10; ++i) {
        frame(0.02f);
        t->Step();
    }
    const V head = t->Position();
    const float d0 = t->Distance();
    t->Stop();
    EXPECT_TRUE(t->IsDone());
    // The speed at the moment of the stop is kept, and each later step adds 50 x 0.02 = 1 unit to
    // Distance.
    EXPECT_FLOAT_EQ(t->FallbackSpeed(), 50.f);
    for (int i = 0; i < 50; ++i) {
        frame(0.02f);
        t->Step();
    }
    expectNear(t->Position(), head, 1e-3f);
    EXPECT_NEAR(t->Distance() - d0, 50.f, 1e-2f);
}

TEST_F(TrackerFrames, StopAtADestinationGlidesThereOnceAndASecondStopDoesNothing) {
    frame(0.02f);
    auto t = Tracker::Kinematic(V(0.f), V(0, 0, 50), false, 1000.f, 0.f);
    for (int i = 0; i < 5; ++i) {
        frame(0.02f);
        t->Step();
    }
    const V dest = t->Position() + V(3, 0, 4);  // 5 units on, at 50 per second: 0.1 s
    const float d0 = t->Distance();
    t->Stop(dest);
    EXPECT_NEAR(t->Length(), d0 + 5.f, 1e-4f);
    // Ignored, as the first destination stands: Length stays at the distance flown plus the 5
    // units still to go.
    t->Stop(V(100, 100, 100));
    EXPECT_NEAR(t->Length(), d0 + 5.f, 1e-4f);
    t->Step(0.05f);
    // 0.05 s at 50 per second cover 2.5 of the 5 units, half the way.
    expectNear(t->Position(), dest - V(3, 0, 4) * 0.5f, 1e-3f);
    EXPECT_FALSE(t->IsDone());
    t->Step(0.05f);
    t->Step(0.05f);
    EXPECT_TRUE(t->IsDone());
    expectNear(t->Position(), dest, 1e-3f);
}

TEST_F(TrackerFrames, TrackedFollowsItsFunctionAndAPausedStepChangesNothing) {
    V target(0, 0, 0);
    auto t = Tracker::Tracked([&target] { return target; }, 100.f);
    EXPECT_FLOAT_EQ(t->Distance(), 0.f);
    target = V(0, 3, 4);
    t->Step(0.1f);
    expectNear(t->Position(), target);
    EXPECT_FLOAT_EQ(t->Distance(), 5.f);
    // The velocity is the movement over the delta: (0, 3, 4) / 0.1. Its length of 5 is what
    // Distance gains.
    expectNear(t->Velocity(), V(0, 30, 40));

    // Paused: the target may move, but a zero delta must not become a velocity.
    target = V(0, 6, 8);
    t->Step(0.f);
    expectNear(t->Position(), V(0, 3, 4));
    expectNear(t->Velocity(), V(0, 30, 40));
    EXPECT_FLOAT_EQ(t->Distance(), 5.f);

    // A target that stands still leaves the tracker as it is.
    target = V(0, 3, 4);
    t->Step(0.1f);
    expectNear(t->Velocity(), V(0, 30, 40));
}

}  // namespace
}  // namespace brask::testing
