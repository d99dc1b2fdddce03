#include <cstring>

#include "physics_fixture.h"

using namespace eng;

namespace {

struct Bodies : PhysicsFixture {
    // Rolling ground made in code: gentle waves, 1 m grid.
    Terrain* hills(const Vec3& corner = Vec3(-32.f, 0.f, -32.f)) {
        SceneObject* g = object("Terrain", corner);
        auto* t = g->addComponent<Terrain>();
        t->setSize(Vec3(64.f, 10.f, 64.f));
        std::vector<float> h(65 * 65);
        for (int z = 0; z < 65; ++z)
            for (int x = 0; x < 65; ++x) h[static_cast<size_t>(z * 65 + x)] = 2.f + std::sin(x * 0.2f) + 0.5f * std::cos(z * 0.15f);
        t->setHeights(65, std::move(h));
        g->addComponent<TerrainCollider>();
        return t;
    }
};

}  // namespace

TEST_F(Bodies, ShellDroppedOnTerrainComesToRestAndSleeps) {
    Terrain* t = hills();
    SceneObject* shell = object("Shell", Vec3(3.f, 12.f, -5.f));
    auto* cap = shell->addComponent<CapsuleCollider>();
    cap->setRadius(0.1f);
    cap->setHeight(0.6f);
    cap->setDirection(2);
    Rigidbody* rb = body(shell, 10.f);
    frames(10);
    EXPECT_FALSE(rb->isSleeping());
    EXPECT_LT(rb->velocity().y, -1.f);
    int frame = 10;
    while (!rb->isSleeping() && frame < 50 * 15) {
        frames(1);
        ++frame;
    }
    ASSERT_TRUE(rb->isSleeping()) << "still moving after 15 s at " << rb->position().y;
    const Vec3 p = rb->position();
    EXPECT_NEAR(p.y, t->heightAt(p.x, p.z) + 0.1f, 0.12f);
    // Asleep means still: its transform stays where it lies.
    frames(20);
    EXPECT_EQ(rb->position(), p);
    rb->wakeUp();
    EXPECT_FALSE(rb->isSleeping());
}

TEST_F(Bodies, KinematicBodiesFollowTransformsAndCountAsSleeping) {
    ground();
    SceneObject* car = object("Car", Vec3(0.f, 1.f, 0.f));
    box(car, Vec3(2.f, 1.f, 4.f));
    Rigidbody* rb = body(car, 1000.f, true);
    for (int i = 0; i < 10; ++i) {
        car->transform().translate(Vec3(0.f, 0.f, 0.1f));  // 5 units per second
        frames(1);
        EXPECT_TRUE(rb->isSleeping());
    }
    EXPECT_NEAR(rb->velocity().z, 5.f, 1e-3f);
    EXPECT_NEAR(car->transform().position().y, 1.f, 1e-6f);  // gravity never touches it
    RaycastHit hit;
    ASSERT_TRUE(world->raycast(Vec3(0.f, 10.f, 2.9f), Vec3(0, -1, 0), hit, 20.f, kAllLayers));
    EXPECT_EQ(hit.transform(), &car->transform());
    // Turning it dynamic hands it to the simulation, which drops it onto the ground.
    rb->setKinematic(false);
    frames(60);
    EXPECT_NEAR(car->transform().position().y, 0.5f, 0.05f);
}

// Bullet keeps the time before sleep in one global: a world made later with
// another setting must not change how soon this world's bodies fall asleep.
TEST_F(Bodies, EachWorldSleepsItsBodiesAfterItsOwnTime) {
    ground();
    SceneObject* g = object("Crate", Vec3(0.f, 0.5f, 0.f));
    box(g, Vec3(1.f));
    Rigidbody* rb = body(g, 10.f);
    auto framesToSleep = [&] {
        rb->wakeUp();
        int n = 0;
        while (!rb->isSleeping() && n < 50 * 20) {
            frames(1);
            ++n;
        }
        return n;
    };
    const int alone = framesToSleep();
    ASSERT_LT(alone, 50 * 20);
    PhysicsSettings drowsy;
    drowsy.sleepTime = 10.f * world->settings().sleepTime;
    Runtime other;
    other.addSystem(std::make_shared<PhysicsWorld>(drowsy));
    const int beside = framesToSleep();
    EXPECT_LE(beside, alone) << "the other world's sleep time was used";
}

