// The vehicle templates of both sides: the authored values, the rules the AI
// relies on (short stopping distances, fast projectiles, a reloaded gun with its
// turret and turret sound, lines of fire that the own side and the detectors
// never block), and a T-72 of each side that takes its target and fires a shell.
#include "engine/physics/physics.h"
#include "tests/vehicles/vehicles_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;

// The authored tables, read through member pointers taken where they are visible.
struct Peek : VehicleScript {
    // Naming a member through Peek gives a pointer to a member of the class that declares it, so
    // it can be applied to any BotScript or UnitScript reference. No Peek object is ever made and
    // nothing is cast. The tables come back as const references into the script, so they last only
    // as long as the vehicle does.
    static const std::vector<float>& speeds(const BotScript& b) { return b.*(&Peek::projectilesSpeed); }
    static const std::vector<int>& rounds(const BotScript& b) { return b.*(&Peek::fireRounds); }
    static float rate(const BotScript& b) { return b.*(&Peek::rateOfFire); }
    static int projectile(const BotScript& b) { return b.*(&Peek::projectileType); }
    static const std::vector<eng::Ref<eng::Transform>>& muzzles(const BotScript& b) { return b.*(&Peek::barrelEndTs); }
    static eng::LayerMask obstacles(const UnitScript& u) { return u.*(&Peek::obstacleLayers); }
    static eng::SceneObject* navObstacle(const BotScript& b) { return (b.*(&Peek::navMeshColliderObj)).get(); }
    static eng::Transform* rig(const UnitScript& u) { return (u.*(&Peek::rigT)).get(); }
    static const std::vector<eng::Ref<eng::SceneObject>>& particles(const UnitScript& u) {
        return u.*(&Peek::firingParticles);
    }
};

// One row of expected values for one template file. The rows in archetypes() fill it by position,
// so a field added or moved here must be added or moved in each row too.
struct Archetype {
    std::string file;
    const char* name;
    int team;
    bool tracked;
    int armour;
    float health;
    bool explodes;
    // Decides whether the gun checks run at all. Where it is false, the rounds, rate, speed,
    // projectile, reload and range of the row are never compared, so their zeros are only fillers.
    bool attacks;
    std::vector<int> rounds;
    float rate;
    float speed;
    int projectile;
    float reload;
    float range;
    float agentSpeed, agentRadius, stopping;
    UnitScript::Kind kind;  // what the battle's rules and its summary take it for
};

// Gives eight rows, four vehicles for team 0 and then the same four for team 1. Within a pair only
// the file and the team differ, so both sides are held to equal values.
std::vector<Archetype> archetypes() {
    std::vector<Archetype> v;
    for (int team : {0, 1}) {
        // Builds the path from stem and side: "t72_bot" becomes templates/units/t72_bot.json for
        // team 0 and templates/units/t72_bot_rus.json for team 1.
        auto f = [team](const char* stem) {
            return std::string("templates/units/") + stem + (team == 0 ? "" : "_rus") + ".json";
        };
        v.push_back(
            {f("t72_bot"), "T72", team, true, 2, 6.f, true, true, {1}, 0.f, 150.f, 1, 6.f, 60.f, 3.f, 2.f, 3.f,
             UnitScript::Kind::tank});
        v.push_back({f("bmp2_bot"),
                     "BMP-2",
                     team,
                     true,
                     1,
                     5.f,
                     true,
                     true,
                     {3, 5},
                     0.25f,
                     150.f,
                     2,
                     4.f,
                     50.f,
                     3.5f,
                     2.f,
                     3.f,
                     UnitScript::Kind::carrier});
        v.push_back(
            {f("kamaz_bot"), "Kamaz", team, false, 1, 4.f, true, false, {}, 0.f, 0.f, 0, 0.f, 0.f, 5.f, 1.5f, 3.f,
             UnitScript::Kind::truck});
        v.push_back(
            {f("uaz_bot"), "UAZ", team, false, 0, 3.f, false, false, {}, 0.f, 0.f, 0, 0.f, 0.f, 5.f, 1.2f, 3.f,
             UnitScript::Kind::none});
    }
    return v;
}

using VehicleTemplates = Vehicles;

