// Targeting and firing of the bots: range and line of fire, retargeting and
// ties, dropping targets, bursts and reloads, knock-downs and recovery, and
// the panic retreat's escape watch.
#include <algorithm>

#include "tests/units/units_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;
using Type = BotScript::Type;

using UnitsTargeting = Units;

// Places a single enemy at different distances and behind different walls, and checks that the
// target reference and the attacking state agree on whether it was taken.
TEST_F(UnitsTargeting, TargetsAreTakenInRangeAndInSightOnly) {
    struct Case {
        const char* name;
        float distance;
        // A radius of 2 on an enemy 31 away brings its collider to 29, a distance at which a
        // target is accepted. It must still be refused, so the position counts and not the nearest
        // surface.
        float colliderRadius;
        int wallLayer;  // -1: no wall
        bool taken;
    };
    const Case cases[] = {
        {"31 away, collider reaching into range", 31.f, 2.f, -1, false},
        {"29 away", 29.f, 0.35f, -1, true},
        {"20 away behind a wall", 20.f, 0.35f, kEnvironmentLayer, false},
        {"20 away behind glass no line of fire sees", 20.f, 0.35f, kWaterLayer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript& enemy = target("Enemy", 0, eng::Vec3(0.f, 0.f, 50.f - c.distance));
        enemy.sceneObject().component<eng::CapsuleCollider>()->setRadius(c.colliderRadius);
        // The wall stands at z 40, halfway between the bot at 50 and the enemy at 30, and across
        // the straight line between them. The layer alone decides whether it blocks.
        eng::SceneObject* w = c.wallLayer >= 0
                                 ? wall("Wall", eng::Vec3(0.f, 1.5f, 40.f), eng::Vec3(6.f, 3.f, 0.5f), c.wallLayer)
                                 : nullptr;
        TestSoldier& s = soldier("Seeker", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend);
        // Covers more than one targeting pass, so an enemy passed over at first is not picked up
        // by a later pass either.
        seconds(2.5);
        EXPECT_EQ(s.targetT.get() == &enemy.transform(), c.taken);
        EXPECT_EQ(s.state == State::attacking, c.taken);
        eng::destroy(&s.sceneObject());
        eng::destroy(&enemy.sceneObject());
        if (w) eng::destroy(w);
        frames(1);
    }
}

// The bot does not hold on to a target that is still valid: a closer enemy replaces it while the
// attack goes on.
TEST_F(UnitsTargeting, TheNearestVisibleEnemyIsRetargetedAtEveryPass) {
    UnitScript& far = target("Far", 0, eng::Vec3(0.f, 0.f, 25.f));
    UnitScript& near = target("Near", 0, eng::Vec3(3.f, 0.f, 30.f));
    TestSoldier& s = soldier("Seeker", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend);
    frames(2);
    // Near is about 20.2 away (3 to the side, 20 ahead) and Far is 25, so creation order does not
    // decide here.
    EXPECT_EQ(s.targetT.get(), &near.transform());
    far.transform().setPosition(eng::Vec3(0.f, 0.f, 40.f));
    // Far now stands 10 away. This wait is enough for the next pass to notice it.
    seconds(2.1);
    EXPECT_EQ(s.targetT.get(), &far.transform());
    // The transform and the unit script of the target are kept separately and must change
    // together.
    EXPECT_EQ(s.targetUS.get(), &far);
    EXPECT_EQ(s.state, State::attacking);
}

// Both enemies stand 15 away on opposite sides. The sides are swapped on the second run, so it is
// the order and not the direction that settles the tie.
TEST_F(UnitsTargeting, OfTwoEnemiesAtTheSameDistanceTheOneTheQueryReturnedFirstIsTaken) {
    for (const float firstX : {15.f, -15.f}) {
        SCOPED_TRACE(firstX);
        UnitScript& first = target("First", 0, eng::Vec3(firstX, 0.f, 50.f));
        UnitScript& second = target("Second", 0, eng::Vec3(-firstX, 0.f, 50.f));
        TestSoldier& s = soldier("Seeker", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend);
        frames(2);
        EXPECT_EQ(s.targetT.get(), &first.transform());
        eng::destroy(&s.sceneObject());
        eng::destroy(&first.sceneObject());
        eng::destroy(&second.sceneObject());
        frames(1);
    }
}

// Ends an attack in four ways. Each time the bot must clear both target references, leave the
// attack animation and execute its order again.
TEST_F(UnitsTargeting, ATargetDeadOutOfRangeHiddenOrGoneIsDroppedAndTheOrderResumed) {
    enum class How { dies, leaves, hides, removed };
    for (How how : {How::dies, How::leaves, How::hides, How::removed}) {
        SCOPED_TRACE(static_cast<int>(how));
        UnitScript& enemy = target("Enemy", 0, eng::Vec3(0.f, 0.f, 30.f));
        TestSoldier& s = soldier("Seeker", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend);
        frames(2);
        // The attack has to be under way before the target is lost, or the idle state checked
        // later would say nothing.
        ASSERT_EQ(s.state, State::attacking);
        eng::Animator* anim = s.sceneObject().component<eng::Animator>();
        EXPECT_TRUE(anim->getBool("isAttacking"));
        const int executes = count("Seeker ExecuteOrder");
        eng::SceneObject* w = nullptr;
        switch (how) {
            // Damage equal to the remaining health kills the unit, but its object stays in the
            // scene.
            case How::dies: enemy.GetDamage(enemy.health, false, eng::Vec3(0.f)); break;
            // From z 30 to z 10, which puts it 40 away and out of range.
            case How::leaves: enemy.transform().setPosition(eng::Vec3(0.f, 0.f, 10.f)); break;
            case How::hides:
                w = wall("Wall", eng::Vec3(0.f, 1.5f, 40.f), eng::Vec3(6.f, 3.f, 0.5f), kEnvironmentLayer);
                break;
            case How::removed: eng::destroy(&enemy.sceneObject()); break;
        }
        seconds(2.1);
        EXPECT_EQ(s.state, State::idle);
        EXPECT_FALSE(s.targetT);
        EXPECT_FALSE(s.targetUS);
        EXPECT_FALSE(anim->getBool("isAttacking"));
        EXPECT_GE(count("Seeker ExecuteOrder") - executes, 1);
        eng::destroy(&s.sceneObject());
        // A removed enemy was destroyed in the switch already and its reference must not be used
        // again.
        if (how != How::removed) eng::destroy(&enemy.sceneObject());
        if (w) eng::destroy(w);
        frames(1);
    }
}

// Armour of 1 or more calls for the launcher and armour of 0 for the rifle. A bot that already
// holds the right weapon attacks at once, and a target with armour -1 causes no change either.
TEST_F(UnitsTargeting, ASoldierSwapsWeaponsByTheTargetsArmour) {
    struct Case {
        bool ak;
        int armour;
        bool changes;
    };
    const Case cases[] = {{true, 2, true}, {true, 1, true}, {true, 0, false}, {false, 0, true}, {true, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ak " + std::to_string(c.ak) + " armour " + std::to_string(c.armour));
        UnitScript& enemy = target("Enemy", 0, eng::Vec3(0.f, 0.f, 35.f), c.armour);
        TestSoldier& s = soldier("Gunner", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend,
                                 [&](TestSoldier& t) { t.usingAK47 = c.ak; });
        frames(2);
        // The change of weapon comes before the attack, so a bot that has to swap is still idle
        // when the others are firing.
        EXPECT_EQ(s.state, c.changes ? State::idle : State::attacking);
        seconds(0.9);
        // The flag flips exactly when a change is expected: true with a change gives false, false
        // with a change gives true, and true without one stays true.
        EXPECT_EQ(s.usingAK47, c.ak != c.changes);
        if (c.changes) {
            const bool rpg = !s.usingAK47;
            EXPECT_EQ(s.weapon(), rpg ? 1 : 0);
            EXPECT_EQ(s.projectileType, rpg ? 3 : 0);
            EXPECT_EQ(s.reloadTime, rpg ? 9.f : 4.f);
        }
        // After the change a later pass has to take the same target again and start the attack.
        seconds(2.0);
        EXPECT_EQ(s.state, State::attacking);
        eng::destroy(&s.sceneObject());
        eng::destroy(&enemy.sceneObject());
        frames(1);
    }
}

// Watches the shot record of the pool holder: the game time of each burst's first round.
std::vector<double> burstStarts(Units& f, double seconds, double gap = 1.0) {
    std::vector<double> starts;
    // Shots fired before the call are not counted.
    size_t seen = f.firedShots.size();
    // Far enough in the past for the very first shot to count as the start of a burst.
    double last = -100.0;
    // Steps one frame at a time at 60 frames a second, so the start times are exact to a frame. A
    // call for 40 seconds runs 2400 frames.
    for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
        f.frames(1);
        if (f.firedShots.size() > seen) {
            // The pause is measured from the latest round and not from the start of the burst, so
            // a long burst stays one burst as long as its rounds come within the gap.
            if (f.now() - last > gap) starts.push_back(f.now());
            last = f.now();
            seen = f.firedShots.size();
        }
    }
    return starts;
}

// Collects the bursts over 40 seconds, then checks their spacing, the direction of every shot and
// the total number of rounds.
TEST_F(UnitsTargeting, BurstsSpreadAroundTheAimAndFollowEachOtherByTheReloadTime) {
    UnitScript& enemy = target("Enemy", 0, eng::Vec3(0.f, 0.f, 35.f));
    TestSoldier& s = soldier("Gunner", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend, [](TestSoldier& t) {
        t.fireRounds = {3, 5};
        t.reloadTime = 4.f;
    });
    const std::vector<double> starts = burstStarts(*this, 40.0);
    ASSERT_GE(starts.size(), 6u);
    for (size_t i = 1; i < starts.size(); ++i) {
        const double gap = starts[i] - starts[i - 1];
        // With a reload time of 4, bursts start 4 to 6 seconds apart. The upper bound allows two
        // more frames because the routines advance in whole frames, and 1e-6 absorbs rounding in
        // the clock.
        EXPECT_GE(gap, 4.0 - 1e-6) << i;
        EXPECT_LE(gap, 6.0 + 2.0 / 60.0 + 1e-6) << i;
    }
    // Three or five rounds a burst, each off the straight line by at most 0.05 a component.
    const eng::Vec3 muzzle = s.barrelEndTs[0]->position();
    // The shots are aimed 0.7 above the target's position, so the straight line has to be taken to
    // that height.
    const eng::Vec3 aim = enemy.transform().position() + eng::Vec3(0.f, 0.7f, 0.f);
    const eng::Vec3 straight = glm::normalize(aim - muzzle);
    bool spread = false;
    for (const auto& shot : firedShots) {
        EXPECT_EQ(shot.projectileType, 0);
        EXPECT_EQ(shot.speed, 150.f);
        const eng::Vec3 off = shot.dir - straight;
        EXPECT_LE(std::max({std::abs(off.x), std::abs(off.y), std::abs(off.z)}), 0.05f + 1e-5f);
        // At least one shot must be visibly off the line, since shots without any spread would
        // also pass the upper bound.
        spread |= glm::length(off) > 1e-3f;
    }
    EXPECT_TRUE(spread);
    const size_t rounds = firedShots.size();
    // Bounds the total and not each burst: with 6 bursts it has to lie between 18 and 30 rounds.
    EXPECT_GE(rounds, 3 * starts.size());
    EXPECT_LE(rounds, 5 * starts.size());
}

// The burst sizes set on the soldier apply to the rifle. Against armour it changes to the
// launcher, which ignores them and fires a single round each time.
TEST_F(UnitsTargeting, TheGrenadeLauncherFiresOneGrenadeABurst) {
    target("Carrier", 0, eng::Vec3(0.f, 0.f, 35.f), 1);
    soldier("Grenadier", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend, [](TestSoldier& t) {
        t.fireRounds = {3, 5, 7};
    });
    // The first burst comes after the change of weapon. The reload running then
    // counts down the time drawn on the first frame; later ones take 9 to 11 s.
    const std::vector<double> starts = burstStarts(*this, 40.0);
    ASSERT_GE(starts.size(), 3u);
    // As many shots as burst starts means that no burst held a second round.
    ASSERT_EQ(firedShots.size(), starts.size());
    for (const auto& shot : firedShots) {
        EXPECT_EQ(shot.projectileType, 3);
        EXPECT_EQ(shot.speed, 100.f);
    }
    // This first gap still follows the rifle's reload time of 4, although the launcher is already
    // in use.
    EXPECT_GE(starts[1] - starts[0], 4.0 - 1e-6);
    EXPECT_LE(starts[1] - starts[0], 6.0 + 2.0 / 60.0 + 1e-6);
    for (size_t i = 2; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 9.0 - 1e-6) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 11.0 + 2.0 / 60.0 + 1e-6) << i;
    }
}

