// What the frame keeps between frames instead of recomputing: world poses,
// activity, the per-phase lists and the live lists. Each is checked against
// what a fresh walk would give after the changes that must invalidate it.
#include <functional>


#include "engine/core/ref_list.h"
#include "fixture.h"

using namespace eng;

namespace {

// The world pose by walking up the tree on every read, from the local poses
// alone, as transforms did before they cached it (scale composes per axis).
struct Pose {
    Vec3 p;
    Quat q;
    Vec3 s;
};
Pose walked(const Transform& t) {
    if (!t.parent()) return {t.localPosition(), t.localRotation(), t.localScale()};
    const Pose up = walked(*t.parent());
    return {up.p + up.q * (up.s * t.localPosition()), up.q * t.localRotation(), up.s * t.localScale()};
}
Mat4 composed(const Transform& t) {
    const Pose w = walked(t);
    Mat4 m = glm::mat4_cast(w.q);
    m[0] *= w.s.x;
    m[1] *= w.s.y;
    m[2] *= w.s.z;
    m[3] = Vec4(w.p, 1.f);
    return m;
}

void expectMatches(const Transform& t, const char* what) {
    SCOPED_TRACE(what);
    const Mat4 want = composed(t);
    const Mat4& got = t.localToWorld();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << "column " << c << " row " << r;
    EXPECT_NEAR(glm::length(t.position() - Vec3(want[3])), 0.f, 1e-4f);
    EXPECT_NEAR(math::angle(t.rotation(), walked(t).q), 0.f, 1e-3f);
    EXPECT_NEAR(glm::length(t.worldScale() - walked(t).s), 0.f, 1e-4f);
    EXPECT_NEAR(glm::length(t.transformPoint(Vec3(1, 2, 3)) - Vec3(want * Vec4(1, 2, 3, 1))), 0.f, 1e-3f);
}

struct FrameCache : RuntimeFixture {
    // root -> a -> b -> c -> d -> leaf, every level turned, moved and scaled a little,
    // and a second branch `other` to reparent into.
    std::vector<Transform*> chain;
    Transform* other = nullptr;
    void SetUp() override {
        Transform* parent = nullptr;
        for (int i = 0; i < 6; ++i) {
            SceneObject* g = scene->createObject("N" + std::to_string(i), parent);
            Transform& t = g->transform();
            t.setLocalPosition({1.f + static_cast<float>(i), 0.5f, -0.25f * static_cast<float>(i)});
            t.setLocalRotation(math::fromEuler({10.f * static_cast<float>(i), 25.f, 5.f}));
            t.setLocalScale(Vec3(1.f + 0.1f * static_cast<float>(i)));
            chain.push_back(&t);
            parent = &t;
        }
        other = &scene->createObject("Other")->transform();
        other->setLocalPosition({-4, 2, 7});
        other->setLocalRotation(math::fromEuler({0, -70, 0}));
        other->setLocalScale({2, 1, 0.5f});
    }
    Transform& leaf() { return *chain.back(); }
};

TEST_F(FrameCache, AWorldPoseReadAfterAChangeAboveIsTheComposedOne) {
    struct Case {
        const char* name;
        std::function<void(FrameCache&)> change;
        bool movesLeaf = true;
    };
    const Case cases[] = {
        {"move the root", [](FrameCache& f) { f.chain[0]->setLocalPosition({30, -2, 5}); }},
        {"turn a middle link", [](FrameCache& f) { f.chain[2]->setLocalRotation(math::fromEuler({0, 90, 45})); }},
        {"scale a middle link", [](FrameCache& f) { f.chain[3]->setLocalScale({3, 0.5f, 1}); }},
        {"world move of a link", [](FrameCache& f) { f.chain[1]->setPosition({0, 10, 0}); }},
        {"reparent a link, local pose kept", [](FrameCache& f) { f.chain[2]->setParent(f.other, false); }},
        {"reparent a link, world pose kept", [](FrameCache& f) { f.chain[2]->setParent(f.other, true); }, false},
        {"reparent the root under the other branch", [](FrameCache& f) { f.chain[0]->setParent(f.other, false); }},
        {"unparent a link", [](FrameCache& f) { f.chain[4]->setParent(nullptr, false); }},
        {"move the new parent after a reparent",
         [](FrameCache& f) {
             f.chain[3]->setParent(f.other, false);
             (void)f.leaf().position();  // cache the pose under the new parent
             f.other->setLocalPosition({8, 8, 8});
         }},
        {"two changes in one frame, the lower first",
         [](FrameCache& f) {
             f.chain[4]->setLocalRotation(math::fromEuler({0, 0, 30}));
             f.chain[1]->setLocalPosition({-6, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        chain.clear();
        scene = &rt.resetEmptyScene("test");
        SetUp();
        for (Transform* t : chain) (void)t->localToWorld();  // every pose cached before the change
        const Vec3 before = leaf().position();
        c.change(*this);
        for (Transform* t : chain) expectMatches(*t, t->sceneObject().name().c_str());
        if (c.movesLeaf) EXPECT_GT(glm::length(leaf().position() - before), 1e-3f) << "the case moves the leaf";
        else EXPECT_NEAR(glm::length(leaf().position() - before), 0.f, 1e-3f);
    }
    // The world pose kept on a reparent is the one it had.
    TearDown();
    chain.clear();
    scene = &rt.resetEmptyScene("test");
    SetUp();
    const Vec3 p = chain[3]->position();
    chain[3]->setParent(other, true);
    EXPECT_NEAR(glm::length(chain[3]->position() - p), 0.f, 1e-4f);
}

TEST_F(FrameCache, ActivityFollowsTheTreeThroughDeactivationReparentAndDirectWrites) {
    SceneObject& root = chain[0]->sceneObject();
    SceneObject& mid = chain[2]->sceneObject();
    SceneObject& low = leaf().sceneObject();
    root.setActive(false);
    EXPECT_FALSE(low.activeWithParents());
    mid.setActive(false);
    root.setActive(true);
    EXPECT_FALSE(low.activeWithParents());  // still under the inactive middle
    EXPECT_TRUE(chain[1]->sceneObject().activeWithParents());
    chain[3]->setParent(other, false);
    EXPECT_TRUE(low.activeWithParents());  // out from under it
    other->sceneObject().switchedOn_ = false;  // as the scene loader writes it
    EXPECT_FALSE(low.activeWithParents());
    other->sceneObject().switchedOn_ = true;
    chain[3]->setParent(chain[2], false);
    EXPECT_FALSE(low.activeWithParents());
    SceneObject* born = scene->createObject("Born", &low.transform());
    EXPECT_FALSE(born->activeWithParents());  // made under an inactive parent
    mid.setActive(true);
    EXPECT_TRUE(born->activeWithParents());
}

// Logs update, after-update step and fixed update by tag, in the order they run.
struct Stepper : Component {
    std::vector<std::string>* log = nullptr;
    std::string tag;
    void update() override { log->push_back("u:" + tag); }
    void afterUpdate() override { log->push_back("l:" + tag); }
    void onFixedStep() override { log->push_back("f:" + tag); }
};
// Has no per-frame step: must drop out of every list.
struct Idle : Component {};

struct PhaseOrder : RuntimeFixture {
    std::vector<std::string> log;
    Stepper* add(SceneObject* g, const std::string& tag) {
        auto* s = g->addComponent<Stepper>();
        s->log = &log;
        s->tag = tag;
        return s;
    }
    // One frame with one fixed step; the tags each phase ran, in order.
    std::vector<std::string> frame(char phase) {
        log.clear();
        rt.step(rt.time().fixedDeltaTime);
        std::vector<std::string> out;
        for (auto& l : log)
            if (l[0] == phase) out.push_back(l.substr(2));
        return out;
    }
};

TEST_F(PhaseOrder, EachPhaseRunsInSceneOrderThroughEnableDisableDestroyAndSpawn) {
    using V = std::vector<std::string>;
    SceneObject* a = scene->createObject("A");
    SceneObject* b = scene->createObject("B");
    SceneObject* c = scene->createObject("C", &b->transform());
    SceneObject* d = scene->createObject("D");
    add(a, "a");
    Stepper* sb = add(b, "b");
    add(c, "c");
    add(d, "d");
    for (SceneObject* g : {a, b, c, d}) g->addComponent<Idle>();
    frames(2);
    for (char phase : {'u', 'l', 'f'}) EXPECT_EQ(frame(phase), (V{"a", "b", "c", "d"})) << phase;

    sb->setEnabled(false);
    EXPECT_EQ(frame('u'), (V{"a", "c", "d"}));
    sb->setEnabled(true);  // back in its place, not at the end
    EXPECT_EQ(frame('u'), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(frame('f'), (V{"a", "b", "c", "d"}));

    b->setActive(false);
    EXPECT_EQ(frame('l'), (V{"a", "d"}));
    b->setActive(true);
    EXPECT_EQ(frame('l'), (V{"a", "b", "c", "d"}));

    destroy(c);
    SceneObject* e = scene->createObject("E", &a->transform());  // spawned: right after its parent
    add(e, "e");
    frame('u');  // the destroy goes at the end of this frame, the spawn starts in it
    EXPECT_EQ(frame('u'), (V{"a", "e", "b", "d"}));
    d->transform().moveFirstAmongSiblings();
    EXPECT_EQ(frame('f'), (V{"d", "a", "e", "b"}));

    // Only the components that have the steps are visited.
    for (const auto* list : {&rt.updateList(), &rt.afterUpdateList(), &rt.fixedStepList()}) {
        EXPECT_EQ(list->size(), 4u);
        for (Component* comp : *list) EXPECT_NE(dynamic_cast<Stepper*>(comp), nullptr) << comp->describe();
    }
}

// Only an update step: stays in the update list, leaves the others.
struct UpdateOnly : Component {
    void update() override {}
};
// Turns its target on or off during its update, as projectiles and effects of a fight do.
struct Toggler : Component {
    Component* target = nullptr;
    const bool* armed = nullptr;
    void update() override {
        if (target && *armed) target->setEnabled(!target->enabled());
    }
};

// What a rebuild from a fresh walk of both scenes gives for one phase.
std::vector<Component*> walkedList(Runtime& rt, bool (*wants)(Component*)) {
    std::vector<Component*> out;
    for (Scene* s : {&rt.persistentScene(), &rt.activeScene()})
        for (Component* c : s->componentOrder())
            if (c->isLive() && wants(c)) out.push_back(c);
    return out;
}

TEST_F(PhaseOrder, ListsPatchedInPlaceMatchAFreshWalkThroughManyToggles) {
    // Units of a few parts each, in both scenes; every frame toggles some parts and
    // units at random, some of it from inside an update; spawns, moves and destroys now and then.
    std::vector<SceneObject*> units;
    std::vector<Component*> parts;
    bool armed = true;
    auto spawn = [&](int i, Transform* parent) {
        SceneObject* u = scene->createObject("U" + std::to_string(i), parent);
        parts.push_back(add(u, "s" + std::to_string(i)));
        parts.push_back(u->addComponent<UpdateOnly>());
        u->addComponent<Idle>();
        SceneObject* kid = scene->createObject("K", &u->transform());
        parts.push_back(add(kid, "k" + std::to_string(i)));
        auto* t = kid->addComponent<Toggler>();
        t->target = parts[parts.size() - 3];
        t->armed = &armed;
        t->setEnabled(i % 3 == 0);
        parts.push_back(t);
        units.push_back(u);
        return u;
    };
    for (int i = 0; i < 24; ++i) spawn(i, i % 5 == 4 ? &units[static_cast<size_t>(i - 1)]->transform() : nullptr);
    for (int i = 0; i < 4; ++i) rt.keepAcrossSceneLoads(units[static_cast<size_t>(i * 2)]);
    frames(2);

    auto isStepper = [](Component* c) { return dynamic_cast<Stepper*>(c) != nullptr; };
    auto hasUpdate = [](Component* c) { return dynamic_cast<Stepper*>(c) || dynamic_cast<UpdateOnly*>(c) || dynamic_cast<Toggler*>(c); };
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    int spawned = 24;
    for (int f = 0; f < 120; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        for (int k = 0; k < 6; ++k) {
            Component* c = parts[next(static_cast<uint32_t>(parts.size()))];
            c->setEnabled(!c->enabled());
        }
        SceneObject* u = units[next(static_cast<uint32_t>(units.size()))];
        u->setActive(!u->switchedOn());
        if (f % 17 == 5) spawn(spawned++, nullptr);
        // Spawned into the middle of the order, and moved as the dead go under their holder.
        if (f % 5 == 2) spawn(spawned++, &units[next(static_cast<uint32_t>(units.size()))]->transform());
        if (f % 3 == 1) {
            Transform& mv = units[next(static_cast<uint32_t>(units.size()))]->transform();
            Transform& to = units[next(static_cast<uint32_t>(units.size()))]->transform();
            if (f % 9 == 4) mv.setParent(nullptr);
            else mv.setParent(&to);
            if (f % 6 == 1) mv.moveFirstAmongSiblings();
        }
        if (f % 23 == 11) {
            // A part destroyed alone; its unit and its other parts stay.
            const size_t i = next(static_cast<uint32_t>(parts.size()));
            if (dynamic_cast<UpdateOnly*>(parts[i])) {
                destroy(parts[i]);
                parts.erase(parts.begin() + static_cast<long>(i));
            }
        }
        armed = true;
        rt.step(rt.time().fixedDeltaTime);
        EXPECT_EQ(rt.updateList(), walkedList(rt, hasUpdate));
        EXPECT_EQ(rt.afterUpdateList(), walkedList(rt, isStepper));
        EXPECT_EQ(rt.fixedStepList(), walkedList(rt, isStepper));
        // And the next frame runs them in that order.
        std::vector<std::string> want;
        for (Component* c : rt.afterUpdateList())
            if (c->isLive()) want.push_back(static_cast<Stepper*>(c)->tag);
        log.clear();
        armed = false;  // nothing changes inside this frame
        rt.step(rt.time().fixedDeltaTime);
        std::vector<std::string> ran;
        for (auto& l : log)
            if (l[0] == 'l') ran.push_back(l.substr(2));
        EXPECT_EQ(ran, want);
    }
}

struct Member : Component {};

TEST_F(FrameCache, LiveListsKeepJoinOrderThroughRemovalsFreesAndRejoins) {
    RefList<Member> list;
    std::vector<Member*> m;
    for (int i = 0; i < 40; ++i) m.push_back(scene->createObject("M" + std::to_string(i))->addComponent<Member>());
    for (Member* p : m) list.add(p);
    list.add(m[3]);  // twice is once
    for (int i = 0; i < 40; i += 2) list.remove(m[static_cast<size_t>(i)]);  // enough holes to sweep
    destroy(m[5]);
    frames(1);  // m[5] is freed without leaving the list
    list.add(m[0]);  // rejoins at the end
    std::vector<Member*> want;
    for (int i = 1; i < 40; i += 2)
        if (i != 5) want.push_back(m[static_cast<size_t>(i)]);
    want.push_back(m[0]);
    std::vector<Member*> seen;
    list.forEach([&](Member* p) {
        seen.push_back(p);
        if (p == m[1]) list.remove(m[3]);  // left during the walk: not visited
    });
    want.erase(std::find(want.begin(), want.end(), m[3]));
    EXPECT_EQ(seen, want);
    const auto live = list.live();
    EXPECT_EQ(std::vector<Member*>(live), want);
    // A new object in a freed object's slot is not taken for it.
    Member* fresh = scene->createObject("Fresh")->addComponent<Member>();
    list.add(fresh);
    EXPECT_EQ(list.live().size(), want.size() + 1);
}

}  // namespace
