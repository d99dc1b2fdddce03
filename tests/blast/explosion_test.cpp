// Explosions and damage: sizes, distance and direct damage, turret kills and
// ammunition blasts, knock-downs, pushes, deaths and what they leave behind.
#include <map>

#include "blast_fixture.h"

namespace brask::test {
namespace {

using Kind = UnitScript::Kind;

// Sets off blasts among a few soldiers and vehicles and checks what they leave: health, knocks,
// fires, layers, materials and death counts. The transform given to Explosion decides the path:
// with the ground, units take damage by distance; with a unit's own transform, it is a direct hit;
// with its turret, the hit may kill outright. The usual order is to spawn, run a frame, explode
// and read the immediate results, then advance time for pushes, removals and the delayed
// ammunition blast. Units in the table-driven tests stand at least 20 apart, so one case's blast
// does not reach the next.
TEST(ExplosionSize, FromPower) {
    struct Case {
        float power;
        int size;
    };
    // Cluster bomblet, standard shell, tank ammunition, truck ammunition, and the clamps.
    const Case cases[] = {{6.f, 1}, {8.f, 1}, {10.f, 2}, {16.f, 3}, {2.f, 0}, {0.5f, 0}, {30.f, 3}};
    for (const Case& c : cases) EXPECT_EQ(GameManagerScript::explosionSize(c.power), c.size) << c.power;
}

TEST_F(Blast, DistanceDamageFollowsTheCurveAndKnocksSurvivors) {
    struct Case {
        float distance;
    };
    // The last row lies just inside the reach of 4, where a soldier must still be knocked down
    // however little health it loses.
    const Case cases[] = {{0.5f}, {2.f}, {3.f}, {3.9f}};
    frames(1);
    std::vector<ProbeUnit*> units;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Spread along x, each one `distance` from its own blast point on z.
        units.push_back(&soldier("Soldier" + std::to_string(i), 1, eng::Vec3(20.f * float(i), 0.f, 0.f), 50.f));
    }
    frames(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].distance);
        ProbeUnit& u = *units[i];
        gm->Explosion(u.transform().position() + eng::Vec3(0.f, 0.f, cases[i].distance), &ground->transform(), 8.f, 3);
        // The curve takes distance as a fraction of the reach, which is half the power: for power
        // 8 at distance 3 it is read at 3 / 4 = 0.75, and the result is scaled by 8.
        const float expected = gm->explosionDamageCurve.evaluate(cases[i].distance / 4.f) * 8.f;
        EXPECT_NEAR(u.health, 50.f - expected, 1e-4f);
        EXPECT_FALSE(u.dead);
        EXPECT_EQ(u.knocks, 1);
    }
    // The curve is not a straight line: 3 units of 4 take less than a quarter of full damage.
    EXPECT_LT(50.f - units[2]->health, 0.25f * 8.f);
    EXPECT_TRUE(logged("Soldier2 Distance 3"));
    EXPECT_EQ(explosions(), static_cast<int64_t>(std::size(cases)));
}

// Overlap with the blast sphere and damage are separate questions: a collider reaching into it
// earns a push, while damage and knock-down depend on the distance to the unit's origin. Here the
// blast at z 1 is about 5 from the origin at z 6, past the reach of 4.
TEST_F(Blast, OriginOutsideTheRadiusIsPushedButNotHurt) {
    frames(1);
    // A long dynamic unit whose box reaches into the sphere, its origin 6 away.
    ProbeUnit& u = vehicle("Bus", 1, eng::Vec3(0.f, 0.f, 6.f), 0, false);
    // A kinematic body ignores forces, so the push would leave no velocity to measure.
    u.body()->setKinematic(false);
    u.body()->setMass(50.f);
    frames(1);
    const float before = u.health;
    gm->Explosion(eng::Vec3(0.f, 0.5f, 1.f), &ground->transform(), 8.f, 3);
    EXPECT_EQ(u.health, before);
    EXPECT_EQ(u.knocks, 0);
    // The push shows up as velocity only after physics has stepped; +z points away from the blast.
    frames(2);
    EXPECT_GT(u.body()->velocity().z, 0.1f);
}