TEST_F(Bodies, ExplosionPushesNearBodiesHarderAndLiftsThem) {
    ground();
    auto crate = [&](const char* name, float x) {
        SceneObject* g = object(name, Vec3(x, 0.5f, 0.f));
        box(g, Vec3(1.f));
        return body(g, 10.f);
    };
    Rigidbody* nearBox = crate("Near", 1.5f);
    Rigidbody* farBox = crate("Far", 3.5f);
    Rigidbody* edgeBox = crate("Edge", 5.3f);  // origin beyond 5, face at 4.8
    Rigidbody* outBox = crate("Out", 7.f);     // wholly beyond
    SceneObject* fixedCar = object("Parked", Vec3(0.f, 0.5f, 2.f));
    box(fixedCar, Vec3(1.f));
    Rigidbody* parked = body(fixedCar, 10.f, true);
    frames(30);  // settle
    for (Rigidbody* rb : {nearBox, farBox, edgeBox, outBox, parked}) rb->addExplosionForce(20000.f, Vec3(0.f, 0.2f, 0.f), 5.f, 3.f);
    frames(1);
    const Vec3 vn = nearBox->velocity(), vf = farBox->velocity(), ve = edgeBox->velocity();
    EXPECT_GT(vn.x, vf.x);
    EXPECT_GT(vf.x, ve.x);
    EXPECT_GT(ve.x, 0.f);
    for (const Vec3& v : {vn, vf, ve}) EXPECT_GT(v.y, 0.5f);  // the centre sits 3 below: up and out
    EXPECT_LT(glm::length(outBox->velocity()), 0.05f);
    EXPECT_EQ(parked->velocity(), Vec3(0.f));
    EXPECT_FALSE(nearBox->isSleeping());
}

// The fall-off and force mode in numbers, on a free body in empty space.
TEST_F(Bodies, ExplosionForceScalesLinearlyWithDistanceToTheCollider) {
    world->setGravity(Vec3(0.f));
    struct Case {
        ForceMode mode;
        float expected;  // velocity change along +x
    } cases[] = {
        {ForceMode::Force, 100.f * 0.75f * 0.02f / 2.f},
        {ForceMode::Impulse, 100.f * 0.75f / 2.f},
        {ForceMode::VelocityChange, 100.f * 0.75f},
    };
    for (const Case& c : cases) {
        SceneObject* g = object("Ball", Vec3(3.f, 0.f, 0.f));
        g->addComponent<SphereCollider>()->setRadius(0.5f);
        Rigidbody* rb = body(g, 2.f);
        rb->addExplosionForce(100.f, Vec3(0.f), 10.f, 0.f, c.mode);  // nearest point 2.5 away: 75%
        frames(1);
        EXPECT_NEAR(rb->velocity().x, c.expected, 1e-3f * std::max(1.f, c.expected));
        EXPECT_NEAR(rb->velocity().y, 0.f, 1e-5f);
        eng::destroy(g);
        frames(1);
    }
}

TEST_F(Bodies, ChildCollidersMoveWithTheirBodyUntilTheyGetOneOfTheirOwn) {
    ground();
    SceneObject* tank = object("T72", Vec3(0.f, 3.f, 0.f));
    box(tank, Vec3(3.f, 1.f, 5.f));
    Rigidbody* hull = body(tank, 1000.f);
    SceneObject* turret = object("Turret", Vec3(0.f, 3.8f, 0.f), &tank->transform());
    BoxCollider* turretCol = box(turret, Vec3(1.5f, 0.6f, 1.5f));
    EXPECT_EQ(turretCol->owningBody(), hull);
    frames(150);
    EXPECT_NEAR(tank->transform().position().y, 0.5f, 0.05f);
    EXPECT_NEAR(turret->transform().position().y, 1.3f, 0.05f);  // carried down by the hull
    EXPECT_TRUE(hull->isSleeping());

    // A turret blown off: it gets a body of its own, and the same blast finds it.
    Rigidbody* own = turret->addComponent<Rigidbody>();
    own->setMass(100.f);
    const auto hits = world->overlapSphere(turret->transform().position() + Vec3(1.8f, -0.5f, 0.f), 5.f);
    ASSERT_NE(std::find(hits.begin(), hits.end(), turretCol), hits.end());
    EXPECT_EQ(turretCol->owningBody(), own);
    for (Collider* c : hits)
        if (Rigidbody* rb = c->owningBody(); rb && &rb->sceneObject() == &c->sceneObject())
            rb->addExplosionForce(100000.f, turret->transform().position() + Vec3(1.8f, -0.5f, 0.f), 5.f, 3.f);
    frames(10);
    EXPECT_GT(turret->transform().position().y, 2.f);
    EXPECT_LT(turret->transform().position().x, -0.5f);
}

