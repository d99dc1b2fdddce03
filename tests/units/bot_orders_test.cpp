// Orders and movement of the bots: the advance-point draw, ExecuteOrder's
// fallbacks, which plans are accepted, the fallback ladder, retreats, and the
// path corner read from short paths.
#include <algorithm>
#include <set>

#include "tests/units/units_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using Type = BotScript::Type;

// Orders and failure counts at every ExecuteOrder of one bot, with the game time.
struct OrderTrail {
    // Both vectors grow together, one entry per execution, so steps[i] and times[i] describe the
    // same call.
    std::vector<std::pair<Order, int>> steps;
    std::vector<double> times;
};

// Registers a watcher on the fixture's log lines and records the bot's order and failure count at
// the moment its ExecuteOrder line is logged. The watcher keeps references to the bot and the
// trail, so the watchers must be cleared before either of them goes away.
void follow(Units& f, const BotScript& b, OrderTrail& trail) {
    const std::string key = b.objectName() + " ExecuteOrder";
    f.watchers.push_back([&f, &b, &trail, key](const std::string& line) {
        // The whole line must match: other lines that start with the same bot name are passed
        // over.
        if (line != key) return;
        trail.steps.emplace_back(b.order, b.pathInvalidCount());
        trail.times.push_back(f.now());
    });
}

using UnitsOrders = Units;