// Tilts a knocked vehicle to either side of the limit and waits for it to come to rest. Past the
// limit it is destroyed, below it the vehicle recovers.
TEST_F(UnitsTargeting, AKnockedVehicleIsDestroyedWhenItComesToRestOverturnedAndRecoversOtherwise) {
    struct Case {
        float tilt;
        bool destroyed;
    };
    for (const Case c : {Case{75.f, true}, Case{65.f, false}}) {
        SCOPED_TRACE(c.tilt);
        // In the air, so it lies still at its tilt and falls asleep.
        TestBot& tank =
            bot("T72 knocked", 0, eng::Vec3(0.f, 10.f, 40.f), Order::keepPosAndDefend, Type::tracked, [](TestBot& t) {
                t.noAttack = true;
                t.health = 6.f;
            });
        frames(2);
        tank.Knocked();
        EXPECT_TRUE(tank.knocked);
        EXPECT_FALSE(tank.body()->isKinematic());
        // Without this the vehicle would fall from its height of 10 and the landing could change
        // the tilt.
        tank.body()->setUseGravity(false);
        tank.transform().setRotation(eng::math::fromEuler(eng::Vec3(c.tilt, 0.f, 0.f)));
        // Neither case is decided yet at this point. The outcome falls within the following 3
        // seconds.
        seconds(2.5);
        EXPECT_TRUE(tank.knocked);
        seconds(3.0);
        EXPECT_EQ(tank.dead, c.destroyed);
        // A destroyed vehicle keeps its knocked flag, and only recovery clears it.
        EXPECT_EQ(tank.knocked, c.destroyed);
        if (!c.destroyed) { EXPECT_TRUE(tank.body()->isKinematic()); }
        eng::destroy(&tank.sceneObject());
        frames(1);
    }
}

