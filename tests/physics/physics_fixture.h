/*
 * Gives a test a running engine with physics and short calls to fill its scene. The constructor
 * puts the world into the runtime and then opens an empty scene, helpers add objects, colliders
 * and bodies to it, and stepping the runtime moves them. Tests that read project or scene files
 * also use a temporary asset folder, which redirects the process-wide asset root while it lives.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/core/runtime.h"
#include "engine/physics/physics.h"
#include "engine/scene/assets.h"

// A runtime with a physics world and an empty running scene, stepped at the
// fixed step (one physics step per frame).
struct PhysicsFixture : ::testing::Test {
    eng::Runtime rt;
    std::shared_ptr<eng::PhysicsWorld> world;
    eng::Scene* scene = nullptr;

    explicit PhysicsFixture(const eng::PhysicsSettings& s = eng::PhysicsSettings()) {
        eng::physics::registerModule();
        // Must equal the step that frames() passes: a different value would break the one physics
        // step a frame that tests count on.
        rt.time().fixedDeltaTime = 0.02f;
        world = std::make_shared<eng::PhysicsWorld>(s);
        rt.addSystem(world);
        scene = &rt.resetEmptyScene("test");
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) rt.step(0.02f);
    }

    eng::SceneObject* object(const std::string& name, const eng::Vec3& pos, eng::Transform* parent = nullptr, int layer = 0) {
        eng::SceneObject* g = scene->createObject(name, parent);
        g->setLayer(layer);
        // World space even under a parent: a turret put at y 1.8 under a tank at y 1 stays at 1.8.
        g->transform().setPosition(pos);
        return g;
    }

    eng::BoxCollider* box(eng::SceneObject* g, const eng::Vec3& size, bool trigger = false) {
        auto* c = g->addComponent<eng::BoxCollider>();
        c->setSize(size);
        c->setTrigger(trigger);
        return c;
    }

    eng::Rigidbody* body(eng::SceneObject* g, float mass, bool kinematic = false) {
        auto* rb = g->addComponent<eng::Rigidbody>();
        rb->setMass(mass);
        rb->setKinematic(kinematic);
        return rb;
    }

    // A flat slab standing in for the ground: top face at y = 0.
    eng::SceneObject* ground(int layer = 0, float half = 50.f) {
        eng::SceneObject* g = object("Ground", eng::Vec3(0.f, -0.5f, 0.f), nullptr, layer);
        // half is measured from the centre, so the default 50 gives a slab 100 by 100.
        box(g, eng::Vec3(2.f * half, 1.f, 2.f * half));
        return g;
    }
};

// A scratch asset folder with its own project file, made the asset root for the
// test and removed afterwards.
struct ScratchAssets {
    std::filesystem::path dir;
    explicit ScratchAssets(const std::string& project) {
        // Process id and test name keep tests running side by side out of each other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("brask-physics-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "scenes");
        write("project.json", project);
        eng::assets::setRoot(dir);
    }
    ~ScratchAssets() {
        // The root moves away first, so it never names a deleted folder.
        eng::assets::setRoot(eng::assets::defaultRoot());
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(dir / rel) << text; }
};

inline const char* kTestProject = R"({"layers": {"8": "Ground", "10": "UnitUkr", "11": "UnitRus", "13": "Detector",
  "16": "Wreck", "17": "Mine"}, "tags": ["Vehicle", "Ground"]})";