// Draws the point many times from one place and collects the distinct offsets from the team's
// line. The x of the point is the bot's own, and only z varies.
TEST_F(UnitsOrders, AdvancePointIsDrawnOnTheBandAheadOfTheBotOrNotAtAll) {
    struct Case {
        int team;
        float x;
        bool found;
        float line;
    };
    // The line depends on the team alone: z 90 for team 0 and z 10 for team 1, whatever x the bot
    // stands at. The last two cases stand too far to the side for a point to be found.
    const Case cases[] = {{0, 12.f, true, 90.f},
                          {1, 12.f, true, 10.f},
                          {0, -6.f, true, 90.f},
                          // No advance area within 6 of the candidate (the band ends at x 20).
                          {0, 35.f, false, 90.f},
                          {1, -40.f, false, 10.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("team " + std::to_string(c.team) + " x " + std::to_string(c.x));
        TestBot& b = bot("Drawer", c.team, eng::Vec3(c.x, 0.f, 50.f), Order::keepPosAndDefend, Type::human);
        frames(2);
        std::set<float> zs;
        // The number of draws is high so that each of the eight offsets turns up. If they are
        // equally likely, the chance of missing one in 200 draws is negligible.
        for (int i = 0; i < 200; ++i) {
            const bool ok = b.CkeckAdvanceForwardPos();
            ASSERT_EQ(ok, c.found);
            // A failed draw must leave both the order and the advance point untouched. The point
            // of this new bot is therefore still the zero vector, and one failed call is enough.
            if (!ok) {
                EXPECT_EQ(b.order, Order::keepPosAndDefend);
                EXPECT_EQ(b.advancePoint(), eng::Vec3(0.f));
                break;
            }
            EXPECT_EQ(b.order, Order::advanceForward);
            EXPECT_NEAR(b.advancePoint().x, c.x, 1e-3f);
            EXPECT_NEAR(b.advancePoint().y, 0.f, 0.5f);
            // Rounds the offset to the nearest half so that small float errors do not add entries
            // to the set. For team 0 a z of 88.51 gives -1.49, doubled -2.98, rounded -3, halved
            // -1.5.
            zs.insert(std::round((b.advancePoint().z - c.line) * 2.f) / 2.f);
            // Put back before the next draw, so that every successful call has to set
            // advanceForward itself.
            b.order = Order::keepPosAndDefend;
        }
        // Zero is absent from the set: the point may lie up to 2 in front of or behind the line in
        // half steps, but not on it.
        if (c.found) { EXPECT_EQ(zs, (std::set<float>{-2.f, -1.5f, -1.f, -0.5f, 0.5f, 1.f, 1.5f, 2.f})); }
        eng::destroy(&b.sceneObject());
        frames(1);
    }
}

// Each case sets the order by hand and calls ExecuteOrder once. A fallback executes the new order
// in turn, so the number of logged lines shows how many orders were gone through, and the final
// order shows where the chain ended.
TEST_F(UnitsOrders, ExecuteOrderFallsBackThroughTheListedOrders) {
    struct Case {
        const char* name;
        Order order;
        bool waypoint;
        bool canNotMove;
        bool enemy;
        float x;  // 35: no advance point can be drawn
        Order expected;
        // ExecuteOrder lines logged by the one call: 1 when the order is carried out as given, and
        // one more for every further execution. The nearest order of a bot that cannot move takes
        // 3.
        int lines;
        bool moves;
    };
    const Case cases[] = {
        {"waypoints empty", Order::moveToWaypointAndAttack, false, false, true, 0.f, Order::moveAndAttackNearest, 2,
         true},
        {"waypoints empty, cannot move", Order::moveToWaypointAndAttack, false, true, true, 0.f,
         Order::keepPosAndDefend, 2, false},
        {"waypoint, cannot move", Order::moveToWaypointAndAttack, true, true, true, 0.f, Order::keepPosAndDefend, 2,
         false},
        {"waypoint", Order::moveToWaypointAndAttack, true, false, true, 0.f, Order::moveToWaypointAndAttack, 1, true},
        {"no enemy", Order::moveAndAttackNearest, false, false, false, 0.f, Order::keepPosAndDefend, 2, false},
        {"nearest, cannot move", Order::moveAndAttackNearest, false, true, true, 0.f, Order::keepPosAndDefend, 3,
         false},
        {"no advance point", Order::advanceForward, false, false, true, 35.f, Order::moveAndAttackNearest, 2, true},
        {"no advance point, no enemy", Order::advanceForward, false, false, false, 35.f, Order::keepPosAndDefend, 2,
         false},
        {"no attacking, no waypoint", Order::moveToNoAttacking, false, false, true, 0.f, Order::keepPosAndDefend, 2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript* enemy = c.enemy ? &target("Enemy", 1, eng::Vec3(0.f, 0.f, 60.f)) : nullptr;
        // The waypoint object exists in every case. What makes a case "waypoints empty" is that
        // the bot's list is left empty below.
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(c.x, 0.f, 40.f));
        // Starting with keepPosAndDefend lets the bot settle without moving, so the order under
        // test is first executed by the explicit call.
        TestBot& b = bot("Fallback", 0, eng::Vec3(c.x, 0.f, 20.f), Order::keepPosAndDefend, Type::human);
        frames(2);
        b.order = c.order;
        b.canNotMove = c.canNotMove;
        if (c.waypoint) b.waypointTsList.emplace_back(&wp->transform());
        // Lines logged while the bot was starting, and those of earlier cases that used the same
        // name, are left out by comparing against this count.
        const int before = count("Fallback ExecuteOrder");
        b.ExecuteOrder();
        // Checked before any frame runs, so the whole chain of fallbacks has to be finished when
        // ExecuteOrder returns.
        EXPECT_EQ(count("Fallback ExecuteOrder") - before, c.lines);
        EXPECT_EQ(b.order, c.expected);
        // Movement begins only once the planned path has been taken up, which needs frames to pass
        // after the call.
        frames(2);
        EXPECT_EQ(b.moving, c.moves);
        // The no-attack flag stays set even though this order has already fallen back to
        // keepPosAndDefend.
        if (c.order == Order::moveToNoAttacking) { EXPECT_TRUE(b.noAttack); }
        eng::destroy(&b.sceneObject());
        eng::destroy(wp);
        if (enemy) eng::destroy(&enemy->sceneObject());
        frames(1);
    }
}

// A platform 3 high that no soldier can climb: its top is a mesh island that
// paths from the ground reach only in part.
eng::SceneObject* island(Units& f, eng::Vec3 centre) {
    // The centre is raised by half the height, so a platform placed at y 0 has its top at y 3,
    // which is where the callers put the goals that should be out of reach.
    eng::SceneObject* g = f.wall("Island", centre + eng::Vec3(0.f, 1.5f, 0.f), eng::Vec3(8.f, 3.f, 12.f), kGroundLayer);
    // Needed after placing the box, so that paths planned from here on take the platform into
    // account.
    f.rebuildSurfaces();
    return g;
}

// Sends the bot towards the same unreachable platform under four orders. The path comes out
// partial each time, and only the order decides whether the bot sets off or counts it as a
// failure.
TEST_F(UnitsOrders, PartialPathsAreAcceptedOnlyWhenAdvancingOrGoingForTheNearest) {
    struct Case {
        Order order;
        bool accepted;
    };
    const Case cases[] = {{Order::moveToWaypointAndAttack, false},
                          {Order::advanceForward, true},
                          {Order::moveAndAttackNearest, true},
                          {Order::moveToNoAttacking, false}};
    // The advance candidates of a bot at x -10 lie on the island's top.
    island(*this, eng::Vec3(-10.f, 0.f, 90.f));
    // The waypoint and the enemy share one spot on top of the platform, so the waypoint orders and
    // the nearest order aim at the same place. The platform spans z 84 to 96, which also holds the
    // advance points at 88 to 92.
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(-10.f, 3.f, 90.f));
    UnitScript& enemy = target("Enemy", 1, eng::Vec3(-10.f, 3.f, 90.f));
    frames(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        // Attacking is off so that the nearby enemy cannot draw the bot out of its plan.
        TestBot& b = bot("Planner", 0, eng::Vec3(-10.f, 0.f, 60.f), Order::keepPosAndDefend, Type::human,
                         [&](TestBot& t) { t.noAttack = true; });
        frames(2);
        b.order = c.order;
        b.waypointTsList.emplace_back(&wp->transform());
        // Two different lines are counted. The result line appears for every partial path, the
        // status line only when the path is refused, so an accepted case reads 1 and 0 and a
        // refused one 1 and 1.
        const int partial = count("Planner CalculatePath, Result - Partial");
        const int failed = count("Planner path status - Partial");
        b.ExecuteOrder();
        frames(3);
        EXPECT_EQ(count("Planner CalculatePath, Result - Partial") - partial, 1);
        EXPECT_EQ(count("Planner path status - Partial") - failed, c.accepted ? 0 : 1);
        EXPECT_EQ(b.moving, c.accepted);
        eng::destroy(&b.sceneObject());
        frames(1);
    }
    (void)enemy;
}