TEST_F(Blast, DirectHitByPowerAboveAndBelowArmour) {
    struct Case {
        int armorClass;
        float minDamage, maxDamage;
    };
    // (8 - armour) / u, u in [2, 3]; armour above the power does nothing, never heals.
    const Case cases[] = {{0, 8.f / 3.f, 4.f}, {3, 5.f / 3.f, 2.5f}, {8, 0.f, 0.f}, {12, 0.f, 0.f}};
    frames(1);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armorClass);
        const eng::Vec3 pos(30.f * float(i), 0.f, 0.f);
        // The increment comes after pos was computed from i, so names and positions share an
        // index: Truck1 is the armour 3 row, which the log check after the loop relies on.
        ProbeUnit& u = vehicle("Truck" + std::to_string(i++), 1, pos, c.armorClass, false);
        frames(1);
        // Hit on the hull, 5 away from the origin: counts because it is the body hit.
        gm->Explosion(u.transform().position() + eng::Vec3(0.f, 1.f, 5.f), &u.transform(), 8.f, 3);
        const float damage = 100.f - u.health;
        EXPECT_GE(damage, c.minDamage - 1e-4f);
        EXPECT_LE(damage, c.maxDamage + 1e-4f);
        // Guards the armour 12 row, where an unclamped (8 - 12) / u would add between 1.33 and 2
        // health.
        EXPECT_LE(u.health, 100.f);
        // The knock does not depend on damage: it is expected even in the rows where armour
        // absorbs the whole hit.
        EXPECT_EQ(u.knocks, 1);
    }
    EXPECT_TRUE(logged("Truck1 Direct hit"));
}

TEST_F(Blast, TurretKillBlowsTheAmmunitionHalfASecondLater) {
    frames(1);
    ProbeUnit& tank = vehicle("T72", 1, eng::Vec3(0.f), 2, true, 100.f, Kind::tank);
    frames(1);
    eng::Transform* turret = tank.transform().find("Turret");
    ASSERT_NE(turret, nullptr);
    gm->Explosion(turret->position() + eng::Vec3(0.f, 0.5f, 0.f), turret, 8.f, 3);
    EXPECT_TRUE(tank.dead);
    EXPECT_EQ(tank.knocks, 0);
    EXPECT_EQ(turret->sceneObject().name(), "DestroyedTurr");
    EXPECT_TRUE(logged("T72 Turret hit"));
    EXPECT_EQ(tank.transform().parent(), &at("Deads")->transform());
    EXPECT_EQ(tank.sceneObject().layer(), vocab::layer::Wreck);
    EXPECT_EQ(turret->sceneObject().layer(), vocab::layer::Wreck);
    EXPECT_FALSE(tank.body()->isKinematic());
    EXPECT_EQ(firesOn(tank.sceneObject()), 0);  // the ammunition routine lights it
    EXPECT_EQ(RunStats::current().deaths[1], 1);
    EXPECT_EQ(explosions(), 1);

    seconds(0.4);
    EXPECT_EQ(explosions(), 1);
    seconds(0.2);
    EXPECT_EQ(explosions(), 2);
    // The turret flies on a body of its own, its barrel shown, and the wreck burns.
    auto* turretBody = turret->sceneObject().component<eng::Rigidbody>();
    ASSERT_NE(turretBody, nullptr);
    EXPECT_FLOAT_EQ(turretBody->mass(), 100.f);
    EXPECT_TRUE(turret->find("Barrel")->sceneObject().switchedOn());
    EXPECT_EQ(firesOn(tank.sceneObject()), 1);
    // The renamed turret cannot be killed again, nor the wreck hurt.
    gm->Explosion(turret->position(), turret, 8.f, 3);
    EXPECT_EQ(RunStats::current().deaths[1], 1);
}

TEST_F(Blast, TurretHitOnHeavierArmourIsAnOrdinaryDirectHit) {
    frames(1);
    ProbeUnit& tank = vehicle("T72", 1, eng::Vec3(0.f), 3, true, 100.f, Kind::tank);
    frames(1);
    eng::Transform* turret = tank.transform().find("Turret");
    gm->Explosion(turret->position(), turret, 8.f, 3);
    EXPECT_FALSE(tank.dead);
    EXPECT_GE(100.f - tank.health, 5.f / 3.f - 1e-4f);
    EXPECT_LE(100.f - tank.health, 2.5f + 1e-4f);
    EXPECT_EQ(turret->sceneObject().name(), "Turret");
    EXPECT_EQ(tank.knocks, 1);
}

