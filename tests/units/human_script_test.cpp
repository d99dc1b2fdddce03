// Soldiers: the firing-turn rule, arrival at a waypoint, being run over, and
// the equipment that follows a bone.
#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/physics/joint.h"
#include "game/units/set_equip_pos_script.h"
#include "tests/units/units_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;

using UnitsSoldier = Units;

// Two cases bracket the limit at 0.9 and 1.1 degrees, so moving the threshold by more than a tenth
// of a degree fails one of them. The soldier must be in the attacking state in both, which shows
// that he has taken the target and that the angle alone holds the shot back.
TEST_F(UnitsSoldier, ASoldierFiresWithinOneDegreeAndOnlyTurnsBeyond) {
    struct Case {
        float degrees;
        bool fires;
    };
    for (const Case c : {Case{0.9f, true}, Case{1.1f, false}}) {
        SCOPED_TRACE(c.degrees);
        const float r = 20.f;
        // The enemy is put on a circle of radius 20 around the soldier at z 50. At angle zero he
        // would stand at (0, 0, 30), straight ahead; at 1.1 degrees x is 20 * sin = 0.384 and z is
        // 50 - 20 * cos = 30.004. The distance stays 20 in both cases, so range plays no part in
        // the result.
        const float a = c.degrees * eng::math::kDeg2Rad;
        UnitScript& enemy = target("Enemy", 0, eng::Vec3(r * std::sin(a), 0.f, 50.f - r * std::cos(a)));
        // Facing -z, towards the enemy side; he cannot turn, so the angle stays.
        TestSoldier& s = soldier("Aimer", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend, [](TestSoldier& t) {
            t.rotationSpeed = 0.f;
            t.transform().setRotation(eng::math::fromEuler(eng::Vec3(0.f, 180.f, 0.f)));
        });
        // Shots from the first case remain in the list, so the check compares with this count
        // instead of asking whether the list is empty.
        const size_t before = firedShots.size();
        seconds(1.0);
        ASSERT_EQ(s.state, State::attacking);
        // Confirms the geometry before the result is judged: if he had turned after all, the angle
        // would shrink towards zero and the 1.1 case would fire for the wrong reason.
        EXPECT_NEAR(s.angleToTarget(), c.degrees, 0.01f);
        EXPECT_EQ(firedShots.size() > before, c.fires);
        // Firing clears the flag, and the 4 second reload set by arm() outlasts the one second
        // run, so it cannot be set again before this check.
        EXPECT_EQ(s.reloaded, !c.fires);
        eng::destroy(&s.sceneObject());
        eng::destroy(&enemy.sceneObject());
        frames(1);
    }
}

