/*
 * Checks which overlap and contact notifications components receive, in what order, and that
 * enters and exits balance when bodies fall through a zone, sleep, are destroyed or are switched
 * off. Journals attached to scene objects append one line per notification to a single log held by
 * the fixture. A test builds a scene, steps it with frames(), then counts the lines or compares
 * their positions. A journal has to be attached before the step whose events it should record, and
 * the log has to outlive it.
 */
#include <algorithm>
#include <functional>

#include "physics_fixture.h"

using namespace eng;

namespace {

// Writes every notification it gets as "<own name>.<event>:<other name>".
struct Journal : Component {
    std::vector<std::string>* log = nullptr;
    // Runs after the line is logged, so an exit caused by the handler itself lands behind its
    // enter.
    std::function<void(Journal&, Collider&)> onEnter;  // extra work inside the handler
    std::vector<Collision> collisions;
    void note(const char* what, const Collider& other) {
        if (log) log->push_back(sceneObject().name() + "." + what + ":" + other.sceneObject().name());
    }
    void onOverlapBegin(Collider& o) override {
        note("tenter", o);
        if (onEnter) onEnter(*this, o);
    }
    void onOverlapStay(Collider& o) override { note("tstay", o); }
    void onOverlapEnd(Collider& o) override { note("texit", o); }
    void onContactBegin(const Collision& c) override {
        // A leading "c" marks contact events and a leading "t" overlap events, so this is "c" +
        // "enter", not the middle of something.
        note("center", *c.collider);
        collisions.push_back(c);
    }
    void onContactStay(const Collision& c) override { note("cstay", *c.collider); }
    void onContactEnd(const Collision& c) override {
        // The collider can be empty when a contact ends, so the line is built here: note() needs a
        // live reference.
        if (log) log->push_back(sceneObject().name() + ".cexit:" + (c.collider ? c.collider->sceneObject().name() : "?"));
    }
};

struct Contacts : PhysicsFixture {
    std::vector<std::string> log;
    // Members of this class die before the base destructor runs, and journals hold a plain pointer
    // to log. Emptying the scene here lets any late exit write to a log that still exists.
    ~Contacts() override { rt.resetEmptyScene(); }  // while the log is still here
    Journal* journal(SceneObject* g) {
        auto* j = g->addComponent<Journal>();
        j->log = &log;
        return j;
    }
    int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
    // rfind from position 0 can match only at the start: "A.t" takes in A's tenter, tstay and
    // texit, but not "Zone.tenter:A".
    int countPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
    SceneObject* trigger(const char* name, const Vec3& pos, float radius) {
        SceneObject* g = object(name, pos);
        auto* s = g->addComponent<SphereCollider>();
        s->setRadius(radius);
        s->setTrigger(true);
        return g;
    }
    SceneObject* crate(const char* name, const Vec3& pos) {
        SceneObject* g = object(name, pos);
        box(g, Vec3(1.f));
        body(g, 5.f);
        return g;
    }
};

}  // namespace

TEST_F(Contacts, FallingBodyEntersStaysAndLeavesInOrder) {
    // The qualifier is needed: inside its own initialiser, plain ground would name the new
    // variable and hide the method.
    SceneObject* ground = PhysicsFixture::ground();
    journal(ground);
    SceneObject* zone = trigger("Zone", Vec3(0.f, 3.f, 0.f), 1.f);
    journal(zone);
    SceneObject* c = crate("Crate", Vec3(0.f, 6.f, 0.f));
    Journal* cj = journal(c);
    frames(120);
    // Through the zone on the way down, then onto the ground to stay.
    EXPECT_EQ(count("Zone.tenter:Crate"), 1);
    EXPECT_EQ(count("Zone.texit:Crate"), 1);
    EXPECT_GT(count("Zone.tstay:Crate"), 0);
    EXPECT_EQ(count("Crate.tenter:Zone"), 1);  // both sides hear of it
    EXPECT_EQ(count("Crate.center:Ground"), 1);
    EXPECT_EQ(count("Ground.center:Crate"), 1);
    const auto enter = std::find(log.begin(), log.end(), "Zone.tenter:Crate");
    const auto exit = std::find(log.begin(), log.end(), "Zone.texit:Crate");
    const auto landed = std::find(log.begin(), log.end(), "Crate.center:Ground");
    EXPECT_LT(enter, exit);
    // The zone's lowest point is y = 2 and the crate reaches 0.5 above its centre, so it leaves
    // with its centre at 1.5, a full unit before it lands at 0.5.
    EXPECT_LT(exit, landed);
    // The ground keeps a journal as well, so this also fixes that the crate's side is told second.
    EXPECT_EQ(log.back(), "Crate.cstay:Ground");  // resting contact goes on, asleep too
    ASSERT_EQ(cj->collisions.size(), 1u);
    const Collision& hit = cj->collisions[0];
    EXPECT_EQ(hit.sceneObject(), ground);
    EXPECT_EQ(hit.thisCollider.get(), c->component<BoxCollider>());
    EXPECT_FALSE(hit.contacts.empty());
    EXPECT_GT(hit.contacts[0].normal.y, 0.9f);   // from the ground towards the crate
    EXPECT_GT(hit.relativeVelocity.y, 3.f);      // the ground rushing up at it
    EXPECT_GT(hit.impulse.y, 0.f);
}

