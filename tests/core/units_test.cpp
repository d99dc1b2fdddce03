// Units: creation wiring, damage as far as the health bar and death, and the
// health bar's drain, show-and-fade and removal.
#include "battle_fixture.h"
#include "game/core/health_bar_script.h"

namespace brask::test {
namespace {

struct Units : Battle {
    void SetUp() override {
        Battle::SetUp();
        load();
        frames(1);
    }
    HealthBarScript& bar(std::string_view unitPath) const { return *unit(unitPath).HBS; }
    float fill(std::string_view unitPath) const { return bar(unitPath).fill()->fillAmount; }
};

TEST_F(Units, CreationWiresEveryUnit) {
    for (const char* path : {"Ukr/Brask", "Ukr/Soldier1", "Rus/Soldier2", "Rus/T72", "Rus/BMP-2", "Rus/Kamaz"}) {
        SCOPED_TRACE(path);
        UnitScript& u = unit(path);
        EXPECT_EQ(u.maxHealth, u.health);
        EXPECT_EQ(u.gms(), &gms());
        // Body and collider are the unit's own, on its own object.
        ASSERT_NE(u.body(), nullptr);
        ASSERT_NE(u.collider(), nullptr);
        EXPECT_EQ(&u.body()->sceneObject(), &u.sceneObject());
        EXPECT_EQ(&u.collider()->sceneObject(), &u.sceneObject());
        ASSERT_TRUE(u.unitAS);
        EXPECT_EQ(&u.unitAS->sceneObject(), &u.sceneObject());
        ASSERT_NE(u.enemiesT(), nullptr);
        EXPECT_EQ(u.enemiesT()->sceneObject().name(), u.team == 0 ? "Rus" : "Ukr");
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Units, SoldierHitForTwoFifthsDrainsToSixTenths) {
    const float before = fill("Rus/Soldier1");
    const float h = unit("Rus/Soldier1").maxHealth;
    unit("Rus/Soldier1").GetDamage(0.4f * h, false, {});
    EXPECT_FLOAT_EQ(unit("Rus/Soldier1").health, 0.6f * h);
    frames(1);
    // Drains smoothly (1.4 bar lengths a second), never jumps.
    EXPECT_LT(fill("Rus/Soldier1"), before);
    EXPECT_GT(fill("Rus/Soldier1"), 0.9f);
    seconds(0.5);
    EXPECT_FLOAT_EQ(fill("Rus/Soldier1"), 0.6f);
    EXPECT_TRUE(bar("Rus/Soldier1").sceneObject().switchedOn());  // an AI unit's bar stays
}

TEST_F(Units, SecondHitContinuesFromWhereTheFirstDrainGot) {
    UnitScript& u = unit("Rus/Soldier2");
    u.GetDamage(0.4f * u.maxHealth, false, {});  // towards 0.6
    seconds(0.1);
    const float reached = fill("Rus/Soldier2");
    EXPECT_GT(reached, 0.6f);
    EXPECT_LT(reached, 1.f);
    u.GetDamage(0.2f * u.maxHealth, false, {});  // towards 0.4, one step taken at once
    EXPECT_LT(fill("Rus/Soldier2"), reached);
    EXPECT_NEAR(fill("Rus/Soldier2"), reached - 1.4f / 60.f, 1e-4f);
    float last = reached;
    for (int i = 0; i < 40; ++i) {
        frames(1);
        EXPECT_LE(fill("Rus/Soldier2"), last);  // one drain only, going one way
        last = fill("Rus/Soldier2");
    }
    EXPECT_FLOAT_EQ(last, 0.4f);
}

TEST_F(Units, HealingNeverRaisesTheFill) {
    UnitScript& u = unit("Rus/Soldier3");
    u.GetDamage(0.5f * u.maxHealth, false, {});
    seconds(1);
    u.GetDamage(-0.2f * u.maxHealth, false, {});  // a negative amount heals
    seconds(1);
    EXPECT_FLOAT_EQ(u.health, 0.7f * u.maxHealth);
    EXPECT_FLOAT_EQ(fill("Rus/Soldier3"), 0.5f);
}

TEST_F(Units, HowitzerBarShowsAfterEachHitAndFadesOut) {
    HealthBarScript& b = bar("Ukr/Brask");
    EXPECT_FALSE(b.sceneObject().switchedOn());  // as authored, until the first hit
    brask().GetDamage(10.f, false, {});
    EXPECT_TRUE(b.sceneObject().switchedOn());
    seconds(2.5);  // drained, then two seconds shown, now fading
    EXPECT_FLOAT_EQ(b.fill()->fillAmount, 0.9f);
    EXPECT_LT(b.frame()->color.a, 1.f);
    EXPECT_GT(b.frame()->color.a, 0.f);
    // A hit that changes nothing still restarts the cycle at full alpha.
    brask().GetDamage(0.f, false, {});
    EXPECT_FLOAT_EQ(b.frame()->color.a, 1.f);
    EXPECT_FLOAT_EQ(b.fill()->color.a, 1.f);
    seconds(2.9);
    EXPECT_TRUE(b.sceneObject().switchedOn());
    seconds(0.3);
    EXPECT_FALSE(b.sceneObject().switchedOn());
    EXPECT_FLOAT_EQ(b.fill()->fillAmount, 0.9f);
}

TEST_F(Units, DeadUnitsBarEmptiesFadesAndGoes) {
    UnitScript& u = unit("Rus/T72");
    const eng::Ref<HealthBarScript> b = u.HBS;
    u.GetDamage(1000.f, false, {});
    seconds(0.8);  // a full bar drains in 1/1.4 s
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->fill()->fillAmount, 0.f);
    EXPECT_FLOAT_EQ(b->frame()->color.a, 1.f);
    seconds(1.5);  // one second's wait, then the frame fades
    ASSERT_TRUE(b);
    EXPECT_LT(b->frame()->color.a, 1.f);
    seconds(0.6);
    EXPECT_FALSE(b);
}

TEST_F(Units, BarFacesTheCameraAboutItsOwnX) {
    HealthBarScript& b = bar("Rus/BMP-2");
    frames(1);
    const eng::Vec3 p = b.transform().position();
    const eng::Vec3 c = obj("Main Camera")->transform().position();
    const eng::Vec3 want = glm::normalize(eng::Vec3(p.x, c.y, c.z) - p);
    const eng::Vec3 got = b.transform().forward();
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// Damage must work the same for a unit that has no bar.
TEST_F(Units, DeathWithOrWithoutABar) {
    struct Case {
        const char* path;
        bool withBar;
        bool clearsNoCasualties;
    };
    const Case cases[] = {
        {"Rus/Soldier1", true, false},
        {"Rus/Soldier2", false, false},
        {"Ukr/Soldier1", true, true},
        {"Ukr/Soldier2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        load();
        frames(1);
        RunStats::current().reset();
        UnitScript& u = unit(c.path);
        if (!c.withBar) u.HBS = nullptr;
        const float h = u.maxHealth;
        u.GetDamage(0.4f * h, false, {});
        EXPECT_FLOAT_EQ(u.health, 0.6f * h);
        EXPECT_FALSE(u.dead);
        u.GetDamage(0.9f * h, false, {});  // more than is left
        EXPECT_FLOAT_EQ(u.health, 0.f);
        EXPECT_TRUE(u.dead);
        EXPECT_TRUE(u.knocked);
        EXPECT_FALSE(u.enabled());
        EXPECT_EQ(u.transform().parent(), &obj("Deads")->transform());
        EXPECT_EQ(RunStats::current().deaths[static_cast<size_t>(u.team)], 1);
        EXPECT_EQ(gms().noCasualties, !c.clearsNoCasualties);
        // A later blast on the body is no second death.
        u.GetDamage(0.2f * h, false, {});
        EXPECT_EQ(RunStats::current().deaths[static_cast<size_t>(u.team)], 1);
        seconds(3);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

}  // namespace
}  // namespace brask::test
