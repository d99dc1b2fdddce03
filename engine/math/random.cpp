/*
 * Keeps one process-wide generator state that every draw advances, so results depend on the seed
 * and on the order of all calls. The float, integer and point functions all draw through next().
 * Nothing here locks, so calls must not overlap between threads.
 */
#include "engine/math/random.h"

namespace eng {
namespace {

uint32_t state[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x6A09E667u};

uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void Random::seed(uint64_t s) {
    const uint64_t a = splitmix(s), b = splitmix(s);
    state[0] = static_cast<uint32_t>(a);
    state[1] = static_cast<uint32_t>(a >> 32);
    state[2] = static_cast<uint32_t>(b);
    state[3] = static_cast<uint32_t>(b >> 32);
    // An all-zero state would produce zeros forever.
    if ((state[0] | state[1] | state[2] | state[3]) == 0) state[0] = 1;
}

uint32_t Random::next() {
    const uint32_t result = rotl(state[1] * 5, 7) * 9;
    const uint32_t t = state[1] << 9;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = rotl(state[3], 11);
    return result;
}

float Random::range(float lo, float hi) {
    // 24 bits over [0, 2^24] inclusive, so both ends can come out.
    const uint32_t bits = next() % ((1u << 24) + 1u);
    const float u = static_cast<float>(bits) / static_cast<float>(1u << 24);
    return lo + (hi - lo) * u;
}

int Random::range(int lo, int hi) {
    if (hi <= lo) return lo;
    // The subtraction is done in 64 bits because hi - lo can exceed the range of int.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
    // Rejection keeps it unbiased.
    const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
    // For a span of 10 the limit is 4294967290, so the top six of the 2^32 values are drawn again
    // and each remainder is equally likely.
    uint64_t r;
    do r = next(); while (r >= limit);
    return static_cast<int>(lo + static_cast<int64_t>(r % span));
}

Vec2 Random::pointInsideUnitCircle() {
    for (;;) {
        const Vec2 p(range(-1.f, 1.f), range(-1.f, 1.f));
        if (glm::dot(p, p) <= 1.f) return p;
    }
}

Vec3 Random::pointInsideUnitSphere() {
    for (;;) {
        const Vec3 p(range(-1.f, 1.f), range(-1.f, 1.f), range(-1.f, 1.f));
        if (glm::dot(p, p) <= 1.f) return p;
    }
}

Vec3 Random::pointOnUnitSphere() {
    for (;;) {
        const Vec3 p = pointInsideUnitSphere();
        const float l = glm::length(p);
        // Points very near the centre are drawn again, because dividing by a tiny length would
        // magnify rounding.
        if (l > 1e-3f) return p / l;
    }
}

}  // namespace eng
