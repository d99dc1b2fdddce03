/*
 * Builds whole vehicles in code on the scene of the units fixture, so a test gives little more
 * than a name, team, place and order. `tank` and `truck` choose the figures for their kind and
 * hand them to `vehicle`, which assembles the object tree under an inactive root, wires the script
 * to its parts, runs the test's `setup` and activates the root last. `Open` republishes inherited
 * script members for the tests. The other helpers give a route, query the "Vehicle" navigation
 * mesh and step the game until a condition holds.
 */
#pragma once
// Vehicles on the AI's small battlefield: tanks and trucks built as the unit
// templates build them (turret with its sound, muzzle, driving sound, front
// detector on the detector layer, the inactive navigation obstacle, the hull rig).
#include <functional>
#include <string>

#include "game/units/front_detector_script.h"
#include "game/units/tracked_script.h"
#include "game/units/wheeled_script.h"
#include "tests/units/units_fixture.h"

namespace brask::test {

inline constexpr int kDetectorLayer = 13;

// The kinds with their authored and inner fields open to the tests.
template <class Kind>
struct Open : Kind {
    using BotScript::barrelEndTs;
    using BotScript::defaultStoppingDistance;
    using BotScript::fireRounds;
    using BotScript::navMeshColliderObj;
    using BotScript::pathFinalDestination;
    using BotScript::projectilesSpeed;
    using BotScript::rateOfFire;
    using BotScript::SeekTargetToAttackInRangeCoroutine;
    using UnitScript::obstacleLayers;
    using UnitScript::rigT;
    using VehicleScript::FDS;
    // `this->` is needed because Kind is a dependent base, where plain name lookup does not
    // search.
    float turretAngle() const { return this->TurretAngleToTarget(); }
};
using TestTank = Open<TrackedScript>;
using TestTruck = Open<WheeledScript>;

struct Vehicles : Units {
    // Shared body of both kinds; `setup` runs before the vehicle is activated.
    template <class V>
    V& vehicle(const std::string& name, int team, eng::Vec3 pos, BotScript::Order order, BotScript::Type type,
               float speed, float radius, float stopping, const std::function<void(V&)>& setup) {
        eng::SceneObject* g = make(name, at(team == 0 ? "Ukr" : "Rus"), pos);
        // Stays inactive until everything below is wired, so the script does not go live with its
        // turret, sounds and detector unset.
        g->setActive(false);
        g->setTag("Vehicle");
        g->setLayer(team == 0 ? kUkrLayer : kRusLayer);
        auto* body = g->addComponent<eng::Rigidbody>();
        body->setKinematic(true);
        body->setUseGravity(false);
        body->setMass(20000.f);
        auto* box = g->addComponent<eng::BoxCollider>();
        // Centre 0.8 and height 1.6 put the box from the ground up to 1.6. The obstacle below
        // repeats these figures, so the hole in the mesh matches the hull.
        box->setCenter(eng::Vec3(0.f, 0.8f, 0.f));
        box->setSize(eng::Vec3(3.f, 1.6f, 6.f));
        g->addComponent<eng::AudioSource>();
        addAgent(*g, "Vehicle", speed, radius, stopping);

        eng::SceneObject* rig = make("Rig", g, pos);
        eng::SceneObject* turret = make("Turret", rig, pos + eng::Vec3(0.f, 1.8f, 0.f));
        eng::SceneObject* muzzle = make("Muzzle", turret, pos + eng::Vec3(0.f, 1.9f, 4.f));
        eng::SceneObject* turretAS = make("TurretAS", turret, pos + eng::Vec3(0.f, 1.8f, 0.f));
        turretAS->addComponent<eng::AudioSource>();
        eng::SceneObject* movingAS = make("MovingAS", g, pos);
        movingAS->addComponent<eng::AudioSource>()->loop = true;

        // The trigger is 3 deep and centred 4.5 ahead, so it covers 3 to 6 in front, beginning
        // where the 6 long hull ends.
        eng::SceneObject* detector = make("FrontDetector", g, pos + eng::Vec3(0.f, 0.8f, 4.5f));
        detector->setLayer(kDetectorLayer);
        detector->setActive(false);
        auto* trigger = detector->addComponent<eng::BoxCollider>();
        trigger->setSize(eng::Vec3(3.f, 1.6f, 3.f));
        trigger->setTrigger(true);
        auto* fds = detector->addComponent<FrontDetectorScript>();

        eng::SceneObject* obstacle = make("NavMeshObstacle", g, pos);
        // Off at first, because an active obstacle would cut the mesh under the vehicle's own
        // agent.
        obstacle->setActive(false);
        auto* o = obstacle->addComponent<eng::NavMeshObstacle>();
        o->center = eng::Vec3(0.f, 0.8f, 0.f);
        o->size = eng::Vec3(3.f, 1.6f, 6.f);

        auto* v = g->addComponent<V>();
        v->type = type;
        // Comes before the assignments below, which therefore win wherever both set the same
        // field.
        arm(*v, *g, team, order);
        v->barrelEndTs = {&muzzle->transform()};
        v->projectilesSpeed = {150.f};
        v->fireRounds = {1};
        v->rateOfFire = 0.f;
        v->health = 6.f;
        v->armorClass = 2;
        v->viewPosY = 2.f;
        v->maxFiringDistance = 40.f;
        v->rotationSpeed = 0.8f;
        v->turretRotSpeed = 30.f;
        v->turretT = &turret->transform();
        v->turretAS = turretAS->component<eng::AudioSource>();
        v->movingAS = movingAS->component<eng::AudioSource>();
        v->rigT = &rig->transform();
        v->navMeshColliderObj = obstacle;
        v->FDS = fds;
        fds->VS = v;
        // Last before activation, so a test can override any value above. Calling an empty
        // std::function would throw, hence the check.
        if (setup) setup(*v);
        g->setActive(true);
        return *v;
    }

