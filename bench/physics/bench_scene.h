/*
 * Lays out a battlefield from one height formula and fixed seeds, so that raw-library and engine
 * benchmarks can work on the same numbers. The terrain grid samples the formula, and buildings and
 * loose bodies are placed by it. EngineScene turns these numbers into scene objects with colliders
 * and adds navigation on request. The reporter stores times as runs finish, so ratios must be
 * asked for afterwards.
 */
#pragma once
// The battlefield the physics and navigation benchmarks share: 256 x 256 m of
// rolling ground (1 m grid), 60 buildings and some loose bodies, built once as
// scene objects and once as the same numbers for the raw libraries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/nav/components.h"
#include "engine/physics/physics.h"

namespace bench {

inline constexpr float kSize = 256.f;
// 257 samples span 256 cells of 1 m with both edges included, from -128 to 128.
inline constexpr int kRes = 257;
inline constexpr float kCorner = -128.f;

inline float groundHeight(float x, float z) {
    return 4.f + 3.f * std::sin(x / 23.f) * std::cos(z / 31.f) + 1.2f * std::sin((x + 2.f * z) / 13.f) +
           0.5f * std::cos((3.f * x - z) / 7.f);
}

// A small fixed random sequence (the benchmark layout, not simulation).
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    // The state wraps modulo 2^32. Its top 24 bits fit a float exactly, so the result is at least
    // 0 and stays below 1.
    float next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
    }
    float range(float a, float b) { return a + (b - a) * next(); }
};

struct Box {
    eng::Vec3 centre, size;
};

inline std::vector<float> heights() {
    std::vector<float> h(static_cast<size_t>(kRes) * kRes);
    // Rows run along z: the sample at x = 1, z = 2 is entry 2 * 257 + 1 = 515.
    for (int z = 0; z < kRes; ++z)
        for (int x = 0; x < kRes; ++x) h[static_cast<size_t>(z * kRes + x)] = groundHeight(kCorner + x, kCorner + z);
    return h;
}

inline std::vector<Box> buildings() {
    std::vector<Box> out;
    Lcg r(7);
    for (int i = 0; i < 60; ++i) {
        const eng::Vec3 size(r.range(6.f, 14.f), r.range(4.f, 10.f), r.range(6.f, 14.f));
        const float x = r.range(-110.f, 110.f), z = r.range(-110.f, 110.f);
        // The base sits 0.5 m below the ground at the centre: ground 5 and height 8 give a centre
        // at 8.5 and a base at 4.5.
        out.push_back(Box{eng::Vec3(x, groundHeight(x, z) + size.y * 0.5f - 0.5f, z), size});
    }
    return out;
}

inline std::vector<Box> looseBodies(int n, uint32_t seed = 11) {
    std::vector<Box> out;
    // Boxes are drawn one after another from the seed, so a smaller n gives the first boxes of a
    // larger one.
    Lcg r(seed);
    for (int i = 0; i < n; ++i) {
        const eng::Vec3 size(r.range(0.8f, 3.f), r.range(0.6f, 2.f), r.range(0.8f, 4.f));
        const float x = r.range(-100.f, 100.f), z = r.range(-100.f, 100.f);
        out.push_back(Box{eng::Vec3(x, groundHeight(x, z) + size.y * 0.5f + 0.3f, z), size});
    }
    return out;
}

// The scene through the engine: terrain, buildings (layer 9), bodies (layer 16).
struct EngineScene {
    eng::Runtime rt;
    std::shared_ptr<eng::PhysicsWorld> physics = std::make_shared<eng::PhysicsWorld>();
    std::shared_ptr<eng::NavSystem> nav = std::make_shared<eng::NavSystem>();
    // Not owned: these pointers lead into the scene rt holds and must not be used once it is
    // reset.
    eng::Scene* scene = nullptr;
    eng::Terrain* terrain = nullptr;
    std::vector<eng::SceneObject*> bodies;

    explicit EngineScene(int nBodies, bool withNav = false) {
        rt.time().fixedDeltaTime = 0.02f;
        rt.addSystem(physics);
        if (withNav) rt.addSystem(nav);
        scene = &rt.resetEmptyScene("bench");
        eng::SceneObject* g = scene->createObject("Terrain");
        g->setLayer(8);
        // Puts sample (0, 0) at the corner the heights were taken from, so ground, houses and
        // bodies line up.
        g->transform().setPosition(eng::Vec3(kCorner, 0.f, kCorner));
        terrain = g->addComponent<eng::Terrain>();
        terrain->setSize(eng::Vec3(kSize, 20.f, kSize));
        terrain->setHeights(kRes, heights());
        g->addComponent<eng::TerrainCollider>();
        int i = 0;
        for (const Box& b : buildings()) {
            eng::SceneObject* h = scene->createObject("House" + std::to_string(i++));
            h->setLayer(9);
            h->transform().setPosition(b.centre);
            h->addComponent<eng::BoxCollider>()->setSize(b.size);
        }
        i = 0;
        for (const Box& b : looseBodies(nBodies)) {
            eng::SceneObject* w = scene->createObject("Wreck" + std::to_string(i++));
            w->setLayer(16);
            w->transform().setPosition(b.centre);
            w->addComponent<eng::BoxCollider>()->setSize(b.size);
            w->addComponent<eng::Rigidbody>()->setMass(500.f);
            bodies.push_back(w);
        }
    }
};

// Collects the mean real time of every benchmark run, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregates are left out, and a repeated name keeps its last time. Times are in each
        // benchmark's own unit, so two that are compared must share it.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints nothing when either time is missing or the raw one is 0; 30 against 20 prints 1.50.
    void ratio(const std::string& what, const std::string& ours, const std::string& raw, const char* target) {
        auto a = find(ours), b = find(raw);
        if (a < 0 || b <= 0) return;
        std::printf("  %-42s ours / raw = %6.2f   (%s)\n", what.c_str(), a / b, target);
    }
    // Takes the first match in name order, so the prefix must be long enough to tell benchmarks
    // apart; -1 means none.
    double find(const std::string& prefix) const {
        for (auto& [name, t] : ns)
            if (name.rfind(prefix, 0) == 0) return t;
        return -1.0;
    }
};

}  // namespace bench
