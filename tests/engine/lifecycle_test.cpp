/*
 * Pins down when components get their create, enable, start, update, late, disable and destroy
 * steps, and how long objects and handles to them live. Recorders write "tag.step" entries into
 * one shared log, which the tests compare after waking objects and running frames. Activation acts
 * within the call, while destroy and loadScene wait for the end of a frame, so those tests take
 * Ref handles first and read them before and after. The later tests load scenes built in code to
 * check which objects survive a change.
 */
#include <algorithm>

#include "engine/core/builtin.h"
#include "engine/scene/assets.h"
#include "fixture.h"

using namespace eng;

namespace {

// The recorders of a test share this log, so its order is the order in which steps ran across
// objects, not just within one.
struct Lifecycle : RuntimeFixture {
    std::vector<std::string> log;
    // Sets enabled_ directly, so that no enable or disable step runs. The tag is given after
    // addComponent returns, so a step run inside that call could not carry it; tests wake or
    // activate the object afterwards.
    Recorder* add(SceneObject* go, const std::string& tag, bool enabled = true) {
        auto* r = go->addComponent<Recorder>();
        r->journal = &log;
        r->tag = tag;
        r->enabled_ = enabled;
        return r;
    }
    // Steps only, without per-frame noise.
    std::vector<std::string> steps() const {
        // Drops update and late entries, which grow with the number of frames; start stays, as it
        // happens once.
        std::vector<std::string> out;
        for (auto& s : log)
            if (s.find(".update") == std::string::npos && s.find(".late") == std::string::npos) out.push_back(s);
        return out;
    }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(Lifecycle, ObjectStartingInactiveWakesOnFirstActivation) {
    SceneObject* go = scene->createObject("Unit");
    go->switchedOn_ = false;  // authored inactive: no steps while it sleeps
    add(go, "a");
    frames(3);
    EXPECT_TRUE(log.empty());

    go->setActive(true);
    EXPECT_EQ(steps(), (V{"a.create", "a.enable"}));  // creation and activation at once
    frames(1);
    EXPECT_EQ(steps(), (V{"a.create", "a.enable", "a.start"}));
    // Start comes before the same frame's update and late steps, so late is the last entry in the
    // unfiltered log.
    EXPECT_EQ(log.back(), "a.late");

    // Off and on again with no frame between still logs both steps, because setActive acts at
    // once.
    go->setActive(false);
    go->setActive(true);
    frames(1);
    // Creation and first frame run once only.
    EXPECT_EQ(steps(), (V{"a.create", "a.enable", "a.start", "a.disable", "a.enable"}));
}

// The child's own switch is on throughout; only the parent keeps it asleep, and one setActive on
// the parent wakes it.
TEST_F(Lifecycle, ChildOfInactiveParentWakesWithTheParent) {
    SceneObject* parent = scene->createObject("Rus");
    parent->switchedOn_ = false;
    SceneObject* child = scene->createObject("Soldier", &parent->transform());
    add(child, "c");
    frames(1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(child->activeWithParents());
    parent->setActive(true);
    EXPECT_EQ(steps(), (V{"c.create", "c.enable"}));
}

TEST_F(Lifecycle, ComponentAuthoredDisabledStartsOnFirstEnableAfterItsActivation) {
    SceneObject* go = scene->createObject("Camera");
    go->switchedOn_ = false;
    Recorder* r = add(go, "cam", /*enabled=*/false);
    go->setActive(true);
    frames(2);
    EXPECT_EQ(steps(), (V{"cam.create"}));  // creation runs even while disabled
    r->setEnabled(true);
    EXPECT_EQ(steps(), (V{"cam.create", "cam.enable"}));
    // Enabling runs the enable step inside the call, but start waits for the next frame.
    frames(1);
    EXPECT_EQ(steps(), (V{"cam.create", "cam.enable", "cam.start"}));
    r->setEnabled(false);
    frames(2);
    EXPECT_EQ(log.back(), "cam.disable");  // no per-frame steps while disabled
}

// Order is depth first through the scene: A, its child A1, then B. The recorders are added as b,
// a1, a to show that the order of adding does not count.
TEST_F(Lifecycle, UpdatesRunInSceneOrderAndLateAfterAllUpdates) {
    SceneObject* a = scene->createObject("A");
    SceneObject* b = scene->createObject("B");
    SceneObject* a1 = scene->createObject("A1", &a->transform());
    add(b, "b");
    add(a1, "a1");
    add(a, "a");
    // Waking a loaded scene in order, as the loader does.
    for (SceneObject* g : {a, b}) rt.wake(*g);
    // Discards the create and enable entries from waking, so that the comparison covers exactly
    // one frame.
    log.clear();
    frames(1);
    EXPECT_EQ(log, (V{"a.start", "a1.start", "b.start", "a.update", "a1.update", "b.update", "a.late", "a1.late", "b.late"}));

    // Moving B first among the roots changes the order from the next frame.
    b->transform().setSiblingIndex(0);
    log.clear();
    frames(1);
    EXPECT_EQ(log, (V{"b.update", "a.update", "a1.update", "b.late", "a.late", "a1.late"}));
}

TEST_F(Lifecycle, DestroyIsDeferredToTheEndOfTheFrameAndHandlesThenReadNone) {
    SceneObject* go = scene->createObject("Soldier");
    SceneObject* kid = scene->createObject("Rifle", &go->transform());
    Recorder* r = add(go, "s");
    Recorder* k = add(kid, "k");
    rt.wake(*go);
    frames(1);
    // Handles are taken while the objects live; afterwards the raw pointers must not be followed,
    // and only the handles can tell that the objects are gone.
    Ref<SceneObject> ref(go);
    Ref<Recorder> cref(r), kref(k);

    // Destroys its victim from inside an update, the case where freeing at once would pull objects
    // out from under the running frame. Clearing victim keeps later updates from destroying it
    // again.
    struct Killer : Component {
        Ref<SceneObject> victim;
        bool sawAliveAfterDestroy = false;
        void update() override {
            if (SceneObject* v = victim.get()) {
                destroy(v);
                sawAliveAfterDestroy = victim.get() != nullptr;  // still whole this frame
                victim = nullptr;
            }
        }
    };
    auto* killer = scene->createObject("Killer")->addComponent<Killer>();
    killer->victim = go;
    frames(1);  // killer starts
    frames(1);
    EXPECT_TRUE(killer->sawAliveAfterDestroy);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(cref);
    EXPECT_FALSE(kref);
    EXPECT_EQ(scene->find("Soldier"), nullptr);
    // The child was never passed to destroy; its destroy step shows that it goes with its parent.
    EXPECT_NE(std::find(log.begin(), log.end(), "k.destroy"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "s.disable"), log.end());
}

// At 60 frames a second, 2 seconds are 120 frames. The 60 before the pause and 61 after it make
// 121, one more than needed, and the 300 frames at timeScale 0 add nothing.
TEST_F(Lifecycle, DestroyAfterDelayCountsGameTime) {
    SceneObject* go = scene->createObject("Wreck");
    rt.wake(*go);
    Ref<SceneObject> ref(go);
    destroy(go, 2.f);
    frames(60);
    EXPECT_TRUE(ref);
    rt.time().timeScale = 0.f;  // paused: the delay stands still
    frames(300);
    EXPECT_TRUE(ref);
    rt.time().timeScale = 1.f;
    frames(61);
    EXPECT_FALSE(ref);
}

TEST_F(Lifecycle, ComponentDestroyLeavesTheObject) {
    SceneObject* go = scene->createObject("Soldier");
    Recorder* r = add(go, "body");
    rt.wake(*go);
    Ref<Recorder> ref(r);
    // Passing a component instead of its object removes just that component, deferred in the same
    // way.
    destroy(r);
    EXPECT_TRUE(ref);  // deferred
    frames(1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(go->component<Recorder>(), nullptr);
    EXPECT_EQ(scene->find("Soldier"), go);
}

// A handle that knew only its slot would return one of the new objects here. Creating ten of them
// gives the freed slot a good chance of being taken again.
TEST_F(Lifecycle, HandleToAFreedSlotDoesNotSeeItsNextTenant) {
    SceneObject* a = scene->createObject("A");
    Ref<SceneObject> old(a);
    destroy(a);
    frames(1);
    // New objects may reuse the slot; the old handle must still read none.
    for (int i = 0; i < 10; ++i) scene->createObject("B" + std::to_string(i));
    EXPECT_EQ(old.get(), nullptr);
}

TEST_F(Lifecycle, FindByPathAndChildByName) {
    SceneObject* ukr = scene->createObject("Ukr");
    SceneObject* brask = scene->createObject("Brask", &ukr->transform());
    SceneObject* barrel = scene->createObject("Barrel", &brask->transform());
    brask->switchedOn_ = false;  // inactive ones are found too
    EXPECT_EQ(find("Ukr/Brask"), brask);
    EXPECT_EQ(find("Ukr/Brask/Barrel"), barrel);
    // On a transform the search starts at that transform, so the child's name alone is enough,
    // whereas the free find needs the path from the root.
    EXPECT_EQ(brask->transform().find("Barrel"), &barrel->transform());
    EXPECT_EQ(find("Ukr/Nobody"), nullptr);
    EXPECT_EQ(find("Brask"), nullptr);  // paths start at the root
    EXPECT_EQ(find(""), nullptr);
}

// The quarter turn about Y puts local (0, 0, 5) at about (15, 0, 0) in the world. Under Deads, at
// (-3, 2, 1) and not rotated, the local position must become about (18, -2, -1) for the unit to
// stay where it was. The tolerances allow for float rounding in that conversion.
TEST_F(Lifecycle, ReparentKeepsWorldPoseAndChildCountsInactive) {
    SceneObject* group = scene->createObject("Rus");
    group->transform().setPosition({10, 0, 0});
    group->transform().setEulerAngles({0, 90, 0});
    SceneObject* unit = scene->createObject("T72", &group->transform());
    unit->transform().setLocalPosition({0, 0, 5});
    const Vec3 before = unit->transform().position();
    const Quat rot = unit->transform().rotation();
    SceneObject* deads = scene->createObject("Deads");
    deads->transform().setPosition({-3, 2, 1});
    unit->transform().setParent(&deads->transform());
    EXPECT_NEAR(glm::distance(unit->transform().position(), before), 0.f, 1e-4f);
    EXPECT_NEAR(math::angle(unit->transform().rotation(), rot), 0.f, 0.05f);
    EXPECT_EQ(group->transform().childCount(), 0);
    unit->switchedOn_ = false;
    EXPECT_EQ(deads->transform().childCount(), 1);
    // A null parent makes the unit a root, and the world position is kept in this direction too.
    unit->transform().setParent(nullptr);
    EXPECT_EQ(unit->transform().parent(), nullptr);
    EXPECT_NEAR(glm::distance(unit->transform().position(), before), 0.f, 1e-4f);
}

// Lookup has to accept derived types: a search by exact type would find no UnitLike on an object
// that holds a TrackedLike.
TEST_F(Lifecycle, PolymorphicComponentLookup) {
    struct UnitLike : Component {};
    struct TrackedLike : UnitLike {};
    SceneObject* go = scene->createObject("T72");
    auto* t = go->addComponent<TrackedLike>();
    EXPECT_EQ(go->component<UnitLike>(), t);
    EXPECT_EQ(go->component<TrackedLike>(), t);
}

TEST_F(Lifecycle, DeactivatingInsideUpdateStopsLaterSteps) {
    SceneObject* a = scene->createObject("A");
    SceneObject* b = scene->createObject("B");
    struct Hider : Component {
        Ref<SceneObject> other;
        // Switches the other object off in the middle of the update pass, so whether a component
        // is still active must be judged when its turn comes, not once at the start of the frame.
        void update() override { if (auto* o = other.get()) o->setActive(false); }
    };
    a->addComponent<Hider>()->other = b;
    add(b, "b");
    rt.wake(*a);
    rt.wake(*b);
    frames(1);  // a hides b before b's update
    EXPECT_EQ(std::count(log.begin(), log.end(), "b.update"), 0);
    // The disable step runs once although Hider calls setActive(false) in each update: switching
    // off an inactive object adds nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), "b.disable"), 1);
}

namespace {
// Two scenes made in code: each holds one object with a recorder.
struct TwoScenes : SceneSource {
    // Borrowed from the test, so the log must outlive this source and the recorders it hands the
    // pointer to.
    std::vector<std::string>* journal;
    explicit TwoScenes(std::vector<std::string>* j) : journal(j) {}
    int sceneCount() const override { return 2; }
    // An unknown name gives -1; the two known names match the indices used by nameOf and build.
    int indexOf(const std::string& n) const override { return n == "menu" ? 0 : n == "level" ? 1 : -1; }
    std::string nameOf(int i) const override { return i == 0 ? "menu" : "level"; }
    // Fills the scene without waking it; the create steps in the log come from the load that calls
    // this. The recorder's tag is the scene's name, so "menu.destroy" tells which scene went.
    void build(Scene& s, int i) override {
        SceneObject* go = s.createObject(i == 0 ? "Menu" : "Level");
        auto* r = go->addComponent<Recorder>();
        r->journal = journal;
        r->tag = nameOf(i);
    }
};
}  // namespace

TEST_F(Lifecycle, SceneChangeKeepsOnlyObjectsMarkedToSurvive) {
    rt.setSceneSource(std::make_shared<TwoScenes>(&log));
    // Loads within the call, so the menu object can be found straight away, before a frame has
    // run.
    rt.loadSceneNow(0);
    SceneObject* sound = rt.activeScene().createObject("SoundManager");
    add(sound, "sound");
    rt.keepAcrossSceneLoads(sound);
    Ref<SceneObject> menu(find("Menu")), keep(sound);
    frames(1);
    rt.loadScene("level");  // at the end of this frame
    frames(1);
    EXPECT_FALSE(menu);
    EXPECT_TRUE(keep);
    EXPECT_EQ(find("SoundManager"), sound);
    EXPECT_NE(find("Level"), nullptr);
    EXPECT_EQ(rt.activeScene().buildIndex(), 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "menu.destroy"), log.end());
    // Surviving means the same object carries on, not a copy: it gets no destroy step.
    EXPECT_EQ(std::count(log.begin(), log.end(), "sound.destroy"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "level.create"), 1);
}

TEST_F(Lifecycle, ReparentingIntoASurvivingObjectMovesOwnershipWithIt) {
    rt.setSceneSource(std::make_shared<TwoScenes>(&log));
    rt.loadSceneNow(0);
    SceneObject* keeper = rt.activeScene().createObject("SoundManager");
    rt.keepAcrossSceneLoads(keeper);
    SceneObject* music = rt.activeScene().createObject("Music");
    SceneObject* note = rt.activeScene().createObject("Note", &music->transform());
    // Neither Music nor Note was marked to survive; they do so only because this call puts them
    // under a marked object.
    music->transform().setParent(&keeper->transform());
    Ref<SceneObject> musicRef(music), noteRef(note);
    rt.loadScene(1);
    frames(1);
    // Both moved with their new parent and survive the load.
    EXPECT_TRUE(musicRef);
    EXPECT_TRUE(noteRef);
    EXPECT_EQ(music->scene(), &rt.persistentScene());
    // Note was not reparented itself, so the change of scene must reach down through the whole
    // subtree. Left with its old scene, it would be destroyed under a living parent.
    EXPECT_EQ(note->scene(), &rt.persistentScene());
    EXPECT_EQ(find("SoundManager/Music/Note"), note);
    // And back: under an object of the new level, they die with it.
    SceneObject* level = find("Level");
    music->transform().setParent(&level->transform());
    rt.loadScene(0);
    frames(1);
    EXPECT_FALSE(musicRef);
    EXPECT_FALSE(noteRef);
}

// An unload runs every root's destroy steps once, in scene order and children
// first, also when one of them destroys another root meanwhile; then nothing
// of the scene is left.
TEST_F(Lifecycle, UnloadDestroysEveryObjectOnceInSceneOrder) {
    // Destroys another root during the unload, so the victim is reached twice: by this call and by
    // the unload's own pass.
    struct Destroyer : Component {
        Ref<SceneObject> victim;
        void onDestroy() override {
            if (SceneObject* v = victim.get()) destroy(v);
        }
    };
    SceneObject* a = scene->createObject("A");
    SceneObject* b = scene->createObject("B");
    SceneObject* b1 = scene->createObject("B1", &b->transform());
    SceneObject* b2 = scene->createObject("B2", &b->transform());
    SceneObject* c = scene->createObject("C");
    for (auto [go, tag] : {std::pair{a, "a"}, {b, "b"}, {b1, "b1"}, {b2, "b2"}, {c, "c"}}) add(go, tag);
    a->addComponent<Destroyer>()->victim = c;
    // Waking the roots is enough, as it reaches their children as well.
    for (SceneObject* root : {a, b, c}) rt.wake(*root);
    frames(1);
    std::vector<Ref<SceneObject>> refs{Ref<SceneObject>(a), Ref<SceneObject>(b), Ref<SceneObject>(b1),
                                       Ref<SceneObject>(b2), Ref<SceneObject>(c)};
    log.clear();
    // Acts at once: no frame runs between this call and the checks.
    rt.unloadAll();
    V destroyed;
    for (const auto& s : log)
        if (s.find(".destroy") != std::string::npos) destroyed.push_back(s);
    // B's children go before B, in sibling order. C keeps its last place and appears once,
    // although A's onDestroy asked for its destruction first.
    EXPECT_EQ(destroyed, (V{"a.destroy", "b1.destroy", "b2.destroy", "b.destroy", "c.destroy"}));
    for (const auto& r : refs) EXPECT_FALSE(r);
    EXPECT_EQ(rt.activeScene().objectCount(), 0u);
    EXPECT_TRUE(rt.activeScene().roots().empty());
}