// Follows a bot whose every plan fails. The failure count picks the next order: 1 and 4 lead to
// the waypoints, 2 and 5 to an advance, 3 and 6 to the nearest enemy, and the seventh failure ends
// in keepPosAndDefend with the count back at 0.
TEST_F(UnitsOrders, SevenFailedPlansClimbTheLadderToKeepPosAndDefend) {
    using S = std::vector<std::pair<Order, int>>;
    const Order mWAA = Order::moveToWaypointAndAttack, aF = Order::advanceForward, mAAN = Order::moveAndAttackNearest,
                kPAD = Order::keepPosAndDefend;
    struct Case {
        const char* name;
        bool waypoints;
        float x;  // 0: advance points can be drawn; 35: never
        Order first;
        // The executions after the first one, each with the failure count it was made at.
        S expected;
    };
    // A rung that cannot be used is skipped but still uses up its number. Without waypoints the
    // first failure moves straight on from 1 to 2, so the first retry is an advance at 2. Without
    // waypoints and advance points it is the nearest order at 3, and then again at 6.
    const Case cases[] = {
        {"waypoints, advance points", true, 0.f, mWAA,
         S{{mWAA, 1}, {aF, 2}, {mAAN, 3}, {mWAA, 4}, {aF, 5}, {mAAN, 6}, {kPAD, 0}}},
        {"no waypoints, advance points", false, 0.f, mAAN, S{{aF, 2}, {mAAN, 3}, {aF, 5}, {mAAN, 6}, {kPAD, 0}}},
        {"no waypoints, no advance points", false, 35.f, mAAN, S{{mAAN, 3}, {mAAN, 6}, {kPAD, 0}}},
        {"waypoints, no advance points", true, 35.f, mWAA, S{{mWAA, 1}, {mAAN, 3}, {mWAA, 4}, {mAAN, 6}, {kPAD, 0}}},
    };
    // Without an enemy the nearest order would give way to keepPosAndDefend at once. With one
    // standing on reachable ground it fails by its path and the ladder goes on.
    UnitScript& enemy = target("Enemy", 1, eng::Vec3(0.f, 0.f, 60.f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(c.x, 0.f, 40.f));
        // Off the ground, far from any mesh: every plan from there fails.
        OrderTrail trail;
        // The trail is attached in the setup callback, ahead of the bot's first execution, because
        // the check below expects that execution as the first entry.
        TestBot& b = bot("Stuck", 0, eng::Vec3(c.x, 0.f, -60.f), c.first, Type::human, [&](TestBot& t) {
            t.noAttack = true;
            if (c.waypoints) t.waypointTsList.emplace_back(&wp->transform());
            follow(*this, t, trail);
        });
        // Five seconds for every expected retry and three to spare. The longest case has 7 entries
        // and runs for 38 seconds, while its last retry comes a little after 35.
        seconds(5.0 * static_cast<double>(c.expected.size()) + 3.0);
        ASSERT_FALSE(trail.steps.empty());
        EXPECT_EQ(trail.steps.front(), std::make_pair(c.first, 0));
        // The first entry is the order the bot started with and not a retry. The assertion above
        // guarantees that it exists, which keeps begin() + 1 valid.
        const S after(trail.steps.begin() + 1, trail.steps.end());
        EXPECT_EQ(after, c.expected);
        // Each retry follows its failure by five seconds (1 + 1 + 3).
        for (size_t i = 1; i < trail.times.size(); ++i)
            EXPECT_NEAR(trail.times[i] - trail.times[i - 1], 5.0 + 1.0 / 60.0, 1.5 / 60.0) << i;
        EXPECT_FALSE(b.moving);
        // The watcher refers to this bot and to the trail of this iteration, so it has to go
        // before the bot is destroyed and the trail leaves scope.
        watchers.clear();
        eng::destroy(&b.sceneObject());
        eng::destroy(wp);
        frames(1);
    }
    (void)enemy;
}