// The pair 4.9 and 5.1 brackets the arrival distance of 5. The waypoint is carried along beside
// the walking soldier, so its distance at the moment he stops is the case's number and not an
// accident of path planning.
TEST_F(UnitsSoldier, ArrivalDropsTheWaypointWithinFiveAndKeepsItBeyond) {
    struct Case {
        float distance;
        bool dropped;
    };
    for (const Case c : {Case{4.9f, true}, Case{5.1f, false}}) {
        SCOPED_TRACE(c.distance);
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(0.f, 0.f, 40.f));
        TestSoldier& s =
            soldier("Walker", 0, eng::Vec3(0.f, 0.f, 30.f), Order::moveToWaypointAndAttack, [&](TestSoldier& t) {
                t.noAttack = true;
                t.waypointTsList.emplace_back(&wp->transform());
            });
        frames(2);
        ASSERT_EQ(s.state, State::movingToPos);
        // The log is the only counter of executed orders here. Its lines pile up over the whole
        // test and both cases use the name Walker, so the checks below use the difference from
        // this baseline.
        const int executes = count("Walker ExecuteOrder");
        // The waypoint keeps its distance beside him, so he stops exactly that far from it.
        int guard = 0;
        // A new move, planned in the same frame, clears pathDistanceReached again.
        while (!s.pathDistanceReached && count("Walker ExecuteOrder") == executes && ++guard < 60 * 20) {
            // The shift is along x while he walks along z, and it is renewed before each step for
            // as long as he is moving. Once he leaves movingToPos the waypoint stays where it was
            // last put.
            if (s.state == State::movingToPos)
                wp->transform().setPosition(s.transform().position() + eng::Vec3(c.distance, 0.f, 0.f));
            frames(1);
        }
        // The limit is 1200 frames, or 20 seconds. Reaching it means that he neither arrived nor
        // got a new order, and the checks below would then say nothing about arrival.
        ASSERT_LT(guard, 60 * 20);
        EXPECT_EQ(s.waypointTsList.empty(), c.dropped);
        // With the waypoint dropped the list is empty and the order falls back to holding the
        // position. With it kept the order is unchanged and is executed once more, which is the
        // second way out of the loop above.
        EXPECT_EQ(s.order, c.dropped ? Order::keepPosAndDefend : Order::moveToWaypointAndAttack);
        EXPECT_EQ(count("Walker ExecuteOrder") - executes, c.dropped ? 0 : 1);
        frames(2);
        EXPECT_EQ(s.moving, !c.dropped);
        // The condition binds just the dropped case: for the kept one the conjunction is false
        // whatever the animator holds, so a running soldier passes.
        EXPECT_FALSE(s.sceneObject().component<eng::Animator>()->getBool("isRunning") && c.dropped);
        eng::destroy(&s.sceneObject());
        eng::destroy(wp);
        frames(1);
    }
}

// A soldier who reaches his advance point with every enemy out of reach draws
// another point on the line, and goes on to the nearest enemy once the one drawn
// lies within his stopping distance: he never stands on the line.
TEST_F(UnitsSoldier, ASoldierAtHisAdvancePointGoesOnToTheNearestEnemyOutOfHisRange) {
    if (eng::SceneObject* gun = at("Ukr/Brask")) gun->setActive(false);  // the one enemy is far
    UnitScript& far = target("Far", 0, eng::Vec3(40.f, 0.f, -20.f));
    TestSoldier& s = soldier("Advancer", 1, eng::Vec3(0.f, 0.f, 40.f), Order::advanceForward);
    auto until = [&](const std::function<bool()>& done, double limit) {
        for (int i = 0; i < static_cast<int>(limit * 60.0) && !done(); ++i) frames(1);
        return done();
    };
    // On the line (z 10 for his side), out of reach of the enemy.
    ASSERT_TRUE(until([&] { return eng::math::distance(s.transform().position(), s.advancePoint()) < 1.f; }, 30.0));
    EXPECT_NEAR(s.transform().position().z, 10.f, 3.f);
    EXPECT_GT(eng::math::distance(s.transform().position(), far.transform().position()), s.maxFiringDistance);
    ASSERT_TRUE(until([&] { return s.order == Order::moveAndAttackNearest; }, 30.0));
    ASSERT_TRUE(until([&] { return s.targetT.get() == &far.transform(); }, 30.0));
    EXPECT_EQ(s.state, State::attacking);
}

TEST_F(UnitsSoldier, ASoldierRetreatingToTheLineIsRemovedOnArrival) {
    TestSoldier& s = soldier("Deserter", 0, eng::Vec3(0.f, 0.f, -2.f), Order::retreating);
    // The Ref tests false once its object is destroyed. The check must go through it, because s is
    // a plain reference and may not be touched after he has been removed.
    const eng::Ref<eng::SceneObject> obj(&s.sceneObject());
    seconds(6.0);
    EXPECT_FALSE(obj);
}