// When a vehicle's fire starts and whether its ammunition goes up.
TEST_F(Blast, VehicleDeathTiming) {
    enum How { TurretKill, Direct, Distance };
    struct Case {
        const char* name;
        How how;
        bool hasExplosions;
        int firesAtDeath;
        int ammoBlastsWithin5s;
        int firesAfter5s;
    };
    const Case cases[] = {
        {"turret kill", TurretKill, true, 0, 1, 1},
        {"direct, ammunition", Direct, true, 0, 1, 1},
        {"direct, none", Direct, false, 1, 0, 1},
        {"distance, ammunition", Distance, true, 1, 1, 2},
        {"distance, none", Distance, false, 1, 0, 1},
    };
    frames(1);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const eng::Vec3 pos(40.f * float(i++), 0.f, 0.f);
        ProbeUnit& tank = vehicle("T72_" + std::to_string(i), 1, pos, 0, c.hasExplosions, 1.f, Kind::tank);
        frames(1);
        const int64_t before = explosions();
        eng::Transform* turret = tank.transform().find("Turret");
        if (c.how == TurretKill) gm->Explosion(turret->position(), turret, 8.f, 3);
        else if (c.how == Direct) gm->Explosion(pos + eng::Vec3(0.f, 1.f, 3.f), &tank.transform(), 8.f, 3);
        else gm->Explosion(pos + eng::Vec3(0.f, 0.f, 2.f), &ground->transform(), 8.f, 3);
        ASSERT_TRUE(tank.dead);
        EXPECT_EQ(firesOn(tank.sceneObject()), c.firesAtDeath);
        seconds(5.1);
        EXPECT_EQ(explosions() - before - 1, c.ammoBlastsWithin5s);
        EXPECT_EQ(firesOn(tank.sceneObject()), c.firesAfter5s);
    }
}

// The battle summary counts each enemy destroyed by its kind; soldiers let out
// of carriers are named after them and still count as soldiers, and the player's
// own losses are not among the enemies.
TEST_F(Blast, TheSummaryCountsEnemiesByKindNotByName) {
    frames(1);
    std::vector<UnitScript*> units = {
        &vehicle("T72", 1, eng::Vec3(0.f, 0.f, 0.f), 0, false, 1.f, Kind::tank),
        &vehicle("BMP-2", 1, eng::Vec3(40.f, 0.f, 0.f), 0, false, 1.f, Kind::carrier),
        &vehicle("Kamaz_C2", 1, eng::Vec3(80.f, 0.f, 0.f), 0, false, 1.f, Kind::truck),
        &vehicle("UAZ", 1, eng::Vec3(120.f, 0.f, 0.f), 0, false, 1.f),
        &soldier("Soldier_3 from BMP-2", 1, eng::Vec3(0.f, 0.f, 40.f)),
        &soldier("Soldier_0 from Kamaz_C2", 1, eng::Vec3(40.f, 0.f, 40.f)),
        &vehicle("T72_Ukr", 0, eng::Vec3(80.f, 0.f, 40.f), 0, false, 1.f, Kind::tank),
    };
    frames(1);
    for (UnitScript* u : units) u->GetDamage(1000.f, false, eng::Vec3(0.f));
    const std::map<std::string, int64_t> want{
        {"tank", 1}, {"carrier", 1}, {"truck", 1}, {"vehicle", 1}, {"soldier", 2}};
    EXPECT_EQ(RunStats::current().destroyed, want);
}

// Each enemy death is laid at the door of the side whose fire caused it: a
// blast in the player's scope is the player's; a wreck's ammunition, going up
// later with no scope of its own, belongs to whoever destroyed the wreck; a
// death with no blow of its own goes to the last side that hit the unit; and
// only a death nobody caused is "other".
TEST_F(Blast, EnemyDeathsGoToTheSideWhoseFireCausedThem) {
    frames(1);
    auto& stats = RunStats::current();
    // The player's blast.
    ProbeUnit& a = soldier("A", 1, eng::Vec3(0.f, 0.f, 0.f), 1.f);
    // A tank destroyed by a defender's shot, and a soldier beside it that its ammunition kills.
    ProbeUnit& tank = vehicle("T72", 1, eng::Vec3(60.f, 0.f, 0.f), 0, true, 1.f, Kind::tank);
    ProbeUnit& b = soldier("B", 1, eng::Vec3(61.5f, 0.f, 0.f), 1.f);
    // Hit by his own side, then finished with no blow of its own (a vehicle turned over).
    ProbeUnit& c = soldier("C", 1, eng::Vec3(120.f, 0.f, 0.f), 50.f);
    // Nobody's doing.
    ProbeUnit& d = soldier("D", 1, eng::Vec3(180.f, 0.f, 0.f), 50.f);
    frames(1);
    {
        const DamageScope by(DamageSide::player);
        gm->Explosion(a.transform().position(), &ground->transform(), 8.f, 3);
    }
    {
        const DamageScope by(DamageSide::team0);
        tank.GetDamage(1000.f, true, eng::Vec3(0.f));
        gm->startRoutine(gm->AmmoRackExplosionCcoroutine(&tank.transform(), 0.5f));
    }
    {
        const DamageScope by(DamageSide::team1);
        c.GetDamage(1.f, false, eng::Vec3(0.f));
    }
    c.GetDamage(1000.f, false, eng::Vec3(0.f));
    d.GetDamage(1000.f, false, eng::Vec3(0.f));
    seconds(1.0);
    ASSERT_TRUE(a.dead && tank.dead && b.dead && c.dead && d.dead);
    EXPECT_EQ(stats.cause, DamageSide::none) << "every scope ended";
    // player: A; defenders: the tank and B; own side: C; other: D.
    EXPECT_EQ(stats.enemyDeaths, (std::array<int64_t, 4>{1, 2, 1, 1}));
}

