// Tracer graphics: shot timing, the streak's fit, events and states, smoke fades.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "fixture.h"
#include "game/tracer/bullet.h"
#include "game/tracer/smoke_trail.h"

namespace brask::testing {
namespace {

using tracer::Bullet;
using tracer::SmokeFadeMode;
using tracer::SmokeTextureMode;
using tracer::SmokeTrail;
using tracer::TracerObject;
using State = TracerObject::State;
using V = eng::Vec3;

// Steps bullets and smoke trails frame by frame and compares their state, shape, events and
// material values with numbers worked out by hand. DrawLine, DrawRay or Track starts a shot, which
// goes from Airborne through Arrived to Complete as frames pass. A bullet completes when its tail
// has caught up with its head, a smoke trail when its duration is over. EventLog subscribes to
// both events before the shot and keeps their order, state and time, using the state names given
// here.
const char* stateName(State s) {
    switch (s) {
        case State::Airborne: return "Airborne";
        case State::Arrived: return "Arrived";
        case State::Complete: return "Complete";
    }
    return "?";
}

// False for NaN and infinity, the results of dividing by a zero length, time or duration.
bool finite(const V& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Records each event with the state its handlers see and the game time.
struct EventLog {
    std::vector<std::string> lines;
    // Runs parallel to `lines`: after one shot, entry 0 is the arrival and entry 1 the completion.
    std::vector<double> times;
    int arrived = 0, completed = 0;
    // The handlers hold a pointer to this log, so it must outlive the last frame in which the
    // tracer can raise an event. They stay subscribed from shot to shot, and one log can serve
    // several tracers, whose counts then add up.
    void attach(TracerObject* t) {
        t->Arrived.subscribe([this, t](TracerObject& sender, const EventArgs&) {
            EXPECT_EQ(&sender, t);
            ++arrived;
            lines.push_back(std::string("Arrived:") + stateName(sender.PresentState()));
            times.push_back(eng::time().time);
        });
        t->Completed.subscribe([this, t](TracerObject& sender, const EventArgs&) {
            EXPECT_EQ(&sender, t);
            ++completed;
            lines.push_back(std::string("Completed:") + stateName(sender.PresentState()));
            times.push_back(eng::time().time);
        });
    }
};

using TracerFrames = Frames;

class BulletLine : public Frames, public ::testing::WithParamInterface<float> {};

// 50 units at 100 per second with maxLength 3: arrival after 0.5 s less the
// strobe offset / 100, completion 0.03 s later.
TEST_P(BulletLine, ArrivesAfterLengthOverSpeedAndCompletesWhenTheTailIsIn) {
    const float strobe = GetParam();
    const float dt = 0.001f;
    Bullet* b = makeTracer<Bullet>();
    EventLog log;
    log.attach(b);
    const double t0 = now();
    b->DrawLine(V(0.f), V(0, 0, 50), 100.f, strobe);
    // The limit of 1000 frames is one second, well past the expected end. A shot that never
    // completes fails at the assertion below instead of hanging.
    for (int i = 0; i < 1000 && log.completed == 0; ++i) frame(dt);
    ASSERT_EQ(log.times.size(), 2u);
    // The offset is a head start along the line: 1.2 units at 100 per second save 0.012 s, so
    // arrival is due at 0.488 s.
    const double arrival = 0.5 - strobe / 100.0;
    EXPECT_GE(log.times[0] - t0, arrival - 1e-4);
    // An event can be raised only when a frame is stepped, so it may come up to one dt late but
    // not early. The 1e-4 covers rounding in the summed times.
    EXPECT_LE(log.times[0] - t0, arrival + dt + 1e-4);
    EXPECT_GE(log.times[1] - t0, arrival + 0.03 - 1e-4);
    EXPECT_LE(log.times[1] - t0, arrival + 0.03 + dt + 1e-4);
}

// All three head starts are shorter than the maximum streak of 3. The largest arrives at 0.475 s
// and completes at 0.505 s.
INSTANTIATE_TEST_SUITE_P(StrobeOffsets, BulletLine, ::testing::Values(0.f, 1.2f, 2.5f));

TEST_F(TracerFrames, BulletStreakGrowsKeepsItsLengthAndShrinksAfterArrival) {
    Bullet* b = makeTracer<Bullet>();
    b->MaxWidth(0.05f);
    b->DrawLine(V(0.f), V(0, 0, 50), 100.f, 0.f);
    // DrawLine alone does not fit the streak, so the object stays at zero scale until a frame is
    // stepped.
    EXPECT_EQ(b->Transform().localScale(), V(0.f));  // invisible until the first fit
    frame(0.01f);                                    // head at 1
    auto s = b->Transform().localScale();
    // The head has covered 1 unit, less than the maximum of 3, so the streak reaches back to the
    // start and is 1 long.
    EXPECT_NEAR(s.z, 1.f, 1e-4f);
    EXPECT_NEAR(s.x, 0.05f, 1e-6f);
    EXPECT_NEAR(s.y, 0.05f, 1e-6f);
    const V fwd = b->Transform().forward();
    EXPECT_NEAR(fwd.z, 1.f, 1e-5f);
    frames(19, 0.01f);  // head at 20
    // At 20 units the streak has its full length of 3 and trails behind the head.
    EXPECT_NEAR(b->Transform().localScale().z, 3.f, 1e-4f);
    // The travelled distance runs on past the end of the line. The head is held at 50, while the
    // tail is taken from the unclamped distance, 51 - 3 = 48, and this is what draws the streak
    // in.
    frames(31, 0.01f);  // Distance 51: head at the end, tail at 48
    EXPECT_EQ(b->PresentState(), State::Arrived);
    // The renderer's segment must agree with the fit: 2 units are left between tail and head.
    const auto seg = b->Renderer()->segment();
    EXPECT_NEAR(seg.head.z, 50.f, 1e-3f);
    EXPECT_NEAR(seg.tail.z, 48.f, 1e-3f);
    EXPECT_NEAR(seg.width, 0.05f, 1e-6f);
    frame(0.01f);  // 52: tail at 49
    EXPECT_NEAR(b->Transform().localScale().z, 1.f, 1e-3f);
    // Shrinking after arrival shortens the streak without making it thinner.
    EXPECT_NEAR(b->Transform().localScale().x, 0.05f, 1e-6f);
}

TEST_F(TracerFrames, ZeroLengthLineArrivesAndCompletesWithoutNaN) {
    Bullet* b = makeTracer<Bullet>();
    EventLog log;
    log.attach(b);
    // Start and end coincide, so the line has no direction to normalise, and the offset of 0.5
    // already lies beyond its end.
    b->DrawLine(V(2, 2, 2), V(2, 2, 2), 100.f, 0.5f);
    frames(10, 0.01f);
    // A shot that is over before it starts still raises both events, in the usual order.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Arrived:Arrived", "Completed:Complete"}));
    EXPECT_TRUE(finite(b->Transform().position()));
    EXPECT_TRUE(finite(b->Transform().localScale()));
}

TEST_F(TracerFrames, BallisticBulletFreezesAtItsTimeoutAndCompletesWhenItsTailCatchesUp) {
    const float dt = 0.002f;
    Bullet* b = makeTracer<Bullet>();
    EventLog log;
    log.attach(b);
    b->DrawRay(V(0, 50, 0), V(0, 0, 2), 100.f, 20.f, 0.f);  // the base ray: always under gravity
    V frozen(0.f);
    float lastSpeed = 0.f;
    // Position and speed are read inside the handler, at the moment of arrival, as the reference
    // for the frozen flight.
    b->Arrived.subscribe([&](TracerObject& t, const EventArgs&) {
        frozen = t.Tracker()->Position();
        lastSpeed = glm::length(t.Tracker()->Velocity());
    });
    for (int i = 0; i < 1000 && log.completed == 0; ++i) {
        frame(dt);
        if (log.arrived == 1 && log.completed == 0) {
            const V p = b->Transform().position();
            // From arrival until completion the object stays where the flight ended, while its
            // tail closes up.
            ASSERT_NEAR(glm::length(p - frozen), 0.f, 1e-3f) << "frame " << i;
        }
    }
    ASSERT_EQ(log.times.size(), 2u);
    EXPECT_LT(frozen.y, 50.f - 0.1f);  // fell: about 0.2 m over 0.2 s
    // The direction has length 2, yet the bullet stops near 20 and not 40: for this ray the length
    // of the direction does not stretch the reach.
    EXPECT_NEAR(frozen.z, 20.f, 0.3f);
    // At about 100 per second, 3 units take 0.03 s, or 15 frames of 0.002 s. Both events fall on
    // frame boundaries, hence one dt of tolerance either way.
    const double tailIn = 3.0 / lastSpeed;  // maxLength at the last speed
    EXPECT_GE(log.times[1] - log.times[0], tailIn - dt);
    EXPECT_LE(log.times[1] - log.times[0], tailIn + dt);
}

TEST_F(TracerFrames, BulletRayFallsOnlyWhenAskedTo) {
    Bullet* flat = makeTracer<Bullet>("Flat");
    Bullet* falling = makeTracer<Bullet>("Falling");
    flat->DrawRay(V(0, 50, 0), V(0, 0, 1), 100.f, 200.f, 0.f, false);
    falling->DrawRay(V(0, 50, 0), V(0, 0, 1), 100.f, 200.f, 0.f, true);
    // Shots take the gravity of whoever owns the physics world.
    tracer::setGravitySource([] { return V(0, -1.62f, 0); });
    Bullet* lunar = makeTracer<Bullet>("Lunar");
    lunar->DrawRay(V(0, 50, 0), V(0, 0, 1), 100.f, 200.f, 0.f, true);
    // The source is cleared before a frame is stepped, so the lunar shot must have taken its
    // gravity when it was drawn. Clearing it also keeps this global setting out of other tests.
    tracer::setGravitySource(nullptr);
    frames(50, 0.01f);
    EXPECT_NEAR(flat->Tracker()->Position().y, 50.f, 1e-4f);
    // Semi-implicit Euler over 50 steps of 0.01 s: g x 0.01^2 x 50 x 51 / 2.
    EXPECT_NEAR(falling->Tracker()->Position().y, 50.f - 9.81f * 0.1275f, 1e-3f);
    // The factor is 0.0001 x 1275 = 0.1275, which makes the drops about 1.25 and 0.21 units.
    EXPECT_NEAR(lunar->Tracker()->Position().y, 50.f - 1.62f * 0.1275f, 1e-3f);
}

// Each kind of shot: exactly one Arrived, then one Completed; handlers see the new state.
struct ShotCase {
    const char* name;  // "Smoke..." shots use a SmokeTrail, the others a Bullet
    // Called twice on the same tracer, so whatever state a shot needs must be made anew in each
    // call.
    std::function<void(TracerObject*)> fire;
};

// Shows the case by name in failures, since a std::function has no readable form.
void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

class OneEventEach : public Frames, public ::testing::WithParamInterface<ShotCase> {
public:
    template <class T>
    T* make() { return makeTracer<T>(); }
};

TEST_P(OneEventEach, ShotRaisesOneArrivedThenOneCompletedInStateOrder) {
    const ShotCase& c = GetParam();
    // The first letter of the name picks the type. The cast gives both branches a common pointer
    // type, which the conditional operator needs.
    TracerObject* t = c.name[0] == 'S' ? static_cast<TracerObject*>(make<SmokeTrail>()) : make<Bullet>();
    EventLog log;
    log.attach(t);
    // The second round shows that a completed tracer can be fired again. The lines are cleared for
    // each shot, but the counters are not, hence the totals of 2.
    for (int shot = 0; shot < 2; ++shot) {
        log.lines.clear();
        c.fire(t);
        // The new shot is under way as soon as it is drawn, before a frame is stepped.
        EXPECT_EQ(t->PresentState(), State::Airborne);
        for (int i = 0; i < 400 && t->PresentState() != State::Complete; ++i) frame(0.01f);
        frames(100, 0.01f);  // a completed tracer goes on being stepped and raises nothing more
        EXPECT_EQ(log.lines, (std::vector<std::string>{"Arrived:Arrived", "Completed:Complete"})) << "shot " << shot;
    }
    EXPECT_EQ(log.arrived, 2);
    EXPECT_EQ(log.completed, 2);
    // Stepping a completed tracer must also not bring the warning that one without a shot gives.
    EXPECT_TRUE(problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shots, OneEventEach,
    ::testing::Values(
        ShotCase{"BulletLine", [](TracerObject* t) { t->DrawLine(V(0.f), V(0, 0, 30), 100.f, 0.f); }},
        ShotCase{"BulletRay", [](TracerObject* t) { t->DrawRay(V(0.f), V(1, 0, 0), 100.f, 40.f, 1.f); }},
        ShotCase{"BulletTrack",
                 [](TracerObject* t) {
                     // The clock is held by pointer, so copies of the function share it and a
                     // const lambda can still advance it. Each call moves the point on by 1 unit,
                     // whatever the game time.
                     auto clock = std::make_shared<float>(0.f);
                     t->Track([clock] { return V(0, 0, 100.f * (*clock += 0.01f)); }, 20.f);
                 }},
        // Arrives at 0.1 s, completes at 0.8 s.
        ShotCase{"SmokeShort", [](TracerObject* t) { t->DrawLine(V(0.f), V(0, 0, 10), 100.f, 0.f); }},
        // Still flying at 0.8 s: arrival and completion in one frame.
        ShotCase{"SmokeLong", [](TracerObject* t) { t->DrawLine(V(0.f), V(0, 0, 1000), 100.f, 0.f); }}),
    [](const ::testing::TestParamInfo<ShotCase>& i) { return std::string(i.param.name); });

TEST_F(TracerFrames, ArrivedHandlerThatStartsANewShotGetsThatShot) {
    Bullet* b = makeTracer<Bullet>();
    EventLog log;
    log.attach(b);
    bool refired = false;
    b->Arrived.subscribe([&](TracerObject& t, const EventArgs&) {
        // The second shot arrives too and raises this same event. Without the flag it would start
        // another shot on each arrival and never complete.
        if (refired) return;
        refired = true;
        t.DrawRay(V(0, 0, 0), V(0, 0, 1), 100.f, 30.f, 0.f);  // a ballistic shot: a stop would freeze it
    });
    b->DrawLine(V(0.f), V(0, 0, 10), 100.f, 0.f);
    // The line of 10 units arrives after about 10 frames, so the new shot has just begun when the
    // loop ends.
    for (int i = 0; i < 12; ++i) frame(0.01f);
    ASSERT_TRUE(refired);
    EXPECT_EQ(b->PresentState(), State::Airborne);
    const float z0 = b->Tracker()->Position().z;
    frames(5, 0.01f);
    // Five frames at 100 per second are 5 units. A shot frozen by the end of the old one would not
    // move at all.
    EXPECT_GT(b->Tracker()->Position().z, z0 + 4.f);  // the new shot flies on
    for (int i = 0; i < 200 && log.completed == 0; ++i) frame(0.01f);
    // The first shot was replaced during its own arrival, so it has no completion: two arrivals,
    // one completion.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Arrived:Arrived", "Arrived:Arrived", "Completed:Complete"}));
}

TEST_F(TracerFrames, CompletedHandlerThatStartsANewShotGetsThatShot) {
    SmokeTrail* s = makeTracer<SmokeTrail>();
    EventLog log;
    log.attach(s);
    int shots = 1;
    s->Completed.subscribe([&](TracerObject& t, const EventArgs&) {
        // Fires on the first completion, when `shots` is 1, and not on the second, which ends the
        // chain.
        if (shots++ < 2) t.DrawLine(V(0.f), V(0, 0, 10), 100.f, 0.f);
    });
    // In 0.8 s the head covers 80 of the 1000 units, so the trail's duration ends this shot, not
    // its arrival.
    s->DrawLine(V(0.f), V(0, 0, 1000), 100.f, 0.f);
    for (int i = 0; i < 100 && log.completed == 0; ++i) frame(0.01f);
    ASSERT_EQ(log.completed, 1);
    // The state set by the handler's new shot must survive the rest of the frame that completed
    // the old one.
    EXPECT_EQ(s->PresentState(), State::Airborne);
    for (int i = 0; i < 200 && log.completed < 2; ++i) frame(0.01f);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Arrived:Arrived", "Completed:Complete", "Arrived:Arrived",
                                                   "Completed:Complete"}));
}

// The pool's impact handler: unsubscribe itself and deactivate the projectile, on arrival.
TEST_F(TracerFrames, ArrivalHandlerThatUnsubscribesItselfAndPoolsTheObject) {
    Bullet* b = makeTracer<Bullet>();
    int impacts = 0, watcher = 0;
    // The handler needs its own token, which exists only after subscribe has returned. Capturing
    // the variable by reference lets it read the value by the time it runs.
    Event<TracerObject>::Token token = 0;
    token = b->Arrived.subscribe([&](TracerObject& t, const EventArgs&) {
        ++impacts;
        // This changes the list of handlers while the event is being raised. The watcher
        // subscribed below must still be called in the same round, which its count of 1 confirms.
        t.Arrived.unsubscribe(token);
        t.sceneObject().setActive(false);
    });
    b->Arrived.subscribe([&](TracerObject&, const EventArgs&) { ++watcher; });
    b->DrawLine(V(0.f), V(0, 0, 5), 100.f, 0.f);
    frames(10, 0.01f);
    EXPECT_EQ(impacts, 1);
    EXPECT_EQ(watcher, 1);
    EXPECT_FALSE(b->sceneObject().switchedOn());
    // Taken from the pool again, the object flies a second shot: arrival at 0.05 s and completion
    // at 0.08 s fall within the 20 frames.
    b->sceneObject().setActive(true);
    b->DrawLine(V(0.f), V(0, 0, 5), 100.f, 0.f);
    frames(20, 0.01f);
    // The removed handler stays silent on the second arrival, while the watcher counts it.
    EXPECT_EQ(impacts, 1);
    EXPECT_EQ(watcher, 2);
    EXPECT_EQ(b->PresentState(), State::Complete);
}

TEST_F(TracerFrames, TracerWithNoShotWarnsEveryFrame) {
    makeTracer<Bullet>("Idle");
    frames(3, 0.02f);
    ASSERT_EQ(problems.size(), 3u);
    // The text names the base type although the component is a Bullet, and the object's name tells
    // which tracer it was.
    for (auto& p : problems) EXPECT_EQ(p, "There is no tracking logic for component TracerObject on Idle.");
}

TEST_F(TracerFrames, ColourStartsAsTheSharedMaterialsAndAWriteReachesTheRenderer) {
    Bullet* b = makeTracer<Bullet>("Tinted", eng::Color(0.2f, 0.4f, 0.6f, 0.8f));
    EXPECT_EQ(b->Color(), eng::Color(0.2f, 0.4f, 0.6f, 0.8f));
    // Reading the colour applies no override, so the version is still 0. The single write below
    // makes it 1.
    EXPECT_EQ(b->Renderer()->materialOverridesVersion(), 0u);
    b->Color(eng::Color(1.f, 0.f, 0.f, 1.f));
    const int id = tracer::propertyToId("_Color");
    EXPECT_EQ(b->Renderer()->materialOverrides().getColor(id), eng::Color(1.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(b->Renderer()->materialOverridesVersion(), 1u);
    // The write goes to this tracer's own overrides and leaves the shared material as authored.
    EXPECT_EQ(b->Renderer()->sharedMaterial().getColor(id), eng::Color(0.2f, 0.4f, 0.6f, 0.8f));
}

TEST_F(TracerFrames, PausedFramesMoveNothingAndAgeNothing) {
    Bullet* b = makeTracer<Bullet>();
    SmokeTrail* s = makeTracer<SmokeTrail>("Smoke");
    EventLog log;
    log.attach(b);
    // The same log watches both tracers, so two completions at the end mean one from each.
    log.attach(s);
    b->DrawRay(V(0.f), V(0, 0, 1), 100.f, 50.f, 0.f);
    s->DrawLine(V(0.f), V(0, 0, 50), 100.f, 0.f);
    // After 0.1 s both heads are at 10 of 50 units, so neither has arrived when the pause begins.
    frames(10, 0.01f);
    const V head = b->Tracker()->Position();
    const float life = s->Lifetime();
    rt.time().timeScale = 0.f;
    frames(100, 0.01f);
    EXPECT_EQ(b->Tracker()->Position(), head);
    // At a time scale of 0 a frame has no length, and a velocity found by dividing by it would be
    // NaN.
    EXPECT_TRUE(finite(b->Tracker()->Velocity()));
    EXPECT_FLOAT_EQ(s->Lifetime(), life);
    EXPECT_TRUE(log.lines.empty());
    rt.time().timeScale = 1.f;
    for (int i = 0; i < 200 && log.completed < 2; ++i) frame(0.01f);
    EXPECT_EQ(log.completed, 2);
}

// ---- smoke trails ------------------------------------------------------------

class SmokeFrames : public Frames {
protected:
    // A trail whose shared material is colour (0.5, 0.6, 0.7, 0.9), cut-off
    // 0.25 and smoke parameters (2, 1, 3, 4).
    SmokeTrail* makeSmoke(SmokeFadeMode mode, SmokeTextureMode texture = SmokeTextureMode::Tile) {
        eng::SceneObject* go = scene->createObject("Smoke");
        auto* r = go->addComponent<tracer::TracerRenderer>();
        r->shader = "Smoke";
        r->color = eng::Color(0.5f, 0.6f, 0.7f, 0.9f);
        r->alphaCutoff = 0.25f;
        r->smokeParams = eng::Vec4(2, 1, 3, 4);
        auto* s = go->addComponent<SmokeTrail>();
        s->FadeOutMode(mode);
        s->TextureMode(texture);
        return s;
    }
    // What has been applied to the renderer. The trail's own PropertyBlock() can hold values that
    // were never applied.
    static const tracer::MaterialOverrides& block(SmokeTrail* s) { return s->Renderer()->materialOverrides(); }
    const int colorId = tracer::propertyToId("_Color");
    const int cutoffId = tracer::propertyToId("_AlphaCutoff");
    const int paramsId = tracer::propertyToId("_SmokeParams");
};

struct FadeCase {
    SmokeFadeMode mode;
    float at;      // seconds into the trail's 0.8 s
    float width;   // of min(length, 0.15)
    float alpha;   // "_Color" alpha in the applied block
    float cutoff;  // "_AlphaCutoff" in the applied block
};

void PrintTo(const FadeCase& c, std::ostream* os) {
    *os << "fadeOut " << static_cast<int>(c.mode) << " at " << c.at << " s";
}

class SmokeFade : public SmokeFrames, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(SmokeFade, WidthAlphaAndCutoffFollowTheFadeMode) {
    const FadeCase c = GetParam();
    SmokeTrail* s = makeSmoke(c.mode);
    s->DrawLine(V(0.f), V(0, 0, 1000), 100.f, 0.f);  // long enough for the full 0.15 width
    // Rounded, because a quotient such as 0.6 / 0.01 may fall just short of 60 in floating point,
    // and truncation would then lose a frame.
    const int n = static_cast<int>(std::lround(c.at / 0.01f));
    frames(n, 0.01f);
    ASSERT_NEAR(s->Lifetime(), c.at, 1e-4f);
    const V scale = s->Transform().localScale();
    EXPECT_NEAR(scale.x, c.width, 1e-4f);
    EXPECT_NEAR(scale.y, c.width, 1e-4f);
    // Unlike the bullet's streak, the trail reaches back to its start: at 0.2 s it is 20 units
    // long.
    EXPECT_NEAR(scale.z, 100.f * c.at, 1e-2f);
    const eng::Color col = block(s).getColor(colorId);
    EXPECT_NEAR(col.a, c.alpha, 1e-4f);
    EXPECT_NEAR(col.r, 0.5f, 1e-6f);
    EXPECT_NEAR(block(s).getFloat(cutoffId), c.cutoff, 1e-4f);
}

constexpr SmokeFadeMode None = SmokeFadeMode::None, Shrink = SmokeFadeMode::Shrink, Grow = SmokeFadeMode::Grow,
                        FadeOut = SmokeFadeMode::FadeOut, Dissolve = SmokeFadeMode::Dissolve;
const SmokeFadeMode ShrinkGrow = Shrink | Grow;
const SmokeFadeMode ShrinkDissolve = Shrink | Dissolve;  // 9, the default

INSTANTIATE_TEST_SUITE_P(
    Modes, SmokeFade,
    ::testing::Values(
        FadeCase{None, 0.2f, 0.15f, 0.9f, 0.25f}, FadeCase{None, 0.6f, 0.15f, 0.9f, 0.25f},
        FadeCase{Shrink, 0.2f, 0.1125f, 0.9f, 0.25f}, FadeCase{Shrink, 0.4f, 0.075f, 0.9f, 0.25f},
        FadeCase{Shrink, 0.6f, 0.0375f, 0.9f, 0.25f},
        FadeCase{Grow, 0.2f, 0.3375f, 0.9f, 0.25f}, FadeCase{Grow, 0.4f, 0.525f, 0.9f, 0.25f},
        FadeCase{Grow, 0.6f, 0.7125f, 0.9f, 0.25f},
        FadeCase{ShrinkGrow, 0.4f, 0.075f, 0.9f, 0.25f},  // both set: only shrinks
        FadeCase{FadeOut, 0.2f, 0.15f, 0.75f, 0.25f}, FadeCase{FadeOut, 0.4f, 0.15f, 0.5f, 0.25f},
        FadeCase{FadeOut, 0.6f, 0.15f, 0.25f, 0.25f},
        FadeCase{Dissolve, 0.2f, 0.15f, 0.9f, 0.75f}, FadeCase{Dissolve, 0.6f, 0.15f, 0.9f, 0.25f},
        FadeCase{ShrinkDissolve, 0.2f, 0.1125f, 0.9f, 0.75f}, FadeCase{ShrinkDissolve, 0.4f, 0.075f, 0.9f, 0.5f},
        FadeCase{ShrinkDissolve, 0.6f, 0.0375f, 0.9f, 0.25f}));

TEST_F(SmokeFrames, DefaultTrailHalvesItsWidthAtHalfTimeAndIsCompleteAt08Seconds) {
    // Built without makeSmoke, which would set the fade and texture modes and hide the defaults
    // under test.
    eng::SceneObject* go = scene->createObject("Smoke");
    go->addComponent<tracer::TracerRenderer>();
    SmokeTrail* s = go->addComponent<SmokeTrail>();
    EXPECT_EQ(s->FadeOutMode(), ShrinkDissolve);
    EXPECT_FLOAT_EQ(s->Duration(), 0.8f);
    EventLog log;
    log.attach(s);
    const double t0 = now();
    s->DrawLine(V(0.f), V(0, 0, 1000), 100.f, 0.f);
    frames(40, 0.01f);
    EXPECT_NEAR(s->Transform().localScale().x, 0.075f, 1e-4f);
    EXPECT_NEAR(block(s).getFloat(cutoffId), 0.5f, 1e-4f);
    for (int i = 0; i < 100 && log.completed == 0; ++i) frame(0.01f);
    ASSERT_EQ(log.completed, 1);
    // Completion falls on the frame that reaches 0.8 s or, through rounding of the summed frame
    // times, on the one after it.
    EXPECT_GE(log.times.back() - t0, 0.8 - 1e-4);
    EXPECT_LE(log.times.back() - t0, 0.81 + 1e-4);
}

TEST_F(SmokeFrames, TiledTextureRepeatsAlongTheLengthAndStretchedLeavesTheMaterial) {
    SmokeTrail* tiled = makeSmoke(None, SmokeTextureMode::Tile);
    SmokeTrail* stretched = makeSmoke(None, SmokeTextureMode::Stretch);
    tiled->DrawLine(V(0.f), V(0, 0, 100), 100.f, 0.f);
    stretched->DrawLine(V(0.f), V(0, 0, 100), 100.f, 0.f);
    frames(25, 0.01f);
    // After 0.25 s the trail is 25 units long, and the second parameter follows that length. The
    // other three keep the material's values.
    EXPECT_EQ(block(tiled).getVector(paramsId), eng::Vec4(2.f, 25.f, 3.f, 4.f));
    // Nothing to override: the block was never applied.
    EXPECT_EQ(stretched->Renderer()->materialOverridesVersion(), 0u);
    // The trail's own block still holds the material's values, although it was not handed to the
    // renderer.
    EXPECT_EQ(stretched->PropertyBlock().getVector(paramsId), eng::Vec4(2.f, 1.f, 3.f, 4.f));
    EXPECT_FLOAT_EQ(stretched->PropertyBlock().getFloat(cutoffId), 0.25f);
}

TEST_F(SmokeFrames, RayIsAStraightLineScaledByTheUnnormalisedDirection) {
    SmokeTrail* s = makeSmoke(None);
    s->DrawRay(V(1, 0, 0), V(0, 0, 2), 100.f, 25.f, 0.f);
    // The reach is multiplied by the direction's length, 25 x 2 = 50, unlike the bullet's
    // ballistic ray.
    EXPECT_FLOAT_EQ(s->Tracker()->Length(), 50.f);
    const V fwd = s->Transform().forward();
    EXPECT_NEAR(fwd.z, 1.f, 1e-5f);
    // The head arrives at 0.5 s, and at 0.6 s the trail is still within its 0.8 s, so it can be
    // measured at full length.
    frames(60, 0.01f);  // the head stays at the far end
    EXPECT_NEAR(s->Tracker()->Position().z, 50.f, 1e-3f);
    EXPECT_NEAR(s->Transform().localScale().z, 50.f, 1e-3f);
    EXPECT_NEAR(s->Transform().forward().z, 1.f, 1e-5f);  // the roll does not tilt it
}

TEST_F(SmokeFrames, TrailWithNoDurationCompletesAtOnceAndFitsWithoutDividingByIt) {
    // The three modes together make width, alpha and cut-off all depend on the elapsed fraction,
    // which would be 0 / 0 here.
    SmokeTrail* s = makeSmoke(ShrinkDissolve | FadeOut);
    s->Duration(0.f);
    EventLog log;
    log.attach(s);
    s->DrawLine(V(0.f), V(0, 0, 10), 100.f, 0.f);
    s->Rebuild();  // a direct fit reads the fraction of a zero duration
    EXPECT_TRUE(finite(s->Transform().localScale()));
    EXPECT_TRUE(std::isfinite(block(s).getFloat(cutoffId)));
    frame(0.01f);
    // The line would need 0.1 s to arrive, so after one frame of 0.01 s it is the duration that
    // has ended the shot.
    EXPECT_EQ(log.completed, 1);
}

}  // namespace
}  // namespace brask::testing