// The speeds 12 and 9 lie on either side of the limit of ten, and the untagged body at 12 shows
// that speed without the right tag does not kill.
TEST_F(UnitsSoldier, AVehicleOrObstacleFasterThanTenKillsTheSoldierItRunsInto) {
    struct Case {
        const char* tag;
        float speed;
        bool dies;
    };
    const Case cases[] = {{"Vehicle", 12.f, true},
                          {"Vehicle", 9.f, false},
                          {"Obstacle", 12.f, true},
                          {"Untagged", 12.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.speed));
        TestSoldier& s = soldier("Victim", 0, eng::Vec3(0.f, 0.f, 30.f), Order::keepPosAndDefend,
                                 [](TestSoldier& t) { t.noAttack = true; });
        frames(2);
        // The box is 4 long, so its front starts at z 34, and the soldier's capsule reaches to z
        // 30.35. The gap of 3.65 closes in about 0.30 s at speed 12 and 0.41 s at speed 9, so both
        // reach him within the second that follows.
        eng::SceneObject* truck = make("Truck", nullptr, eng::Vec3(0.f, 1.2f, 36.f));
        truck->setTag(c.tag);
        auto* body = truck->addComponent<eng::Rigidbody>();
        body->setMass(4000.f);
        // Without gravity the box keeps its underside at 1.2 - 1 = 0.2 above the ground, so no
        // friction slows it below the speed of the case before it hits.
        body->setUseGravity(false);
        truck->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(2.f, 2.f, 4.f));
        frames(1);
        body->setVelocity(eng::Vec3(0.f, 0.f, -c.speed));
        seconds(1.0);
        EXPECT_EQ(s.dead, c.dies);
        if (!s.dead) eng::destroy(&s.sceneObject());
        eng::destroy(truck);
        frames(1);
    }
}

TEST_F(UnitsSoldier, DeathPutsAwayTheEquipmentAndTheWeaponNotInHand) {
    eng::SceneObject* rifle = nullptr;
    eng::SceneObject* launcher = nullptr;
    eng::SceneObject* gear = nullptr;
    TestSoldier& s = soldier("Fallen", 0, eng::Vec3(0.f, 0.f, 30.f), Order::keepPosAndDefend, [&](TestSoldier& t) {
        t.noAttack = true;
        rifle = make("AK", &t.sceneObject());
        launcher = make("RPG", &t.sceneObject());
        gear = make("Gear", &t.sceneObject());
        t.realWeaponObjs = {rifle, launcher};
        t.equipObjs = {gear, nullptr};
    });
    frames(2);
    s.GetDamage(s.health, false, eng::Vec3(0.f));
    EXPECT_TRUE(s.dead);
    EXPECT_TRUE(rifle->switchedOn());
    EXPECT_FALSE(launcher->switchedOn());
    EXPECT_FALSE(gear->switchedOn());
    EXPECT_FALSE(s.moving);
    frames(1);
    EXPECT_FALSE(s.sceneObject().component<eng::NavMeshAgent>());
}

TEST_F(UnitsSoldier, EquipmentFollowsItsBoneAfterTheBonesMoved) {
    eng::SceneObject* bone = make("Hand", nullptr, eng::Vec3(1.f, 1.f, 1.f));
    eng::SceneObject* gear = make("Gear");
    auto* follow = gear->addComponent<SetEquipPosScript>();
    // The reference is authored; set it the way the scene loader does.
    const auto* type = eng::componentRegistry().find("SetEquipPosScript");
    // Both the type and its field are checked first, because the assignment below dereferences the
    // result. The field's address is worked out from the Component base pointer, hence the cast
    // there.
    ASSERT_TRUE(type && type->field("referenceT"));
    *static_cast<eng::Ref<eng::Transform>*>(type->field("referenceT")->address(static_cast<eng::Component*>(follow))) =
        &bone->transform();
    frames(1);
    bone->transform().setPositionAndRotation(eng::Vec3(3.f, 2.f, 1.f), eng::math::fromEuler(eng::Vec3(0.f, 90.f, 0.f)));
    frames(1);
    // The gear was created at the origin and nothing in the test moves it, so it can be at (3, 2,
    // 1) only by having taken the bone's pose during the last frame.
    EXPECT_LT(eng::math::distance(gear->transform().position(), eng::Vec3(3.f, 2.f, 1.f)), 1e-5f);
    EXPECT_LT(eng::math::angle(gear->transform().rotation(), bone->transform().rotation()), 0.01f);
}