// Lets one plan fail, then makes the goal reachable, so that the retry succeeds and the earlier
// failure must no longer count.
TEST_F(UnitsOrders, AnAcceptedPlanResetsTheFailureCount) {
    // The waypoint starts far off the mesh, so the first plan fails.
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(300.f, 0.f, 300.f));
    TestBot& b =
        bot("Climber", 0, eng::Vec3(0.f, 0.f, 20.f), Order::moveToWaypointAndAttack, Type::human, [&](TestBot& t) {
            t.noAttack = true;
            t.waypointTsList.emplace_back(&wp->transform());
        });
    frames(3);
    EXPECT_TRUE(logged("Climber path status - NotFound"));
    // One failure keeps the waypoint order for the retry, as in the ladder above, so the bot will
    // plan again for this same waypoint.
    EXPECT_EQ(b.pathInvalidCount(), 1);
    EXPECT_FALSE(b.moving);
    // Reachable before the retry, five seconds after the failure.
    wp->transform().setPosition(eng::Vec3(0.f, 0.f, 35.f));
    // Just past the five-second retry, leaving the rest of the 0.2 seconds for the new path to be
    // found and accepted.
    seconds(5.2);
    EXPECT_EQ(b.order, Order::moveToWaypointAndAttack);
    EXPECT_TRUE(b.moving);
    EXPECT_EQ(b.pathInvalidCount(), 0);
    EXPECT_TRUE(logged("moving = true"));
}

