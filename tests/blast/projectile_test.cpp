// The AI's projectiles: pools that only grow, a hit decided at the shot and
// applied on the tracer's arrival, armour piercing, and a projectile reused
// while its last tracer was still on the way.
#include <array>

#include "blast_fixture.h"
#include "game/tracer/bullet.h"

namespace brask::test {
namespace {

constexpr const char* kProjectileFiles[AssetHolder::kProjectileTypes] = {
    "templates/projectiles/ak47_round.json",
    "templates/projectiles/t72_shell.json",
    "templates/projectiles/bmp2_round.json",
    "templates/projectiles/rpg7_grenade.json",
};
constexpr int kAK47 = 0, kT72 = 1, kBMP2 = 2, kRPG7 = 3;
const eng::Vec3 kEast(1.f, 0.f, 0.f);
const eng::Vec3 kSky(0.f, 1.f, 0.1f);

struct Projectiles : Blast {
    std::array<eng::Transform*, AssetHolder::kProjectileTypes> parents{};

    void SetUp() override {
        Blast::SetUp();
        for (int t = 0; t < AssetHolder::kProjectileTypes; ++t) {
            eng::SceneObject* parent = make("Projectiles" + std::to_string(t), at("EnvironmentStatic/AssetHolder"));
            const eng::TemplateRef tmpl = eng::assets::loadTemplate(kProjectileFiles[t]);
            eng::instantiate(tmpl, &parent->transform())->setActive(false);
            parents[static_cast<size_t>(t)] = &parent->transform();
            ah->projectileParentTs.emplace_back(&parent->transform());
            ah->projectilePrefabs.push_back(tmpl);
        }
        frames(1);  // the holder finds the battle manager
    }

