#include <algorithm>
#include <random>

#include "engine/math/math.h"
#include "physics_fixture.h"

using namespace eng;

namespace {

using Queries = PhysicsFixture;

// Keeps the order of the query's result, so comparing with a list of names checks order as well as
// membership. The pointers must not be null.
std::vector<std::string> names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->sceneObject().name());
    return out;
}

}  // namespace

// A ray that starts inside a collider does not report it, whatever the shape.
TEST_F(Queries, RayStartingInsideAColliderSkipsIt) {
    // A unit box centred at z = 5 has its near face at 4.5, the distance expected below for a ray
    // from the origin.
    SceneObject* behind = object("Behind", Vec3(0.f, 0.f, 5.f));
    box(behind, Vec3(1.f));
    const std::vector<Vec3> cube = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                    {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    struct Case {
        const char* shape;
        std::function<Collider*(SceneObject*)> make;
        float nearFace;  // where a ray from z = -5 meets it
    } cases[] = {
        {"box", [&](SceneObject* g) -> Collider* { return box(g, Vec3(2.f)); }, -1.f},
        {"sphere", [](SceneObject* g) -> Collider* { auto* s = g->addComponent<SphereCollider>(); s->setRadius(1.f); return s; }, -1.f},
        {"capsule", [](SceneObject* g) -> Collider* { auto* c = g->addComponent<CapsuleCollider>(); c->setDirection(2); c->setHeight(3.f);
                                                     // The height includes the round caps: 3 along z
                                                     // reaches 1.5 either side of the centre, hence the
                                                     // near face at -1.5.
                                                     c->setRadius(0.5f); return c; }, -1.5f},
        {"convex", [&](SceneObject* g) -> Collider* { auto* m = g->addComponent<MeshCollider>(); m->setConvex(true);
                                                     m->setMesh(cube, {}); return m; }, -1.f},
    };
    for (const Case& c : cases) {
        SceneObject* g = object("Inside", Vec3(0.f));
        c.make(g);
        RaycastHit hit;
        ASSERT_TRUE(world->raycast(Vec3(0.f), Vec3(0, 0, 1), hit, 20.f, kAllLayers)) << c.shape;
        EXPECT_EQ(hit.sceneObject(), behind) << c.shape;
        EXPECT_NEAR(hit.distance, 4.5f, 1e-3f) << c.shape;
        EXPECT_NEAR(hit.normal.z, -1.f, 1e-3f) << c.shape;
        // Starting at z = 0.1 is still inside the shape but off its centre. The single hit allowed
        // is the box behind, so the list form must skip the enclosing shape too.
        const auto all = world->raycastAll(Vec3(0.f, 0.f, 0.1f), Vec3(0, 0, 1), 20.f, kAllLayers);
        ASSERT_EQ(all.size(), 1u) << c.shape;
        // From outside, the same collider is the first thing met.
        ASSERT_TRUE(world->raycast(Vec3(0.f, 0.f, -5.f), Vec3(0, 0, 1), hit, 20.f, kAllLayers)) << c.shape;
        EXPECT_EQ(hit.sceneObject(), g) << c.shape;
        EXPECT_NEAR(hit.point.z, c.nearFace, 0.05f) << c.shape;
        // The frame lets the old shape leave the world before the next one is made. A capsule left
        // over, reaching z = -1.5, would be met ahead of the convex shape at -1.
        eng::destroy(g);
        frames(1);
    }
}

// Rays leaving from just over a hull's front edge, away from it, meet nothing:
// the library's approximate convex cast had some of them strike the plane of
// the hull's top face 3 to 14 m beyond the hull (a carrier then held its fire
// for good, its own hull "in the line"). Rays down onto the top still meet it.
TEST_F(Queries, RaysPassingOverABoxEdgeDoNotStrikeThePlaneOfItsFace) {
    SceneObject* hull = object("Hull", Vec3(0.f), nullptr, 11);
    box(hull, Vec3(3.1f, 1.7f, 6.7f))->setCenter(Vec3(0.f, 0.85f, 0.f));
    SceneObject* turret = object("Turret", Vec3(0.f), &hull->transform());
    turret->transform().setLocalPosition(Vec3(0.f, 2.f, 0.6f));
    box(turret, Vec3(1.5f, 0.6f, 1.5f));
    body(hull, 14000.f, true);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    int struck = 0;
    for (int i = 0; i < 20000; ++i) {
        hull->transform().setRotation(math::fromEuler(Vec3(0.f, 360.f * u(rng), 0.f)));
        frames(1);  // a moved kinematic body is where it is for queries after the step
        // From 0.2 to 0.6 over the top, over the last 0.15 of it before the front face.
        const Vec3 from = hull->transform().transformPoint(
            Vec3(-1.2f + 2.4f * u(rng), 1.9f + 0.4f * u(rng), 3.3f + 0.15f * u(rng)));
        const Vec3 to = from + hull->transform().forward() * (20.f + 20.f * u(rng)) +
                        hull->transform().right() * (-15.f + 30.f * u(rng)) + Vec3(0.f, -1.f - 2.f * u(rng), 0.f);
        RaycastHit hit;
        if (world->raycast(from, math::normalizeSafe(to - from), hit, 60.f, kAllLayers)) {
            ++struck;
            ADD_FAILURE() << "struck " << hit.sceneObject()->name() << " at local z "
                          << hull->transform().inverseTransformPoint(hit.point).z;
            if (struck > 3) break;
        }
        if (i % 1000 == 0) {
            const Vec3 above = hull->transform().transformPoint(Vec3(0.f, 5.f, -2.f));
            ASSERT_TRUE(world->raycast(above, Vec3(0, -1, 0), hit, 10.f, kAllLayers));
            EXPECT_EQ(hit.sceneObject(), hull);
            EXPECT_NEAR(hit.point.y, 1.7f, 1e-3f);
        }
    }
    EXPECT_EQ(struck, 0);
}

TEST_F(Queries, TriggerOnlyMaskFindsALyingMine) {
    ground(8);
    SceneObject* mine = object("Mine", Vec3(2.f, 0.3f, 0.f), nullptr, 17);
    auto* s = mine->addComponent<SphereCollider>();
    s->setRadius(0.3f);
    s->setTrigger(true);
    SceneObject* rock = object("Rock", Vec3(5.f, 0.5f, 0.f));
    box(rock, Vec3(1.f));
    const Vec3 above(2.f, 20.f, 0.f), down(0, -1, 0);
    RaycastHit hit;
    ASSERT_TRUE(physics::raycast(above, down, hit, 40.f, 1u << 17));
    EXPECT_EQ(hit.collider.get(), s);
    EXPECT_NEAR(hit.point.y, 0.6f, 1e-3f);
    EXPECT_FALSE(physics::raycast(above, down, 40.f, 1u << 17, TriggerHits::Skip));
    // Ground layers alone see through the mine to the ground.
    ASSERT_TRUE(physics::raycast(above, down, hit, 40.f, 1u << 8));
    EXPECT_NEAR(hit.point.y, 0.f, 1e-3f);
    ASSERT_TRUE(physics::raycast(above, down, hit, 40.f, (1u << 8) | (1u << 17)));
    EXPECT_EQ(hit.sceneObject(), mine);
    // Too short a ray finds nothing.
    EXPECT_FALSE(physics::raycast(above, down, 19.f, kAllLayers));
}

// The same ray is cast twice, first with no mask and then with all layers. Its box on layer 2
// starts at z = 2.5, well within the length of 10, so the mask alone makes the difference.
TEST_F(Queries, DefaultRayMaskLeavesOutIgnoreRaycast) {
    SceneObject* g = object("Sign", Vec3(0.f, 0.f, 3.f), nullptr, 2);
    box(g, Vec3(1.f));
    EXPECT_EQ(physics::defaultRayMask() & (1u << 2), 0u);
    RaycastHit hit;
    EXPECT_FALSE(physics::raycast(Vec3(0.f), Vec3(0, 0, 1), hit, 10.f));
    EXPECT_TRUE(physics::raycast(Vec3(0.f), Vec3(0, 0, 1), hit, 10.f, kAllLayers));
}

// The turret has a collider but no body of its own, so its hit reports the tank's body while
// collider and transform stay the turret's.
TEST_F(Queries, HitOnACompoundBodyNamesTheChildCollider) {
    SceneObject* tank = object("T72", Vec3(0.f, 1.f, 0.f), nullptr, 11);
    box(tank, Vec3(3.f, 1.f, 5.f));
    Rigidbody* rb = body(tank, 1000.f, true);
    SceneObject* turret = object("Turret", Vec3(0.f, 1.8f, 0.f), &tank->transform(), 11);
    BoxCollider* turretCol = box(turret, Vec3(1.5f, 0.6f, 1.5f));
    RaycastHit hit;
    ASSERT_TRUE(physics::raycast(Vec3(0.f, 10.f, 0.f), Vec3(0, -1, 0), hit, 20.f, 1u << 11));
    EXPECT_EQ(hit.collider.get(), turretCol);
    EXPECT_EQ(hit.rigidbody(), rb);
    EXPECT_EQ(hit.transform(), &turret->transform());
    // The turret's top is at 1.8 + 0.3 = 2.1, above the hull's at 1 + 0.5 = 1.5. Once the turret
    // is on another layer, the same ray goes on to the hull.
    EXPECT_NEAR(hit.point.y, 2.1f, 1e-3f);
    // Each child keeps its own layer for queries.
    turret->setLayer(13);
    frames(1);
    ASSERT_TRUE(physics::raycast(Vec3(0.f, 10.f, 0.f), Vec3(0, -1, 0), hit, 20.f, 1u << 11));
    EXPECT_EQ(hit.sceneObject(), tank);
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-3f);
    // The record forgets a collider that is gone.
    eng::destroy(tank);
    frames(1);
    // No new query is made here: the record filled in before the destroy must itself turn null
    // instead of keeping dangling pointers.
    EXPECT_EQ(hit.collider.get(), nullptr);
    EXPECT_EQ(hit.transform(), nullptr);
    EXPECT_EQ(hit.rigidbody(), nullptr);
}