// A free bot runs straight back, keeping its x, to a fixed line of its own side. A bot that cannot
// move only takes on the effects of the order that need no movement.
TEST_F(UnitsOrders, RetreatRunsForTheOwnSidesLineOrStaysWhenItCannotMove) {
    struct Case {
        int team;
        eng::Vec3 from;
        float lineZ;
    };
    // Team 0 runs to z -7 and team 1 to z 130, both away from the line their side advances to.
    const Case cases[] = {{0, eng::Vec3(5.f, 0.f, 30.f), -7.f}, {1, eng::Vec3(-8.f, 0.f, 100.f), 130.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        TestBot& b = bot("Runner", c.team, c.from, Order::keepPosAndDefend, Type::human);
        frames(2);
        b.order = Order::retreating;
        b.ExecuteOrder();
        frames(2);
        EXPECT_TRUE(b.noAttack);
        // The destination means something only if the plan was accepted, so the test stops here
        // otherwise.
        ASSERT_TRUE(b.moving);
        const eng::Vec3 dest = b.agent->destination();
        EXPECT_NEAR(dest.x, c.from.x, 0.1f);
        EXPECT_NEAR(dest.z, c.lineZ, 0.1f);
        EXPECT_NEAR(dest.y, 0.f, 0.5f);
        eng::destroy(&b.sceneObject());
        frames(1);
    }

    // One that cannot move keeps its place and state, stops attacking and shows a white bar.
    target("Enemy", 1, eng::Vec3(0.f, 0.f, 40.f));
    eng::SceneObject* barObj = make("HealthBar");
    auto* bar = barObj->addComponent<HealthBarScript>();
    auto* fill = make("FillImage", barObj)->addComponent<eng::Image>();
    // Starts green, so that the white found later has to come from the retreat.
    fill->color = eng::Color(0.f, 1.f, 0.f, 1.f);
    TestSoldier& s = soldier("Pinned", 0, eng::Vec3(0.f, 0.f, 20.f), Order::keepPosAndDefend, [&](TestSoldier& t) {
        t.canNotMove = true;
        t.HBS = bar;
    });
    // Time enough to find the enemy 20 away. The state must be attacking before the order, or
    // finding it unchanged afterwards would prove nothing.
    seconds(0.5);
    ASSERT_EQ(s.state, BotScript::State::attacking);
    const int shots = static_cast<int>(firedShots.size());
    s.order = Order::retreating;
    s.ExecuteOrder();
    seconds(6.0);
    EXPECT_EQ(s.state, BotScript::State::attacking);
    EXPECT_NEAR(s.transform().position().z, 20.f, 1e-3f);
    EXPECT_TRUE(s.noAttack);
    EXPECT_EQ(fill->color, eng::Color(1.f, 1.f, 1.f, 1.f));
    // The burst in flight was stopped with every other routine; no new burst starts.
    EXPECT_LE(static_cast<int>(firedShots.size()) - shots, 3);
    // The allowance for rounds around the moment of the order ends here: over the next six seconds
    // the count must not change at all.
    const int later = static_cast<int>(firedShots.size());
    seconds(6.0);
    EXPECT_EQ(static_cast<int>(firedShots.size()), later);
}

// Covers the boundary in nextPathCorner: with a single corner there is no second one to read, so
// the agent's destination is used instead.
TEST_F(UnitsOrders, APathOfOneCornerIsReadAtTheAgentsDestination) {
    // A tank sent to where it stands gets a path of a single corner.
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 40.f));
    TestBot& tank =
        bot("T72 one", 0, eng::Vec3(0.f, 0.f, 40.f), Order::moveToWaypointAndAttack, Type::tracked, [&](TestBot& t) {
            t.noAttack = true;
            t.waypointTsList.emplace_back(&wp->transform());
        });
    frames(3);
    ASSERT_TRUE(tank.moving);
    // Exactly one corner is the condition under test. With two or more, the comparison with the
    // destination would not exercise the fallback.
    ASSERT_EQ(tank.pathList.size(), 1u);
    EXPECT_EQ(tank.state, BotScript::State::rotating);
    EXPECT_EQ(tank.nextPathCorner(), tank.agent->destination());
    EXPECT_LT(eng::math::distance(tank.nextPathCorner(), wp->transform().position()), 0.5f);

    // A longer path is read at its second corner.
    wp->transform().setPosition(eng::Vec3(10.f, 0.f, 60.f));
    // The order is unchanged, but executing it again plans for the place where the waypoint stands
    // now.
    tank.ExecuteOrder();
    frames(3);
    // Guards the read of pathList[1] below.
    ASSERT_GE(tank.pathList.size(), 2u);
    EXPECT_EQ(tank.nextPathCorner(), tank.pathList[1]);
}

// A plan takes frames to finish, so a stop can arrive between ExecuteOrder and its result. The
// finished plan must then not start the bot moving or overwrite the state it was given meanwhile.
TEST_F(UnitsOrders, AStopWhileThePlanIsPendingCallsTheMoveOff) {
    // The seek routine takes up an attack in the frame the planner waits for its path.
    for (const Type type : {Type::tracked, Type::human}) {
        SCOPED_TRACE(static_cast<int>(type));
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(10.f, 0.f, 70.f));
        TestBot& b = bot("Stopped", 0, eng::Vec3(0.f, 0.f, 30.f), Order::keepPosAndDefend, type,
                         [](TestBot& t) { t.noAttack = true; });
        frames(2);
        b.waypointTsList.emplace_back(&wp->transform());
        b.order = Order::moveToWaypointAndAttack;
        b.ExecuteOrder();
        // No frame runs between ExecuteOrder and these two lines, so the path is still pending.
        // Setting the state by hand stands for the seek routine starting an attack.
        b.StopMovingSettings(true);
        b.state = BotScript::State::attacking;
        // In these frames the plan would normally be taken up, as the second half of the test
        // shows with the same wait.
        frames(3);
        EXPECT_FALSE(b.moving);
        EXPECT_EQ(b.state, BotScript::State::attacking);
        EXPECT_FALSE(b.agent->enabled());
        // Only the tracked type has its body checked: once stopped it is left to physics.
        if (type == Type::tracked) {
            EXPECT_FALSE(b.body()->isKinematic());
        }
        // Without the stop the same plan is taken up.
        b.ExecuteOrder();
        frames(3);
        EXPECT_TRUE(b.moving);
        EXPECT_TRUE(b.agent->enabled());
        eng::destroy(&b.sceneObject());
        eng::destroy(wp);
        frames(1);
    }
}