    TestTank& tank(const std::string& name, int team, eng::Vec3 pos, BotScript::Order order,
                   const std::function<void(TestTank&)>& setup = {}) {
        return vehicle<TestTank>(name, team, pos, order, BotScript::Type::tracked, 3.f, 2.f, 3.f, setup);
    }
    TestTruck& truck(const std::string& name, int team, eng::Vec3 pos, BotScript::Order order,
                     const std::function<void(TestTruck&)>& setup = {}) {
        return vehicle<TestTruck>(name, team, pos, order, BotScript::Type::wheeled, 5.f, 1.5f, 3.f, setup);
    }

    // A route of one waypoint for a bot that does not attack.
    template <class V>
    static void sendTo(V& v, eng::SceneObject* waypoint) {
        v.noAttack = true;
        v.waypointTsList.emplace_back(&waypoint->transform());
    }

    // `within` is the search radius: too large a value finds mesh beside a hole and reports true.
    bool onVehicleMesh(eng::Vec3 p, float within) const {
        eng::NavMeshHit hit;
        return eng::nav::nearestPoint(p, hit, within, eng::kAllAreas, "Vehicle");
    }
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function. After a failure
    // the test goes on with whatever `hit` holds.
    eng::Vec3 vehicleMeshPoint(eng::Vec3 p) const {
        eng::NavMeshHit hit;
        EXPECT_TRUE(eng::nav::nearestPoint(p, hit, 2.f, eng::kAllAreas, "Vehicle"));
        return hit.position;
    }

    // Steps until `done` holds or `limit` seconds of game time have passed; true when it held.
    bool until(const std::function<bool()>& done, double limit) {
        // A limit of 3.0 gives at most 180 steps. The check precedes each step, so a condition
        // that already holds costs no game time.
        for (int i = 0; i < static_cast<int>(limit * 60.0); ++i) {
            if (done()) return true;
            rt->step(1.f / 60.f);
        }
        return done();
    }
};

}  // namespace brask::test