// Recovery clears the failure count and, unless the order is to keep position, executes the order
// again. The unreachable waypoint makes that visible as exactly one new failure.
TEST_F(UnitsTargeting, RecoveryExecutesTheOrderUnlessKeepingPosition) {
    struct Case {
        Order order;
        bool executes;
    };
    eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(300.f, 0.f, 300.f));  // never reachable
    for (const Case c : {Case{Order::keepPosAndDefend, false}, Case{Order::moveToWaypointAndAttack, true}}) {
        SCOPED_TRACE(static_cast<int>(c.order));
        TestSoldier& s = soldier("Knocked", 0, eng::Vec3(0.f, 0.f, 30.f), c.order, [&](TestSoldier& t) {
            t.noAttack = true;
            t.waypointTsList.emplace_back(&wp->transform());
        });
        frames(3);
        EXPECT_EQ(s.pathInvalidCount(), c.executes ? 1 : 0);
        s.Knocked();
        const int executes = count("Knocked ExecuteOrder");
        // Long enough for the recovery, but shorter than the five-second wait before a failed plan
        // is retried, so the one execution counted comes from the recovery.
        seconds(3.1);
        EXPECT_FALSE(s.knocked);
        EXPECT_EQ(count("Knocked ExecuteOrder") - executes, c.executes ? 1 : 0);
        if (c.executes) { EXPECT_TRUE(logged("Knocked path status - NotFound")); }
        EXPECT_EQ(s.pathInvalidCount(), c.executes ? 1 : 0);  // reset, then one fresh failure
        eng::destroy(&s.sceneObject());
        frames(1);
    }
}

