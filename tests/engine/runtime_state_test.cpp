// What each runtime's modules keep (live cameras, sources, particle systems,
// canvases, animators, terrains) and what is read from an asset root stay with
// their owner: a runtime made in the storage of the last one, or beside another,
// sees none of the other's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics.h"
#include "engine/physics/terrain.h"
#include "engine/render/components.h"
#include "engine/render/module.h"
#include "engine/render/particles.h"
#include "engine/scene/assets.h"
#include "engine/ui/ui.h"
#include "tests/support/test_dir.h"

namespace {

// One of each thing a module keeps a list of, on one object.
struct Battery {
    eng::Camera* camera = nullptr;
    eng::AudioListener* listener = nullptr;
    eng::AudioSource* source = nullptr;
    eng::ParticleSystem* smoke = nullptr;
    eng::Canvas* canvas = nullptr;
    eng::Animator* animator = nullptr;
    eng::Terrain* terrain = nullptr;

    explicit Battery(eng::Scene& scene) {
        eng::SceneObject* go = scene.createObject("Battery");
        go->setActive(false);
        scene.createObject("Barrel", &go->transform());
        camera = go->addComponent<eng::Camera>();
        listener = go->addComponent<eng::AudioListener>();
        source = go->addComponent<eng::AudioSource>();
        smoke = go->addComponent<eng::ParticleSystem>();
        smoke->loop = true;
        smoke->rateOverTime = 60.f;  // randomSeed 0: a seed from the runtime's count of systems
        canvas = go->addComponent<eng::Canvas>();
        animator = go->addComponent<eng::Animator>();
        eng::PoseChannel recoil;
        recoil.path = "Barrel";
        recoil.amplitude = {10, 0, 0};
        recoil.frequency = 1;
        animator->states = {{"Fire", 4, true, 1, {recoil}}};
        terrain = go->addComponent<eng::Terrain>();
        go->setActive(true);
    }
};

void frames(eng::Runtime& rt, int n) {
    for (int i = 0; i < n; ++i) rt.step(1.f / 60.f);
}

// What the current runtime's modules answer about their lists.
struct Lists {
    size_t sources, particleSystems, renderables, cameras, canvases;
    eng::AudioListener* listener;
    eng::Camera* mainCamera;
    eng::Terrain* terrain;
};
Lists listsOf(eng::Runtime& rt) {
    return Lists{eng::audio::allSources().size(), eng::ParticleUpdater::live(rt).live().size(),
                 eng::renderWorld(rt).renderables.live().size(), eng::renderWorld(rt).cameras.live().size(),
                 eng::ui::screenCanvases().size(), eng::audio::listener(), eng::Camera::main(), eng::Terrain::active()};
}

class RuntimeState : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        eng::physics::registerModule();
        eng::render::registerModule();
        eng::audio::registerModule();
        eng::ui::registerModule();
        eng::anim::registerModule();
    }
};

TEST_F(RuntimeState, ARuntimeMadeWhereTheLastOneWasStartsWithNothingOfIts) {
    std::optional<eng::Runtime> slot;
    const eng::Runtime* firstAt = nullptr;
    std::vector<eng::Vec3> firstSmoke;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first runtime" : "second runtime, same storage");
        eng::Runtime& rt = slot.emplace();
        if (round == 0) firstAt = &rt;
        else ASSERT_EQ(&rt, firstAt);
        eng::installSystems(rt, eng::RuntimeSetup{});
        eng::Scene& scene = rt.resetEmptyScene("round");

        const Lists empty = listsOf(rt);
        EXPECT_EQ(rt.find("Battery"), nullptr);
        EXPECT_EQ(empty.sources, 0u);
        EXPECT_EQ(empty.particleSystems, 0u);
        EXPECT_EQ(empty.renderables, 0u);
        EXPECT_EQ(empty.cameras, 0u);
        EXPECT_EQ(empty.canvases, 0u);
        EXPECT_EQ(empty.listener, nullptr);
        EXPECT_EQ(empty.mainCamera, nullptr);
        EXPECT_EQ(empty.terrain, nullptr);

        Battery b(scene);
        frames(rt, 30);
        const Lists own = listsOf(rt);
        EXPECT_EQ(own.sources, 1u);
        EXPECT_EQ(own.particleSystems, 1u);
        EXPECT_EQ(own.renderables, 1u);  // the particle system
        EXPECT_EQ(own.cameras, 1u);
        EXPECT_EQ(own.canvases, 1u);
        EXPECT_EQ(own.listener, b.listener);
        EXPECT_EQ(own.mainCamera, b.camera);
        EXPECT_EQ(own.terrain, b.terrain);

        // The same scene plays the same in the second runtime as in a fresh one.
        std::vector<eng::Vec3> smoke;
        for (const auto& p : b.smoke->particles()) smoke.push_back(p.position);
        ASSERT_FALSE(smoke.empty());
        if (round == 0) firstSmoke = smoke;
        else EXPECT_TRUE(smoke == firstSmoke) << "the particles did not start from the seeds of a fresh runtime";
        slot.reset();
    }
}