// The list still holds an entry for an object that no longer exists. ExecuteOrder has to drop that
// entry and then treat the list as empty.
TEST_F(UnitsOrders, ARemovedWaypointIsNoRoutePoint) {
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 40.f));
    // The fallback needs a target: without an enemy the chain would end in keepPosAndDefend and
    // the bot would stand still.
    target("Enemy", 1, eng::Vec3(0.f, 0.f, 70.f));
    TestBot& b = bot("Lost", 0, eng::Vec3(0.f, 0.f, 20.f), Order::keepPosAndDefend, Type::human,
                     [](TestBot& t) { t.noAttack = true; });
    frames(2);
    b.waypointTsList.emplace_back(&wp->transform());
    // Destroyed after being listed, with a frame run before the order, so the bot meets a dead
    // entry and not merely a list that was never filled.
    eng::destroy(wp);
    frames(1);
    b.order = Order::moveToWaypointAndAttack;
    b.ExecuteOrder();
    EXPECT_TRUE(b.waypointTsList.empty());
    EXPECT_EQ(b.order, Order::moveAndAttackNearest);
    frames(2);
    EXPECT_TRUE(b.moving);
}

// The tilt moves between two transforms. Stopping turns the body by the hull's local rotation and
// clears the hull's; moving undoes both. The product of the two stays the same, so the visible
// hull does not jump.
TEST_F(UnitsOrders, StoppingBakesTheHullTiltIntoTheBodyAndMovingRestoresIt) {
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 60.f));
    eng::SceneObject* hull = nullptr;
    TestBot& tank =
        bot("T72 tilt", 0, eng::Vec3(0.f, 0.f, 40.f), Order::keepPosAndDefend, Type::tracked, [&](TestBot& t) {
            t.noAttack = true;
            hull = make("Hull", &t.sceneObject(), eng::Vec3(0.f, 0.f, 40.f));
            t.rigT = &hull->transform();
        });
    frames(2);
    const eng::Quat tilt = eng::math::fromEuler(eng::Vec3(10.f, 0.f, 0.f));
    hull->transform().setLocalRotation(tilt);
    // Taken before the stop, as the reference for both the baked rotation and the restored one.
    const eng::Quat body = tank.transform().rotation();
    tank.StopMovingSettings(false);
    // The tilt is multiplied on the right because it is local to the body. With the hull's own
    // rotation now the identity, the hull faces the same way in the world as before.
    EXPECT_LT(eng::math::angle(tank.transform().rotation(), body * tilt), 0.01f);
    EXPECT_LT(eng::math::angle(hull->transform().localRotation(), eng::Quat(1.f, 0.f, 0.f, 0.f)), 0.01f);
    EXPECT_FALSE(tank.body()->isKinematic());

    tank.waypointTsList.emplace_back(&wp->transform());
    tank.order = Order::moveToWaypointAndAttack;
    tank.ExecuteOrder();
    // Checked without running a frame: the rotations are restored inside ExecuteOrder itself,
    // before the path is known.
    EXPECT_LT(eng::math::angle(tank.transform().rotation(), body), 0.01f);
    EXPECT_LT(eng::math::angle(hull->transform().localRotation(), tilt), 0.01f);
    EXPECT_TRUE(tank.body()->isKinematic());
    // On the move the hull settles parallel to the flat ground.
    seconds(1.0);
    ASSERT_TRUE(tank.moving);
    // The tilt of 10 that was just restored has to be gone by now, so this checks that the hull is
    // adjusted while driving.
    EXPECT_LT(eng::math::angle(hull->transform().up(), eng::math::kUp), 1.f);
}

}  // namespace
}  // namespace brask::test