TEST_F(Blast, DeadVehicleLooksLikeAWreck) {
    struct Case {
        const char* name;
        Kind kind;
        int team;
        bool ownMaterial;
        bool greySign;
    };
    const Case cases[] = {
        {"BMP-2", Kind::carrier, 1, false, true},
        {"T72", Kind::tank, 1, true, true},
        {"BMP-2", Kind::carrier, 0, false, false},
    };
    eng::MaterialDesc common;
    common.color = eng::Color(0.1f, 0.1f, 0.1f, 1.f);
    common.name = "Burnt";
    ah->destroyedMat = common;
    eng::MaterialDesc own;
    own.color = eng::Color(0.2f, 0.15f, 0.1f, 1.f);
    own.name = "BurntT72";
    frames(1);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of team " + std::to_string(c.team));
        const eng::Vec3 pos(40.f * float(i++), 0.f, 0.f);
        ProbeUnit& v = vehicle(c.name, c.team, pos, 0, false, 1.f, c.kind);
        auto* hullMesh = make("Hull", &v.sceneObject(), pos)->addComponent<eng::MeshRenderer>();
        auto* sign = make("Sign", &v.sceneObject(), pos + eng::Vec3(0.f, 3.f, 0.f))->addComponent<eng::SpriteRenderer>();
        eng::SceneObject* muzzle = make("MuzzleFlash", &v.sceneObject(), pos);
        v.addFiringParticles(*muzzle);
        if (c.ownMaterial) v.setWreckMaterial(own);
        frames(1);
        gm->Explosion(pos + eng::Vec3(0.f, 1.f, 2.f), &v.transform(), 8.f, 3);
        ASSERT_TRUE(v.dead);
        EXPECT_EQ(hullMesh->sharedMaterial()->name, c.ownMaterial ? "BurntT72" : "Burnt");
        EXPECT_EQ(sign->color == eng::Color(0.4f, 0.4f, 0.4f, 1.f), c.greySign);
        // Only a carrier puts out its muzzle effects.
        EXPECT_EQ(muzzle->switchedOn(), c.kind != Kind::carrier);
    }
}

TEST_F(Blast, TruckAmmunitionGoesUpAtTheTruckAndBurnsAtItsFirePoint) {
    frames(1);
    ProbeUnit& truck = vehicle("Kamaz", 1, eng::Vec3(0.f), 0, true, 1.f, Kind::truck);
    ProbeUnit& nearby = soldier("Soldier", 1, eng::Vec3(0.f, 0.f, 7.f), 50.f);
    frames(1);
    gm->Explosion(eng::Vec3(0.f, 1.f, 3.f), &truck.transform(), 8.f, 3);
    ASSERT_TRUE(truck.dead);
    EXPECT_FLOAT_EQ(nearby.health, 50.f);  // 7 away: outside the shell's 4
    seconds(0.6);
    EXPECT_EQ(explosions(), 2);
    // Power 16 reaches 8: the soldier at 7 is hurt by the truck's ammunition.
    EXPECT_LT(nearby.health, 50.f);
    eng::SceneObject* fire = nullptr;
    for (eng::Transform* c : truck.transform().children())
        if (c->sceneObject().name() == "WreckFire") fire = &c->sceneObject();
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(firesOn(truck.sceneObject()), 1);
    EXPECT_LT(eng::math::distance(fire->transform().position(), truck.firePosT->position()), 1e-3f);
}