// Death during the knock-down has to cancel the recovery that is already under way.
TEST_F(UnitsTargeting, AKnockedBotThatDiesMeanwhileNeverRecovers) {
    TestSoldier& s = soldier("Doomed", 0, eng::Vec3(0.f, 0.f, 30.f), Order::advanceForward);
    frames(2);
    s.Knocked();
    // Still inside the knock-down, which the test above shows ending within 3.1 seconds.
    seconds(1.0);
    s.GetDamage(s.health, false, eng::Vec3(0.f));
    const int executes = count("Doomed ExecuteOrder");
    // Five seconds after the knock-down in all, well past the time at which it would have
    // recovered.
    seconds(4.0);
    EXPECT_TRUE(s.dead);
    // The flag is still set because the recovery that would clear it has not run.
    EXPECT_TRUE(s.knocked);
    EXPECT_EQ(count("Doomed ExecuteOrder"), executes);
}

// The second hit arrives when the bot is already retreating. It must not start another escape
// watch, or the same bot would be counted twice.
TEST_F(UnitsTargeting, APanickedEnemyHitTwiceEscapesOnce) {
    TestSoldier& s = soldier("Panicky", 1, eng::Vec3(0.f, 0.f, 80.f), Order::keepPosAndDefend, [](TestSoldier& t) {
        t.health = 10.f;
        // With 10 health the threshold lies at 9, so the first hit of 2, leaving 8, is enough to
        // cause panic.
        t.panicThreshold = 0.9f;
        t.canNotMove = true;  // stays where the test puts it
    });
    frames(2);
    s.GetDamage(2.f, false, eng::Vec3(0.f, 1.f, 70.f));
    EXPECT_EQ(s.order, Order::retreating);
    EXPECT_TRUE(s.noAttack);
    s.GetDamage(2.f, false, eng::Vec3(0.f, 1.f, 70.f));
    // Moves the bot by hand from z 80 to z 99, in the direction of its side's retreat line, since
    // it cannot walk there itself.
    s.transform().setPosition(eng::Vec3(0.f, 0.f, 99.f));
    seconds(2.5);
    // The counter belongs to the current run and is compared as an absolute value, so the test
    // relies on it being 0 at the start.
    EXPECT_EQ(RunStats::current().escaped, 1);
    EXPECT_EQ(s.transform().parent(), nullptr);
}

}  // namespace
}  // namespace brask::test
