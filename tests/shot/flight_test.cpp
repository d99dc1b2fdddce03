// The howitzer's shot: the arc and its timing, the airburst, the type that
// follows the last round, the refill, and a cursor sitting on the muzzle.
#include <algorithm>
#include <cmath>

#include "engine/scene/assets.h"
#include "game/audio/sound_manager.h"
#include "game/core/mine_script.h"
#include "game/core/run_stats.h"
#include "shot_fixture.h"

namespace brask::test {
namespace {

TEST_F(Shot, BezierCurveIsTheQuadraticThroughTheControlPoint) {
    const eng::Vec2 a{0.f, 0.f}, b{5.f, 10.f}, c{10.f, 0.f};
    struct Case { float t; eng::Vec2 want; };
    const Case cases[] = {{0.f, a}, {1.f, c}, {0.5f, {5.f, 5.f}}, {0.25f, {2.5f, 3.75f}},
                          // Clamped to the ends.
                          {-1.f, a}, {2.f, c}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        const eng::Vec2 got = BraskScript::BezierCurve(a, b, c, k.t);
        EXPECT_NEAR(got.x, k.want.x, 1e-5f);
        EXPECT_NEAR(got.y, k.want.y, 1e-5f);
    }
}

// 150 units at 10 units a second: 15 s of flight, and halfway the shell is a
// third of the distance above the chord's middle. The cursor lies off the
// field, so nothing is touched and the round goes off at the end of its arc,
// in the frame after, against the terrain.
TEST_F(Shot, A150UnitShotTakes15SecondsAnd50UnitsAboveTheChordHalfway) {
    load();
    frames(1);
    stock({5, 0, 0}, 0);
    cursor().setPosition({0.f, 2.f, 150.f});
    ASSERT_FLOAT_EQ(eng::math::distance(muzzle().position(), cursor().position()), 150.f);
    eng::SceneObject& s = shell(0);
    fireNow();
    ASSERT_TRUE(s.switchedOn());
    EXPECT_EQ(brask().ammoAllTypes[0], 4);
    EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/AmmoButtons/StandardHE/Count")->text, "4");

    // Halfway: z at 75 (the horizontal path is the straight line).
    int n = 1;
    while (s.transform().position().z < 75.f - 1e-3f && n < 2000) {
        frames(1);
        ++n;
    }
    EXPECT_NEAR(n, 450, 1);
    EXPECT_NEAR(s.transform().position().y, 2.f + 50.f, 0.2f);
    EXPECT_NEAR(s.transform().position().x, 0.f, 1e-4f);
    // The cursor fades as the shell closes in.
    EXPECT_NEAR(cursorSprite().color.a, 0.5f, 0.01f);

    const int64_t blastsBefore = RunStats::current().explosions;
    int more = stepUntil([&] { return !s.switchedOn(); }, 2000);
    const int flightFrames = n + more;
    EXPECT_NEAR(flightFrames / 60.0, 15.0, 2.0 / 60.0);
    // It went off where the arc ends, with the terrain as what it hit.
    EXPECT_NEAR(s.transform().position().z, 150.f, 1e-3f);
    EXPECT_NEAR(s.transform().position().y, 2.f, 1e-3f);
    EXPECT_GT(RunStats::current().explosions, blastsBefore);
    bool hitTerrain = false;
    for (const auto& l : lines) hitTerrain |= l.find("Hit Terrain") != std::string::npos;
    EXPECT_TRUE(hitTerrain);
}

TEST_F(Shot, AnAirburstCloserThan10BurstsInTheFrameOfTheShot) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        load();
        frames(1);
        stock({5, 3, 3}, type);
        cursor().setPosition({0.f, 0.f, 6.f});
        eng::SceneObject& s = shell(type);
        eng::SceneObject& flash = *pools().specialProjectilePrefabs[0].get();
        fireNow();
        EXPECT_FALSE(s.switchedOn()) << "burst at once";
        EXPECT_TRUE(flash.switchedOn());
        EXPECT_LT(eng::math::distance(flash.transform().position(), muzzle().position()), 1.f);
    }
}

