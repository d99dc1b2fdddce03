// Lines of fire: the sight looks along the line the rounds take, comrades and
// wrecks hide what is behind them, the shooter's own parts hide nothing, and no
// round is fired that would strike the shooter's own side; the unit templates
// carry these obstacle layers and a firing sound for every burst.
#include <filesystem>

#include "game/audio/sound_manager.h"
#include "game/tracer/bullet.h"
#include "tests/units/units_fixture.h"

namespace brask::test {
namespace {

using Order = BotScript::Order;
using State = BotScript::State;

inline constexpr int kWreckLayer = 16;

struct UnitsLineOfFire : Units {
    // Projectile pools whose grenade (type 3) explodes with power 6, a blast of
    // radius 3; the other rounds only strike.
    void grenadePools() {
        eng::SceneObject* pools = make("Projectiles");
        for (int i = 0; i < AssetHolder::kProjectileTypes; ++i) {
            eng::SceneObject* parent = make("Pool" + std::to_string(i), pools);
            auto* model = make("Model", parent)->addComponent<tracer::Bullet>();
            model->damage = i == 3 ? 0.f : 0.3f;
            model->explosionPower = i == 3 ? 6.f : 0.f;
            ah->projectileParentTs.emplace_back(&parent->transform());
        }
    }
};

eng::LayerMask layers(std::initializer_list<int> l) {
    uint32_t m = 0;
    for (int i : l) m |= 1u << i;
    return eng::LayerMask(m);
}

TEST_F(UnitsLineOfFire, TheSightFollowsTheMuzzleLineAndSkipsOnlyTheShootersOwnColliders) {
    struct Case {
        const char* name;
        eng::Vec3 wallCentre, wallSize;
        int wallLayer;  // -1: no wall
        bool wallIsOwnPart;  // the wall is a child of the shooter (a hull, a turret)
        bool taken;
    };
    const Case cases[] = {
        {"open field", {}, {}, -1, false, true},
        {"a wreck between", {0.f, 1.5f, 42.f}, {6.f, 3.f, 2.f}, kWreckLayer, false, false},
        // The muzzle (1.4 m up) aims at 0.7 m: a 1.2 m wall halfway blocks that
        // line though a look from 1.6 m to 1.6 m would pass over it.
        {"a low wall the muzzle line meets", {0.f, 0.6f, 42.f}, {6.f, 1.2f, 0.5f}, kEnvironmentLayer, false, false},
        {"a low wall nearer the target, under the line", {0.f, 0.25f, 38.f}, {6.f, 0.5f, 0.5f}, kEnvironmentLayer,
         false, true},
        {"the shooter's own part on its side's layer", {0.f, 1.2f, 49.f}, {1.f, 1.f, 0.5f}, kRusLayer, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript& enemy = target("Enemy", 0, eng::Vec3(0.f, 0.f, 35.f));
        TestSoldier& s = soldier("Seeker", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend, [](TestSoldier& t) {
            t.obstacleLayers = layers({kGroundLayer, kEnvironmentLayer, kRusLayer, kWreckLayer});
        });
        eng::SceneObject* w = nullptr;
        if (c.wallLayer >= 0) {
            w = wall("Wall", c.wallCentre, c.wallSize, c.wallLayer);
            if (c.wallIsOwnPart) w->transform().setParent(&s.transform(), true);
        }
        seconds(2.5);
        EXPECT_EQ(s.targetT.get() == &enemy.transform(), c.taken);
        EXPECT_EQ(firedShots.empty(), !c.taken);
        eng::destroy(&s.sceneObject());
        eng::destroy(&enemy.sceneObject());
        if (w && !c.wallIsOwnPart) eng::destroy(w);
        firedShots.clear();
        frames(1);
    }
}

TEST_F(UnitsLineOfFire, AComradeInTheLineHidesTheEnemyAndNoRoundIsFiredThroughHim) {
    struct Case {
        const char* name;
        eng::Vec3 comrade;
        bool sightSeesComrades;  // the own side's layer among the obstacle layers
        bool taken, fires;
    };
    const Case cases[] = {
        {"comrade on the line, seen", {0.f, 0.f, 42.f}, true, false, false},
        // A sight blind to comrades (a turret off its unit's layer) takes no target
        // its rounds would hold for: it would stand at it, never firing, for good.
        {"comrade on the line, unseen", {0.f, 0.f, 42.f}, false, false, false},
        {"comrade 4 m aside", {4.f, 0.f, 42.f}, true, true, true},
        {"comrade behind the shooter", {0.f, 0.f, 55.f}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript& enemy = target("Enemy", 0, eng::Vec3(0.f, 0.f, 35.f));
        UnitScript& comrade = target("Comrade", 1, c.comrade);
        TestSoldier& s = soldier("Gunner", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend, [&](TestSoldier& t) {
            if (c.sightSeesComrades) t.obstacleLayers = layers({kGroundLayer, kEnvironmentLayer, kRusLayer});
        });
        seconds(12.0);
        EXPECT_EQ(s.targetT.get() == &enemy.transform(), c.taken);
        EXPECT_EQ(!firedShots.empty(), c.fires) << firedShots.size();
        EXPECT_EQ(comrade.health, 100.f);
        eng::destroy(&s.sceneObject());
        eng::destroy(&enemy.sceneObject());
        eng::destroy(&comrade.sceneObject());
        firedShots.clear();
        frames(1);
    }
}

// Held rounds are no reason to stand: the nearest enemy behind a comrade the sight
// misses is passed over for one in the clear, and a target a comrade steps in
// front of is dropped, so an advancing unit goes on.
TEST_F(UnitsLineOfFire, AnEnemyOnlyAComradeShieldsIsPassedOverAndDroppedOnceShielded) {
    struct Case {
        const char* name;
        bool enemyInTheClear;  // a second enemy, farther, with nobody in its line
        bool comradeFirst;     // the comrade stands there from the start, else steps in at 6 s
        const char* taken;     // the gunner's target at the end ("" none)
    };
    const Case cases[] = {
        {"behind a comrade, another in the clear", true, true, "Clear"},
        {"behind a comrade, alone", false, true, ""},
        {"a comrade steps in front of the held target", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript& shielded = target("Shielded", 0, eng::Vec3(0.f, 0.f, 35.f));
        UnitScript* clear = c.enemyInTheClear ? &target("Clear", 0, eng::Vec3(12.f, 0.f, 38.f)) : nullptr;
        UnitScript* comrade = c.comradeFirst ? &target("Comrade", 1, eng::Vec3(0.f, 0.f, 42.f)) : nullptr;
        // Blind to comrades: only the check of the rounds sees the one in the line.
        TestSoldier& s = soldier("Gunner", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend);
        if (!comrade) {
            seconds(6.0);
            ASSERT_EQ(s.targetT.get(), &shielded.transform());
            comrade = &target("Comrade", 1, eng::Vec3(0.f, 0.f, 42.f));
            firedShots.clear();
        }
        seconds(12.0);
        const eng::Transform* t = s.targetT.get();
        EXPECT_EQ(t ? t->sceneObject().name() : std::string(), c.taken);
        EXPECT_EQ(s.state == State::attacking, *c.taken != '\0');
        EXPECT_EQ(!firedShots.empty(), *c.taken != '\0') << firedShots.size();
        EXPECT_EQ(comrade->health, 100.f);
        if (c.comradeFirst) {
            EXPECT_EQ(shielded.health, 100.f);
        }
        for (UnitScript* u : {&shielded, clear, comrade})
            if (u) eng::destroy(&u->sceneObject());
        eng::destroy(&s.sceneObject());
        firedShots.clear();
        frames(1);
    }
}

TEST_F(UnitsLineOfFire, AGrenadeIsHeldWhileAComradeStandsWithinItsBlastOfThePointItWouldStrike) {
    grenadePools();
    ASSERT_FLOAT_EQ(ah->blastRadius(3), 3.f);
    ASSERT_FLOAT_EQ(ah->blastRadius(0), 0.f);
    struct Case {
        const char* name;
        eng::Vec3 comrade;
        bool fires;
    };
    const Case cases[] = {
        {"comrade 2 m beside the carrier", {2.f, 0.f, 35.f}, false},
        {"comrade 2 m behind the carrier", {0.5f, 0.f, 33.f}, false},
        {"comrade 6 m beside the carrier", {6.f, 0.f, 35.f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript& carrier = target("Carrier", 0, eng::Vec3(0.f, 0.f, 35.f), 1);
        UnitScript& comrade = target("Comrade", 1, c.comrade);
        soldier("Grenadier", 1, eng::Vec3(0.f, 0.f, 50.f), Order::keepPosAndDefend);
        seconds(16.0);
        EXPECT_EQ(!firedShots.empty(), c.fires) << firedShots.size();
        for (const auto& shot : firedShots) EXPECT_EQ(shot.projectileType, 3);
        EXPECT_EQ(comrade.health, 100.f);
        eng::destroy(at("Rus/Grenadier"));
        eng::destroy(&carrier.sceneObject());
        eng::destroy(&comrade.sceneObject());
        firedShots.clear();
        frames(1);
    }
}

// A soldier going for the nearest enemy ran up to an armoured one and stood by it,
// inside his own grenade's blast: he held his fire for good. He keeps out of the
// blast, stepping back when he is already in it, and fires.
TEST_F(UnitsLineOfFire, ASoldierGoingForAnArmouredEnemyKeepsOutOfHisGrenadesBlastAndFires) {
    grenadePools();
    struct Case {
        const char* name;
        eng::Vec3 from;
    };
    const Case cases[] = {
        {"1.5 m beside it", {1.5f, 0.f, 35.f}},
        {"on its very spot", {0.f, 0.f, 35.f}},
        {"2 m in front of it", {0.f, 0.f, 33.f}},
    };
    const eng::Vec3 spot(0.f, 0.f, 35.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitScript& carrier = target("Carrier", 0, spot, 1);
        TestSoldier& s = soldier("Grenadier", 1, c.from, Order::moveAndAttackNearest);
        seconds(20.0);
        EXPECT_FALSE(firedShots.empty());
        for (const auto& shot : firedShots) EXPECT_EQ(shot.projectileType, 3);
        EXPECT_GT(eng::math::distance(s.transform().position(), spot), ah->blastRadius(3));
        EXPECT_FALSE(s.dead);
        eng::destroy(at("Rus/Grenadier"));
        eng::destroy(&carrier.sceneObject());
        firedShots.clear();
        frames(1);
    }
}

// A soldier of either side, as the templates make him, is heard firing his
// rifle: each burst plays its clip on his own source, under the gun's shot.
TEST_F(UnitsLineOfFire, ASoldierFromTheTemplatesIsHeardFiringHisRifle) {
    eng::instantiate(eng::assets::loadTemplate("templates/sound_manager.json"));
    eng::NullAudioBackend* audio = rt->system<eng::AudioSystem>()->nullBackend();
    ASSERT_NE(audio, nullptr);
    for (const char* file : {"templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json"}) {
        SCOPED_TRACE(file);
        const bool rus = std::string(file).find("_rus") != std::string::npos;
        UnitScript& enemy = target("Enemy", rus ? 0 : 1, eng::Vec3(0.f, 0.f, rus ? 20.f : 60.f));
        eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(file), &at(rus ? "Rus" : "Ukr")->transform(),
                                               eng::Vec3(0.f, 0.f, 40.f), eng::Quat(1.f, 0.f, 0.f, 0.f));
        audio->clearPlayed();
        seconds(3.0);
        ASSERT_FALSE(firedShots.empty());
        int bursts = 0;
        for (const eng::PlayedSound& p : audio->played())
            if (p.file == "sounds/fire_rifle_burst.wav" && p.source == g->name()) {
                ++bursts;
                EXPECT_TRUE(p.oneShot);
                EXPECT_NEAR(p.peakVolume, SoundManager::kUnitFireShare, 1e-4f);
            }
        EXPECT_GE(bursts, 1);
        eng::destroy(g);
        eng::destroy(&enemy.sceneObject());
        firedShots.clear();
        frames(1);
    }
}

// Every AI unit template, Ukrainian and Russian: comrades and wrecks block its
// line of fire, the enemy's side does not, and each burst has its firing sound.
TEST_F(UnitsLineOfFire, EveryUnitTemplateSeesComradesAndWrecksAsObstaclesAndSoundsEveryBurst) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(BRASK_SOURCE_ASSETS) + "/templates/units"))
        if (e.path().filename().string().find("_bot") != std::string::npos)
            files.push_back("templates/units/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 10u);
    int sides[2] = {0, 0};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const bool rus = file.find("_rus") != std::string::npos;
        eng::SceneObject* g = eng::instantiate(eng::assets::loadTemplate(file), &at(rus ? "Rus" : "Ukr")->transform(),
                                               eng::Vec3(0.f, 0.f, 40.f), eng::Quat(1.f, 0.f, 0.f, 0.f));
        ASSERT_NE(g, nullptr);
        const auto* bot = g->component<BotScript>();
        ASSERT_NE(bot, nullptr);
        ASSERT_EQ(bot->team, rus ? 1 : 0);
        ++sides[bot->team];
        const eng::LayerMask blocks = bot->lineOfFireObstacles();
        for (int layer : {kGroundLayer, kEnvironmentLayer, kWreckLayer}) EXPECT_TRUE(blocks.contains(layer)) << layer;
        EXPECT_TRUE(blocks.contains(rus ? kRusLayer : kUkrLayer));
        EXPECT_FALSE(blocks.contains(rus ? kUkrLayer : kRusLayer));
        EXPECT_EQ(g->layer(), rus ? kRusLayer : kUkrLayer);
        EXPECT_EQ(bot->weaponProblem(), "");
        eng::destroy(g);
        frames(1);
    }
    EXPECT_EQ(sides[0], sides[1]);
}

}  // namespace
}  // namespace brask::test