TEST_F(VehicleTemplates, EveryVehicleTemplateHasItsArchetypesValuesAndKeepsTheAuthoringRules) {
    const uint32_t rayMask = eng::physics::defaultRayMask();
    for (const Archetype& a : archetypes()) {
        SCOPED_TRACE(a.file);
        // Each template is placed at the same spot under its own side's object. A failed ASSERT
        // below leaves the whole test, so the templates after it go unchecked; a failed EXPECT
        // lets the loop go on. Pointers are therefore asserted before they are used.
        eng::SceneObject* g =
            eng::instantiate(eng::assets::loadTemplate(a.file), &at(a.team == 0 ? "Ukr" : "Rus")->transform(),
                             eng::Vec3(0.f, 0.f, 40.f), eng::Quat(1.f, 0.f, 0.f, 0.f));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->name(), a.name);
        EXPECT_TRUE(g->hasTag("Vehicle"));
        EXPECT_EQ(g->layer(), a.team == 0 ? kUkrLayer : kRusLayer);
        auto* v = g->component<VehicleScript>();
        ASSERT_NE(v, nullptr);
        // Exactly one unit script on the object means that v is that script, and no second one can
        // answer a lookup by the base type.
        EXPECT_EQ(g->componentsOf<UnitScript>().size(), 1u);
        EXPECT_EQ(v->type, a.tracked ? BotScript::Type::tracked : BotScript::Type::wheeled);
        EXPECT_EQ(a.tracked, g->component<TrackedScript>() != nullptr);
        EXPECT_EQ(v->team, a.team);
        EXPECT_EQ(v->armorClass, a.armour);
        EXPECT_FLOAT_EQ(v->maxHealth, a.health);
        EXPECT_EQ(v->hasExplosions, a.explodes);
        EXPECT_EQ(v->noAttack, !a.attacks);
        EXPECT_EQ(v->kind, a.kind);

        const auto* agent = g->component<eng::NavMeshAgent>();
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->agentType, "Vehicle");
        EXPECT_FLOAT_EQ(agent->speed, a.agentSpeed);
        EXPECT_FLOAT_EQ(agent->radius, a.agentRadius);
        EXPECT_FLOAT_EQ(agent->stoppingDistance, a.stopping);
        // A limit that does not depend on the table: changing a row and its template together to 5
        // or more still fails here.
        EXPECT_LT(agent->stoppingDistance, 5.f);

        // Lines of fire: ground and buildings block them, the enemy's side never does.
        const eng::LayerMask obstacles = Peek::obstacles(*v);
        EXPECT_TRUE(obstacles.contains(kGroundLayer));
        EXPECT_TRUE(obstacles.contains(kEnvironmentLayer));
        EXPECT_FALSE(obstacles.contains(a.team == 0 ? kRusLayer : kUkrLayer));

        // Stands outside the check for attackers, so an unarmed vehicle that does list a speed is
        // held to it as well. An empty list passes.
        for (float s : Peek::speeds(*v)) EXPECT_GE(s, 100.f);
        if (a.attacks) {
            EXPECT_TRUE(v->reloaded);
            // The whole list is compared, so length and order count: {5, 3} would not match the
            // BMP-2's {3, 5}.
            EXPECT_EQ(Peek::rounds(*v), a.rounds);
            EXPECT_FLOAT_EQ(Peek::rate(*v), a.rate);
            ASSERT_EQ(Peek::speeds(*v).size(), 1u);
            EXPECT_FLOAT_EQ(Peek::speeds(*v)[0], a.speed);
            EXPECT_EQ(Peek::projectile(*v), a.projectile);
            EXPECT_FLOAT_EQ(v->reloadTime, a.reload);
            EXPECT_FLOAT_EQ(v->maxFiringDistance, a.range);
            ASSERT_NE(v->turretT.get(), nullptr);
            EXPECT_EQ(v->turretT.get(), v->turret());
            ASSERT_NE(v->turretAS.get(), nullptr);
            EXPECT_EQ(v->turretAS->sceneObject().name(), "TurretAS");
            ASSERT_EQ(Peek::muzzles(*v).size(), 1u);
            ASSERT_NE(Peek::muzzles(*v)[0].get(), nullptr);
            // The muzzle has to hang below the turret in the hierarchy, since only then does it
            // turn with it and point where the turret points.
            EXPECT_TRUE(Peek::muzzles(*v)[0]->isChildOf(v->turretT.get()));
            ASSERT_FALSE(Peek::particles(*v).empty());
            for (const auto& p : Peek::particles(*v)) EXPECT_FALSE(p->switchedOn());
        }
        ASSERT_NE(v->movingAS.get(), nullptr);
        EXPECT_EQ(v->movingAS->sceneObject().name(), "MovingAS");
        ASSERT_NE(v->HBS.get(), nullptr);
        ASSERT_NE(Peek::rig(*v), nullptr);
        // Checked both ways: an attacker must have a turret, and a truck must report none.
        EXPECT_EQ(v->turret() != nullptr, a.attacks);
        // The detector on a layer no line of fire and no default ray sees.
        FrontDetectorScript* fd = v->frontDetector();
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->VS.get(), v);
        EXPECT_FALSE(obstacles.contains(fd->sceneObject().layer()));
        // The mask holds one bit per layer. Shifting right by the layer number brings that layer's
        // bit to the lowest place, so for layer 3 it is bit 3 that is tested.
        EXPECT_FALSE((rayMask >> fd->sceneObject().layer()) & 1u);
        ASSERT_NE(fd->sceneObject().component<eng::Collider>(), nullptr);
        EXPECT_TRUE(fd->sceneObject().component<eng::Collider>()->isTrigger());
        // The inactive navigation obstacle, shown by standing (the first order is keepPosAndDefend).
        eng::SceneObject* obstacle = Peek::navObstacle(*v);
        ASSERT_NE(obstacle, nullptr);
        EXPECT_NE(obstacle->component<eng::NavMeshObstacle>(), nullptr);
        // The cast gives null for a wheeled vehicle, which skips the check of the two damaged
        // tracks.
        if (auto* t = dynamic_cast<TrackedScript*>(v)) {
            ASSERT_EQ(t->damagedTracks.size(), 2u);
            for (const auto& d : t->damagedTracks) EXPECT_FALSE(d->switchedOn());
        }
        if (a.team == 1) { EXPECT_NE(g->transform().find("Sign"), nullptr); }
        // Everything above is read before the test runs a frame. These two let the first order
        // take effect, after which a standing vehicle shows its obstacle and has its detector off.
        frames(2);
        EXPECT_TRUE(obstacle->switchedOn());
        EXPECT_FALSE(fd->sceneObject().switchedOn());
        eng::destroy(g);
        frames(1);
    }
}