// A standing tank whose turret turns, and whose hull is set again to the pose it has
// (as a slope alignment does), stays asleep; the turret's collider still turns.
TEST_F(Bodies, AStandingHullStaysAsleepWhileItsTurretTurnsAndItsPoseIsSetAgain) {
    ground();
    SceneObject* tank = object("T72", Vec3(0.f, 3.f, 0.f));
    box(tank, Vec3(3.f, 1.f, 5.f));
    Rigidbody* hull = body(tank, 1000.f);
    SceneObject* turret = object("Turret", Vec3(0.f, 3.8f, 0.f), &tank->transform());
    box(object("Barrel", Vec3(0.f, 3.8f, 2.f), &turret->transform()), Vec3(0.2f, 0.2f, 2.f));
    frames(150);
    ASSERT_TRUE(hull->isSleeping());
    const Vec3 rest = tank->transform().position();
    for (int i = 0; i < 90; ++i) {
        turret->transform().setLocalRotation(math::angleAxis(static_cast<float>(i + 1), math::kUp));
        tank->transform().setPositionAndRotation(tank->transform().position(), tank->transform().rotation());
        frames(1);
        ASSERT_TRUE(hull->isSleeping()) << "woken at frame " << i;
    }
    EXPECT_EQ(tank->transform().position(), rest);
    // Turned 90 degrees, the barrel points along +x: a ray down the old line misses it.
    const Vec3 barrelY(0.f, tank->transform().position().y + 0.8f, 0.f);
    RaycastHit hit;
    EXPECT_TRUE(world->raycast(barrelY + Vec3(2.f, 5.f, 0.f), Vec3(0.f, -1.f, 0.f), hit, 5.5f, kAllLayers));
    EXPECT_FALSE(world->raycast(barrelY + Vec3(0.f, 5.f, 2.8f), Vec3(0.f, -1.f, 0.f), hit, 5.5f, kAllLayers));

    // A real move by hand still wakes it.
    tank->transform().setPosition(rest + Vec3(0.f, 0.5f, 0.f));
    frames(1);
    EXPECT_FALSE(hull->isSleeping());
}

TEST_F(Bodies, MovingADynamicBodyByHandTeleportsIt) {
    ground();
    SceneObject* g = object("Crate", Vec3(0.f, 0.5f, 0.f));
    box(g, Vec3(1.f));
    Rigidbody* rb = body(g, 5.f);
    frames(60);
    g->transform().setPosition(Vec3(10.f, 4.f, 0.f));
    frames(1);
    EXPECT_NEAR(g->transform().position().x, 10.f, 1e-4f);
    EXPECT_LT(g->transform().position().y, 4.f);  // falling from where it was put
    frames(150);
    EXPECT_NEAR(g->transform().position().y, 0.5f, 0.05f);
    EXPECT_TRUE(rb->isSleeping());
}

TEST_F(Bodies, IgnoredLayerPairsPassThroughEachOther) {
    world->ignoreLayerCollision(16, 8);
    ground(8);
    SceneObject* wreck = object("Wreck", Vec3(0.f, 2.f, 0.f), nullptr, 16);
    box(wreck, Vec3(1.f));
    body(wreck, 5.f);
    SceneObject* crate = object("Crate", Vec3(3.f, 2.f, 0.f));
    box(crate, Vec3(1.f));
    body(crate, 5.f);
    frames(60);
    EXPECT_LT(wreck->transform().position().y, -2.f);
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f);
    EXPECT_FALSE(world->layersCollide(8, 16));
    EXPECT_TRUE(world->layersCollide(8, 0));
}

namespace {

// A pile of crates and a blast, played in a runtime of its own.
std::vector<float> runPile() {
    struct Run : PhysicsFixture {
        void TestBody() override {}
    } run;
    run.ground();
    std::vector<SceneObject*> crates;
    for (int i = 0; i < 20; ++i) {
        SceneObject* g = run.object("Crate" + std::to_string(i), Vec3((i % 4) * 1.1f - 1.6f, 0.6f + (i / 4) * 1.05f, (i % 3) * 0.2f));
        run.box(g, Vec3(1.f));
        run.body(g, 3.f + i % 5);
        crates.push_back(g);
    }
    run.frames(60);
    for (SceneObject* g : crates) g->component<Rigidbody>()->addExplosionForce(60000.f, Vec3(0.3f, 0.f, 0.4f), 8.f, 2.f);
    run.frames(120);
    std::vector<float> out;
    for (SceneObject* g : crates) {
        const Vec3 p = g->transform().position();
        const Quat q = g->transform().rotation();
        out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    return out;
}

}  // namespace

TEST(PhysicsDeterminism, SameSceneSameStepsSameBodies) {
    const std::vector<float> a = runPile();
    const std::vector<float> b = runPile();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // The blast did something worth comparing.
    float spread = 0.f;
    for (size_t i = 0; i < a.size(); i += 7) spread = std::max(spread, std::fabs(a[i]));
    EXPECT_GT(spread, 3.f);
}