TEST_F(Shot, AFarAirburstBurstsWithin10UnitsOfTheCursor) {
    load();
    frames(1);
    stock({0, 0, 2}, 2);
    cursor().setPosition({0.f, 0.f, 60.f});
    eng::SceneObject& s = shell(2);
    fireNow();
    int n = stepUntil([&] { return !s.switchedOn(); }, 1000);
    EXPECT_LT(n, 1000);
    const eng::Vec3 burst = pools().specialProjectilePrefabs[0]->transform().position();
    const float d = eng::math::distance(burst, cursor().position());
    EXPECT_LT(d, BraskScript::kAirburstDistance);
    EXPECT_GT(d, BraskScript::kAirburstDistance - 1.f) << "the first frame under 10, not later";
}

// The last standard round with mines left: the mines' highlight moves at
// once, the selected type only once the shell has gone off and a second passed.
TEST_F(Shot, LastStandardRoundSwitchesTheMarkerAtOnceAndTheTypeAfterImpactPlusOneSecond) {
    load();
    frames(1);
    stock({1, 2, 0}, 0);
    cursor().setPosition({0.f, 0.f, 30.f});
    fireNow();
    EXPECT_FALSE(hud().selectionImages[0]->switchedOn());
    EXPECT_TRUE(hud().selectionImages[1]->switchedOn());
    EXPECT_FALSE(obj(kAmmoPaths[0])->switchedOn()) << "the emptied type's button goes";
    EXPECT_EQ(brask().shellType, 0);

    eng::SceneObject& s = shell(0);
    stepUntil([&] { return !s.switchedOn(); }, 2000);
    ASSERT_FALSE(s.switchedOn());
    seconds(0.9);
    EXPECT_EQ(brask().shellType, 0);
    seconds(0.2);
    EXPECT_EQ(brask().shellType, 1);
}

TEST_F(Shot, TheLastRoundOfTheLastTypeKeepsTheEmptySelection) {
    load();
    frames(1);
    stock({0, 0, 1}, 2);
    cursor().setPosition({0.f, 0.f, 30.f});
    fireNow();
    EXPECT_FALSE(hud().selectionImages[2]->switchedOn());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(hud().selectionImages[static_cast<size_t>(i)]->switchedOn());
    seconds(8.0);
    EXPECT_EQ(brask().shellType, 2);
    EXPECT_EQ(brask().ammoAllTypes[2], 0);
}

// Muzzle and cursor in one place: no distance to divide by. The shell stays
// put, is never far away or NaN, and goes off in the next frame.
TEST_F(Shot, ACursorOnTheMuzzleEndsTheFlightAtOnce) {
    load();
    frames(1);
    stock({3, 0, 0}, 0);
    cursor().setPosition(muzzle().position());
    eng::SceneObject& s = shell(0);
    fireNow();
    const eng::Vec3 p = s.transform().position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(eng::math::distance(p, cursor().position()), 0.f, 1e-4f);
    EXPECT_TRUE(std::isfinite(cursorSprite().color.a));
    frames(1);
    EXPECT_FALSE(s.switchedOn());
}

