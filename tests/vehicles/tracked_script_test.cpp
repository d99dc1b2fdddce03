// Tanks: corner-to-corner driving and the approach to short legs, paths too
// short to read a second corner from, stops of a tank that already stands, the
// broken track, and the turret that turns and fires.
#include "game/audio/sound_manager.h"
#include "tests/vehicles/vehicles_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;

using VehiclesTracked = Vehicles;

TEST_F(VehiclesTracked, ATankStopsAtEveryCornerTurnsInPlaceAndDrivesStraightOn) {
    // A wall across the straight way: the path turns round its end.
    wall("Block", eng::Vec3(-2.f, 1.f, 40.f), eng::Vec3(12.f, 2.f, 2.f), kEnvironmentLayer);
    rebuildSurfaces();
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 60.f));
    TestTank& t = tank("T72 corners", 0, eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack,
                       [&](TestTank& v) { sendTo(v, wp); });
    frames(2);
    ASSERT_TRUE(t.moving);
    const size_t corners = t.pathList.size();
    ASSERT_GE(corners, 3u);

    // Turning only in place, released within 0.7 degrees of the corner.
    int releases = 0;
    eng::Vec3 turnedAt = t.transform().position();
    State last = t.state;
    for (int i = 0; i < 60 * 40 && !t.pathDistanceReached; ++i) {
        rt->step(1.f / 60.f);
        if (t.state == State::rotating) {
            if (last != State::rotating) turnedAt = t.transform().position();
            EXPECT_LT(eng::math::distance(t.transform().position(), turnedAt), 0.05f);
        }
        if (last == State::rotating && t.state == State::movingToPos) {
            ++releases;
            EXPECT_LE(t.AngleToPathSteeringTargetTracked(), 0.7f);
        }
        last = t.state;
    }
    ASSERT_TRUE(t.pathDistanceReached);
    // One stop at each intermediate corner, then the arrival.
    EXPECT_EQ(count("T72 corners NextPathCorner "), static_cast<int>(corners) - 2);
    EXPECT_EQ(releases, static_cast<int>(corners) - 1);
    EXPECT_LT(eng::math::distance(t.transform().position(), wp->transform().position()), 3.5f);
    seconds(1.0);
    // Settled as a standing obstacle; the last waypoint reached, the order becomes holding the place.
    EXPECT_EQ(t.state, State::idle);
    EXPECT_FALSE(t.agent->enabled());
    EXPECT_TRUE(t.navMeshColliderObj->switchedOn());
    EXPECT_TRUE(t.waypointTsList.empty());
    EXPECT_EQ(t.order, Order::keepPosAndDefend);
}

// A tank that reaches its advance line with its enemy out of range goes on to
// the nearest enemy, as its order does on the line, and fights: standing there
// it held a battle open for good (level 3, a carrier 46 from the gun with a
// range of 25).
TEST_F(VehiclesTracked, ATankAtItsAdvanceLineGoesOnToTheNearestEnemyOutOfItsRange) {
    if (eng::SceneObject* gun = at("Ukr/Brask")) gun->setActive(false);  // the one enemy is far
    UnitScript& far = target("Far", 0, eng::Vec3(45.f, 0.f, -20.f));
    TestTank& t = tank("T72 advance", 1, eng::Vec3(0.f, 0.f, 40.f), Order::advanceForward);
    // On the line (z 10 for its side), out of reach of the enemy.
    ASSERT_TRUE(until([&] { return t.pathDistanceReached; }, 40.0));
    EXPECT_NEAR(t.transform().position().z, 10.f, 3.f);
    EXPECT_GT(eng::math::distance(t.transform().position(), far.transform().position()), t.maxFiringDistance);
    ASSERT_TRUE(until([&] { return t.targetT.get() == &far.transform(); }, 60.0));
    EXPECT_EQ(t.state, State::attacking);
    EXPECT_EQ(t.order, Order::moveAndAttackNearest);
}