// A soldier from `file` on side `team` at z 40, checked as a soldier of that
// side with the rifle in hand and loaded; null when the template makes none.
HumanScript* armedSoldierOf(Units& f, const char* file, int team) {
    eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(file), &f.at(team == 0 ? "Ukr" : "Rus")->transform(),
                                           eng::Vec3(0.f, 0.f, 40.f), eng::Quat(1.f, 0.f, 0.f, 0.f));
    auto* s = g ? g->component<HumanScript>() : nullptr;
    if (!s) return nullptr;
    EXPECT_EQ(g->componentsOf<UnitScript>().size(), 1u);
    EXPECT_EQ(s->team, team);
    EXPECT_TRUE(s->usingAK47);
    EXPECT_TRUE(s->reloaded);
    EXPECT_EQ(s->equipObjs.size(), 2u);
    if (s->equipObjs.size() == 2) {
        EXPECT_TRUE(s->equipObjs[0]->switchedOn());
        EXPECT_FALSE(s->equipObjs[1]->switchedOn());
    }
    return s;
}

TEST_F(UnitsSoldier, TheSoldierTemplatesMakeAnArmedSoldierOfEachSideThatTakesItsTarget) {
    struct Case {
        const char* file;
        int team;
    };
    for (const Case c :
         {Case{"templates/units/soldier_bot.json", 0}, Case{"templates/units/soldier_bot_rus.json", 1}}) {
        SCOPED_TRACE(c.file);
        // 1 - team gives the other side. The soldier stands at z 40, so the enemy at 60 or 20 is
        // 20 away in either case.
        UnitScript& enemy = target("Enemy", 1 - c.team, eng::Vec3(0.f, 0.f, c.team == 0 ? 60.f : 20.f));
        HumanScript* s = armedSoldierOf(*this, c.file, c.team);
        ASSERT_NE(s, nullptr);
        eng::SceneObject* g = &s->sceneObject();
        const auto* anim = g->component<eng::Animator>();
        ASSERT_NE(anim, nullptr);
        // These are the same six names that soldierAnimator() gives a soldier built by hand, so
        // tests made with either kind drive the same parameters.
        for (const char* p : {"isRunning", "isAttacking", "fire", "changeWeapon", "hit", "randomVariation"})
            EXPECT_TRUE(std::any_of(anim->parameters.begin(), anim->parameters.end(), [&](const eng::AnimParam& a) {
                return a.name == p;
            })) << p;
        seconds(2.0);
        EXPECT_EQ(s->targetT.get(), &enemy.transform());
        EXPECT_FALSE(firedShots.empty());
        eng::destroy(g);
        eng::destroy(&enemy.sceneObject());
        // Without this the second case would pass its check for shots on those of the first
        // soldier.
        firedShots.clear();
        frames(1);
    }
}

