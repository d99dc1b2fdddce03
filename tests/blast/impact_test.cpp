// Shell impact and remote mines: one contact one blast, scorch marks, ground
// alignment, broken tracks; and the howitzer's rounds ending on them.
#include <algorithm>

#include "blast_fixture.h"
#include "engine/render/components.h"
#include "game/core/brask_script.h"

namespace brask::test {
namespace {

struct Impact : Blast {
    // The standard shell as the pool holds it: an armed trigger capsule on a kinematic body.
    BraskStandartShellScript& shell(eng::Vec3 pos, eng::Vec3 forward = eng::Vec3(0.f, 0.f, 1.f)) {
        eng::SceneObject* g = make("StandardShell", nullptr, pos);
        g->transform().setRotation(eng::math::lookRotation(forward));
        g->addComponent<eng::Rigidbody>()->setKinematic(true);
        auto* c = g->addComponent<eng::CapsuleCollider>();
        c->setTrigger(true);
        c->setRadius(0.6f);
        c->setHeight(1.5f);
        c->setDirection(2);
        return *g->addComponent<BraskStandartShellScript>();
    }
    MineScript& mine(eng::Vec3 pos) {
        eng::SceneObject* g = eng::instantiate(ah->mineTemplate, &at("Environment")->transform(), pos,
                                              eng::Quat(1.f, 0.f, 0.f, 0.f));
        return *g->component<MineScript>();
    }
    int scorchMarks() const {
        int n = 0;
        for (const eng::Transform* c : at("Environment")->transform().children())
            if (c->sceneObject().name() == "ScorchMark") ++n;
        return n;
    }
    // A ramp tilted 20 degrees about z, its top face through `pos`.
    void slope(eng::Vec3 pos) {
        eng::SceneObject* g = make("Slope", nullptr, eng::Vec3(0.f));
        g->setLayer(kGroundLayer);
        g->setTag("Ground");
        g->transform().setRotation(eng::math::angleAxis(20.f, eng::Vec3(0.f, 0.f, 1.f)));
        g->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(10.f, 1.f, 10.f));
        g->transform().setPosition(pos - g->transform().up() * 0.5f);
    }
};

TEST_F(Impact, GroundHitLeavesAScorchMarkWhereTheForwardRayLands) {
    frames(1);
    BraskStandartShellScript& s = shell(eng::Vec3(2.f, 0.5f, 3.f), eng::Vec3(0.f, -1.f, 0.2f));
    frames(1);
    s.HitSomething(*ground);
    EXPECT_EQ(explosions(), 1);
    EXPECT_FALSE(s.sceneObject().switchedOn());
    ASSERT_EQ(scorchMarks(), 1);
    const eng::Transform& mark = at("Environment")->transform().children().front()->sceneObject().transform();
    EXPECT_NEAR(mark.position().y, 0.01f, 1e-4f);
    EXPECT_NEAR(glm::dot(mark.up(), eng::Vec3(0.f, 1.f, 0.f)), 1.f, 1e-4f);
    EXPECT_TRUE(logged("Hit Terrain"));
}

TEST_F(Impact, NoScorchMarkOnUnitsOrWhereTheShortRayMisses) {
    frames(1);
    ProbeUnit& u = soldier("Soldier", 1, eng::Vec3(20.f, 0.f, 0.f));
    BraskStandartShellScript& high = shell(eng::Vec3(0.f, 3.f, 0.f), eng::Vec3(0.f, -1.f, 0.f));
    BraskStandartShellScript& onUnit = shell(eng::Vec3(20.f, 1.f, -0.5f));
    frames(1);
    high.HitSomething(*ground);  // 3 above the ground, looking down: the 1-unit ray ends in the air
    onUnit.HitSomething(u.sceneObject());
    EXPECT_EQ(explosions(), 2);
    EXPECT_EQ(scorchMarks(), 0);
    EXPECT_LT(u.health, 50.f);
}

TEST_F(Impact, ShellTouchingSeveralBodiesInOneStepExplodesOnce) {
    frames(1);
    // The shell arrives between two crates and on the ground: three overlaps in one step.
    obstacle("CrateA", eng::Vec3(-0.6f, 0.5f, 0.f));
    obstacle("CrateB", eng::Vec3(0.6f, 0.5f, 0.f));
    BraskStandartShellScript& s = shell(eng::Vec3(0.f, 0.4f, 0.f));
    frames(3);
    EXPECT_EQ(explosions(), 1);
    EXPECT_FALSE(s.sceneObject().switchedOn());
    // The howitzer's end-of-arc call after a contact finds it disarmed.
    s.HitSomething(*ground);
    EXPECT_EQ(explosions(), 1);
}

TEST_F(Impact, MineLiesAlongTheSlopeOrUprightWhenTheRayMisses) {
    slope(eng::Vec3(30.f, 2.f, 0.f));
    frames(1);
    MineScript& onSlope = mine(eng::Vec3(30.f, 2.f, 0.f));
    MineScript& inAir = mine(eng::Vec3(0.f, 5.f, 0.f));  // 4 above the ray's end
    EXPECT_TRUE(onSlope.armed());
    EXPECT_TRUE(inAir.armed());
    const eng::Vec3 slopeUp = eng::math::angleAxis(20.f, eng::Vec3(0.f, 0.f, 1.f)) * eng::Vec3(0.f, 1.f, 0.f);
    EXPECT_NEAR(glm::dot(onSlope.transform().up(), slopeUp), 1.f, 1e-3f);
    EXPECT_NEAR(glm::dot(inAir.transform().up(), eng::Vec3(0.f, 1.f, 0.f)), 1.f, 1e-4f);
}

TEST_F(Impact, MineSetOffOnceByWhatEntersIt) {
    frames(1);
    MineScript& m = mine(eng::Vec3(0.f, 0.f, 0.f));
    frames(1);
    EXPECT_EQ(explosions(), 0);
    // Two soldiers step onto it in the same physics step.
    ProbeUnit& a = soldier("SoldierA", 1, eng::Vec3(0.3f, 0.f, 0.f));
    ProbeUnit& b = soldier("SoldierB", 1, eng::Vec3(-0.3f, 0.f, 0.f));
    frames(3);
    EXPECT_EQ(explosions(), 1);
    EXPECT_FALSE(m.sceneObject().switchedOn());
    EXPECT_EQ(scorchMarks(), 1);
    EXPECT_TRUE(a.dead || a.health < 50.f);
    EXPECT_TRUE(b.dead || b.health < 50.f);
    EXPECT_EQ(a.trackHits + b.trackHits, 0);  // soldiers take the blast only
    m.HitSomething(at("Ukr")->transform().sceneObject());
    EXPECT_EQ(explosions(), 1);
}

TEST_F(Impact, OnlyAVehicleThatLivesThroughTheMineLosesATrack) {
    struct Case {
        const char* name;
        float health;
        bool breaks;
    };
    const Case cases[] = {{"BMP-2", 500.f, true}, {"T72", 0.5f, false}};
    frames(1);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const eng::Vec3 pos(40.f * float(i++), 0.f, 0.f);
        ProbeUnit& v = vehicle(c.name, 1, pos, 1, false, c.health);
        frames(1);
        MineScript& m = mine(pos + eng::Vec3(1.f, 0.f, 2.f));
        frames(2);
        EXPECT_FALSE(m.sceneObject().switchedOn());
        EXPECT_EQ(v.trackHits, c.breaks ? 1 : 0);
        EXPECT_EQ(v.dead, !c.breaks);
    }
}