TEST_F(VehicleTemplates, AT72OfEachSideTurnsItsTurretToItsTargetAndFiresAShell) {
    for (int team : {0, 1}) {
        SCOPED_TRACE(team);
        const float x = team == 0 ? -20.f : 20.f;
        // Seen from the tank, the target is 25 to the right and either 40 ahead (team 0) or 30
        // behind (team 1). That is about 47 and 39 away, inside the T-72's range of 60, and in
        // both cases well off the hull's forward, so the turret has to turn.
        UnitScript& enemy = target("Enemy", 1 - team, eng::Vec3(x + 25.f, 0.f, team == 0 ? 80.f : 10.f));
        eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(team == 0 ? "templates/units/t72_bot.json"
                                                                                  : "templates/units/t72_bot_rus.json"),
                                              &at(team == 0 ? "Ukr" : "Rus")->transform(), eng::Vec3(x, 0.f, 40.f),
                                              eng::Quat(1.f, 0.f, 0.f, 0.f));
        auto* v = g->component<VehicleScript>();
        // Taken before any frame runs, as the heading the hull is compared with after the shot.
        const eng::Quat hull = g->transform().rotation();
        seconds(1.0);
        ASSERT_EQ(v->state, State::attacking);
        EXPECT_EQ(v->targetT.get(), &enemy.transform());
        ASSERT_TRUE(until([&] { return !firedShots.empty(); }, 10.0));
        EXPECT_EQ(firedShots.front().projectileType, 1);
        EXPECT_FLOAT_EQ(firedShots.front().speed, 150.f);
        // Only the turret turned.
        EXPECT_LT(eng::math::angle(g->transform().forward(), hull * eng::math::kForward), 1.f);
        // Measured from the turret and not from the hull's origin, with height dropped, so that a
        // difference in height between the two does not count as an aiming error.
        eng::Vec3 toEnemy = enemy.transform().position() - v->turretT->position();
        toEnemy.y = 0.f;
        EXPECT_LT(eng::math::angle(v->turretT->forward(), toEnemy), 1.5f);
        eng::destroy(g);
        eng::destroy(&enemy.sceneObject());
        // The list outlasts a pass of the loop. Left filled, it would end the second side's wait
        // at once, and the first side's shot would be checked again.
        firedShots.clear();
        frames(1);
    }
}