// An officer waits, armed, with his soldier's script switched off until the
// alarm; once it is switched on he fights like any soldier of his side.
TEST_F(UnitsSoldier, TheOfficerTemplatesMakeAWaitingArmedSoldierOfEachSideInACap) {
    struct Case {
        const char* file;
        int team;
    };
    for (const Case c :
         {Case{"templates/units/officer_bot.json", 0}, Case{"templates/units/officer_bot_rus.json", 1}}) {
        SCOPED_TRACE(c.file);
        UnitScript& enemy = target("Enemy", 1 - c.team, eng::Vec3(0.f, 0.f, c.team == 0 ? 60.f : 20.f));
        HumanScript* s = armedSoldierOf(*this, c.file, c.team);
        ASSERT_NE(s, nullptr);
        eng::SceneObject* g = &s->sceneObject();
        EXPECT_EQ(g->layer(), c.team == 0 ? kUkrLayer : kRusLayer);
        EXPECT_EQ(g->tag(), "Human");
        EXPECT_NE(g->transform().find("Head/Cap"), nullptr);
        EXPECT_EQ(g->transform().find("Head/Helmet"), nullptr);
        EXPECT_FALSE(s->enabled());
        EXPECT_EQ(s->order, BotScript::Order::moveToNoAttacking);
        // Before the alarm: an enemy in range, and no shot.
        seconds(2.0);
        // The enemy has been 20 away for two seconds, so an empty target shows that a switched-off
        // script does not even search, let alone fire.
        EXPECT_EQ(s->targetT.get(), nullptr);
        EXPECT_TRUE(firedShots.empty());
        // The alarm, with an order to hold and fight where he stands.
        s->order = BotScript::Order::keepPosAndDefend;
        // The script is enabled after the order has been replaced, so its first run already sees
        // the order to defend and not moveToNoAttacking.
        s->setEnabled(true);
        seconds(2.0);
        EXPECT_EQ(s->targetT.get(), &enemy.transform());
        EXPECT_FALSE(firedShots.empty());
        eng::destroy(g);
        eng::destroy(&enemy.sceneObject());
        firedShots.clear();
        frames(1);
    }
}

}  // namespace
// Alive, the rig is out of the simulation; at his death it falls as one body,
// joints holding the head and limbs to the torso.
TEST_F(UnitsSoldier, TheSoldierTemplatesFallAsAJointedRagdollAtDeath) {
    for (const auto& [file, team] :
         {std::pair{"templates/units/soldier_bot.json", 0}, std::pair{"templates/units/soldier_bot_rus.json", 1}}) {
        SCOPED_TRACE(file);
        HumanScript* s = armedSoldierOf(*this, file, team);
        ASSERT_NE(s, nullptr);
        eng::SceneObject* g = &s->sceneObject();
        frames(2);
        // The pointers are collected while he lives and used again after his death, so the later
        // checks concern the very same bodies and joints.
        const std::vector<eng::Rigidbody*> bones = s->ragdollBodies();
        ASSERT_EQ(bones.size(), 6u);
        EXPECT_EQ(bones.front()->sceneObject().name(), "Body");
        std::vector<eng::Joint*> joints;
        for (eng::Rigidbody* b : bones) {
            EXPECT_FALSE(b->enabled()) << b->sceneObject().name();
            if (auto* j = b->sceneObject().component<eng::Joint>()) joints.push_back(j);
        }
        // Five joints for six bodies is the least that can tie them into a single piece: one body
        // carries none and the others hang on, directly or through a neighbour.
        ASSERT_EQ(joints.size(), 5u);
        for (eng::Joint* j : joints) EXPECT_FALSE(j->isAttached());

        s->GetDamage(s->health, false, eng::Vec3(0.f));
        ASSERT_TRUE(s->dead);
        seconds(0.5);  // falling, not yet frozen
        // An animator left in place could go on posing bones that the physics now moves.
        EXPECT_EQ(g->component<eng::Animator>(), nullptr);
        for (eng::Rigidbody* b : bones) {
            EXPECT_TRUE(b->enabled() && !b->isKinematic()) << b->sceneObject().name();
            EXPECT_EQ(b->sceneObject().layer(), vocab::layer::Bone);
        }
        for (eng::Joint* j : joints) {
            EXPECT_TRUE(j->isAttached()) << j->sceneObject().name();
            const eng::Transform& t = j->transform();
            // The anchor is given in the bone's own space, so it is rotated and then added to the
            // bone's position to get a world point. Half the torso's length is 0.45, which leaves
            // 0.15 of play within the limit of 0.6.
            const eng::Vec3 atJoint = t.position() + t.rotation() * j->anchor();
            // The torso is 0.9 long: a limb's joint end stays on it.
            EXPECT_LT(eng::math::distance(atJoint, bones.front()->position()), 0.6f) << j->sceneObject().name();
        }
        // Lying on the ground, not standing at 1.15.
        seconds(2.5);
        EXPECT_LT(bones.front()->position().y, 0.5f);
        eng::destroy(g);
        frames(1);
    }
}

