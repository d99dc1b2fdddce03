/*
 * Lets a test lay out ground, walls, mesh surfaces and agents in code, then run them at a fixed
 * step. The helpers fit together through layer numbers: terrain goes on 8 and walls by default on
 * 9, both in a surface's mask, while agents sit on 10, outside it. A surface is returned unbuilt,
 * so the test calls buildNavMesh() once its ground and walls stand. A free function checks path
 * segments against a wall's footprint.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/runtime.h"
#include "engine/nav/components.h"
#include "engine/physics/physics.h"

// A runtime with physics and navigation and an empty running scene.
struct NavFixture : ::testing::Test {
    eng::Runtime rt;
    std::shared_ptr<eng::PhysicsWorld> physicsWorld = std::make_shared<eng::PhysicsWorld>();
    std::shared_ptr<eng::NavSystem> navSystem = std::make_shared<eng::NavSystem>();
    eng::Scene* scene = nullptr;

    NavFixture() {
        eng::physics::registerModule();
        eng::nav::registerModule();
        rt.time().fixedDeltaTime = 0.02f;
        rt.addSystem(physicsWorld);
        rt.addSystem(navSystem);
        scene = &rt.resetEmptyScene("test");
    }

    void frames(int n) {
        // Same length as fixedDeltaTime above, so frames(10) advances 0.2 s.
        for (int i = 0; i < n; ++i) rt.step(0.02f);
    }

    eng::SceneObject* object(const std::string& name, const eng::Vec3& pos, int layer = 0) {
        eng::SceneObject* g = scene->createObject(name);
        g->setLayer(layer);
        g->transform().setPosition(pos);
        return g;
    }

    // Terrain from a height function over [x0, x0 + size] x [z0, z0 + size].
    eng::Terrain* terrain(float x0, float z0, float size, int res, const std::function<float(float, float)>& h) {
        eng::SceneObject* g = object("Terrain", eng::Vec3(x0, 0.f, z0), 8);
        auto* t = g->addComponent<eng::Terrain>();
        t->setSize(eng::Vec3(size, 10.f, size));
        std::vector<float> hs(static_cast<size_t>(res) * static_cast<size_t>(res));
        // res samples span res - 1 gaps, so res must be at least 2; flatGround(20) gives 21
        // samples over 40 m, 2 m apart.
        const float d = size / static_cast<float>(res - 1);
        for (int z = 0; z < res; ++z)
            for (int x = 0; x < res; ++x)
                hs[static_cast<size_t>(z * res + x)] = h(x0 + static_cast<float>(x) * d, z0 + static_cast<float>(z) * d);
        t->setHeights(res, std::move(hs));
        g->addComponent<eng::TerrainCollider>();
        return t;
    }

    eng::Terrain* flatGround(float half = 20.f) {
        return terrain(-half, -half, 2.f * half, static_cast<int>(half) + 1, [](float, float) { return 0.f; });
    }

    eng::SceneObject* wall(const std::string& name, const eng::Vec3& centre, const eng::Vec3& size, int layer = 9) {
        eng::SceneObject* g = object(name, centre, layer);
        g->addComponent<eng::BoxCollider>()->setSize(size);
        return g;
    }

    eng::NavMeshSurface* surface(const std::string& agentType, float radius, float climb = 0.4f, float slope = 45.f,
                                 float cell = 0.25f) {
        eng::SceneObject* g = object("Surface" + agentType, eng::Vec3(0.f));
        auto* s = g->addComponent<eng::NavMeshSurface>();
        s->agentType = agentType;
        s->agentRadius = radius;
        s->agentMaxClimb = climb;
        s->agentMaxSlope = slope;
        s->cellSize = cell;
        // Counted in cells: 32 cells of 0.25 make 8 m tiles, so the default 40 m ground has 5 x 5
        // of them.
        s->tileSize = 32;
        s->layerMask = eng::LayerMask((1u << 8) | (1u << 9) | (1u << 16));
        return s;
    }

    eng::NavMeshAgent* agent(const std::string& name, const eng::Vec3& pos, const std::string& type = "Humanoid", float radius = 0.4f) {
        eng::SceneObject* g = object(name, pos, 10);
        auto* a = g->addComponent<eng::NavMeshAgent>();
        a->agentType = type;
        a->radius = radius;
        a->setEnabled(false);
        a->setEnabled(true);  // placed with the fields above
        return a;
    }
};

// Whether the segment a-b crosses the box [lo, hi] in the xz plane.
inline bool crossesXZ(eng::Vec3 a, eng::Vec3 b, eng::Vec3 lo, eng::Vec3 hi) {
    // t0..t1 is the part of the segment still inside the box after each axis. From z -5 to 5
    // against a box from z -0.25 to 0.25, it shrinks to 0.475..0.525.
    float t0 = 0.f, t1 = 1.f;
    for (int axis : {0, 2}) {
        const float d = b[axis] - a[axis];
        // Parallel to this axis: dividing by d would blow up, and the segment either misses
        // outright or is not limited here.
        if (std::fabs(d) < 1e-7f) {
            if (a[axis] < lo[axis] || a[axis] > hi[axis]) return false;
            continue;
        }
        float u = (lo[axis] - a[axis]) / d, v = (hi[axis] - a[axis]) / d;
        // A segment running towards lower coordinates meets hi first.
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        // Strict, so merely touching an edge or corner counts as crossing.
        if (t0 > t1) return false;
    }
    return true;
}