// A wreck keeps its body while its ammunition may still go up; at rest after that it
// leaves the simulation where it stands, and a blast beside it no longer moves it.
TEST_F(VehicleTemplates, AT72WreckAtRestIsFrozenWhereItStands) {
    eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate("templates/units/t72_bot.json"),
                                          &at("Ukr")->transform(), eng::Vec3(-20.f, 0.f, 40.f),
                                          eng::Quat(1.f, 0.f, 0.f, 0.f));
    auto* v = g->component<VehicleScript>();
    eng::Rigidbody* hull = g->component<eng::Rigidbody>();
    ASSERT_TRUE(v && hull);
    seconds(0.5);
    // Damage equal to the health left at this moment, enough to kill in one call.
    v->GetDamage(v->health, true, eng::Vec3(0.f));
    ASSERT_TRUE(v->dead);
    // The two waits bracket the freeze: the body must still be enabled 5 seconds after death and
    // disabled by 10.
    seconds(5.0);
    EXPECT_TRUE(hull->enabled());
    seconds(5.0);
    EXPECT_FALSE(hull->enabled());
    // Only the body is switched off. The colliders stay enabled, so the wreck keeps its shape in
    // the world.
    for (eng::Collider* c : g->componentsInSubtree<eng::Collider>()) EXPECT_TRUE(c->enabled());
    const eng::Vec3 standing = g->transform().position();
    gm->Explosion(standing + eng::Vec3(2.f, 0.f, 0.f), nullptr, 8.f, 3);
    seconds(2.0);
    EXPECT_EQ(g->transform().position(), standing);
}

// One truck from each side, the two files covering both wheeled types. The way is 20 across and 40
// ahead, about 45 in all, or some 9 seconds at the agent speed of 5, well within the 40 allowed.
TEST_F(VehicleTemplates, ATruckOfEachSideDrivesToItsWaypointAndStands) {
    for (const char* file : {"templates/units/kamaz_bot.json", "templates/units/uaz_bot_rus.json"}) {
        SCOPED_TRACE(file);
        eng::SceneObject* wp = make("Waypoint", nullptr, eng::Vec3(10.f, 0.f, 70.f));
        const bool rus = std::string(file).find("_rus") != std::string::npos;
        eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(file), &at(rus ? "Rus" : "Ukr")->transform(),
                                              eng::Vec3(-10.f, 0.f, 30.f), eng::Quat(1.f, 0.f, 0.f, 0.f));
        auto* v = g->component<VehicleScript>();
        frames(1);
        // List and order are both set before ExecuteOrder is called, as that call is what starts
        // the drive.
        v->waypointTsList = {&wp->transform()};
        v->order = Order::moveToWaypointAndAttack;
        v->ExecuteOrder();
        // Arrival alone is not enough: the vehicle must also be idle and have given up its agent,
        // which is how it stands.
        ASSERT_TRUE(
            until([&] { return v->pathDistanceReached && v->state == State::idle && !v->agent->enabled(); }, 40.0));
        seconds(1.0);
        // The stopping distance of 3 plus half a unit of leeway.
        EXPECT_LT(eng::math::distance(g->transform().position(), wp->transform().position()), 3.5f);
        // Arriving uses up the waypoint, and the order falls back to holding the position.
        EXPECT_TRUE(v->waypointTsList.empty());
        EXPECT_EQ(v->order, Order::keepPosAndDefend);
        eng::destroy(g);
        eng::destroy(wp);
        frames(1);
    }
}

}  // namespace
}  // namespace brask::test