// At rest, a corpse leaves the simulation where it lies: its bones stop being bodies,
// their colliders stay, and neither time nor a blast beside it moves it.
TEST_F(UnitsSoldier, ASettledRagdollIsFrozenWhereItLiesAndStaysPut) {
    HumanScript* s = armedSoldierOf(*this, "templates/units/soldier_bot.json", 0);
    ASSERT_NE(s, nullptr);
    frames(2);
    const std::vector<eng::Rigidbody*> bones = s->ragdollBodies();
    ASSERT_EQ(bones.size(), 6u);
    s->GetDamage(s->health, false, eng::Vec3(0.f));
    seconds(0.5);
    // The bones must be live bodies at this moment. Otherwise finding them disabled later could
    // also mean that he never fell.
    for (eng::Rigidbody* b : bones) EXPECT_TRUE(b->enabled()) << "falling " << b->sceneObject().name();
    seconds(8.0);
    std::vector<eng::Vec3> lying;
    for (eng::Rigidbody* b : bones) {
        EXPECT_FALSE(b->enabled()) << b->sceneObject().name();
        for (eng::Collider* c : b->sceneObject().componentsOf<eng::Collider>()) EXPECT_TRUE(c->enabled());
        lying.push_back(b->position());
    }
    EXPECT_LT(bones.front()->position().y, 0.5f);
    // The blast is set off one unit from the torso, close enough to push any bone that was still a
    // body.
    gm->Explosion(bones.front()->position() + eng::Vec3(1.f, 0.f, 0.f), nullptr, 8.f, 3);
    seconds(2.0);
    // The positions are compared exactly, without a tolerance, because a frozen bone may not drift
    // at all.
    for (size_t i = 0; i < bones.size(); ++i) EXPECT_EQ(bones[i]->position(), lying[i]) << bones[i]->sceneObject().name();
}

// Settled is judged by the middle of a corpse's bodies: one that creeps (a head
// against its joint limit) does not keep the corpse awake, a corpse that slides does.
TEST_F(UnitsSoldier, ACorpseIsJudgedSettledByTheMiddleOfItsBodies) {
    struct Case {
        float creepPerTenth;  // metres the second body moves every 0.1 s
        bool frozen;
    } cases[] = {{0.015f, true}, {0.04f, false}};
    // Only the second of two bodies moves, so their middle moves half as far: 0.0075 per tenth of
    // a second in the first case, which has to count as settled, and 0.02 in the second, which
    // does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creepPerTenth);
        eng::SceneObject* corpse = make("Corpse", nullptr, eng::Vec3(0.f, 2.f, 60.f));
        std::vector<eng::Rigidbody*> parts;
        for (int i = 0; i < 2; ++i) {
            eng::SceneObject* part = make("Part" + std::to_string(i), corpse, eng::Vec3(static_cast<float>(i), 2.f, 60.f));
            auto* b = part->addComponent<eng::Rigidbody>();
            // With gravity off the parts hang in the air, and the pushes below are their only
            // motion.
            b->setUseGravity(false);
            part->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(0.3f));
            parts.push_back(b);
        }
        gm->startRoutine(gm->FreezeWhenSettledCoroutine(&corpse->transform(), 0.f));
        for (int tenth = 0; tenth < 15; ++tenth) {
            eng::Transform& creeping = parts[1]->transform();
            creeping.setPosition(creeping.position() + eng::Vec3(c.creepPerTenth, 0.f, 0.f));
            seconds(0.1);
        }
        // Both bodies must share the outcome: in the sliding case the one that never moved has to
        // stay awake too.
        for (eng::Rigidbody* b : parts) EXPECT_EQ(!b->enabled(), c.frozen) << b->sceneObject().name();
        eng::destroy(corpse);
        frames(1);
    }
}

}  // namespace brask::test