TEST_F(Blast, SoldierKilledInTheBlastLosesHisBodyAndSpins) {
    frames(1);
    ProbeUnit& s = soldier("Soldier", 0, eng::Vec3(0.f), 5.f);
    frames(1);
    eng::Ref<eng::Rigidbody> body(s.body());
    eng::Ref<eng::Collider> col(s.collider());
    gm->Explosion(eng::Vec3(0.f, 0.f, 0.5f), &ground->transform(), 8.f, 3);
    ASSERT_TRUE(s.dead);
    EXPECT_EQ(s.knocks, 0);  // the dead are not knocked down
    // Marked for removal in the blast's own frame; the push left it alone.
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->destroyRequested());
    EXPECT_EQ(s.sceneObject().layer(), vocab::layer::Dead);
    EXPECT_FALSE(s.enabled());
    EXPECT_FALSE(gm->noCasualties);
    EXPECT_EQ(RunStats::current().deaths[0], 1);
    eng::Transform* rig = s.transform().find("Rig");
    ASSERT_NE(rig, nullptr);
    EXPECT_TRUE(rig->sceneObject().switchedOn());
    frames(2);
    EXPECT_FALSE(body);
    EXPECT_FALSE(col);
    auto* hips = rig->find("Hips")->sceneObject().component<eng::Rigidbody>();
    EXPECT_GT(glm::length(hips->angularVelocity()), 0.f);
    // A second blast finds only the ragdoll: no second death.
    gm->Explosion(eng::Vec3(0.f, 0.f, 0.5f), &ground->transform(), 8.f, 3);
    frames(1);
    EXPECT_EQ(RunStats::current().deaths[0], 1);
}

TEST_F(Blast, ProjectileKillPushesTheRagdollAwayFromTheShot) {
    frames(1);
    ProbeUnit& s = soldier("Soldier", 1, eng::Vec3(0.f), 5.f);
    frames(1);
    // The last argument is where the shot came from; with the shooter at z -10 the ragdoll must
    // fly towards +z.
    s.GetDamage(10.f, false, eng::Vec3(0.f, 1.6f, -10.f));
    ASSERT_TRUE(s.dead);
    frames(2);
    auto* hips = s.transform().find("Rig/Hips")->sceneObject().component<eng::Rigidbody>();
    EXPECT_GT(hips->velocity().z, 1.f);
}

// With armour 20 the raw formula gives (8 - 20) / u, or -4 to -6, which would heal the soldier if
// it were not held at zero.
TEST_F(Blast, DamageBelowZeroNeverHeals) {
    frames(1);
    ProbeUnit& u = soldier("Soldier", 1, eng::Vec3(0.f), 50.f);
    frames(1);
    // Armour class far above the power: the hit does nothing at all.
    u.armorClass = 20;
    gm->Explosion(eng::Vec3(0.f, 1.f, 0.2f), &u.transform(), 8.f, 3);
    EXPECT_FLOAT_EQ(u.health, 50.f);
}

TEST_F(Blast, HowitzerIsHurtButNeverPushedAndItsLossEndsTheBattleOnce) {
    eng::SceneObject* g = make("Brask", at("Ukr"), eng::Vec3(0.f));
    // Kept inactive while it is assembled, so that tag, layer, components and the low health are
    // all in place before it wakes.
    g->setActive(false);
    g->setTag("Player");
    g->setLayer(kUkrLayer);
    auto* body = g->addComponent<eng::Rigidbody>();
    body->setMass(500.f);
    g->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(2.f));
    auto* u = g->addComponent<ProbeUnit>();
    u->health = 3.f;
    g->setActive(true);
    frames(1);
    gm->Explosion(eng::Vec3(0.f, 0.f, 1.5f), &ground->transform(), 8.f, 3);
    EXPECT_EQ(u->knocks, 0);
    frames(3);
    EXPECT_LT(glm::length(body->velocity()), 1.f);  // only gravity and the ground
    // The blast may or may not have used up the 3 health; this finishes the howitzer if it
    // survived, so both outcomes lead to the same checks.
    if (!u->dead) u->GetDamage(100.f, false, eng::Vec3(0.f));
    ASSERT_TRUE(u->dead);
    EXPECT_TRUE(gm->gameOver);
    EXPECT_FALSE(gm->inputEnabled);
    EXPECT_EQ(g->layer(), vocab::layer::Dead);
    EXPECT_EQ(firesOn(*g), 1);
    // Counting the messages, rather than finding one, proves that the end of the battle is not
    // reported twice.
    const auto gameOvers = std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("Game Over") != std::string::npos;
    });
    EXPECT_EQ(gameOvers, 1);
}

}  // namespace
}  // namespace brask::test
