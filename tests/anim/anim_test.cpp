// Animators headless: parameters, triggers, transitions and the poses they drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/anim/animator.h"
#include "engine/core/runtime.h"
#include "engine/render/module.h"
#include "engine/scene/assets.h"

namespace {

// Runs animators without rendering. The objects are built in code, so the numbers the tests rely
// on can be read here rather than in an asset file.
struct AnimFixture : ::testing::Test {
    static void SetUpTestSuite() { eng::anim::registerModule(); }
    eng::Runtime rt;
    eng::Scene* scene = nullptr;
    eng::SceneObject* body = nullptr;
    void SetUp() override {
        eng::installSystems(rt, eng::RuntimeSetup{});
        scene = &rt.resetEmptyScene("anim");
    }
    // Steps in whole frames of 1/60 s. The 1e-4 taken off the limit keeps rounding in the running
    // sum from adding a frame: run(1.f / 60.f) makes exactly one step, which the trigger test
    // counts on.
    void run(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 1.f / 60.f) rt.step(1.f / 60.f);
    }
    // Idle <-> Run on a bool; Idle -> Fire on a trigger, back when played out.
    eng::Animator* soldier() {
        eng::SceneObject* g = scene->createObject("Soldier");
        // Kept inactive until parameters, states and transitions are filled in, because names are
        // resolved when the animator binds. After activation the first state is current at once;
        // the first test reads "Idle" before any frame has run.
        g->setActive(false);
        body = scene->createObject("Arm", &g->transform());
        auto* a = g->addComponent<eng::Animator>();
        a->parameters = {{"isRunning", eng::AnimParamKind::Bool, 0}, {"fire", eng::AnimParamKind::Trigger, 0},
                         {"randomVariation", eng::AnimParamKind::Int, 0}};
        eng::PoseChannel swing;
        swing.path = "Arm";
        // Swings 30 degrees to either side about x, one cycle per second of state time.
        swing.amplitude = {30, 0, 0};
        swing.frequency = 1;
        eng::PoseChannel raise;
        raise.path = "Arm";
        // A held channel has no time factor, so the arm stands at its offset of -80 degrees for as
        // long as Fire has full weight.
        raise.motion = "hold";
        raise.offset = {-80, 0, 0};
        // The values are name, length in seconds, looping, speed and channels. Idle has no
        // channels, so under it the arm returns to its rest pose. Fire does not loop and lasts
        // 0.25 s, 15 frames.
        a->states = {{"Idle", 1, true, 1, {}}, {"Run", 1, true, 1, {swing}}, {"Fire", 0.25f, false, 1, {raise}}};
        auto cond = [](const char* p, eng::AnimConditionMode m) { return eng::AnimCondition{p, m, 0}; };
        // After the conditions come the exit point and the blend time. -1 means the transition
        // does not wait for the clip; the 1 on Fire to Idle means it leaves once the clip has
        // played through, with no condition needed. A blend of 0 switches at once.
        a->transitions = {
            {"Any", "Fire", {cond("fire", eng::AnimConditionMode::If)}, -1, 0, false},
            {"Fire", "Idle", {}, 1.f, 0, false},
            {"Idle", "Run", {cond("isRunning", eng::AnimConditionMode::If)}, -1, 0.1f, false},
            {"Run", "Idle", {cond("isRunning", eng::AnimConditionMode::IfNot)}, -1, 0.1f, false},
        };
        g->setActive(true);
        return a;
    }
};

TEST_F(AnimFixture, ATriggerFiresOneTransitionOnceAndBoolsHold) {
    eng::Animator* a = soldier();
    EXPECT_EQ(a->currentState(), "Idle");
    a->setTrigger("fire");
    // One frame is enough for the trigger to be taken, and taking it clears it.
    run(1.f / 60.f);
    EXPECT_EQ(a->currentState(), "Fire");
    EXPECT_FALSE(a->getBool("fire"));  // used up
    // Longer than the 0.25 s of Fire, so the state has ended by itself. The entry count, checked
    // again a second later, shows that the used trigger does not start it anew.
    run(0.5f);
    EXPECT_EQ(a->currentState(), "Idle");
    EXPECT_EQ(a->stateEntries("Fire"), 1);
    run(1.f);
    EXPECT_EQ(a->stateEntries("Fire"), 1);

    a->setBool("isRunning", true);
    // Three loops of the 1 s Run state. Looping is not a new entry, so the count stays at 1 while
    // the bool holds.
    run(3.f);
    EXPECT_EQ(a->currentState(), "Run");
    EXPECT_TRUE(a->getBool("isRunning"));
    EXPECT_EQ(a->stateEntries("Run"), 1);
    a->setBool("isRunning", false);
    run(0.2f);
    EXPECT_EQ(a->currentState(), "Idle");

    // A trigger set while nothing can take it waits for a transition that can.
    a->transitions.erase(a->transitions.begin());
    // With the transition from "Any" erased, Fire can be reached from Run alone. A trigger set in
    // Idle therefore has to stay pending until the bool brings the animator to Run.
    a->transitions.push_back({"Run", "Fire", {{"fire", eng::AnimConditionMode::If, 0}}, -1, 0, false});
    a->rebind();  // names are resolved when the animator binds
    a->setTrigger("fire");
    run(0.5f);
    EXPECT_EQ(a->currentState(), "Idle");
    a->setBool("isRunning", true);
    // Both hops, Idle to Run and Run to Fire, must fit in 0.2 s, and Fire's own 0.25 s cannot have
    // run out by then. The second entry into Fire is this one; the first was at the top of the
    // test.
    run(0.2f);
    EXPECT_EQ(a->currentState(), "Fire");
    EXPECT_EQ(a->stateEntries("Fire"), 2);
}