TEST_F(Shot, MinesAreLaidAroundTheCursorAndASecondVolleyLaysNewOnes) {
    load();
    frames(1);
    pools().mineTemplate = eng::assets::loadTemplate(BRASK_TEST_DATA "/mine.json");
    // Mines falling onto mines of the same volley would go off instead: not here.
    brask().mineDisperseExplosionLayers.value &= ~(1u << 17);
    stock({0, 2, 0}, 1);
    const eng::Vec3 target{5.f, 0.f, 40.f};
    cursor().setPosition(target);
    auto mines = [&] {
        std::vector<eng::SceneObject*> out;
        for (eng::Transform* t : obj("EnvironmentStatic/PrefabsPool/Mines")->transform().children())
            if (t->sceneObject().switchedOn() && t->sceneObject().component<MineScript>()) out.push_back(&t->sceneObject());
        return out;
    };
    fireNow();
    stepUntil([&] { return !shell(1).switchedOn(); }, 2000);
    seconds(2.2);  // 0.6 s of flash, 1.5 s of drops
    std::vector<eng::SceneObject*> first = mines();
    ASSERT_EQ(first.size(), 9u);
    std::vector<eng::Vec3> where;
    for (eng::SceneObject* m : first) {
        const eng::Vec3 p = m->transform().position();
        where.push_back(p);
        EXPECT_LE(std::hypot(p.x - target.x, p.z - target.z), BraskScript::kDropRadius + 1e-3f);
        EXPECT_NEAR(p.y, 0.f, 1e-3f) << "on the ground";
    }
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(pools().specialProjectilePrefabs[10 + static_cast<size_t>(i)]->switchedOn());

    // Wait for the camera to hand the controls back, then the second volley.
    seconds(6.0);
    cursor().setPosition(target + eng::Vec3(0.f, 0.f, 30.f));  // clear of the lying mines
    fireNow();
    stepUntil([&] { return !shell(1).switchedOn(); }, 2000);
    seconds(2.2);
    std::vector<eng::SceneObject*> both = mines();
    EXPECT_EQ(both.size(), 18u) << "the first mines stay where they lie";
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i]->transform().position(), where[i]);
}

TEST_F(Shot, ClusterBombletsBurstAroundTheCursorOverOneAndAHalfSeconds) {
    load();
    frames(1);
    stock({0, 0, 1}, 2);
    cursor().setPosition({0.f, 0.f, 40.f});
    fireNow();
    eng::SceneObject& s = shell(2);
    stepUntil([&] { return !s.switchedOn(); }, 1000);
    const int64_t before = RunStats::current().explosions;
    seconds(0.6);
    seconds(1.55);
    EXPECT_EQ(RunStats::current().explosions - before, BraskScript::kBombletCount);
}

// A bomblet falling onto a lying mine sets the mine off before its own blast.
TEST_F(Shot, ABombletOnALyingMineSetsItOffFirst) {
    load();
    frames(1);
    stock({0, 0, 1}, 2);
    const eng::Vec3 target{0.f, 0.f, 40.f};
    cursor().setPosition(target);
    eng::SceneObject& mine = *pools().specialProjectilePrefabs[1].get();
    // Wide enough that every drop point falls on it.
    mine.component<eng::SphereCollider>()->setRadius(BraskScript::kDropRadius + 0.5f);
    mine.transform().setPosition(target);
    mine.setActive(true);
    frames(1);
    ASSERT_TRUE(mine.component<MineScript>()->armed());
    fireNow();
    eng::SceneObject& s = shell(2);
    stepUntil([&] { return !s.switchedOn(); }, 1000);
    ASSERT_TRUE(mine.switchedOn()) << "the shell flew over it";
    const int64_t before = RunStats::current().explosions;
    seconds(0.6 + 0.05);
    EXPECT_FALSE(mine.switchedOn()) << "the first bomblet set it off";
    EXPECT_EQ(RunStats::current().explosions - before, 2) << "the mine, then the bomblet";
    seconds(1.5);
    EXPECT_EQ(RunStats::current().explosions - before, 1 + BraskScript::kBombletCount);
    // The mine's blast names the mine as what it hit, never the howitzer far behind.
    auto said = [&](const std::string& end) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0;
        });
    };
    EXPECT_TRUE(said(" Hit " + mine.name()));
    EXPECT_FALSE(said(" Hit " + brask().sceneObject().name()));
    EXPECT_FALSE(said(" Direct hit"));
}

// The barrel goes to full recoil in a quarter second and eases back over about 0.77 s.
TEST_F(Shot, TheBarrelRecoilsAndComesBack) {
    load();
    frames(1);
    stock({3, 0, 0}, 0);
    eng::Transform& barrel = obj("Ukr/Brask/Gun/Barrel")->transform();
    const eng::Vec3 p0 = barrel.localPosition();
    const eng::Vec3 full{-0.0006f, 0.0062f, 0.0028f};
    fireNow();
    float nearest = 1.f;
    for (int i = 0; i < 20; ++i) {
        frames(1);
        nearest = std::min(nearest, eng::math::distance(barrel.localPosition(), full));
    }
    EXPECT_NEAR(nearest, 0.f, 1e-6f) << "full recoil is reached";
    seconds(0.3);
    const float half = eng::math::distance(barrel.localPosition(), p0);
    EXPECT_GT(half, 0.f);
    EXPECT_LT(half, eng::math::distance(full, p0));
    seconds(0.45);
    EXPECT_NEAR(eng::math::distance(barrel.localPosition(), p0), 0.f, 1e-6f);
}