// A waypoint under a wreck is reached as near as the ground lets: the tank stops
// short of the mesh point nearest it and goes on to the next. Measured from the
// waypoint alone it planned to it again and again, round the wreck, for good
// (level 3: a BMP-2 of the convoy by the wrecked T-72 on the road's waypoint).
TEST_F(VehiclesTracked, ATankTakesAWaypointUnderAWreckAsReachedAndDrivesOn) {
    wall("Wreck", eng::Vec3(0.f, 1.f, 50.f), eng::Vec3(12.f, 2.f, 4.f), kEnvironmentLayer);
    rebuildSurfaces();
    eng::SceneObject* covered = make("Covered", nullptr, eng::Vec3(0.f, 0.f, 50.f));
    eng::SceneObject* beyond = make("Beyond", nullptr, eng::Vec3(0.f, 0.f, 80.f));
    TestTank& t = tank("T72 wreck", 0, eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack, [&](TestTank& v) {
        sendTo(v, covered);
        sendTo(v, beyond);
    });
    frames(2);
    ASSERT_EQ(t.waypointTsList.size(), 2u);
    // At its first stop, 3 short of the wreck's near side: 23 at 3 a second and the turns.
    ASSERT_TRUE(until([&] { return t.waypointTsList.size() < 2; }, 15.0));
    EXPECT_GT(eng::math::distance(t.transform().position(), covered->transform().position()), 5.f);
    EXPECT_EQ(t.waypointTsList.front().get(), &beyond->transform());
    ASSERT_TRUE(until([&] { return t.waypointTsList.empty(); }, 60.0));
    EXPECT_LT(eng::math::distance(t.transform().position(), beyond->transform().position()), 5.f);
}

TEST_F(VehiclesTracked, AShortLegGetsTwoThirdsOfItsLengthAsApproachAndALongOneTheAuthoredOne) {
    struct Case {
        float stopping;  // at the corner stop
        float leg;  // to the next corner
        float expected;
    };
    const Case cases[] = {{4.f, 3.f, 2.f}, {4.f, 10.f, 4.f}, {2.f, 10.f, 4.f}, {4.f, 4.5f, 4.f}};
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 90.f));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stopping) + " / " + std::to_string(c.leg));
        TestTank& t = tank("T72 legs", 0, eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack, [&](TestTank& v) {
            sendTo(v, wp);
            v.sceneObject().component<eng::NavMeshAgent>()->stoppingDistance = 4.f;
        });
        frames(2);
        ASSERT_EQ(t.defaultStoppingDistance, 4.f);
        // The corners of a path are points of the mesh, the first where the tank stands.
        const eng::Vec3 here = t.agent->nextPosition();
        // Off to the side, so that the tank has to turn to it.
        const eng::Vec3 next = vehicleMeshPoint(here + eng::Vec3(0.866f, 0.f, 0.5f) * c.leg);
        t.pathList = {here - eng::Vec3(0.f, 0.f, 5.f), here, next, vehicleMeshPoint(eng::Vec3(0.f, 0.f, 80.f))};
        t.agent->stoppingDistance = c.stopping;
        t.StopAndThen("NextPathCorner");
        frames(2);
        EXPECT_NEAR(t.agent->stoppingDistance, c.expected, 1e-3f);
        EXPECT_EQ(t.state, State::rotating);
        EXPECT_LT(eng::math::distance(t.agent->destination(), next), 0.1f);
        ASSERT_EQ(t.pathList.size(), 3u);
        eng::destroy(&t.sceneObject());
        frames(1);
    }
}

TEST_F(VehiclesTracked, APathTooShortForASecondCornerIsReadAtTheDestination) {
    // Sent to where it stands: a path of one corner. It turns to and arrives at the destination.
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 40.f));
    TestTank& t = tank("T72 one", 0, eng::Vec3(0.f, 0.f, 40.f), Order::moveToWaypointAndAttack,
                       [&](TestTank& v) { sendTo(v, wp); });
    frames(2);
    ASSERT_EQ(t.pathList.size(), 1u);
    seconds(3.0);
    EXPECT_TRUE(t.pathDistanceReached);
    EXPECT_EQ(t.state, State::idle);
    EXPECT_FALSE(t.agent->enabled());
    EXPECT_TRUE(t.navMeshColliderObj->switchedOn());

    // A corner stop that leaves one corner (the destination lies beyond the last one)
    // settles the tank and executes its order afresh.
    wp->transform().setPosition(eng::Vec3(0.f, 0.f, 70.f));
    t.waypointTsList = {&wp->transform()};
    t.order = Order::moveToWaypointAndAttack;
    t.ExecuteOrder();
    // First its own obstacle leaves the surfaces.
    ASSERT_TRUE(until([&] { return t.moving; }, 2.0));
    ASSERT_EQ(t.pathList.size(), 2u);
    t.pathFinalDestination = eng::Vec3(0.f, 0.f, 200.f);
    ASSERT_TRUE(until([&] { return count("T72 one ExecuteOrder") == 3; }, 30.0));
    EXPECT_EQ(count("T72 one NextPathCorner "), 0);
    // Planned afresh from near the corner: on to the waypoint.
    ASSERT_TRUE(until([&] { return t.pathDistanceReached && t.state == State::idle; }, 20.0));
    EXPECT_LT(eng::math::distance(t.transform().position(), wp->transform().position()), 3.5f);
}

