#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <Recast.h>

#include "engine/nav/nav_impl.h"
#include "engine/scene/assets.h"
#include "nav_fixture.h"
#include "tests/support/asset_message.h"

using namespace eng;

namespace {

using Surfaces = NavFixture;

NavMeshPath plan(const Vec3& a, const Vec3& b, const char* type = "Humanoid", uint32_t mask = kAllAreas) {
    NavMeshPath p;
    nav::calculatePath(a, b, mask, p, type);
    return p;
}

float length(const NavMeshPath& p) {
    float d = 0.f;
    for (size_t i = 1; i < p.corners().size(); ++i) d += glm::length(p.corners()[i] - p.corners()[i - 1]);
    return d;
}

}  // namespace

TEST_F(Surfaces, PathAcrossAWallGoesAroundIt) {
    flatGround();
    wall("Wall", Vec3(-3.f, 1.f, 0.f), Vec3(20.f, 2.f, 0.5f));  // x from -13 to 7
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    ASSERT_TRUE(s->hasData());
    const NavMeshPath p = plan(Vec3(0.f, 0.f, -5.f), Vec3(0.f, 0.f, 5.f));
    ASSERT_EQ(p.status(), RouteStatus::Full);
    ASSERT_GE(p.corners().size(), 3u);
    EXPECT_NEAR(glm::length(p.corners().front() - Vec3(0.f, 0.f, -5.f)), 0.f, 0.3f);
    EXPECT_NEAR(glm::length(p.corners().back() - Vec3(0.f, 0.f, 5.f)), 0.f, 0.3f);
    for (size_t i = 1; i < p.corners().size(); ++i)
        EXPECT_FALSE(crossesXZ(p.corners()[i - 1], p.corners()[i], Vec3(-13.f, 0.f, -0.25f), Vec3(7.f, 0.f, 0.25f))) << i;
    // Round the near end, keeping the agent radius off the wall's corner.
    EXPECT_GT(p.corners()[1].x, 7.3f);
    EXPECT_GT(length(p), 2.f * std::sqrt(49.f + 25.f) - 0.5f);
    EXPECT_STREQ(toString(p.status()), "Full");
}

TEST_F(Surfaces, PartialPathEndsAtTheNearestReachablePoint) {
    flatGround();
    // A closed pen around (10, 10), 4 x 4 inside.
    wall("N", Vec3(10.f, 1.f, 12.25f), Vec3(5.f, 2.f, 0.5f));
    wall("S", Vec3(10.f, 1.f, 7.75f), Vec3(5.f, 2.f, 0.5f));
    wall("E", Vec3(12.25f, 1.f, 10.f), Vec3(0.5f, 2.f, 5.f));
    wall("W", Vec3(7.75f, 1.f, 10.f), Vec3(0.5f, 2.f, 5.f));
    surface("Humanoid", 0.4f)->buildNavMesh();
    NavMeshHit inside;
    ASSERT_TRUE(nav::nearestPoint(Vec3(10.f, 0.f, 10.f), inside, 0.5f, kAllAreas, "Humanoid"));  // the pen has a floor
    const NavMeshPath p = plan(Vec3(-10.f, 0.f, -10.f), Vec3(10.f, 0.f, 10.f));
    ASSERT_EQ(p.status(), RouteStatus::Partial);
    const Vec3 end = p.corners().back();
    // Outside the pen, against one of its walls: the outer faces are 2.5 from its
    // middle, and the agent keeps its radius off them.
    const float outX = std::fabs(end.x - 10.f), outZ = std::fabs(end.z - 10.f);
    EXPECT_GT(std::max(outX, outZ), 2.5f + 0.3f) << end.x << " " << end.z;
    EXPECT_LT(std::max(outX, outZ), 2.5f + 0.8f) << end.x << " " << end.z;
    EXPECT_LT(std::min(outX, outZ), 2.5f) << end.x << " " << end.z;
    NavMeshAgent* a = agent("Scout", Vec3(-10.f, 0.f, -10.f));
    EXPECT_FALSE(a->setDestination(Vec3(30.f, 0.f, 30.f)));  // nowhere near any mesh
    EXPECT_EQ(a->pathStatus(), RouteStatus::NotFound);
    ASSERT_TRUE(a->setDestination(Vec3(10.f, 0.f, 10.f)));
    EXPECT_EQ(a->pathStatus(), RouteStatus::Partial);
    EXPECT_LT(glm::length(a->destination() - end), 1e-3f);  // the destination is the last corner
}