TEST_F(Queries, RaycastAllComesNearestFirst) {
    // Made in the order 9, 3, 6, so neither creation order nor its reverse would pass for nearest
    // first.
    for (float z : {9.f, 3.f, 6.f}) box(object(std::string("Z").append(std::to_string(static_cast<int>(z))), Vec3(0.f, 0.f, z)), Vec3(1.f));
    // The direction has length 2 on purpose: distances must still come out in world units, 6 - 0.5
    // = 5.5 for the middle box, not half of that.
    const auto hits = physics::raycastAll(Vec3(0.f), Vec3(0, 0, 2), 100.f, kAllLayers);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].sceneObject()->name(), "Z3");
    EXPECT_EQ(hits[1].sceneObject()->name(), "Z6");
    EXPECT_EQ(hits[2].sceneObject()->name(), "Z9");
    EXPECT_NEAR(hits[1].distance, 5.5f, 1e-3f);
}

// Overlaps come in creation order, whatever the layout, and only shapes that
// really reach into the sphere count.
TEST_F(Queries, SphereOverlapOrderIsCreationOrder) {
    const Vec3 spots[] = {{3, 0, 0}, {-2, 0, 1}, {0, 0, -3}, {1, 1, 1}, {-1, -2, 0}, {0, 3, 0}};
    std::vector<SceneObject*> made;
    for (int i = 0; i < 6; ++i) {
        SceneObject* g = object(std::string("S").append(std::to_string(i)), spots[i], nullptr, i % 2 ? 10 : 11);
        auto* s = g->addComponent<SphereCollider>();
        s->setRadius(0.5f);
        s->setTrigger(i == 4);
        made.push_back(g);
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(names(world->overlapSphere(Vec3(0.f), 4.f)), (V{"S0", "S1", "S2", "S3", "S4", "S5"}));
    // Shuffle the layout: same order.
    for (int i = 0; i < 6; ++i) made[static_cast<size_t>(i)]->transform().setPosition(spots[5 - i]);
    frames(1);
    EXPECT_EQ(names(world->overlapSphere(Vec3(0.f), 4.f)), (V{"S0", "S1", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(names(world->overlapSphere(Vec3(0.f), 4.f, 1u << 10)), (V{"S1", "S3", "S5"}));
    EXPECT_EQ(names(world->overlapSphere(Vec3(0.f), 4.f, kAllLayers, TriggerHits::Skip)), (V{"S0", "S1", "S2", "S3", "S5"}));
    made[2]->setActive(false);
    EXPECT_EQ(names(world->overlapSphere(Vec3(0.f), 4.f)), (V{"S0", "S1", "S3", "S4", "S5"}));

    // A box whose bounds reach the sphere but whose corner does not.
    SceneObject* crate = object("Crate", Vec3(10.f, 0.f, 10.f));
    box(crate, Vec3(2.f));
    const Vec3 nearCorner = Vec3(10.f, 0.f, 10.f) + glm::normalize(Vec3(1, 0, 1)) * 2.f;  // 0.59 past the corner
    EXPECT_TRUE(world->overlapSphere(nearCorner, 0.5f).empty());
    EXPECT_EQ(names(world->overlapSphere(nearCorner, 0.65f)), (V{"Crate"}));

    // Compound members are found one by one.
    SceneObject* tank = object("Tank", Vec3(-10.f, 0.f, -10.f));
    box(tank, Vec3(3.f, 1.f, 5.f));
    body(tank, 1000.f, true);
    box(object("Turret", Vec3(-10.f, 0.8f, -10.f), &tank->transform()), Vec3(1.f, 0.6f, 1.f));
    EXPECT_EQ(names(world->overlapSphere(Vec3(-10.f, 1.5f, -10.f), 0.5f)), (V{"Turret"}));
    EXPECT_EQ(names(world->overlapSphere(Vec3(-10.f, 0.f, -10.f), 1.f)), (V{"Tank", "Turret"}));

    // Into a caller's list: the same answer, nothing left of the last one.
    std::vector<Collider*> into{nullptr, nullptr, nullptr};
    world->overlapSphere(Vec3(-10.f, 0.f, -10.f), 1.f, into);
    EXPECT_EQ(into, world->overlapSphere(Vec3(-10.f, 0.f, -10.f), 1.f));
    world->overlapSphere(nearCorner, 0.5f, into);
    EXPECT_TRUE(into.empty());
}

namespace {
struct TriggersOffByDefault : PhysicsFixture {
    // Static because it runs while the base class is still to be built, before any member of this
    // object exists.
    static PhysicsSettings settings() {
        PhysicsSettings s;
        s.queriesHitTriggers = false;
        return s;
    }
    TriggersOffByDefault() : PhysicsFixture(settings()) {}
};
}  // namespace

TEST_F(TriggersOffByDefault, ProjectSettingDecidesForUnspecifiedQueries) {
    SceneObject* g = object("Zone", Vec3(0.f, 0.f, 3.f));
    box(g, Vec3(1.f), true);
    EXPECT_FALSE(physics::raycast(Vec3(0.f), Vec3(0, 0, 1), 10.f, kAllLayers));
    EXPECT_TRUE(physics::raycast(Vec3(0.f), Vec3(0, 0, 1), 10.f, kAllLayers, TriggerHits::Include));
    EXPECT_TRUE(physics::overlapSphere(Vec3(0.f, 0.f, 3.f), 1.f).empty());
}
