#pragma once
#include <cstdint>

#include "engine/math/math.h"

namespace eng {

// The one random source of the game. Its own generator (xoshiro128**), so the
// same seed gives the same numbers on every standard library.
class Random {
public:
    static void seed(uint64_t s);
    static float range(float lo, float hi);  // closed [lo, hi]
    static int range(int lo, int hi);        // half-open [lo, hi); lo when hi <= lo
    static float value() { return range(0.f, 1.f); }
    static Vec2 pointInsideUnitCircle();
    static Vec3 pointInsideUnitSphere();
    static Vec3 pointOnUnitSphere();
    static uint32_t next();
};

}  // namespace eng