// A standing vehicle's obstacle closes a gap once the surface is updated, and
// the gap opens again when it goes: the same tiles as before, byte for byte.
TEST_F(Surfaces, ObstacleBlocksACorridorAfterAnUpdateAndFreesItAfterRemoval) {
    flatGround();
    wall("WestWall", Vec3(-11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));  // to x = -1.5
    wall("EastWall", Vec3(11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));   // from x = 1.5
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    const uint64_t open = s->dataHash();
    const int total = s->tileCount();
    const Vec3 a(0.f, 0.f, -8.f), b(0.f, 0.f, 8.f);
    ASSERT_EQ(plan(a, b).status(), RouteStatus::Full);

    SceneObject* parked = object("BlockerObstacle", Vec3(0.f, 1.f, 0.f));
    auto* o = parked->addComponent<NavMeshObstacle>();
    o->size = Vec3(3.5f, 2.f, 2.f);
    EXPECT_EQ(plan(a, b).status(), RouteStatus::Full);  // not before an update
    NavMeshHit hit;
    for (int ask = 0; ask < 2; ++ask)  // the second answer is the kept one
        EXPECT_TRUE(nav::nearestPoint(Vec3(0.f, 0.f, 0.f), hit, 0.5f, kAllAreas, "Humanoid"));
    const int rebuilt = s->updateNavMesh();
    EXPECT_GT(rebuilt, 0);
    EXPECT_LT(rebuilt, total);
    EXPECT_EQ(plan(a, b).status(), RouteStatus::Partial);
    EXPECT_FALSE(nav::nearestPoint(Vec3(0.f, 0.f, 0.f), hit, 0.5f, kAllAreas, "Humanoid"));
    EXPECT_TRUE(nav::nearestPoint(Vec3(0.f, 0.f, -3.f), hit, 0.5f, kAllAreas, "Humanoid"));
    EXPECT_EQ(s->updateNavMesh(), 0);  // nothing changed since

    parked->setActive(false);
    EXPECT_EQ(s->updateNavMesh(), rebuilt);
    EXPECT_EQ(plan(a, b).status(), RouteStatus::Full);
    EXPECT_TRUE(nav::nearestPoint(Vec3(0.f, 0.f, 0.f), hit, 0.5f, kAllAreas, "Humanoid"));
    EXPECT_EQ(s->dataHash(), open);
}