// What enters a mine may be a child collider of the vehicle (a turret, a
// wheel): the track check finds the unit on that collider's body or parents.
TEST_F(Impact, AVehicleSettingOffAMineWithAChildColliderLosesATrack) {
    frames(1);
    ProbeUnit& v = vehicle("BMP-2", 1, eng::Vec3(0.f), 1, false, 500.f);
    frames(1);
    eng::Transform* turretT = v.transform().find("Turret");
    ASSERT_NE(turretT, nullptr);
    eng::SceneObject* turret = &turretT->sceneObject();
    MineScript& m = mine(eng::Vec3(30.f, 0.f, 0.f));
    frames(1);
    ASSERT_TRUE(m.armed());
    m.HitSomething(*turret);
    EXPECT_FALSE(m.sceneObject().switchedOn());
    EXPECT_EQ(v.trackHits, 1);
    EXPECT_EQ(MineScript::unitOf(*turret), &v);
    EXPECT_EQ(MineScript::unitOf(*at("Environment")), nullptr);
}

// The howitzer of the range, reduced to what a shot needs.
struct Shot : Impact {
    BraskScript* brask = nullptr;
    eng::SceneObject* cursor = nullptr;
    std::vector<eng::SceneObject*> pooledMines;

    // Built with the battlefield, so that the battle finds the cursor and the howitzer.
    void battlefield() override {
        eng::SceneObject* statics = at("EnvironmentStatic");
        cursor = make("AimCursor", statics, eng::Vec3(0.f, 0.f, 25.f));
        make("Sprite", cursor)->addComponent<eng::SpriteRenderer>();

        eng::SceneObject* shells = make("Shells", statics);
        eng::SceneObject* standard = &shell(eng::Vec3(0.f, -50.f, 0.f)).sceneObject();
        standard->transform().setParent(&shells->transform(), true);
        standard->setActive(false);
        ah->braskProjectilePrefabs.emplace_back(standard);
        eng::SceneObject* mineShell = make("MineShell", shells);
        mineShell->addComponent<eng::CapsuleCollider>()->setTrigger(true);
        mineShell->setActive(false);
        ah->braskProjectilePrefabs.emplace_back(mineShell);

        eng::SceneObject* mines = make("Mines", statics);
        ah->specialProjectilePrefabs.emplace_back(make("Flash", statics));
        ah->specialProjectilePrefabs.back()->setActive(false);
        for (int i = 0; i < 9; ++i) {
            eng::SceneObject* m = eng::instantiate(ah->mineTemplate, &mines->transform(), eng::Vec3(0.f, -50.f, 0.f),
                                                  eng::Quat(1.f, 0.f, 0.f, 0.f));
            m->setActive(false);
            pooledMines.push_back(m);
            ah->specialProjectilePrefabs.emplace_back(m);
        }
        for (int i = 0; i < 9; ++i) {
            ah->specialProjectilePrefabs.emplace_back(make("Drop" + std::to_string(i), statics));
            ah->specialProjectilePrefabs.back()->setActive(false);
        }

        eng::SceneObject* g = make("Brask", at("Ukr"), eng::Vec3(0.f));
        g->setActive(false);
        g->setTag("Player");
        g->setLayer(kUkrLayer);
        g->addComponent<eng::Rigidbody>()->setKinematic(true);
        g->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(1.f));
        eng::SceneObject* muzzle = make("Muzzle", g, eng::Vec3(0.f, 2.f, 1.f));
        brask = g->addComponent<BraskScript>();
        brask->barrelEndT = &muzzle->transform();
        // Falling mines go off on units only, so every mine of a volley is laid.
        brask->mineDisperseExplosionLayers = eng::LayerMask((1u << kUkrLayer) | (1u << kRusLayer));
        g->setActive(true);
    }
    void SetUp() override {
        Impact::SetUp();
        brask->ammoAllTypes = {3, 3, 0};
        frames(1);
    }
    int armedMines() const {
        int n = 0;
        for (eng::Transform* r : rt->activeScene().roots())
            for (MineScript* m : r->sceneObject().componentsInSubtree<MineScript>())
                if (m->armed()) ++n;
        return n;
    }
};