TEST_F(VehiclesTracked, AStandingTankToldToStopActsAtOnceInsteadOfRebuildingTheMeshForEver) {
    struct Case {
        const char* name;
        bool mine;  // a mine breaks its track while it drives; otherwise it stands and is stopped again
        int lines;  // ExecuteOrder lines: a broken track turns the waypoint order into holding the place
    };
    for (const Case c : {Case{"stopped again", false, 1}, Case{"track broken", true, 2}}) {
        SCOPED_TRACE(c.name);
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 90.f));
        eng::SceneObject* tracks[2] = {};
        TestTank& t = tank("T72 stop", 0, eng::Vec3(0.f, 0.f, 20.f),
                           c.mine ? Order::moveToWaypointAndAttack : Order::keepPosAndDefend, [&](TestTank& v) {
                               sendTo(v, wp);
                               for (int i = 0; i < 2; ++i) {
                                   tracks[i] = make(i == 0 ? "TrackL" : "TrackR", &v.sceneObject(),
                                                    eng::Vec3(i == 0 ? -1.7f : 1.7f, 0.5f, 20.f));
                                   tracks[i]->setActive(false);
                                   v.damagedTracks.emplace_back(tracks[i]);
                               }
                           });
        seconds(2.0);
        if (c.mine) {
            ASSERT_TRUE(t.moving);
            t.TrackHit(t.transform().position() + t.transform().right() * 2.f);
            EXPECT_FALSE(tracks[0]->switchedOn());
            EXPECT_TRUE(tracks[1]->switchedOn());
            EXPECT_TRUE(t.canNotMove);
        } else {
            ASSERT_FALSE(t.agent->enabled());
            t.StopAndThen("ExecuteOrder");
        }
        EXPECT_FALSE(t.agent->enabled());
        const int before = count("T72 stop ExecuteOrder");
        seconds(2.0);
        // The action ran: the order executed once and the tank stands.
        EXPECT_EQ(count("T72 stop ExecuteOrder") - before, c.lines);
        EXPECT_EQ(t.order, Order::keepPosAndDefend);
        EXPECT_FALSE(t.moving);
        const int rebakes = gm->rebakeCount();
        seconds(10.0);
        EXPECT_EQ(gm->rebakeCount(), rebakes);
        EXPECT_EQ(count("T72 stop ExecuteOrder") - before, c.lines);
        // A standing tank still fights.
        UnitScript& enemy = target("Enemy", 1, t.transform().position() + eng::Vec3(10.f, 0.f, 10.f));
        t.noAttack = false;
        t.startRoutine(t.SeekTargetToAttackInRangeCoroutine());
        seconds(2.5);
        EXPECT_EQ(t.state, State::attacking);
        EXPECT_EQ(t.targetT.get(), &enemy.transform());
        eng::destroy(&t.sceneObject());
        eng::destroy(&enemy.sceneObject());
        eng::destroy(wp);
        frames(1);
    }
}