// Agents keep the same clearance from a cut (an obstacle, turned at any angle, or
// a cylinder) as from a wall: its footprint is widened by the agent radius.
TEST_F(Surfaces, ACutKeepsAgentsAsClearAsAWall) {
    flatGround();
    wall("Wall", Vec3(-6.f, 1.f, 0.f), Vec3(2.f, 2.f, 2.f));
    SceneObject* box = object("BoxObstacle", Vec3(0.f, 1.f, 0.f));
    box->transform().setRotation(math::fromEuler(Vec3(0.f, 30.f, 0.f)));
    box->addComponent<NavMeshObstacle>()->size = Vec3(2.f, 2.f, 2.f);
    SceneObject* drum = object("DrumObstacle", Vec3(6.f, 1.f, 0.f));
    auto* d = drum->addComponent<NavMeshObstacle>();
    d->shape = NavMeshObstacle::Shape::Capsule;
    d->radius = 1.f;
    d->height = 2.f;
    surface("Humanoid", 0.5f)->buildNavMesh();
    NavMeshHit hit;
    struct Case {
        const char* what;
        Vec3 p;
        bool onMesh;
    } cases[] = {
        {"wall, 0.25 off its side", {-4.75f, 0.f, 0.f}, false},
        {"wall, 1.5 off its side", {-3.5f, 0.f, 0.f}, true},
        {"box, 0.25 off its turned side", Vec3(0.f, 0.f, 0.f) + math::fromEuler(Vec3(0.f, 30.f, 0.f)) * Vec3(1.25f, 0.f, 0.f), false},
        {"box, 1.5 off its turned side", Vec3(0.f, 0.f, 0.f) + math::fromEuler(Vec3(0.f, 30.f, 0.f)) * Vec3(2.5f, 0.f, 0.f), true},
        {"drum, 0.25 off its side", {7.25f, 0.f, 0.f}, false},
        {"drum, 1.5 off its side", {8.5f, 0.f, 0.f}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nav::nearestPoint(c.p, hit, 0.15f, kAllAreas, "Humanoid"), c.onMesh) << c.what;  // heights within a cell
}

TEST_F(Surfaces, WreckThrownOntoTheMeshRebuildsOnlyItsTiles) {
    flatGround();
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    const int total = s->tileCount();
    EXPECT_EQ(total, 25);  // 40 m in 8 m tiles
    NavMeshAgent* far = agent("FarAway", Vec3(-15.f, 0.f, -15.f));
    ASSERT_TRUE(far->setDestination(Vec3(-12.f, 0.f, -15.f)));
    const NavMeshPath before = far->path();

    SceneObject* wreck = object("Wreck", Vec3(4.f, 3.f, 4.f), 16);
    wreck->addComponent<BoxCollider>()->setSize(Vec3(3.f, 1.5f, 3.f));
    wreck->addComponent<Rigidbody>()->setMass(5000.f);
    int frame = 0;
    while (!wreck->component<Rigidbody>()->isSleeping() && ++frame < 500) frames(1);
    ASSERT_TRUE(wreck->component<Rigidbody>()->isSleeping());
    const int rebuilt = s->updateNavMesh();
    EXPECT_GE(rebuilt, 1);
    EXPECT_LE(rebuilt, 4);
    NavMeshHit hit;
    EXPECT_FALSE(nav::nearestPoint(Vec3(4.f, 0.f, 4.f), hit, 0.3f, kAllAreas, "Humanoid"));
    // Far from the wreck nothing was touched: the agent's corridor is still good.
    frames(1);
    EXPECT_TRUE(far->hasPath());
    EXPECT_EQ(far->path().corners().back(), before.corners().back());
    EXPECT_EQ(s->updateNavMesh(), 0);
}

TEST_F(Surfaces, VehicleSurfaceStaysOutOfASoldiersTrench) {
    // A trench 1.2 wide and 1.5 deep along x, with 4 m ramps at its ends.
    terrain(-15.f, -15.f, 30.f, 121, [](float x, float z) {
        const float across = std::fabs(z);
        if (x < -10.f || x > 10.f || across > 0.7f) return 3.f;
        const float ramp = std::min(1.f, std::min(x + 10.f, 10.f - x) / 4.f);
        const float wall = across <= 0.6f ? 1.f : 1.f - (across - 0.6f) / 0.1f;
        return 3.f - 1.5f * ramp * wall;
    });
    NavMeshSurface* men = surface("Humanoid", 0.25f, 0.4f, 45.f, 0.1f);
    NavMeshSurface* cars = surface("Vehicle", 1.5f, 0.3f, 30.f, 0.3f);
    men->buildNavMesh();
    cars->buildNavMesh();
    const Vec3 bottom(0.f, 1.5f, 0.f);
    NavMeshHit hit;
    EXPECT_TRUE(nav::nearestPoint(bottom, hit, 0.3f, kAllAreas, "Humanoid"));
    EXPECT_FALSE(nav::nearestPoint(bottom, hit, 0.3f, kAllAreas, "Vehicle"));
    EXPECT_TRUE(nav::nearestPoint(Vec3(0.f, 3.f, 5.f), hit, 0.3f, kAllAreas, "Vehicle"));
    const Vec3 start(-12.f, 3.f, 5.f);
    NavMeshPath walk = plan(start, bottom, "Humanoid");
    EXPECT_EQ(walk.status(), RouteStatus::Full);
    NavMeshPath drive = plan(start, bottom, "Vehicle");
    ASSERT_NE(drive.status(), RouteStatus::Full);
    for (const Vec3& c : drive.corners()) EXPECT_GT(c.y, 2.9f);  // never down into it
}

TEST_F(Surfaces, AreasFromVolumesAndSamplingWithMasks) {
    nav::setArea(3, "Road");
    flatGround();
    SceneObject* road = object("Road", Vec3(0.f, 0.f, 0.f));
    auto* v = road->addComponent<NavMeshModifierVolume>();
    v->size = Vec3(4.f, 1.f, 30.f);
    v->area = "Road";
    SceneObject* pit = object("Pit", Vec3(10.f, 0.f, 0.f));
    auto* cut = pit->addComponent<NavMeshModifierVolume>();
    cut->size = Vec3(3.f, 1.f, 3.f);
    cut->area = "Not Walkable";
    surface("Humanoid", 0.4f)->buildNavMesh();
    EXPECT_EQ(nav::areaFromName("Not Walkable"), 1);
    EXPECT_EQ(nav::areaFromName("Road"), 3);
    EXPECT_EQ(nav::areaFromName("Swamp"), -1);
    NavMeshHit hit;
    ASSERT_TRUE(nav::nearestPoint(Vec3(0.f, 0.f, 5.f), hit, 0.2f, 1u << 3, "Humanoid"));
    EXPECT_EQ(hit.area, 3);
    EXPECT_EQ(hit.mask, 1u << 3);
    EXPECT_FALSE(nav::nearestPoint(Vec3(0.f, 0.f, 5.f), hit, 0.2f, 1u << 0, "Humanoid"));
    // Everything but the road: the nearest point is off its edge.
    ASSERT_TRUE(nav::nearestPoint(Vec3(0.f, 0.f, 5.f), hit, 3.f, ~(1u << 3), "Humanoid"));
    EXPECT_NEAR(std::fabs(hit.position.x), 2.f, 0.3f);
    EXPECT_FALSE(nav::nearestPoint(Vec3(10.f, 0.f, 0.f), hit, 1.f, kAllAreas, "Humanoid"));
    // A point on the mesh is found "within 0"; one a little above it is not.
    const Vec3 on = plan(Vec3(-15.f, 0.f, -15.f), Vec3(15.f, 0.f, -12.f)).corners().back();
    EXPECT_TRUE(nav::nearestPoint(on, hit, 0.f, kAllAreas, "Humanoid"));
    EXPECT_FALSE(nav::nearestPoint(on + Vec3(0.f, 0.01f, 0.f), hit, 0.f, kAllAreas, "Humanoid"));
    EXPECT_FALSE(nav::nearestPoint(on, hit, 0.f, kAllAreas, "Vehicle"));  // no such surface
}

TEST_F(Surfaces, BuildsMatchWhateverTheWorkerCount) {
    terrain(-20.f, -20.f, 40.f, 41, [](float x, float z) { return 1.f + std::sin(x * 0.3f) * std::cos(z * 0.25f); });
    for (int i = 0; i < 6; ++i) wall("House" + std::to_string(i), Vec3(-12.f + 5.f * i, 1.5f, (i % 3) * 6.f - 6.f), Vec3(3.f, 3.f, 4.f));
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    nav::setBuildWorkers(0);
    s->buildNavMesh();
    const uint64_t one = s->dataHash();
    nav::setBuildWorkers(4);
    s->buildNavMesh();
    const uint64_t four = s->dataHash();
    nav::setBuildWorkers(0);
    EXPECT_EQ(one, four);
    EXPECT_GT(s->tileCount(), 20);
}

namespace {

// A worker slowed on purpose, so that its tiles are still unbuilt at their landing frame.
std::atomic<int> gWorkerPauseMs{0};
void pauseWorker() { std::this_thread::sleep_for(std::chrono::milliseconds(gWorkerPauseMs.load())); }

// The builder settings a test changes, put back however it ends.
struct BuilderSettings {
    BuilderSettings(int workers, int delay, int pauseMs) {
        nav::setBuildWorkers(workers);
        nav::setUpdateDelay(delay);
        gWorkerPauseMs = pauseMs;
        nav::detail::setWorkerTileHook(pauseMs > 0 ? pauseWorker : nullptr);
        nav::resetUpdateStats();
    }
    ~BuilderSettings() {
        nav::detail::setWorkerTileHook(nullptr);
        nav::setBuildWorkers(0);
        nav::setUpdateDelay(kDefaultDelay);
    }
    static inline const int kDefaultDelay = nav::updateDelay();
};

}  // namespace

// An update not waited for reads the scene when it is asked for and goes into the
// mesh at the navigation step of the frame that is the delay after the one it was
// asked in: not before, even when its tiles were built at once, and not after,
// even when a slowed worker has not finished them (the game thread then builds or
// waits for the rest, and that wait is counted). With no builder thread the game
// thread builds it in slices and never waits.
TEST_F(Surfaces, AnUpdateNotWaitedForLandsAtItsFrameAfterTheDelay) {
    flatGround();
    wall("WestWall", Vec3(-11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
    wall("EastWall", Vec3(11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    const uint64_t open = s->dataHash();
    const Vec3 a(0.f, 0.f, -8.f), b(0.f, 0.f, 8.f);
    SceneObject* parked = object("BlockerObstacle", Vec3(0.f, 1.f, 0.f));
    parked->addComponent<NavMeshObstacle>()->size = Vec3(3.5f, 2.f, 2.f);
    s->updateNavMesh();
    const uint64_t closed = s->dataHash();
    parked->setActive(false);
    s->updateNavMesh();
    ASSERT_EQ(s->dataHash(), open);

    struct Case {
        int workers, delay, pauseMs;
    };
    const Case cases[] = {{0, 1, 0}, {0, 4, 0}, {1, 1, 0}, {4, 3, 0}, {1, 3, 60}, {4, 1, 60}, {2, 2, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, delay " << c.delay << ", pause " << c.pauseMs);
        BuilderSettings settings(c.workers, c.delay, c.pauseMs);
        for (const bool block : {true, false}) {
            parked->setActive(block);
            const uint64_t asked = rt.frames();
            s->updateNavMeshAsync();
            parked->setActive(!block);  // after the ask: this update does not see it
            int landedAt = -1;
            for (int f = 1; f <= c.delay + 2 && landedAt < 0; ++f) {
                EXPECT_EQ(s->dataHash(), block ? open : closed) << "frame " << f;
                EXPECT_EQ(plan(a, b).status(), block ? RouteStatus::Full : RouteStatus::Partial);
                frames(1);
                if (!s->updatePending()) landedAt = static_cast<int>(rt.frames() - asked);
            }
            EXPECT_EQ(landedAt, c.delay);
            EXPECT_EQ(s->dataHash(), block ? closed : open);
            EXPECT_EQ(plan(a, b).status(), block ? RouteStatus::Partial : RouteStatus::Full);
        }
        const nav::UpdateStats st = nav::updateStats();
        EXPECT_EQ(st.landed, 2u);
        if (c.pauseMs > 0) {
            EXPECT_EQ(st.waits, 2u);  // unfinished at landing: waited for, not skipped
        }
        if (c.workers == 0) {
            EXPECT_EQ(st.waits, 0u);
        }
        parked->setActive(false);
    }
}

// A second ask, a synchronous update or a build puts a pending update in first;
// a surface that goes takes its pending update with it, even one a slowed worker
// is still building.
TEST_F(Surfaces, AnUpdateNotWaitedForGivesWayToTheNextAndGoesWithItsSurface) {
    flatGround();
    wall("WestWall", Vec3(-11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
    wall("EastWall", Vec3(11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    const uint64_t open = s->dataHash();
    SceneObject* parked = object("BlockerObstacle", Vec3(0.f, 1.f, 0.f));
    parked->addComponent<NavMeshObstacle>()->size = Vec3(3.5f, 2.f, 2.f);
    BuilderSettings settings(2, 5, 0);
    s->updateNavMeshAsync();  // sees no obstacle
    parked->setActive(true);
    s->updateNavMesh();  // puts the pending one in, then its own
    const uint64_t closed = s->dataHash();
    EXPECT_NE(closed, open);
    EXPECT_FALSE(s->updatePending());

    parked->setActive(false);
    s->updateNavMeshAsync();
    parked->setActive(true);
    s->updateNavMeshAsync();  // the first goes in before the second reads the scene
    EXPECT_EQ(s->dataHash(), open);
    frames(5);
    EXPECT_EQ(s->dataHash(), closed);

    gWorkerPauseMs = 100;
    nav::detail::setWorkerTileHook(pauseWorker);
    parked->setActive(false);
    s->updateNavMeshAsync();
    destroy(&s->sceneObject());
    frames(1);
    EXPECT_EQ(nav::system()->surfaceFor("Humanoid"), nullptr);
}

// Two runs of one battle: agents walking through a gap that an obstacle closes and
// opens again by updates not waited for. The agents take the same steps whether
// the tiles are built on the game thread in slices or by workers, quick or slowed;
// another delay is another run.
TEST_F(Surfaces, RunsWithUpdatesNotWaitedForMatchWhateverTheBuilders) {
    auto run = [&](int workers, int pauseMs, int delay = 3) {
        BuilderSettings settings(workers, delay, pauseMs);
        scene = &rt.resetEmptyScene("run");
        flatGround();
        wall("WestWall", Vec3(-11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
        wall("EastWall", Vec3(11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
        NavMeshSurface* s = surface("Humanoid", 0.4f);
        s->buildNavMesh();
        SceneObject* parked = object("BlockerObstacle", Vec3(0.f, 1.f, 0.f));
        parked->addComponent<NavMeshObstacle>()->size = Vec3(3.5f, 2.f, 2.f);
        parked->setActive(false);
        std::vector<NavMeshAgent*> walkers;
        for (int i = 0; i < 4; ++i) {
            NavMeshAgent* w = agent("Walker" + std::to_string(i), Vec3(-3.f + 2.f * i, 0.f, -9.f));
            w->speed = 4.f;
            w->setDestination(Vec3(3.f - 2.f * i, 0.f, 9.f));
            walkers.push_back(w);
        }
        std::vector<Vec3> steps;
        for (int f = 0; f < 90; ++f) {
            if (f == 10 || f == 40) {
                parked->setActive(f == 10);
                s->updateNavMeshAsync();
            }
            if (f == 45)
                for (NavMeshAgent* w : walkers) w->setDestination(w->destination());
            frames(1);
            for (NavMeshAgent* w : walkers) steps.push_back(w->transform().position());
        }
        return steps;
    };
    const std::vector<Vec3> slices = run(0, 0);
    EXPECT_EQ(run(0, 0), slices);
    EXPECT_EQ(run(4, 0), slices);
    EXPECT_EQ(run(2, 30), slices);
    EXPECT_NE(run(2, 0, 1), slices);  // the landing frame, not the builders, decides the steps
}

TEST_F(Surfaces, UpdatesAfterCutsAndGroundMoveMatchAFullBuild) {
    // Updates rebuild a tile from its ground as kept from before when only cuts
    // changed; every step must give the mesh a build from nothing gives.
    terrain(-20.f, -20.f, 40.f, 41, [](float x, float z) { return 1.f + std::sin(x * 0.3f) * std::cos(z * 0.25f); });
    SceneObject* house = wall("House", Vec3(-6.f, 2.f, 3.f), Vec3(3.f, 3.f, 4.f));
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    SceneObject* tank = object("TankObstacle", Vec3(4.f, 2.f, -4.f));
    auto* o = tank->addComponent<NavMeshObstacle>();
    o->size = Vec3(3.f, 2.f, 6.f);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"cut appears", [] {}},
        {"cut moves within its tiles", [&] { tank->transform().setPosition(Vec3(4.5f, 2.f, -3.5f)); }},
        {"cut turns and crosses tiles", [&] {
             tank->transform().setPosition(Vec3(8.f, 2.f, 1.f));
             tank->transform().setRotation(math::fromEuler({0.f, 35.f, 0.f}));
         }},
        {"ground under the cut moves", [&] { house->transform().setPosition(Vec3(7.f, 2.f, 2.f)); }},
        {"cut back where it was", [&] {
             tank->transform().setPosition(Vec3(4.f, 2.f, -4.f));
             tank->transform().setRotation(Quat(1.f, 0.f, 0.f, 0.f));
         }},
        {"cut gone", [&] { tank->setActive(false); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        frames(1);
        EXPECT_GT(s->updateNavMesh(), 0);
        const uint64_t updated = s->dataHash();
        s->buildNavMesh();
        EXPECT_EQ(updated, s->dataHash());
    }
}

TEST(NavAreas, ProjectAreasAndTheirErrors) {
    nav::loadAreas(R"({"navigation": {"areas": {"4": "Advance", "5": {"name": "Mud", "cost": 3}}}})");
    EXPECT_EQ(nav::areaFromName("Advance"), 4);
    EXPECT_FLOAT_EQ(nav::areaCost(5), 3.f);
    nav::loadAreas(R"({"layers": {}})");  // no section: nothing changes
    EXPECT_EQ(nav::areaName(4), "Advance");
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"navigation": {"areas": {"16": "Far"}}})", "navigation.areas.16: area numbers are 0..15"},
        {R"({"navigation": {"areas": {"1": "Blocked"}}})", "navigation.areas.1: areas 0, 1 and 2 are built in"},
        {R"({"navigation": {"areas": {"6": {"name": "Ice", "cost": 0.5}}}})", "navigation.areas.6.cost: expected a number of at least 1"},
        {R"({"navigation": {"areas": {"6": 7}}})", "navigation.areas.6: expected a name or"},
        {R"({"navigation": {"areas": {"6": {"name": "Ice", "cost": 1e300}}}})", "navigation.areas.6.cost: expected"},
        {R"({"navigation": {"zones": {}}})", "navigation.zones: unknown key"},
    };
    for (const Case& c : cases) {
        std::string msg = "no error";
        try {
            nav::loadAreas(c.text);
        } catch (const AssetError& e) {
            msg = e.what();
        }
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.text << " -> " << msg;
        EXPECT_EQ(msg.rfind(testsupport::inAssetFolder("assets/project.json: "), 0), 0u) << msg;
    }
}

// Everything authored in a scene file, as a level would have it.
TEST_F(Surfaces, AuthoredSceneBuildsAndCutsWhereItSays) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("brask-nav-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "project.json") << R"({"layers": {"8": "Ground", "9": "Environment", "16": "Wreck"}, "tags": ["Ground"]})";
    std::ofstream(dir / "scenes/level.json") << R"({"objects": [
      {"name": "EnvironmentStatic", "children": [
        {"name": "Terrain", "tag": "Ground", "layer": "Ground", "position": [-20, 0, -20], "components": [
          {"component": "Terrain", "size": [40, 5, 40], "resolution": 41, "baseHeight": 1,
           "strokes": [{"kind": "crater", "points": [[30, 30]], "width": 4, "depth": 1}]},
          {"component": "TerrainCollider"}]},
        {"name": "NavMeshSurfaceHumanoid", "components": [{"component": "NavMeshSurface", "agentType": "Humanoid",
          "agentRadius": 0.4, "cellSize": 0.25, "tileSize": 32, "layerMask": ["Ground", "Environment", "Wreck"]}]},
        {"name": "NavMeshSurfaceVehicle", "components": [{"component": "NavMeshSurface", "agentType": "Vehicle",
          "agentRadius": 1.5, "agentMaxClimb": 0.3, "agentMaxSlope": 30, "cellSize": 0.5, "tileSize": 32,
          "layerMask": ["Ground", "Environment", "Wreck"]}]},
        {"name": "House", "layer": "Environment", "position": [5, 2, 5], "components": [{"component": "BoxCollider", "size": [4, 4, 4]}]},
        {"name": "Barrel", "layer": "Wreck", "position": [-5, 2, -5], "components": [
          {"component": "CapsuleCollider", "radius": 0.4, "height": 1.2}, {"component": "Rigidbody", "mass": 50}]},
        {"name": "RoadBlock", "position": [0, 1, -10], "components": [
          {"component": "NavMeshObstacle", "shape": "capsule", "radius": 1, "height": 2, "agentTypes": ["Vehicle"]}]}]},
      {"name": "Rus", "children": [
        {"name": "T72", "layer": "Wreck", "position": [-10, 3, 10], "components": [
          {"component": "BoxCollider", "size": [3, 2, 5]}, {"component": "Rigidbody", "isKinematic": true, "useGravity": false},
          {"component": "NavMeshAgent", "agentType": "Vehicle", "radius": 1.5, "speed": 2, "stoppingDistance": 1.5,
           "updateRotation": false, "areaMask": -1}]}]}
    ]})";
    assets::setRoot(dir);
    assets::loadSceneFile(*scene, "scenes/level.json");
    for (Transform* r : std::vector<Transform*>(scene->roots())) rt.wake(r->sceneObject());
    for (const char* s : {"EnvironmentStatic/NavMeshSurfaceHumanoid", "EnvironmentStatic/NavMeshSurfaceVehicle"})
        scene->find(s)->component<NavMeshSurface>()->buildNavMesh();
    assets::setRoot(assets::defaultRoot());
    fs::remove_all(dir);

    NavMeshAgent* tank = scene->find("Rus/T72")->component<NavMeshAgent>();
    EXPECT_TRUE(tank->isOnNavMesh());  // placed when its surface was built
    EXPECT_FALSE(tank->updateRotation);
    NavMeshHit hit;
    // The house is solid (no floor inside it, only its roof); the road block is cut
    // out for vehicles only; the tank's own box is not ground.
    EXPECT_FALSE(nav::nearestPoint(Vec3(5.f, 1.f, 5.f), hit, 0.5f, kAllAreas, "Humanoid"));
    ASSERT_TRUE(nav::nearestPoint(Vec3(5.f, 4.f, 5.f), hit, 0.5f, kAllAreas, "Humanoid"));
    EXPECT_NEAR(hit.position.y, 4.f, 0.2f);
    EXPECT_FALSE(nav::nearestPoint(Vec3(0.f, 1.f, -10.f), hit, 0.5f, kAllAreas, "Vehicle"));
    EXPECT_TRUE(nav::nearestPoint(Vec3(0.f, 1.f, -10.f), hit, 0.5f, kAllAreas, "Humanoid"));
    EXPECT_TRUE(nav::nearestPoint(Vec3(-10.f, 1.f, 10.f), hit, 0.5f, kAllAreas, "Vehicle"));
    EXPECT_TRUE(tank->setDestination(Vec3(10.f, 1.f, -5.f)));
    EXPECT_EQ(tank->pathStatus(), RouteStatus::Full);
}

// A tile built again byte for byte as it was (something moved within it without
// changing the mesh) stays in the mesh: the data's version does not move on, so
// no agent or query treats the surface as changed.
TEST_F(Surfaces, ATileBuiltAgainUnchangedLeavesTheMeshAsItWas) {
    flatGround();
    wall("Wall", Vec3(-6.f, 1.f, 0.f), Vec3(6.f, 2.f, 0.5f));
    SceneObject* buried = wall("Buried", Vec3(5.f, -3.f, 5.f), Vec3(1.f, 1.f, 1.f));  // under the ground
    NavMeshSurface* s = surface("Humanoid", 0.4f);
    s->buildNavMesh();
    const uint64_t data = s->dataHash(), version = s->version();
    buried->transform().setPosition(Vec3(5.2f, -3.f, 5.f));
    EXPECT_GT(s->updateNavMesh(), 0);  // its tiles were built again...
    EXPECT_EQ(s->dataHash(), data);
    EXPECT_EQ(s->version(), version);  // ...and came out the same
    wall("NewWall", Vec3(5.f, 1.f, 5.f), Vec3(3.f, 2.f, 0.5f));
    EXPECT_GT(s->updateNavMesh(), 0);
    EXPECT_NE(s->dataHash(), data);
    EXPECT_GT(s->version(), version);
}

namespace {

// A compact heightfield of rolling ground with a few walls and a steep bank,
// straight from Recast, for comparing erosions.
rcCompactHeightfield* groundField(rcContext& ctx, int cells) {
    const float cs = 0.3f, ch = 0.2f, size = cs * static_cast<float>(cells);
    const float bmin[3] = {0.f, -2.f, 0.f}, bmax[3] = {size, 8.f, size};
    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *hf, cells, cells, bmin, bmax, cs, ch);
    std::vector<float> tris;
    auto height = [](float x, float z) { return 0.6f * std::sin(x * 0.7f) * std::cos(z * 0.5f) + (x > 12.f ? (x - 12.f) * 1.5f : 0.f); };
    const int n = 40;
    const float d = size / static_cast<float>(n);
    auto put = [&](float x, float z, float y) { tris.insert(tris.end(), {x, y, z}); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float x = i * d, z = j * d, X = x + d, Z = z + d;
            put(x, z, height(x, z)), put(x, Z, height(x, Z)), put(X, z, height(X, z));
            put(X, z, height(X, z)), put(x, Z, height(x, Z)), put(X, Z, height(X, Z));
        }
    auto wallTop = [&](float x0, float z0, float x1, float z1, float y) {  // a block's roof: a raised floor
        put(x0, z0, y), put(x0, z1, y), put(x1, z0, y);
        put(x1, z0, y), put(x0, z1, y), put(x1, z1, y);
    };
    wallTop(3.f, 3.f, 5.f, 9.f, 2.5f);
    wallTop(8.f, 10.f, 10.5f, 11.f, 2.5f);
    const int nt = static_cast<int>(tris.size() / 9);
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, 40.f, tris.data(), static_cast<int>(tris.size() / 3),
                            [&] { static std::vector<int> idx; idx.resize(tris.size() / 3); for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i); return idx.data(); }(),
                            nt, areas.data());
    rcRasterizeTriangles(&ctx, tris.data(), areas.data(), nt, *hf, 2);
    rcFilterWalkableLowHeightSpans(&ctx, 10, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, 10, 2, *hf, *chf);
    rcFreeHeightField(hf);
    return chf;
}

}  // namespace

// An obstacle that comes and goes erodes only the cells near it, from the ground's
// erosion kept from before: the areas are exactly those of marking the cuts and
// eroding the whole field, for boxes turned any way, cylinders, cuts at the
// field's edge, cuts that overlap and none at all.
TEST(TileErosion, ErodingNearTheCutsMatchesErodingTheWholeField) {
    rcContext ctx(false);
    uint32_t seed = 12345;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    int compared = 0, cutAway = 0;
    for (const int radius : {1, 2, 5}) {
        rcCompactHeightfield* field = groundField(ctx, 64);
        const size_t spans = static_cast<size_t>(field->spanCount);
        const std::vector<unsigned char> ground(field->areas, field->areas + spans);
        rcErodeWalkableArea(&ctx, radius, *field);
        const std::vector<unsigned char> erodedGround(field->areas, field->areas + spans);
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << ", trial " << trial);
            struct Cut {
                std::vector<float> poly;
                float cx, cz, r;
            };
            std::vector<Cut> cuts(static_cast<size_t>(trial % 4));
            for (Cut& c : cuts) {
                c.cx = rnd(-1.f, 20.f), c.cz = rnd(-1.f, 20.f), c.r = rnd(0.4f, 2.5f);
                const float a = rnd(0.f, 3.f), hx = rnd(0.3f, 3.f), hz = rnd(0.3f, 1.5f);
                for (int k = 0; k < 4; ++k) {
                    const float sx = (k == 0 || k == 3) ? -hx : hx, sz = k < 2 ? -hz : hz;
                    c.poly.insert(c.poly.end(), {c.cx + sx * std::cos(a) - sz * std::sin(a), 0.f, c.cz + sx * std::sin(a) + sz * std::cos(a)});
                }
            }
            auto markCuts = [&](rcCompactHeightfield& f) {
                for (size_t k = 0; k < cuts.size(); ++k) {
                    if (k % 2 == 0) {
                        rcMarkConvexPolyArea(&ctx, cuts[k].poly.data(), 4, -2.f, 8.f, RC_NULL_AREA, f);
                    } else {
                        const float base[3] = {cuts[k].cx, -2.f, cuts[k].cz};
                        rcMarkCylinderArea(&ctx, base, cuts[k].r, 10.f, RC_NULL_AREA, f);
                    }
                }
            };
            std::memcpy(field->areas, ground.data(), spans);
            markCuts(*field);
            rcErodeWalkableArea(&ctx, radius, *field);
            const std::vector<unsigned char> whole(field->areas, field->areas + spans);
            std::memcpy(field->areas, ground.data(), spans);
            nav::detail::erodeAfterCuts(*field, erodedGround.data(), radius, markCuts);
            const std::vector<unsigned char> near(field->areas, field->areas + spans);
            EXPECT_EQ(near, whole);
            for (size_t i = 0; i < spans; ++i) cutAway += erodedGround[i] != RC_NULL_AREA && whole[i] == RC_NULL_AREA;
            ++compared;
        }
        rcFreeCompactHeightfield(field);
    }
    EXPECT_EQ(compared, 36);
    EXPECT_GT(cutAway, 1000);  // the cuts took a good part of the ground
}
