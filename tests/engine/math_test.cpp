/*
 * Checks the math helpers, curves and random numbers mainly at their edges: zero vectors, equal
 * bounds, times outside a curve's keys and near-vertical directions. Results that go through
 * trigonometry or interpolation are compared with a tolerance, while the fallback values are
 * compared exactly.
 */
#include <gtest/gtest.h>

#include "engine/math/curve.h"
#include "engine/math/math.h"
#include "engine/math/random.h"

using namespace eng;

TEST(Math, EulerAnglesReadBackInTheAuthoredRange) {
    struct Case { Vec3 in, out; };
    const Case cases[] = {
        {{0, 110, 0}, {0, 110, 0}}, {{0, -30, 0}, {0, 330, 0}}, {{0, 270, 0}, {0, 270, 0}},
        {{10, 200, 5}, {10, 200, 5}}, {{-20, 0, 0}, {340, 0, 0}}, {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Angles go through a quaternion and come back from 0 up to 360, so -30 reads as 330 and
        // -20 as 340.
        const Vec3 e = math::toEuler(math::fromEuler(c.in));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], c.out[i], 1e-2f) << "axis " << i << " of " << c.in.y;
    }
}

TEST(Math, ZeroSafeHelpers) {
    EXPECT_EQ(math::normalizeSafe(Vec3(0.f)), Vec3(0.f));
    EXPECT_EQ(math::angle(Vec3(0.f), Vec3(1, 0, 0)), 0.f);
    // Equal bounds would divide by zero; the result is 0 instead.
    EXPECT_EQ(math::inverseLerp(2.f, 2.f, 5.f), 0.f);
    EXPECT_EQ(math::moveTowards(0.f, 10.f, 3.f), 3.f);
    // 9 plus 3 would overshoot to 12, so the result stops at the target.
    EXPECT_EQ(math::moveTowards(9.f, 10.f, 3.f), 10.f);
    const Quat q = math::lookRotation(Vec3(0.f));
    EXPECT_EQ(q, Quat(1, 0, 0, 0));
    // Rotating towards keeps the length and caps the turn.
    const Vec3 v = math::rotateTowards(Vec3(2, 0, 0), Vec3(0, 0, 5), glm::radians(30.f), 0.f);
    // The target is 90 degrees away and 5 long. The turn stops at 30 degrees, and a length step of
    // 0 keeps the length at 2.
    EXPECT_NEAR(glm::length(v), 2.f, 1e-4f);
    EXPECT_NEAR(math::angle(v, Vec3(1, 0, 0)), 30.f, 1e-2f);
}

TEST(Math, LookRotationFacesTheDirection) {
    // The last direction points almost straight down, nearly parallel to the up axis, where
    // building a rotation is least stable.
    const Vec3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {1, 1, 1}, {0, -1, 0.01f}};
    for (const Vec3& d : dirs) {
        const Vec3 f = math::lookRotation(d) * math::kForward;
        EXPECT_NEAR(math::angle(f, d), 0.f, 0.05f);
    }
}

TEST(Curve, HermiteBetweenKeysAndHeldOutside) {
    const Curve c({{0, 1, 0, -1}, {1, 0, -1, 0}});
    EXPECT_FLOAT_EQ(c.evaluate(-1), 1.f);
    EXPECT_FLOAT_EQ(c.evaluate(0), 1.f);
    // Halfway, each end value weighs one half, and the equal slopes at both ends cancel out, which
    // leaves 0.5.
    EXPECT_NEAR(c.evaluate(0.5f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(c.evaluate(1.2f), 0.f);  // t past 1 on the last frame
    EXPECT_EQ(Curve().evaluate(0.3f), 0.f);
}

TEST(Random, SeededRangesAndRepeatability) {
    Random::seed(42);
    std::vector<float> first;
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 2000; ++i) {
        const float f = Random::range(2.f, 3.f);
        ASSERT_GE(f, 2.f);
        ASSERT_LE(f, 3.f);
        first.push_back(f);
        // The integer range leaves out its upper bound, so 1 to 4 can occur; the two flags check
        // that both ends do.
        const int n = Random::range(1, 5);
        ASSERT_GE(n, 1);
        ASSERT_LT(n, 5);
        sawLow |= n == 1;
        sawHigh |= n == 4;
        const Vec2 p = Random::pointInsideUnitCircle();
        ASSERT_LE(glm::dot(p, p), 1.f);
    }
    EXPECT_TRUE(sawLow && sawHigh);
    EXPECT_EQ(Random::range(3, 3), 3);  // empty range: the low end
    Random::seed(42);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Random::range(2.f, 3.f), first[static_cast<size_t>(i)]);
        // The draws must repeat in the same order as in the first loop, since all three calls
        // advance one shared sequence.
        Random::range(1, 5);
        Random::pointInsideUnitCircle();
    }
}
