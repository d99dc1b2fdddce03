// Trucks and what vehicles do about each other: the turnaround of a path that
// starts behind the truck, the path watch, the front detector's pause and stop,
// and standing vehicles as holes in the vehicles' mesh.
#include <cmath>

#include "tests/vehicles/vehicles_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;

using VehiclesWheeled = Vehicles;

TEST_F(VehiclesWheeled, APathStartingMoreThanAHundredDegreesAwayIsDrivenFromASidePointFirst) {
    struct Case {
        float degrees;  // of the waypoint from the truck's forward, towards its right
        int side;  // 0 no turnaround, +1 right, -1 left
    };
    // Straight back the two sides tie and the left is tried first.
    const Case cases[] = {{95.f, 0}, {99.f, 0}, {101.f, 1}, {135.f, 1}, {-135.f, -1}, {180.f, -1}};
    float x = -30.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const float rad = c.degrees * eng::math::kDeg2Rad;
        const eng::Vec3 from(x, 0.f, 60.f);
        eng::SceneObject* wp = make("Waypoint", nullptr, from + eng::Vec3(std::sin(rad), 0.f, std::cos(rad)) * 20.f);
        TestTruck& t =
            truck("Kamaz turn", 0, from, Order::moveToWaypointAndAttack, [&](TestTruck& v) { sendTo(v, wp); });
        frames(2);
        ASSERT_TRUE(t.moving);
        const eng::Vec3 expected =
            c.side == 0 ? wp->transform().position()
                        : from + eng::Vec3(0.f, 0.f, 1.5f) + eng::Vec3(6.f, 0.f, 0.f) * static_cast<float>(c.side);
        const eng::Vec3 dest = t.agent->destination();
        EXPECT_LT(std::hypot(dest.x - expected.x, dest.z - expected.z), 0.3f);
        eng::destroy(&t.sceneObject());
        eng::destroy(wp);
        frames(1);
        x += 12.f;  // clear of the last truck's place
    }
}

TEST_F(VehiclesWheeled, ATruckWhoseWayIsClosedByAStandingVehicleSaysSoAndPlansAgain) {
    // A wall across the field with one gap, 6 wide; the truck's waypoint lies beyond it.
    wall("WallL", eng::Vec3(-26.5f, 1.f, 70.f), eng::Vec3(47.f, 2.f, 1.f), kEnvironmentLayer);
    wall("WallR", eng::Vec3(26.5f, 1.f, 70.f), eng::Vec3(47.f, 2.f, 1.f), kEnvironmentLayer);
    rebuildSurfaces();
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 100.f));
    TestTruck& t = truck("Kamaz way", 0, eng::Vec3(0.f, 0.f, 5.f), Order::moveToWaypointAndAttack,
                         [&](TestTruck& v) { sendTo(v, wp); });
    frames(2);
    ASSERT_TRUE(t.moving);
    seconds(2.0);
    ASSERT_FALSE(logged("Kamaz waypath blocked"));
    // A tank comes to stand in the gap.
    const double closed = now();
    tank("T72 plug", 0, eng::Vec3(0.f, 0.f, 70.f), Order::keepPosAndDefend, [](TestTank& v) { v.noAttack = true; });
    ASSERT_TRUE(until([&] { return logged("Kamaz waypath blocked"); }, 3.0));
    // Within the watch's second, and the frame the navigation update takes to go in.
    EXPECT_LE(now() - closed, 1.0 + 3.5 / 60.0);
    EXPECT_EQ(t.state, State::idle);
    // Stopped, a moment later it executes its order again.
    const int before = count("Kamaz way ExecuteOrder");
    ASSERT_TRUE(until([&] { return count("Kamaz way ExecuteOrder") > before; }, 3.0));
    EXPECT_LT(t.transform().position().z, 66.f);
}

