// Particle systems in game time, headless: bursts, "is alive", stop actions.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/math/random.h"
#include "engine/render/module.h"
#include "engine/render/particles.h"

namespace {

// Nothing registers this listener with the system; being a component on the same object is enough
// for it to be called.
struct StopCounter : eng::Component, eng::ParticleStopListener {
    int stops = 0;
    void onParticlesFinished() override { ++stops; }
};

struct ParticleFixture : ::testing::Test {
    static void SetUpTestSuite() { eng::render::registerModule(); }
    eng::Runtime rt;
    eng::Scene* scene = nullptr;
    void SetUp() override {
        eng::installSystems(rt, eng::RuntimeSetup{});
        scene = &rt.resetEmptyScene("fx");
    }
    // A burst of 20 lasting 0.5 s; the object starts inactive so fields can be set.
    eng::ParticleSystem* burst(const std::string& name, eng::ParticleStopAction action) {
        // The caller must activate the object to start the effect.
        eng::SceneObject* g = scene->createObject(name);
        g->setActive(false);
        auto* p = g->addComponent<eng::ParticleSystem>();
        // Shorter than the 0.5 s lifetime on purpose: between 0.2 s and 0.5 s the system no longer
        // emits but is still alive.
        p->duration = 0.2f;
        p->startLifetime = {0.5f, 0.5f};
        p->bursts = {{0.f, 20}};
        p->stopAction = action;
        // Every system made here shares this seed, which the repeat test relies on to compare two
        // of them particle by particle.
        p->randomSeed = 5;
        return p;
    }
    void run(float seconds) {
        // The small slack absorbs rounding in the summed steps, which could otherwise add a frame:
        // 0.3 s is 18 steps, not 19.
        for (float t = 0; t < seconds - 1e-4f; t += 1.f / 60.f) rt.step(1.f / 60.f);
    }
};

TEST_F(ParticleFixture, ABurstIsAliveUntilItsLastParticleDiesThenCallsBackOnce) {
    eng::ParticleSystem* p = burst("Fire", eng::ParticleStopAction::Callback);
    auto* counter = p->sceneObject().addComponent<StopCounter>();
    p->sceneObject().setActive(true);
    // No step has run yet: activation alone emits the burst set for time 0.
    EXPECT_TRUE(p->isAlive());
    EXPECT_EQ(p->particleCount(), 20);
    run(0.3f);
    EXPECT_FALSE(p->isEmitting());
    EXPECT_TRUE(p->isAlive());
    // Now 0.6 s in, past the 0.5 s at which the whole burst dies.
    run(0.3f);
    EXPECT_FALSE(p->isAlive());
    EXPECT_EQ(counter->stops, 1);
    run(1.f);
    EXPECT_EQ(counter->stops, 1);
    // Callback only notifies; unlike Disable, it leaves the object on.
    EXPECT_TRUE(p->sceneObject().switchedOn());
}

TEST_F(ParticleFixture, DisableStopActionHidesItsObjectAndReactivationPlaysAgain) {
    eng::ParticleSystem* p = burst("Muzzle", eng::ParticleStopAction::Disable);
    p->sceneObject().setActive(true);
    run(0.75f);
    EXPECT_FALSE(p->sceneObject().switchedOn());
    // Switching the object back on is enough to replay the burst from its start, with no call to
    // play().
    p->sceneObject().setActive(true);
    EXPECT_TRUE(p->isAlive());
    EXPECT_EQ(p->particleCount(), 20);
}

TEST_F(ParticleFixture, LoopsUntilStoppedAndStandsStillAtTimeScaleZero) {
    eng::ParticleSystem* p = burst("Smoke", eng::ParticleStopAction::None);
    p->loop = true;
    p->rateOverTime = 30;
    // Without the burst only the rate feeds the system, so the count can be worked out below.
    p->bursts.clear();
    p->sceneObject().setActive(true);
    // Four lifetimes, long enough for births and deaths to balance, and ten times the duration, so
    // only looping keeps it going.
    run(2.f);
    EXPECT_TRUE(p->isAlive());
    const int n = p->particleCount();
    EXPECT_NEAR(n, 15, 2);  // 30 a second living 0.5 s
    // Frames still run at scale zero but game time does not advance, so the play time must match
    // exactly, not nearly.
    rt.time().timeScale = 0;
    const float before = p->playTime();
    run(1.f);
    EXPECT_EQ(p->playTime(), before);
    EXPECT_EQ(p->particleCount(), n);
    rt.time().timeScale = 1;
    // Stopping ends emission only; particles already out live their remaining time, at most 0.5 s,
    // hence the 0.6 s run.
    p->stop();
    EXPECT_TRUE(p->isAlive());
    run(0.6f);
    EXPECT_FALSE(p->isAlive());
    p->play();
    // Clearing removes the particles without ending emission, the reverse of stop().
    p->clear();
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_TRUE(p->isAlive());  // still emitting
}

TEST_F(ParticleFixture, ParticlesRepeatAndLeaveTheGameRandomStreamAlone) {
    eng::Random::seed(42);
    // The first number the game stream gives after seed 42. The stream is seeded again below, so
    // the last check gets this number only if the particle systems drew nothing from it.
    const uint32_t expected = [] {
        eng::Random::seed(42);
        return eng::Random::next();
    }();
    eng::Random::seed(42);
    eng::ParticleSystem* a = burst("A", eng::ParticleStopAction::None);
    eng::ParticleSystem* b = burst("B", eng::ParticleStopAction::None);
    // A range makes each particle's speed a random draw, so equal positions mean equal draws.
    a->startSpeed = b->startSpeed = {1.f, 5.f};
    a->sceneObject().setActive(true);
    b->sceneObject().setActive(true);
    run(0.1f);
    // Must hold before the loop, which indexes both lists by the first one's count.
    ASSERT_EQ(a->particleCount(), b->particleCount());
    for (int i = 0; i < a->particleCount(); ++i)
        EXPECT_EQ(a->particles()[static_cast<size_t>(i)].position, b->particles()[static_cast<size_t>(i)].position) << i;
    EXPECT_EQ(eng::Random::next(), expected);
}

// The authored explosion: flash, fireball, sparks, debris and dust die out
// first; the smoke on the root lasts longest and hides the whole effect.
TEST_F(ParticleFixture, TheExplosionTemplatePlaysOutAndHidesItselfForThePool) {
    eng::audio::registerModule();
    eng::assets::setRoot(std::filesystem::path(BRASK_TEST_DATA) / "assets");
    eng::assets::loadProject();
    auto t = eng::assets::loadTemplate("templates/effects/explosion_medium.json");
    // Put back as soon as the template is loaded, so the test data folder does not stay the root
    // for later tests.
    eng::assets::setRoot(eng::assets::defaultRoot());
    eng::SceneObject* fx = eng::instantiate(t, nullptr, {0, 0, 50}, eng::Quat(1, 0, 0, 0));
    // These pointers are used again after the effect has hidden itself, which works because hiding
    // switches objects off without destroying them.
    auto systems = fx->componentsInSubtree<eng::ParticleSystem>();
    ASSERT_EQ(systems.size(), 6u);
    for (auto* p : systems) EXPECT_TRUE(p->isAlive()) << p->objectName();
    run(2.f);
    EXPECT_FALSE(fx->transform().find("Flash")->sceneObject().component<eng::ParticleSystem>()->isAlive());
    EXPECT_TRUE(fx->switchedOn());
    // Six seconds in all, by when the root's smoke has ended too.
    run(4.f);
    EXPECT_FALSE(fx->switchedOn());
    // Only the root is switched on, yet all six systems must start again.
    fx->setActive(true);  // the pool hands it out again
    for (auto* p : systems) EXPECT_TRUE(p->isAlive()) << p->objectName();
}

}  // namespace