TEST_F(RuntimeState, TwoRuntimesAliveAtOnceEachSeeAndStepOnlyTheirOwn) {
    auto first = std::make_unique<eng::Runtime>();
    eng::installSystems(*first, eng::RuntimeSetup{});
    Battery a(first->resetEmptyScene("first"));
    frames(*first, 10);
    const int smokeBefore = a.smoke->particleCount();
    const float poseBefore = a.animator->normalizedTime();

    auto second = std::make_unique<eng::Runtime>();  // the current runtime from here on
    eng::installSystems(*second, eng::RuntimeSetup{});
    second->resetEmptyScene("second");
    const Lists other = listsOf(*second);
    EXPECT_EQ(other.sources, 0u);
    EXPECT_EQ(other.particleSystems, 0u);
    EXPECT_EQ(other.cameras, 0u);
    EXPECT_EQ(other.canvases, 0u);
    EXPECT_EQ(other.listener, nullptr);
    EXPECT_EQ(other.mainCamera, nullptr);
    EXPECT_EQ(other.terrain, nullptr);
    frames(*second, 30);
    EXPECT_EQ(a.smoke->particleCount(), smokeBefore) << "stepping the second runtime moved the first one's smoke";
    EXPECT_EQ(a.animator->normalizedTime(), poseBefore) << "stepping the second runtime moved the first one's pose";

    // A body added to the first runtime's scene from outside its frame joins
    // the first one's world, not the current one's.
    eng::SceneObject* crate = first->activeScene().createObject("Crate");
    crate->transform().setPosition({0.f, 50.f, 0.f});
    crate->addComponent<eng::BoxCollider>();
    crate->addComponent<eng::Rigidbody>();
    frames(*second, 30);
    EXPECT_EQ(crate->transform().position().y, 50.f) << "the second runtime's world moved the first one's crate";
    frames(*first, 30);
    EXPECT_LT(crate->transform().position().y, 49.f) << "the first runtime's world did not move its crate";

    // Closed out of order, the first one still closes cleanly and the second goes on.
    first.reset();
    Battery b(second->activeScene());
    frames(*second, 1);
    EXPECT_EQ(listsOf(*second).terrain, b.terrain);
    EXPECT_EQ(listsOf(*second).particleSystems, 1u);
}

// Layer names, templates and clips are those of the asset root they were read
// from: going from one root to another and back sees none of the other's.
TEST_F(RuntimeState, WhatIsReadFromAnAssetRootStaysWithThatRoot) {
    struct Root {
        const char* folder;
        const char* layer;
        int layerIndex;
        const char* post;  // the name of the post template's object
        int hornSamples;   // the length of sounds/horn.wav
    };
    const Root roots[] = {{"north", "Marsh", 20, "NorthPost", 2205}, {"south", "Ford", 21, "SouthPost", 4410}};
    const auto base = testsupport::freshTestDir("brask-roots");
    for (const Root& r : roots) {
        const auto dir = base / r.folder;
        std::filesystem::create_directories(dir / "templates");
        std::filesystem::create_directories(dir / "sounds");
        eng::ClipData horn;
        horn.samples.assign(static_cast<size_t>(r.hornSamples), 0);
        std::ofstream(dir / "sounds/horn.wav", std::ios::binary) << eng::encodeWav(horn);
        std::ofstream(dir / "project.json") << R"({"layers": {")" << r.layerIndex << R"(": ")" << r.layer
                                            << R"("}, "tags": []})";
        std::ofstream(dir / "templates/post.json") << R"({"object": {"name": ")" << r.post << R"(", "layer": ")"
                                                   << r.layer << R"("}})";
    }
    eng::Runtime rt;
    rt.resetEmptyScene("roots");
    for (int i : {0, 1, 0}) {
        const Root& own = roots[i];
        const Root& other = roots[1 - i];
        SCOPED_TRACE(own.folder);
        eng::assets::setRoot(base / own.folder);
        eng::assets::loadProject();
        EXPECT_EQ(eng::layers::byName(own.layer), own.layerIndex);
        EXPECT_EQ(eng::layers::byName(other.layer), -1);
        EXPECT_EQ(eng::layers::name(other.layerIndex), "");
        EXPECT_EQ(eng::layers::byName("Default"), 0);
        eng::SceneObject* post = eng::instantiate(eng::assets::loadTemplate("templates/post.json"));
        EXPECT_EQ(post->name(), own.post);
        EXPECT_EQ(post->layer(), own.layerIndex);
        eng::AudioClip horn;
        horn.file = "sounds/horn.wav";
        EXPECT_FLOAT_EQ(horn.length(), static_cast<float>(own.hornSamples) / 22050.f);
    }
    eng::assets::setRoot(eng::assets::defaultRoot());
    std::filesystem::remove_all(base);
}

}  // namespace