TEST_F(Contacts, EnterAndExitBalanceWhenABodyInsideIsDestroyedOrDisabled) {
    PhysicsFixture::ground();
    SceneObject* zone = trigger("Zone", Vec3(0.f, 0.5f, 0.f), 2.f);
    journal(zone);
    SceneObject* a = crate("A", Vec3(-0.6f, 0.5f, 0.f));
    SceneObject* b = crate("B", Vec3(0.6f, 0.5f, 0.f));
    journal(a);
    frames(5);
    EXPECT_EQ(count("Zone.tenter:A"), 1);
    EXPECT_EQ(count("Zone.tenter:B"), 1);
    eng::destroy(a);
    frames(1);
    EXPECT_EQ(count("Zone.texit:A"), 1);
    EXPECT_EQ(count("A.texit:Zone"), 1);  // its own components hear it too, while still whole
    b->component<BoxCollider>()->setEnabled(false);
    // No frame runs before this check: disabling a collider delivers the exit inside the call,
    // whereas the destroyed crate's exit is checked after a step.
    EXPECT_EQ(count("Zone.texit:B"), 1);
    frames(3);
    b->component<BoxCollider>()->setEnabled(true);
    frames(2);
    EXPECT_EQ(count("Zone.tenter:B"), 2);
    zone->setActive(false);
    EXPECT_EQ(count("Zone.texit:B"), 2);
    frames(2);
    // A entered once and B twice. The zone also reaches into the ground, but neither has a body,
    // so that overlap adds nothing.
    EXPECT_EQ(countPrefix("Zone.tenter:"), 3);
    EXPECT_EQ(countPrefix("Zone.texit:"), 3);
}

TEST_F(Contacts, TriggerSwitchedOnAroundASleepingBodyGetsItsEnter) {
    PhysicsFixture::ground();
    SceneObject* c = crate("Wreck", Vec3(0.f, 0.5f, 0.f));
    frames(100);
    ASSERT_TRUE(c->component<Rigidbody>()->isSleeping());
    SceneObject* mine = trigger("Mine", Vec3(0.3f, 0.2f, 0.f), 0.5f);
    // Switched off before any frame runs, so no step sees the mine until the crate is already
    // asleep and cannot start the pair by moving.
    mine->setActive(false);
    journal(mine);
    frames(2);
    mine->setActive(true);
    frames(1);
    EXPECT_EQ(count("Mine.tenter:Wreck"), 1);
    EXPECT_TRUE(c->component<Rigidbody>()->isSleeping());
    // Static against static tells nobody: the mine lies on the ground without a word.
    EXPECT_EQ(count("Mine.tenter:Ground"), 0);
}

TEST_F(Contacts, PairsOfOneStepComeInCreationOrder) {
    PhysicsFixture::ground();
    SceneObject* zone = trigger("Zone", Vec3(0.f, 0.5f, 0.f), 3.f);
    journal(zone);
    // Made right to left, found left to right by any spatial walk.
    for (const char* n : {"C3", "C2", "C1"}) crate(n, Vec3(n[1] == '1' ? -1.5f : n[1] == '2' ? 0.f : 1.5f, 0.5f, 0.f));
    frames(1);
    std::vector<std::string> enters;
    for (auto& s : log)
        if (s.find(".tenter:") != std::string::npos) enters.push_back(s);
    // C3 stands at x = 1.5, C2 at 0 and C1 at -1.5, so an order taken from position along x would
    // give the reverse of this or depend on the walk.
    EXPECT_EQ(enters, (std::vector<std::string>{"Zone.tenter:C3", "Zone.tenter:C2", "Zone.tenter:C1"}));
}

TEST_F(Contacts, HandlersMayDestroyAndDisableWhatTheyTouch) {
    SceneObject* shell = trigger("Shell", Vec3(0.f, 0.5f, 0.f), 1.5f);
    body(shell, 1.f, true);
    Journal* sj = journal(shell);
    sj->onEnter = [&](Journal& self, Collider& other) {
        eng::destroy(&other.sceneObject());
        // Ends the shell's pairs while its enter for A is still being handled, so A's own side and
        // the waiting pair with B are dropped before they are told.
        self.sceneObject().component<SphereCollider>()->setEnabled(false);  // one contact, one blast
    };
    SceneObject* a = crate("A", Vec3(-0.5f, 0.5f, 0.f));
    SceneObject* b = crate("B", Vec3(0.8f, 0.5f, 0.f));
    journal(a);
    journal(b);
    Ref<SceneObject> ra(a), rb(b);
    frames(3);
    // The first enter (A, made first) disabled the shell: its pairs ended at once,
    // each side hearing the exit only if it had heard the enter.
    EXPECT_EQ(count("Shell.tenter:A"), 1);
    EXPECT_EQ(count("Shell.texit:A"), 1);
    EXPECT_EQ(count("Shell.tenter:B"), 0);
    EXPECT_EQ(countPrefix("A.t"), 0);
    EXPECT_EQ(countPrefix("B.t"), 0);
    EXPECT_FALSE(ra);
    EXPECT_TRUE(rb);
}

TEST_F(Contacts, DisabledComponentsHearNothing) {
    PhysicsFixture::ground();
    SceneObject* zone = trigger("Zone", Vec3(0.f, 0.5f, 0.f), 2.f);
    Journal* j = journal(zone);
    // Only the journal is off. The zone's collider still overlaps the crate, and log is set, so an
    // empty log means that nothing was delivered.
    j->setEnabled(false);
    crate("Crate", Vec3(0.f, 0.5f, 0.f));
    frames(3);
    EXPECT_TRUE(log.empty());
}