TEST_F(AnimFixture, StatesDriveTheirPoseAndBlendBackToRest) {
    eng::Animator* a = soldier();
    a->setBool("isRunning", true);
    run(0.35f);  // 0.1 s of blend, then a quarter cycle of the swing
    EXPECT_EQ(a->currentState(), "Run");
    const float swing = body->transform().localEulerAngles().x;
    // Euler angles may come back in the range 0 to 360, so a swing of -10 degrees can read as 350.
    // Taking the smaller of the angle and 360 minus it gives the distance from rest in both
    // directions.
    EXPECT_GT(std::min(swing, 360.f - swing), 5.f);
    a->setBool("isRunning", false);
    // Covers the 0.1 s blend with time to spare. Idle drives nothing, so what remains is the arm's
    // rest rotation, the identity.
    run(0.5f);
    EXPECT_NEAR(eng::math::angle(body->transform().localRotation(), eng::Quat(1, 0, 0, 0)), 0.f, 0.01f);
    // Time scale 0 holds the pose and the state.
    a->setTrigger("fire");
    // Transitions are still evaluated while time stands still: the trigger is taken and, with a
    // blend of 0, the raised pose has full weight at once. The state clock does not move, so a
    // full second does not end the 0.25 s state.
    rt.time().timeScale = 0;
    run(1.f);
    EXPECT_EQ(a->currentState(), "Fire");
    EXPECT_NEAR(eng::math::angle(body->transform().localRotation(), eng::math::fromEuler({-80, 0, 0})), 0.f, 0.01f);
    rt.time().timeScale = 1;
    run(0.5f);
    EXPECT_EQ(a->currentState(), "Idle");
}

TEST_F(AnimFixture, UnknownParametersAndKindsAreIgnored) {
    eng::Animator* a = soldier();
    a->setBool("noSuch", true);
    // Had the write gone through to the bool, the 0.2 s below would have been enough to enter Run.
    a->setInteger("isRunning", 1);  // a bool, not an int
    run(0.2f);
    EXPECT_EQ(a->currentState(), "Idle");
    EXPECT_FALSE(a->getBool("noSuch"));
    a->setInteger("randomVariation", 3);
    EXPECT_EQ(a->getInteger("randomVariation"), 3);
}