TEST_F(Shot, StandardRoundAtTheEndOfItsArcExplodesAtTheCursorOnTheTerrain) {
    // A cursor in the air: nothing to touch on the way.
    cursor->transform().setPosition(eng::Vec3(0.f, 6.f, 25.f));
    brask->shellType = 0;
    brask->startRoutine(brask->FireBraskCoroutine());
    seconds(2.0);
    EXPECT_EQ(explosions(), 0);
    seconds(1.0);  // 25 at 10 a second, and one frame more
    ASSERT_EQ(explosions(), 1);
    EXPECT_TRUE(logged("Hit Terrain"));
    eng::SceneObject* fx = nullptr;
    for (eng::Transform* c : at("EnvironmentStatic/AssetHolder/Explosions_medium")->transform().children())
        if (c->sceneObject().switchedOn()) fx = &c->sceneObject();
    ASSERT_NE(fx, nullptr);
    EXPECT_LT(eng::math::distance(fx->transform().position(), eng::Vec3(0.f, 6.05f, 25.f)), 0.05f);
}

TEST_F(Shot, SecondMineVolleyWithMinesStillLyingLaysNewMines) {
    for (int volley = 1; volley <= 2; ++volley) {
        SCOPED_TRACE(volley);
        brask->shellType = 1;
        brask->startRoutine(brask->FireBraskCoroutine());
        seconds(5.0);
        EXPECT_EQ(armedMines(), 9 * volley);
    }
    // The first volley's mines stayed where they were laid.
    for (eng::SceneObject* m : pooledMines) {
        EXPECT_TRUE(m->switchedOn());
        EXPECT_GT(m->transform().position().y, -1.f);
    }
    EXPECT_EQ(explosions(), 0);
}

}  // namespace
}  // namespace brask::test
