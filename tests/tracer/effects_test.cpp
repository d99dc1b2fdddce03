// The effect demonstrations: the tracer gun and the three explosions, through
// recording ports, and the demonstration scene run headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "engine/scene/assets.h"
#include "fixture.h"
#include "game/effects/effect_ports.h"
#include "game/effects/explosions.h"
#include "game/effects/tracer_demo.h"
#include "game/tracer/bullet.h"
#include "game/tracer/smoke_trail.h"

namespace brask::testing {
namespace {

using effects::RayHit;
using effects::TracerDemo;
using V = eng::Vec3;

// Runs the tracer gun, the explosion templates and the demonstration scene in a headless runtime
// whose effect ports are replaced by recorders. The constructor loads the project's assets and
// fills the ports with functions that append to the fixture's members. A test then sets up an
// object, steps frames and compares what was recorded. Control also goes the other way through
// `hit`, which the ray query returns and which a test therefore sets before firing. The ports are
// shared global state, so the destructor resets them.
class EffectFrames : public Frames {
protected:
    EffectFrames() {
        // The root comes first, because the project and the templates are found by paths relative
        // to it.
        eng::assets::setRoot(BRASK_SOURCE_ASSETS);
        eng::assets::loadProject();
        auto& p = effects::effectPorts();
        // Starting from a fresh set leaves any port not assigned below at its default instead of
        // at what was bound earlier.
        p = effects::EffectPorts{};
        p.playParticles = [this](eng::SceneObject& g) { calls.push_back("play:" + g.name()); };
        p.clearParticles = [this](eng::SceneObject& g) { calls.push_back("clear:" + g.name()); };
        p.playAudio = [this](eng::SceneObject& g) { calls.push_back("audio:" + g.name()); };
        p.playAnimation = [this](eng::SceneObject& g, const std::string& n) { calls.push_back("anim:" + g.name() + ":" + n); };
        p.setLightIntensity = [this](eng::SceneObject&, float i) { intensities.push_back(i); };
        // The tests read the query count as the number of shots fired. An empty `hit` is a miss.
        p.raycast = [this](const V& o, const V& d, float maxDistance) {
            ++raycasts;
            lastRay = {o, d, maxDistance};
            return hit;
        };
        p.drawDebugRay = [this](const V& from, const V& dir, const eng::Color& c, float seconds) {
            debugRays.push_back({from, dir, c, seconds});
        };
    }
    // The recorders capture this fixture, so they must leave the global ports before it is gone,
    // or a later call would reach a dead object.
    ~EffectFrames() override { effects::effectPorts() = effects::EffectPorts{}; }

    // A gun at (0, 1.5, 0) facing +z, fields set before it is switched on.
    TracerDemo* makeGun(const std::function<void(TracerDemo&)>& configure = nullptr) {
        eng::SceneObject* go = scene->createObject("Gun");
        go->transform().setPosition(V(0, 1.5f, 0));
        // The gun fires its first shot as it is switched on, so a rate or prefab set after that
        // would come too late for it.
        go->setActive(false);
        auto* d = go->addComponent<TracerDemo>();
        setField(*d, "TracerDemo", "bulletPrefab", eng::assets::loadTemplate("templates/effects/tracer_bullet.json"));
        setField(*d, "TracerDemo", "smokeTrailPrefab", eng::assets::loadTemplate("templates/effects/smoke_trail.json"));
        // With the spin off, shots go along +z. `configure` runs afterwards and can turn it on
        // again.
        setField(*d, "TracerDemo", "spin", false);
        if (configure) configure(*d);
        go->setActive(true);
        return d;
    }
    // Finds components on root objects, not on their children. Objects already asked to be
    // destroyed may still be listed, so they are skipped. Tests take back() as the latest copy.
    template <class T>
    std::vector<T*> all() {
        std::vector<T*> out;
        for (eng::Transform* r : scene->roots())
            if (T* t = r->sceneObject().component<T>(); t && !r->sceneObject().destroyRequested()) out.push_back(t);
        return out;
    }