// Half a second after the shot the flight sound starts at 0.35 of the master volume.
TEST_F(Shot, TheFlightSoundStartsAfterHalfASecond) {
    load();
    frames(1);
    stock({3, 0, 0}, 0);
    cursor().setPosition({0.f, 0.f, 60.f});
    eng::AudioSource& as = *shell(0).component<eng::AudioSource>();
    as.setVolume(0.9f);
    fireNow();
    seconds(0.45);
    EXPECT_FLOAT_EQ(as.volume(), 0.9f);
    seconds(0.1);
    EXPECT_FLOAT_EQ(as.volume(), 0.35f);
}

// The whistle stays at 0.35 of the effects volume for the whole flight: the
// fade never carries it up to the source's authored volume.
TEST_F(Shot, TheFlightSoundFollowsTheEffectsVolume) {
    load();
    frames(1);
    SoundManager* sm = SoundManager::instance.get();
    ASSERT_NE(sm, nullptr) << "the battle has no sound manager";
    sm->masterSoundVolume = 0.2f;
    stock({3, 0, 0}, 0);
    cursor().setPosition({0.f, 0.f, 150.f});
    eng::AudioSource& as = *shell(0).component<eng::AudioSource>();
    as.setVolume(0.9f);
    fireNow();
    seconds(0.55);
    float loudest = 0.f;
    for (int i = 0; i < 60 * 7; ++i) {
        frames(1);
        loudest = std::max(loudest, as.volume());
    }
    ASSERT_TRUE(shell(0).switchedOn()) << "the flight ended before the fade could";
    EXPECT_FLOAT_EQ(loudest, 0.35f * 0.2f);
}

// With time stopped (a menu) the shell hangs where it is.
TEST_F(Shot, TheFlightStandsStillAtTimeScaleZero) {
    load();
    frames(1);
    stock({3, 0, 0}, 0);
    cursor().setPosition({0.f, 0.f, 60.f});
    fireNow();
    seconds(1.0);
    rt->time().timeScale = 0.f;
    frames(1);
    const eng::Vec3 at = shell(0).transform().position();
    seconds(2.0);
    EXPECT_EQ(shell(0).transform().position(), at);
    rt->time().timeScale = 1.f;
    frames(1);
    EXPECT_GT(shell(0).transform().position().z, at.z);
}

// The refill: the fire button fills over the reload time and only then is it usable.
TEST_F(Shot, TheFireButtonRefillsOverTheReloadTime) {
    load();
    frames(1);
    stock({3, 0, 0}, 0);
    brask().reloadTime = 2.f;
    hud().InteractableBraskButtons(false);
    fireNow();
    EXPECT_FALSE(brask().reloaded);
    seconds(1.0);
    EXPECT_NEAR(fill(), 0.5f, 0.02f);
    EXPECT_FALSE(button(kFirePath).interactable);
    seconds(1.05);
    EXPECT_TRUE(brask().reloaded);
    EXPECT_FLOAT_EQ(fill(), 1.f);
    EXPECT_TRUE(button(kFirePath).interactable);
}

TEST_F(Shot, NoReloadTimeFillsTheButtonAtOnceEvenWithTimeStopped) {
    load();
    frames(1);
    stock({3, 0, 0}, 0);
    brask().reloadTime = 0.f;
    rt->time().timeScale = 0.f;
    fireNow();
    frames(2);
    EXPECT_TRUE(brask().reloaded);
    EXPECT_FLOAT_EQ(fill(), 1.f);
}

}  // namespace
}  // namespace brask::test