TEST_F(VehiclesTracked, ATankThrownOffTheMeshIsPutBackOnItBeforeItsStopIsTriedAgain) {
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 90.f));
    TestTank& t = tank("T72 thrown", 0, eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack, [&](TestTank& v) {
        sendTo(v, wp);
        // Its own obstacle wide enough that the agent finds no mesh under it.
        v.navMeshColliderObj->component<eng::NavMeshObstacle>()->size = eng::Vec3(40.f, 2.f, 40.f);
    });
    frames(2);
    ASSERT_TRUE(t.agent->enabled());
    t.navMeshColliderObj->setActive(true);
    rebuildSurfaces();
    frames(1);
    ASSERT_FALSE(t.agent->isOnNavMesh());
    const int before = count("T72 thrown ExecuteOrder");
    t.StopAndThen("ExecuteOrder");
    seconds(2.5);
    EXPECT_EQ(count("T72 thrown ExecuteOrder"), before);
    // After 3 s its obstacle is gone, the agent is on the mesh again and the stop goes through.
    seconds(3.0);
    EXPECT_FALSE(t.navMeshColliderObj->switchedOn());
    EXPECT_TRUE(t.agent->isOnNavMesh());
    EXPECT_EQ(count("T72 thrown ExecuteOrder") - before, 1);
    seconds(1.0);
    EXPECT_TRUE(t.moving);
}

TEST_F(VehiclesTracked, TheTurretTurnsWithItsSoundAndFiresWithinOneDegree) {
    auto* sm = make("SoundManager")->addComponent<SoundManager>();
    sm->turretSounds = {eng::AudioClip{"sounds/turret_motor.wav"}, eng::AudioClip{"sounds/turret_stop.wav"}};
    SoundManager::instance = sm;
    struct Case {
        float offDegrees;
        bool turns;
        float x;  // clear of the hole the last case's tank left in the mesh
    };
    for (const Case c : {Case{1.2f, true, -15.f}, Case{0.9f, false, 15.f}}) {
        SCOPED_TRACE(c.offDegrees);
        // The enemy straight ahead; the turret set off by the case's angle.
        UnitScript& enemy = target("Enemy", 1, eng::Vec3(c.x, 0.f, 50.f));
        TestTank& t = tank("T72 turret", 0, eng::Vec3(c.x, 0.f, 20.f), Order::keepPosAndDefend, [&](TestTank& v) {
            v.turretRotSpeed = 6.f;  // 0.1 degrees a frame
        });
        frames(2);
        ASSERT_EQ(t.state, State::attacking);
        t.reloaded = false;
        t.turretT->setRotation(eng::math::fromEuler(eng::Vec3(0.f, c.offDegrees, 0.f)));
        const eng::Quat hull = t.transform().rotation();
        firedShots.clear();
        frames(1);
        eng::AudioSource* as = t.turretAS.get();
        EXPECT_EQ(t.isTurretRotating(), c.turns);
        if (c.turns) {
            EXPECT_EQ(as->clip, sm->turretSounds[0]);
            EXPECT_TRUE(as->loop);
            // Turned on until within one degree: then the stop sound, once.
            frames(3);
            EXPECT_FALSE(t.isTurretRotating());
            EXPECT_LE(t.turretAngle(), 1.f);
            EXPECT_EQ(as->clip, sm->turretSounds[1]);
            EXPECT_FALSE(as->loop);
        } else {
            EXPECT_TRUE(as->clip.empty());
        }
        EXPECT_TRUE(firedShots.empty());
        t.reloaded = true;
        frames(1);
        EXPECT_EQ(firedShots.size(), 1u);
        EXPECT_EQ(firedShots.front().projectileType, 0);
        EXPECT_LT(eng::math::angle(t.transform().rotation(), hull), 1e-3f);
        eng::destroy(&t.sceneObject());
        eng::destroy(&enemy.sceneObject());
        frames(1);
    }
}

TEST_F(VehiclesTracked, ATargetRemovedWhileTheTurretTurnsSendsTheTankBackToItsOrder) {
    UnitScript& enemy = target("Enemy", 1, eng::Vec3(20.f, 0.f, 30.f));
    TestTank& t = tank("T72 lost", 0, eng::Vec3(0.f, 0.f, 20.f), Order::keepPosAndDefend,
                       [](TestTank& v) { v.turretRotSpeed = 5.f; });
    frames(2);
    ASSERT_EQ(t.state, State::attacking);
    ASSERT_TRUE(t.isTurretRotating());
    const int before = count("T72 lost ExecuteOrder");
    eng::destroy(&enemy.sceneObject());
    frames(2);
    EXPECT_EQ(t.targetT.get(), nullptr);
    EXPECT_EQ(t.state, State::idle);
    EXPECT_EQ(count("T72 lost ExecuteOrder") - before, 1);
}

}  // namespace
}  // namespace brask::test