    struct Ray {
        V origin, direction;
        float maxDistance;
    };
    struct DebugRay {
        V from, direction;
        eng::Color color;
        float seconds;
    };
    std::vector<std::string> calls;
    std::vector<float> intensities;
    // Empty means that the ray meets nothing. The port returns a copy at the time of the query, so
    // a later change affects later shots.
    std::optional<RayHit> hit;
    int raycasts = 0;
    Ray lastRay{};
    std::vector<DebugRay> debugRays;
};

// ---- tracer gun ------------------------------------------------------------------

TEST_F(EffectFrames, SpeedStepsAndShotIntervalsFromTheAuthoredValues) {
    struct Case {
        int tracerSpeed;
        float speed;
        int rateOfFire;
        float interval;
    };
    // Speed starts at 10 and gains 50 a step: step 3 gives 10 + 2 x 50 = 110. The interval is one
    // over the rate, so 20 gives 0.05 s, and a rate of 0 gives infinity.
    const Case cases[] = {{1, 10.f, 7, 1.f / 7.f}, {3, 110.f, 1, 1.f}, {5, 210.f, 20, 0.05f}, {3, 110.f, 0, eng::math::kInf}};
    for (const Case& c : cases) {
        // The component stands alone here, on no object: both results depend on nothing but the
        // two fields.
        TracerDemo d;
        setField(d, "TracerDemo", "tracerSpeed", c.tracerSpeed);
        setField(d, "TracerDemo", "rateOfFire", c.rateOfFire);
        EXPECT_FLOAT_EQ(d.Speed(), c.speed) << c.tracerSpeed;
        EXPECT_FLOAT_EQ(d.TimeBetweenShots(), c.interval) << c.rateOfFire;
    }
}

TEST_F(EffectFrames, GunFiresSevenShotsASecondNotOneAFrame) {
    makeGun();  // rateOfFire 7 by default
    EXPECT_EQ(raycasts, 1);  // the first shot when switched on
    frames(60, 1.f / 60.f);
    // A wait of 1/7 s is 8.57 frames. Rounded up to 9, it gives 6 more shots in 60 frames, 7 with
    // the first; the bounds leave one either way. Firing on every frame would give 61.
    EXPECT_GE(raycasts, 6);
    EXPECT_LE(raycasts, 8);
}

TEST_F(EffectFrames, GunWithNoRateOfFireDoesNotFire) {
    // A negative rate must act like zero and not give a negative wait, which would always be over.
    for (int rate : {0, -3}) {
        raycasts = 0;
        TracerDemo* d = makeGun([rate](TracerDemo& g) { setField(g, "TracerDemo", "rateOfFire", rate); });
        frames(30, 1.f / 60.f);
        // The count was cleared before the gun was made, so this rules out the shot at switch-on
        // too.
        EXPECT_EQ(raycasts, 0) << rate;
        eng::destroy(&d->sceneObject());
        // The destruction is carried out by a frame, so the next rate starts without the old gun.
        frame(1.f / 60.f);
    }
}

TEST_F(EffectFrames, SwitchingTheGunOffStopsItsShots) {
    TracerDemo* d = makeGun();
    frames(30, 1.f / 60.f);
    const int fired = raycasts;
    d->sceneObject().setActive(false);
    frames(60, 1.f / 60.f);
    EXPECT_EQ(raycasts, fired);
    d->sceneObject().setActive(true);
    const int restarted = raycasts;
    // Switching on fires at once, before a frame is stepped, hence exactly one more.
    EXPECT_EQ(restarted, fired + 1);
    // This disables the component while its object stays active, a different route from setActive
    // that must stop the shots as well.
    d->setEnabled(false);
    frames(60, 1.f / 60.f);
    EXPECT_EQ(raycasts, restarted);
}

TEST_F(EffectFrames, SpinningGunTurns72DegreesASecondAboutTheVertical) {
    TracerDemo* d = makeGun([](TracerDemo& g) {
        setField(g, "TracerDemo", "spin", true);
        setField(g, "TracerDemo", "rateOfFire", 0);
    });
    // Sixty frames of 1/60 s make one second, so the turn equals the rate of 72 degrees.
    frames(60, 1.f / 60.f);
    const V e = d->transform().eulerAngles();
    EXPECT_NEAR(e.y, 72.f, 1e-2f);
    // deltaAngle measures round the circle, so a pitch read as just under 360 still counts as
    // close to 0.
    EXPECT_NEAR(eng::math::deltaAngle(e.x, 0.f), 0.f, 1e-3f);
}

// The strobe offset: uniform in [0, Speed x smoothed frame time], the same for bullet and trail.
TEST_F(EffectFrames, StrobeOffsetStaysWithinOneFramesFlight) {
    for (bool strobe : {true, false}) {
        TracerDemo* d = makeGun([strobe](TracerDemo& g) {
            setField(g, "TracerDemo", "rateOfFire", 0);
            setField(g, "TracerDemo", "applyStrobeOffset", strobe);
        });
        // These frames let the smoothed frame time settle at 1/60 s. The range is then 110 / 60 =
        // 1.83 units, which the assertion below checks before relying on it.
        frames(30, 1.f / 60.f);
        const float range = d->Speed() * rt.time().smoothedFrameDelta;
        ASSERT_NEAR(range, 110.f / 60.f, 1e-3f);
        float lo = eng::math::kInf, hi = -eng::math::kInf;
        // No frame runs between these shots, so the distance read from each new copy is still its
        // starting offset.
        for (int i = 0; i < 200; ++i) {
            d->Fire();
            auto bullets = all<tracer::Bullet>();
            auto trails = all<tracer::SmokeTrail>();
            ASSERT_FALSE(bullets.empty());
            ASSERT_FALSE(trails.empty());
            const float b = bullets.back()->Tracker()->Distance();
            const float s = trails.back()->Tracker()->Distance();
            // Bullet and trail must share one random draw. Two separate draws would put the streak
            // and its smoke at different places.
            ASSERT_FLOAT_EQ(b, s);
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
        EXPECT_GE(lo, 0.f);
        EXPECT_LE(hi, range);
        if (strobe) {
            // With 200 uniform draws, the chance that none lands in the lowest tenth is 0.9^200,
            // below one in a billion. The same holds for the highest tenth.
            EXPECT_LT(lo, 0.1f * range);
            EXPECT_GT(hi, 0.9f * range);
        } else {
            // Together with lo >= 0 this fixes all 200 offsets at exactly zero.
            EXPECT_EQ(hi, 0.f);
        }
        eng::destroy(&d->sceneObject());
        // The copies were never stepped, so none has completed and removed itself. They are
        // destroyed by hand to give the next pass an empty scene.
        for (auto* b : all<tracer::Bullet>()) eng::destroy(&b->sceneObject());
        for (auto* s : all<tracer::SmokeTrail>()) eng::destroy(&s->sceneObject());
        frame(1.f / 60.f);
    }
}

TEST_F(EffectFrames, OnAHitBothDrawLinesToItAndTheBulletsArrivalDrawsTheNormal) {
    hit = RayHit{V(0, 1.5f, 30), V(0, 0, -1), 30.f};
    TracerDemo* d = makeGun([](TracerDemo& g) { setField(g, "TracerDemo", "rateOfFire", 0); });
    d->Fire();
    EXPECT_EQ(lastRay.origin, V(0, 1.5f, 0));
    EXPECT_NEAR(lastRay.direction.z, 1.f, 1e-6f);
    EXPECT_FLOAT_EQ(lastRay.maxDistance, 300.f);
    tracer::Bullet* b = all<tracer::Bullet>().at(0);
    tracer::SmokeTrail* s = all<tracer::SmokeTrail>().at(0);
    // The hit decides both lengths: from z = 0 to z = 30 is 30 units, also for the trail, which
    // would be 25 long after a miss.
    EXPECT_NEAR(b->Tracker()->Length(), 30.f, 1e-4f);
    EXPECT_NEAR(s->Tracker()->Length(), 30.f, 1e-4f);
    EXPECT_EQ(b->Tracker()->positionCalculator(), nullptr);  // a line, not a flight
    // At 110 a second, 30 units take about 0.27 s or 17 frames, so 30 frames are enough. The loop
    // ends at the first debug ray, and the count below shows that the arrival drew just one.
    for (int i = 0; i < 30 && debugRays.empty(); ++i) frame(1.f / 60.f);
    ASSERT_EQ(debugRays.size(), 1u);
    EXPECT_EQ(debugRays[0].from, V(0, 1.5f, 30));
    EXPECT_EQ(debugRays[0].direction, V(0, 0, -1));
    EXPECT_EQ(debugRays[0].color, eng::Color(1.f, 0.f, 0.f, 1.f));
    EXPECT_FLOAT_EQ(debugRays[0].seconds, 0.5f);
    // Both copies take their own objects away once complete.
    frames(90, 1.f / 60.f);
    EXPECT_TRUE(all<tracer::Bullet>().empty());
    EXPECT_TRUE(all<tracer::SmokeTrail>().empty());
    // The gun is what remains, so the copies' whole objects have gone and not just their
    // components.
    EXPECT_EQ(scene->objectCount(), 1u);
    EXPECT_TRUE(problems.empty());
}

TEST_F(EffectFrames, WithoutAHitTheBulletFliesTheQueryDistanceAndTheTrail25Units) {
    for (bool gravity : {true, false}) {
        TracerDemo* d = makeGun([gravity](TracerDemo& g) {
            setField(g, "TracerDemo", "rateOfFire", 0);
            setField(g, "TracerDemo", "useGravity", gravity);
            setField(g, "TracerDemo", "maxQueryDistance", 120.f);
        });
        d->Fire();
        tracer::Bullet* b = all<tracer::Bullet>().back();
        tracer::SmokeTrail* s = all<tracer::SmokeTrail>().back();
        EXPECT_FLOAT_EQ(b->Tracker()->Length(), 120.f);
        // After a miss the bullet has a position calculator, which is null after a hit. The cast
        // gives null for any other kind, so the assertion guards the reads below.
        auto* calc = dynamic_cast<const tracer::KinematicPositionCalculator*>(b->Tracker()->positionCalculator());
        ASSERT_NE(calc, nullptr);
        EXPECT_EQ(calc->useGravity(), gravity);
        EXPECT_NEAR(glm::length(calc->velocity()), 110.f, 1e-3f);
        EXPECT_NEAR(s->Tracker()->Length(), 25.f, 1e-4f);
        eng::destroy(&d->sceneObject());
        // The gun is already being destroyed, and the copies must finish without it. Two seconds
        // cover the bullet's 120 / 110 = 1.09 s plus its tail, and the trail's 0.8 s.
        frames(120, 1.f / 60.f);  // both complete and go
        EXPECT_TRUE(all<tracer::Bullet>().empty());
        EXPECT_TRUE(all<tracer::SmokeTrail>().empty());
    }
}

// ---- explosions --------------------------------------------------------------------

struct ExplosionCase {
    const char* file;
    // The vectors are compared whole, so the order counts as well as the entries.
    std::vector<std::string> calls;
    // Intensity at the moment of the press. The first recorded value is already one frame lower.
    float fadeStart;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its template.
void PrintTo(const ExplosionCase& c, std::ostream* os) { *os << c.file; }

class ExplosionPress : public EffectFrames, public ::testing::WithParamInterface<ExplosionCase> {};

TEST_P(ExplosionPress, Fire1SetsOffTheEffectsOnceAndFadesTheLight) {
    const ExplosionCase& c = GetParam();
    eng::SceneObject* go = eng::instantiate(eng::assets::loadTemplate(c.file), nullptr);
    eng::SceneObject* scorch = &go->transform().find("ScorchMark")->sceneObject();
    ASSERT_FALSE(scorch->switchedOn());
    // Nothing may go off by itself before the press.
    frames(3, 1.f / 60.f);
    EXPECT_TRUE(calls.empty());
    // The touch is not lifted in this test, so the later frames see a held press and not a new
    // one.
    rt.input().touchDown(0, eng::Vec2(10.f, 10.f));
    frame(1.f / 60.f);
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(scorch->switchedOn());
    frames(80, 1.f / 60.f);  // held down: no second explosion
    EXPECT_EQ(calls, c.calls);
    // The fade lasts one second, 60 or 61 writes at this frame rate. With 81 frames stepped since
    // the press, the upper bound also shows that the writes stop at the end.
    ASSERT_GE(intensities.size(), 60u);
    EXPECT_LE(intensities.size(), 61u);
    // One frame into the fade, 1/60 of the light is gone: 4 becomes 3.93 and 8 becomes 7.87.
    EXPECT_NEAR(intensities.front(), c.fadeStart * (1.f - 1.f / 60.f), 1e-3f);
    for (size_t i = 1; i < intensities.size(); ++i) ASSERT_LE(intensities[i], intensities[i - 1]);
    EXPECT_FLOAT_EQ(intensities.back(), 0.f);
}

// The crate plays its animation and clears nothing. The other two clear all their particle systems
// before playing the first, and the plasma light starts twice as bright.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExplosionPress,
    ::testing::Values(
        ExplosionCase{"templates/effects/crate_explosion.json",
                      {"anim:Crate:CrateExplodeAnim", "play:ExplodeVideo", "play:Smoke", "play:Sparks", "audio:Audio"},
                      4.f},
        ExplosionCase{"templates/effects/detailed_explosion.json",
                      {"clear:ExplodeVideo", "clear:Smoke", "clear:Sparks", "clear:Fireball", "play:ExplodeVideo",
                       "play:Smoke", "play:Sparks", "play:Fireball", "audio:Audio"},
                      4.f},
        ExplosionCase{"templates/effects/plasma_explosion.json",
                      {"clear:ExplodeVideo", "clear:Smoke", "clear:Sparks", "play:ExplodeVideo", "play:Smoke",
                       "play:Sparks", "audio:Audio"},
                      8.f}));

// With the game's own ports the crate's animation plays: thrown up, it comes
// down again clear of where it stood, and a second press throws it again.
TEST_F(EffectFrames, CrateDemonstrationThrowsTheCrate) {
    eng::installSystems(rt, eng::RuntimeSetup{});
    bindEffectPorts();
    eng::SceneObject* go = eng::instantiate(eng::assets::loadTemplate("templates/effects/crate_explosion.json"), nullptr);
    eng::Transform& crate = *go->transform().find("Crate");
    frames(2, 1.f / 60.f);
    // The resting pose is taken once, before the first press, so the second throw is measured from
    // the same place as the first.
    const V rest = crate.position();
    const eng::Quat restRot = crate.rotation();
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        rt.input().touchDown(0, eng::Vec2(10.f, 10.f));
        float highest = 0.f;
        for (int i = 0; i < 120; ++i) {
            frame(1.f / 60.f);
            highest = std::max(highest, crate.position().y - rest.y);
        }
        // A held press sets nothing off again, so the touch is lifted and a frame stepped before
        // the next one.
        rt.input().touchUp(0, eng::Vec2(10.f, 10.f));
        frame(1.f / 60.f);
        EXPECT_GT(highest, 2.f);
        EXPECT_NEAR(crate.position().y, rest.y, 0.05f) << "it lands";
        EXPECT_GT(glm::length(crate.position() - rest), 1.f) << "away from where it stood";
        // The absolute value is needed because q and -q are the same rotation. A dot product of
        // 0.99 is a turn of about 16 degrees.
        EXPECT_LT(std::abs(glm::dot(crate.rotation(), restRot)), 0.99f) << "and lies turned";
    }
}

// ---- the demonstration scene ----------------------------------------------------------

struct DemoScene final : eng::SceneSource {
    int sceneCount() const override { return 1; }
    int indexOf(const std::string& n) const override { return n == "effects_demo" ? 0 : -1; }
    std::string nameOf(int) const override { return "effects_demo"; }
    void build(eng::Scene& s, int) override { eng::assets::loadSceneFile(s, "scenes/effects_demo.json"); }
};

TEST_F(EffectFrames, DemoSceneFiresTracersAndSetsOffAllThreeExplosions) {
    rt.setSceneSource(std::make_shared<DemoScene>());
    rt.loadSceneNow(0);
    // Loading makes another scene the active one, so the fixture's pointer has to follow, or the
    // counts and all() would look at the old scene.
    scene = &rt.activeScene();
    const size_t baseObjects = scene->objectCount();
    size_t most = 0;
    for (int i = 0; i < 360; ++i) {
        // The press comes one second in and stays down, which leaves 300 frames for the explosions
        // and shots to run together.
        if (i == 60) rt.input().touchDown(0, eng::Vec2(10.f, 10.f));
        frame(1.f / 60.f);
        most = std::max(most, scene->objectCount());
    }
    // A wait of 8.57 frames becomes 9, and 360 / 9 = 40.
    EXPECT_GE(raycasts, 40);  // 7 a second for 6 s, each wait rounded up to whole frames
    // One audio call for each explosion: three mean that a single press reached them all and
    // repeated none.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "audio:Audio"), 3);
    EXPECT_FALSE(all<tracer::Bullet>().empty());
    // Copies go as they complete: with nothing to hit a bullet lives about
    // 2.8 s (300 units at 110) and a trail 0.8 s, so about 20 + 6 are ever alive.
    EXPECT_LT(most - baseObjects, 32u);
    // GoogleTest evaluates the message only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace brask::testing