    AssetHolder::ProjectileList& idle(int type) const {
        return *ah->inactiveProjectilePrefabTsListsArray[static_cast<size_t>(type)];
    }
    const std::vector<eng::Transform*>& pool(int type) const { return parents[static_cast<size_t>(type)]->children(); }
    tracer::Bullet& bullet(const eng::Transform* t) const { return *t->sceneObject().component<tracer::Bullet>(); }
    tracer::Bullet& model(int type) const { return bullet(pool(type).front()); }
    // The projectile a shot just took: the last made, or the one it took from the list.
    eng::Transform* fire(int type, eng::Vec3 from, eng::Vec3 dir, float speed = 150.f) {
        const size_t before = pool(type).size();
        eng::Transform* reused = idle(type).empty() ? nullptr : idle(type).front().get();
        ah->FireProjectile(type, from, dir, speed);
        return pool(type).size() > before ? pool(type).back() : reused;
    }
    eng::SceneObject* shownExplosion() const {
        for (eng::Transform* c : at("EnvironmentStatic/AssetHolder/Explosions_medium")->transform().children())
            if (c->sceneObject().switchedOn()) return &c->sceneObject();
        return nullptr;
    }
};

TEST_F(Projectiles, EmptyPoolCopiesChildZeroAndOnlyGrows) {
    model(kRPG7).explosionPower = 9.f;  // an authored change on the template object itself
    eng::Transform* first = fire(kRPG7, eng::Vec3(0.f, 2.f, 0.f), kSky);
    ASSERT_EQ(pool(kRPG7).size(), 2u);
    EXPECT_EQ(first, pool(kRPG7)[1]);
    EXPECT_TRUE(first->sceneObject().switchedOn());
    EXPECT_FALSE(pool(kRPG7).front()->sceneObject().switchedOn());  // the template is never fired
    EXPECT_EQ(bullet(first).explosionPower, 9.f);
    EXPECT_EQ(bullet(first).projectileType, kRPG7);

    seconds(1.0);
    eng::Transform* second = fire(kRPG7, eng::Vec3(0.f, 2.f, 0.f), kSky);
    EXPECT_EQ(pool(kRPG7).size(), 3u);  // the first is still out
    EXPECT_NE(second, first);
    EXPECT_TRUE(idle(kRPG7).empty());

    seconds(1.1);  // 2.1 s after the first shot
    ASSERT_EQ(idle(kRPG7).size(), 1u);
    EXPECT_EQ(idle(kRPG7).front().get(), first);
    EXPECT_FALSE(first->sceneObject().switchedOn());
    EXPECT_EQ(fire(kRPG7, eng::Vec3(0.f, 2.f, 0.f), kSky), first);
    EXPECT_EQ(pool(kRPG7).size(), 3u);
    EXPECT_TRUE(idle(kRPG7).empty());
    for (int t : {kAK47, kT72, kBMP2}) EXPECT_EQ(pool(t).size(), 1u) << t;
}

TEST_F(Projectiles, MissFliesFreeUnderGravityAndComesBackHarmless) {
    ProbeUnit& near = soldier("Soldier", 1, eng::Vec3(3.f, 0.f, 0.f));
    for (int t = 0; t < AssetHolder::kProjectileTypes; ++t) {
        eng::Transform* p = fire(t, eng::Vec3(0.f, 1.f, 0.f), kSky, 100.f);
        const auto* free =
            dynamic_cast<const tracer::KinematicPositionCalculator*>(bullet(p).Tracker()->positionCalculator());
        ASSERT_NE(free, nullptr) << t;
        EXPECT_TRUE(free->useGravity()) << t;
    }
    seconds(1.0);
    for (int t = 0; t < AssetHolder::kProjectileTypes; ++t) EXPECT_TRUE(pool(t).back()->sceneObject().switchedOn());
    seconds(1.1);
    for (int t = 0; t < AssetHolder::kProjectileTypes; ++t) {
        ASSERT_EQ(idle(t).size(), 1u) << t;
        EXPECT_FALSE(idle(t).front()->sceneObject().switchedOn()) << t;
    }
    EXPECT_EQ(explosions(), 0);
    EXPECT_EQ(near.health, 50.f);
}

TEST_F(Projectiles, ArmourPiercingDecidesWhatAHitDoes) {
    struct Case {
        int type;
        float minLoss, maxLoss;  // health taken from armour class 1
        bool explodes;
    };
    // Explosive: a direct blast of power 6 deals (6 - 1) / u, u in [2, 3].
    const Case cases[] = {
        {kAK47, 0.f, 0.f, false},
        {kBMP2, 0.8f, 1.8f, false},
        {kT72, 5.f / 3.f, 2.5f, true},
        {kRPG7, 5.f / 3.f, 2.5f, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const eng::Vec3 pos(0.f, 0.f, 20.f * static_cast<float>(n++));
        ProbeUnit& bmp = vehicle("BMP-2", 1, pos, 1, false);
        const int64_t blasts = explosions();
        eng::Transform* p = fire(c.type, pos + eng::Vec3(-20.f, 0.8f, 0.f), kEast);
        seconds(0.5);
        const float loss = 100.f - bmp.health;
        EXPECT_GE(loss, c.minLoss);
        EXPECT_LE(loss, c.maxLoss);
        EXPECT_EQ(explosions() - blasts, c.explodes ? 1 : 0);
        EXPECT_FALSE(p->sceneObject().switchedOn());  // gone at impact, before its return
        if (c.explodes) {
            // At the tracer's head on the hull's near face.
            const eng::SceneObject* fx = shownExplosion();
            ASSERT_NE(fx, nullptr);
            const eng::Vec3 where = fx->transform().position();
            EXPECT_NEAR(where.x, pos.x - 1.5f, 1e-3f);
            EXPECT_NEAR(where.y, 0.85f, 1e-3f);
            EXPECT_NEAR(where.z, pos.z, 1e-3f);
            const_cast<eng::SceneObject*>(fx)->setActive(false);
        }
        eng::destroy(&bmp.sceneObject());
        frames(1);
    }
}

TEST_F(Projectiles, DamageHitTakesItsDamagePlusUpToOne) {
    model(kAK47).damage = 10.f;
    for (int i = 0; i < 8; ++i) {
        ProbeUnit& s = soldier("Soldier", 1, eng::Vec3(10.f, 0.f, 0.f));
        fire(kAK47, eng::Vec3(0.f, 1.f, 0.f), kEast);
        seconds(0.2);
        EXPECT_GE(50.f - s.health, 10.f);
        EXPECT_LE(50.f - s.health, 11.f);
        eng::destroy(&s.sceneObject());
        frames(1);
    }
}

TEST_F(Projectiles, HitIsDecidedWhenTheShotIsFired) {
    ProbeUnit& target = soldier("Target", 1, eng::Vec3(60.f, 0.f, 0.f));
    ProbeUnit& latecomer = soldier("Latecomer", 1, eng::Vec3(30.f, 0.f, 8.f));
    fire(kAK47, eng::Vec3(0.f, 1.f, 0.f), kEast, 100.f);
    frames(1);
    target.transform().setPosition(eng::Vec3(60.f, 0.f, 8.f));  // out of the line of fire
    latecomer.transform().setPosition(eng::Vec3(30.f, 0.f, 0.f));  // into it
    seconds(1.0);
    EXPECT_LT(target.health, 50.f);
    EXPECT_EQ(latecomer.health, 50.f);
}

TEST_F(Projectiles, GroundOrAVanishedTargetTakesNothing) {
    ProbeUnit& by = soldier("Soldier", 1, eng::Vec3(5.f, 0.f, 0.5f));
    eng::Transform* round = fire(kAK47, eng::Vec3(0.f, 1.f, 0.f), eng::Vec3(5.f, -1.f, 0.f));
    eng::SceneObject* crate = obstacle("Crate", eng::Vec3(30.f, 0.5f, 0.f));
    eng::Transform* shell = fire(kT72, eng::Vec3(0.f, 0.5f, 0.f), kEast, 100.f);
    frames(2);
    eng::destroy(crate);
    seconds(0.5);
    EXPECT_EQ(explosions(), 0);
    EXPECT_EQ(by.health, 50.f);
    EXPECT_FALSE(round->sceneObject().switchedOn());
    EXPECT_FALSE(shell->sceneObject().switchedOn());
    EXPECT_TRUE(idle(kAK47).empty());  // deactivated on arrival, pooled only at its return
}

// A tracer slower than the pool's 2 s return: the projectile is back in its list
// while still on its way, and the next shot with it must carry only its own hit.
TEST_F(Projectiles, ReusedProjectileCarriesOnlyItsNewHit) {
    ProbeUnit& far = soldier("Far", 1, eng::Vec3(60.f, 0.f, 0.f));
    ProbeUnit& close = soldier("Close", 1, eng::Vec3(0.f, 0.f, 10.f));
    eng::Transform* slow = fire(kAK47, eng::Vec3(0.f, 1.f, 0.f), kEast, 20.f);
    seconds(2.1);
    ASSERT_EQ(idle(kAK47).size(), 1u);
    EXPECT_EQ(bullet(slow).PresentState(), tracer::TracerObject::State::Airborne);
    EXPECT_EQ(fire(kAK47, eng::Vec3(0.f, 1.f, 0.f), eng::Vec3(0.f, 0.f, 1.f)), slow);
    seconds(0.5);
    EXPECT_LT(close.health, 50.f);
    EXPECT_EQ(far.health, 50.f);
    EXPECT_FALSE(slow->sceneObject().switchedOn());
}

}  // namespace
}  // namespace brask::test