TEST_F(VehiclesWheeled, AVehicleWaitsBehindAMovingOneThenDrivesOnAndReArmsItsDetector) {
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 120.f));
    // A slow truck ahead on the same way.
    TestTruck& slow =
        truck("Kamaz slow", 0, eng::Vec3(0.f, 0.f, 30.f), Order::moveToWaypointAndAttack, [&](TestTruck& v) {
            sendTo(v, wp);
            v.sceneObject().component<eng::NavMeshAgent>()->speed = 0.5f;
        });
    TestTruck& fast = truck("Kamaz fast", 0, eng::Vec3(0.f, 0.f, 10.f), Order::moveToWaypointAndAttack,
                            [&](TestTruck& v) { sendTo(v, wp); });
    FrontDetectorScript* fd = fast.frontDetector();
    frames(2);
    ASSERT_TRUE(fd->sceneObject().switchedOn());
    ASSERT_TRUE(until([&] { return logged("Kamaz fast collided with Kamaz slow"); }, 20.0));
    EXPECT_EQ(fd->obstacleObj.get(), &slow.sceneObject());
    EXPECT_FALSE(fd->sceneObject().switchedOn());
    EXPECT_EQ(fast.state, State::idle);
    // A pause of 1.5 to 3 s (after the stop), then on again.
    const double stopped = now();
    ASSERT_TRUE(until([&] { return fast.state == State::movingToPos; }, 5.0));
    EXPECT_GE(now() - stopped, 1.5);
    EXPECT_LE(now() - stopped, 3.5);
    EXPECT_TRUE(fd->sceneObject().switchedOn());
    // The slow truck is still just ahead: once let go, within a second, it makes the fast one pause again.
    const double resumed = now();
    ASSERT_TRUE(until([&] { return count("Kamaz fast collided with Kamaz slow") == 2; }, 3.0));
    EXPECT_LE(now() - resumed, 1.0 + 2.0 / 60.0);
    EXPECT_TRUE(slow.moving);
    EXPECT_EQ(slow.state, State::movingToPos);
}

TEST_F(VehiclesWheeled, AVehicleStoppedByAStandingOneDrivesItsLaterMovesWithoutItsDetector) {
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 60.f));
    // The standing tank is not in the mesh yet, so the truck plans straight through it.
    TestTank& stander = tank("T72 stander", 0, eng::Vec3(0.f, 0.f, 30.f), Order::keepPosAndDefend,
                             [&](TestTank& v) { v.noAttack = true; });
    frames(1);
    stander.navMeshColliderObj->setActive(false);
    rebuildSurfaces();
    TestTruck& t = truck("Kamaz stop", 0, eng::Vec3(0.f, 0.f, 10.f), Order::moveToWaypointAndAttack,
                         [&](TestTruck& v) { sendTo(v, wp); });
    FrontDetectorScript* fd = t.frontDetector();
    const int before = count("Kamaz stop ExecuteOrder");
    ASSERT_TRUE(until([&] { return fd->obstacleObj.get() == &stander.sceneObject(); }, 10.0));
    EXPECT_FALSE(logged("Kamaz stop collided with"));
    EXPECT_FALSE(fd->sceneObject().switchedOn());
    ASSERT_TRUE(until([&] { return count("Kamaz stop ExecuteOrder") > before + 1; }, 4.0));
    // Moving again, but without front detection for good.
    ASSERT_TRUE(until([&] { return t.moving; }, 2.0));
    seconds(3.0);
    EXPECT_FALSE(fd->sceneObject().switchedOn());
    EXPECT_EQ(fd->obstacleObj.get(), &stander.sceneObject());

    // A remembered vehicle that is removed reads as none; the detector then arms with the next move.
    eng::destroy(&stander.sceneObject());
    frames(1);
    EXPECT_EQ(fd->obstacleObj.get(), nullptr);
    t.ExecuteOrder();
    ASSERT_TRUE(until([&] { return t.moving && fd->sceneObject().switchedOn(); }, 3.0));
}

TEST_F(VehiclesWheeled, AStandingVehicleIsAHoleInTheVehiclesMeshUntilItMovesAgain) {
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 40.f));
    TestTruck& t = truck("Kamaz hole", 0, eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack,
                         [&](TestTruck& v) { sendTo(v, wp); });
    ASSERT_TRUE(until([&] { return t.pathDistanceReached && !t.agent->enabled(); }, 20.0));
    seconds(1.0);
    const eng::Vec3 standing = t.transform().position();
    EXPECT_TRUE(t.navMeshColliderObj->switchedOn());
    EXPECT_FALSE(onVehicleMesh(standing, 0.5f));

    // Another truck sent through that place plans round it.
    eng::SceneObject* far = make("Far", nullptr, standing + eng::Vec3(0.f, 0.f, 30.f));
    TestTruck& other = truck("Kamaz round", 0, standing - eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack,
                             [&](TestTruck& v) { sendTo(v, far); });
    frames(2);
    ASSERT_TRUE(other.moving);
    ASSERT_GE(other.pathList.size(), 3u);
    for (size_t i = 1; i + 1 < other.pathList.size(); ++i) EXPECT_GT(std::abs(other.pathList[i].x - standing.x), 2.f);

    // Moving on, it leaves the mesh whole again behind it.
    wp->transform().setPosition(standing + eng::Vec3(-25.f, 0.f, 0.f));
    t.waypointTsList = {&wp->transform()};
    t.order = Order::moveToWaypointAndAttack;
    t.ExecuteOrder();
    ASSERT_TRUE(until([&] { return t.moving; }, 2.0));
    EXPECT_FALSE(t.navMeshColliderObj->switchedOn());
    EXPECT_TRUE(onVehicleMesh(standing, 0.5f));
}

}  // namespace
}  // namespace brask::test