// The soldier and carrier templates load and answer the parameters the game sets.
TEST(AnimTemplates, SoldierAndCarrierDoorsPlayTheirStates) {
    eng::anim::registerModule();
    eng::render::registerModule();  // the models' meshes
    eng::Runtime rt;
    eng::installSystems(rt, eng::RuntimeSetup{});
    rt.resetEmptyScene("t");
    // The model templates live with the render tests' battle scene.
    eng::assets::setRoot(std::filesystem::path(BRASK_TEST_DATA).parent_path().parent_path() / "render/data/assets");
    eng::assets::loadProject();
    auto soldierT = eng::assets::loadTemplate("templates/models/soldier_rus.json");
    auto bmpT = eng::assets::loadTemplate("templates/models/bmp2_rus.json");
    eng::SceneObject* s = eng::instantiate(soldierT, nullptr);
    eng::SceneObject* b = eng::instantiate(bmpT, nullptr);
    // The asset root is shared by the whole process, so it goes back to the default as soon as
    // both models are instantiated.
    eng::assets::setRoot(eng::assets::defaultRoot());
    auto* anim = s->component<eng::Animator>();
    ASSERT_NE(anim, nullptr);
    auto run = [&](float sec) {
        for (float t = 0; t < sec; t += 1.f / 60.f) rt.step(1.f / 60.f);
    };
    // One row of the script: what to do, how long to wait, and the state expected after that.
    struct Step {
        const char* what;
        std::function<void()> act;
        float wait;
        const char* state;
    };
    // The rows share one animator and build on each other, so their order matters. "back" does
    // nothing and waits for the shot to end in Aim; the first hit gives HitAim because isAttacking
    // is still set, the second gives Hit2 because it is cleared and the variation is 2. Waits of
    // 0.05 s catch short states before they end.
    const Step steps[] = {
        {"run", [&] { anim->setBool("isRunning", true); }, 0.3f, "Run"},
        {"target", [&] { anim->setBool("isRunning", false); anim->setBool("isAttacking", true); }, 0.3f, "Aim"},
        {"fire", [&] { anim->setTrigger("fire"); }, 0.05f, "Fire"},
        {"back", [] {}, 0.4f, "Aim"},
        {"hit while aiming", [&] { anim->setTrigger("hit"); }, 0.05f, "HitAim"},
        {"hit 2", [&] { anim->setBool("isAttacking", false); anim->setInteger("randomVariation", 2); anim->setTrigger("hit"); }, 0.05f, "Hit2"},
        {"weapon", [&] { anim->setTrigger("changeWeapon"); }, 0.05f, "ChangeWeapon"},
        {"idle", [] {}, 1.0f, "Idle"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        run(st.wait);
        EXPECT_EQ(anim->currentState(), st.state);
    }
    auto* doors = b->component<eng::Animator>();
    ASSERT_NE(doors, nullptr);
    eng::Transform* door = b->transform().find("DoorL");
    doors->setBool("open", true);
    run(1.f);
    EXPECT_EQ(doors->currentState(), "Open");
    EXPECT_NEAR(eng::math::angle(door->localRotation(), eng::math::fromEuler({0, -100, 0})), 0.f, 0.5f);
}

// The pose of every part, frame by frame through a blend, is what the channel
// formulas give when each part's channels are matched by path: two channels on
// one part add up, position and rotation apart, the animator's own object by
// "", a missing part is left out, and a blend turns from one pose to the other.
TEST_F(AnimFixture, PosesByIndexAreTheChannelFormulasMatchedByPath) {
    eng::SceneObject* g = scene->createObject("Gun");
    g->setActive(false);
    eng::SceneObject* barrel = scene->createObject("Barrel", &g->transform());
    eng::SceneObject* tip = scene->createObject("Tip", &barrel->transform());
    // Rest poses other than zero tell a channel that adds to the rest pose from one that replaces
    // it.
    barrel->transform().setLocalPosition({0, 1, 0});
    barrel->transform().setLocalRotation(eng::math::fromEuler({0, 30, 0}));
    tip->transform().setLocalPosition({0, 0, 2});
    auto* a = g->addComponent<eng::Animator>();
    a->parameters = {{"recoil", eng::AnimParamKind::Bool, 0}};
    auto chan = [](const char* path, const char* property, const char* motion, eng::Vec3 offset, eng::Vec3 amp,
                   float freq, float phase) {
        eng::PoseChannel c;
        c.path = path;
        c.property = property;
        c.motion = motion;
        c.offset = offset;
        c.amplitude = amp;
        c.frequency = freq;
        c.phase = phase;
        return c;
    };
    // The curve runs from 0 to 1 over the state, so the tip slides from z = 2 at rest to 1.5 at
    // the end. The twist below runs the other way, from 40 degrees down to 0.
    eng::PoseChannel pushed = chan("Barrel/Tip", "position", "curve", {0, 0, 0}, {0, 0, -0.5f}, 1, 0);
    pushed.curve = eng::Curve::linear(0, 0, 1, 1);
    eng::PoseChannel twisted = chan("Barrel/Tip", "rotation", "curve", {0, 0, 0}, {0, 0, 40}, 1, 0);
    twisted.curve = eng::Curve::linear(0, 1, 1, 0);
    const std::vector<eng::PoseChannel> idle = {
        chan("Barrel", "rotation", "sine", {5, 0, 0}, {10, 0, 0}, 0.5f, 0.1f),
        chan("Barrel", "rotation", "sine", {0, 0, 0}, {0, 20, 0}, 2.f, 0.f),
        chan("", "position", "sine", {0, 0.1f, 0}, {0, 0.05f, 0}, 1.f, 0.25f),
        chan("NoSuch/Part", "rotation", "hold", {90, 0, 0}, {0, 0, 0}, 1, 0),
    };
    const std::vector<eng::PoseChannel> fire = {
        chan("Barrel", "rotation", "hold", {-15, 0, 3}, {0, 0, 0}, 1, 0),
        pushed,
        twisted,
    };
    // At speed 1.5 the 0.5 s of Fire pass in a third of a second. After that the clock is past the
    // end and the last pose must hold.
    a->states = {{"Idle", 2.f, true, 1, idle}, {"Fire", 0.5f, false, 1.5f, fire}};
    a->transitions = {{"Idle", "Fire", {{"recoil", eng::AnimConditionMode::If, 0}}, -1, 0.2f, false}};
    g->setActive(true);

    struct Part {
        std::string path;
        eng::Transform* t;
        eng::Vec3 restPos;
        eng::Quat restRot;
    };
    const std::vector<Part> parts = {{"", &g->transform(), g->transform().localPosition(), g->transform().localRotation()},
                                     {"Barrel", &barrel->transform(), {0, 1, 0}, eng::math::fromEuler({0, 30, 0})},
                                     {"Barrel/Tip", &tip->transform(), {0, 0, 2}, eng::Quat(1, 0, 0, 0)}};
    // Looping states wrap and others stop at their end: 0.7 s into Fire reads as 0.5.
    auto local = [](const eng::AnimState& s, float t) {
        return s.length <= 0.f ? 0.f : s.loop ? std::fmod(t, s.length) : std::min(t, s.length);
    };
    // Works out the expected offsets by comparing path strings, independently of how the animator
    // finds its parts. A null state gives zero offsets, which is the case outside a blend.
    auto sample = [&](const eng::AnimState* s, float t, const std::string& path, eng::Vec3& rot, eng::Vec3& pos) {
        rot = pos = eng::Vec3(0.f);
        if (!s) return;
        const float lt = local(*s, t);
        for (const eng::PoseChannel& c : s->channels) {
            if (c.path != path) continue;
            float m = 1.f;
            // The phase is a fraction of a cycle. Idle's first channel at time 0 gives sin(2π ·
            // 0.1) ≈ 0.588, so about 5 + 5.88 = 10.88 degrees.
            if (c.motion == "sine") m = std::sin(6.2831853f * (c.frequency * lt + c.phase));
            else if (c.motion == "curve") m = c.curve.evaluate(lt / s->length);
            (c.property == "position" ? pos : rot) += c.offset + c.amplitude * m;
        }
    };
    // The animator's clocks, kept alongside.
    float idleTime = 0.f, fireTime = 0.f, blend = 0.f;
    bool firing = false;
    const float dt = 1.f / 60.f;
    for (int frame = 0; frame < 90; ++frame) {
        if (frame == 40) a->setBool("recoil", true);
        rt.step(dt);
        // These clocks advance after the step, as the animator's have by then. The outgoing state
        // keeps running during the blend. On frame 40 the new clocks are still 0, so the weight is
        // 0 and the pose is all Idle; frame 41 has a weight of 1/12.
        if (firing) {
            fireTime += dt * 1.5f;
            idleTime += dt;
            blend += dt;
        } else {
            idleTime += dt;
            if (frame >= 40) firing = true;  // entered this frame: clocks start now
        }
        SCOPED_TRACE("frame " + std::to_string(frame));
        const bool inBlend = firing && blend < 0.2f;
        const eng::AnimState* from = inBlend ? &a->states[0] : nullptr;
        const eng::AnimState* to = firing ? &a->states[1] : &a->states[0];
        // Halfway, at 0.1 s, the weight is 0.5. If rounding leaves the sum just under 0.2 on the
        // twelfth frame, the weight is almost 1 and the pose is the same within the tolerance.
        const float w = inBlend ? blend / 0.2f : 1.f;
        for (const Part& p : parts) {
            eng::Vec3 r0, p0, r1, p1;
            sample(from, idleTime, p.path, r0, p0);
            sample(to, firing ? fireTime : idleTime, p.path, r1, p1);
            // The two offsets are blended first and then applied after the rest rotation, so the
            // channels turn the part about its own rested axes.
            const eng::Quat want = p.restRot * eng::math::slerp(eng::math::fromEuler(r0), eng::math::fromEuler(r1), w);
            EXPECT_NEAR(eng::math::angle(p.t->localRotation(), want), 0.f, 0.02f) << p.path;
            EXPECT_NEAR(glm::length(p.t->localPosition() - (p.restPos + p0 + (p1 - p0) * w)), 0.f, 1e-4f) << p.path;
        }
    }
    EXPECT_EQ(a->currentState(), "Fire");
    EXPECT_NE(tip->transform().localPosition(), eng::Vec3(0, 0, 2));  // the curves moved it
}

}  // namespace
