// The range: every object of the battle vocabulary where the battle looks for
// it, units of both sides in their groups, and the game run on it headless.
// Most tests take the range before its battle (static_range.h); the fight is
// tested on the range the game ships.
#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <vector>

#include "tests/support/run_command.h"
#include "battle_fixture.h"
#include "engine/audio/audio.h"
#include "game/audio/sound_manager.h"
#include "game/core/screen_marker_script.h"
#include "game/core/aiming_script.h"
#include "engine/nav/components.h"
#include "engine/nav/nav.h"
#include "engine/physics/physics.h"
#include "engine/render/components.h"
#include "engine/render/terrain.h"
#include "engine/physics/terrain.h"
#include "game/units/asset_holder.h"
#include "game/units/bot_script.h"
#include "game/units/front_detector_script.h"
#include "game/units/human_script.h"
#include "game/units/vehicle_script.h"

namespace brask::test {
namespace {

TEST_F(Battle, RangeHoldsTheWholeVocabulary) {
    load();
    frames(1);
    for (std::string_view path : vocab::kRequiredPaths) EXPECT_NE(rt->find(path), nullptr) << path;
    EXPECT_NE(comp<GameManagerScript>(vocab::path::GameManager), nullptr);
    EXPECT_NE(comp<GameMenuHolder>(vocab::path::GameMenuHolder), nullptr);
    EXPECT_NE(comp<AssetHolder>(vocab::path::AssetHolder), nullptr);
    EXPECT_NE(comp<AimingScript>(vocab::path::AimCursor), nullptr);
    EXPECT_TRUE(obj(vocab::path::Brask)->hasTag(vocab::tag::Player));
    EXPECT_TRUE(obj(vocab::path::Terrain)->hasTag(vocab::tag::Ground));
    EXPECT_EQ(gms().rusT.get(), &obj(vocab::path::Rus)->transform());
    EXPECT_EQ(gms().BraskSrpt.get(), &brask());
    const eng::SceneObject* crate = obj("EnvironmentStatic/Crate");
    EXPECT_TRUE(crate->hasTag(vocab::tag::Obstacle));
    EXPECT_NE(crate->component<eng::Rigidbody>(), nullptr);
    // A shell that touches a turret hits the vehicle's own body.
    for (const char* vehicle : {"Rus/T72", "Rus/BMP-2"}) {
        const auto* turret = obj(std::string(vehicle) + "/Turret")->component<eng::Collider>();
        ASSERT_NE(turret, nullptr) << vehicle;
        EXPECT_EQ(turret->owningBody(), unit(vehicle).body()) << vehicle;
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Each pool's template carries the type of its own pool, so every shot comes
// back to the list it was taken for.
TEST_F(Battle, RangeProjectilesReturnToTheirOwnPools) {
    load();
    frames(1);
    AssetHolder& pools = *comp<AssetHolder>(vocab::path::AssetHolder);
    ASSERT_EQ(pools.projectileParentTs.size(), static_cast<size_t>(AssetHolder::kProjectileTypes));
    for (int t = 0; t < AssetHolder::kProjectileTypes; ++t) {
        const eng::Transform* parent = pools.projectileParentTs[static_cast<size_t>(t)].get();
        ASSERT_NE(parent, nullptr) << t;
        ASSERT_EQ(parent->childCount(), 1) << t;
        EXPECT_FALSE(parent->children().front()->sceneObject().switchedOn()) << t;
        pools.FireProjectile(t, eng::Vec3(0.f, 60.f, 0.f), eng::Vec3(0.f, 1.f, 0.f), 100.f);
    }
    seconds(2.1);
    for (int t = 0; t < AssetHolder::kProjectileTypes; ++t) {
        const auto& idle = *pools.inactiveProjectilePrefabTsListsArray[static_cast<size_t>(t)];
        ASSERT_EQ(idle.size(), 1u) << t;
        EXPECT_EQ(idle.front().get(), pools.projectileParentTs[static_cast<size_t>(t)]->children().back()) << t;
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Battle, RangeUnitsStandInTheirGroups) {
    load();
    frames(1);
    struct Group {
        const char* path;
        int team;
        std::string_view layer;
    };
    int vehicles = 0;
    for (const Group& g : {Group{"Ukr", 0, vocab::layer::UnitUkr}, Group{"Rus", 1, vocab::layer::UnitRus}}) {
        const auto& kids = obj(g.path)->transform().children();
        EXPECT_GE(kids.size(), 3u) << g.path;
        for (const eng::Transform* k : kids) {
            SCOPED_TRACE(k->sceneObject().name());
            const auto* u = k->sceneObject().component<UnitScript>();
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->team, g.team);
            EXPECT_EQ(k->sceneObject().layer(), eng::layers::byName(g.layer));
            const eng::SceneObject& go = k->sceneObject();
            EXPECT_TRUE(go.hasTag("Player") || go.hasTag("Vehicle") || go.hasTag("Human"));
            if (go.hasTag("Vehicle")) {
                ++vehicles;
                EXPECT_NE(k->find(vocab::marker::Sign), nullptr);  // side marker of an attacker
                if (u->kind == UnitScript::Kind::tank) {
                    EXPECT_NE(k->find("Turret/Barrel"), nullptr);
                }
            }
        }
    }
    EXPECT_EQ(vehicles, 3);
    // Standing still: nobody has moved after a few seconds.
    const eng::Vec3 before = unit("Rus/T72").transform().position();
    seconds(3);
    EXPECT_EQ(unit("Rus/T72").transform().position(), before);
    EXPECT_EQ(obj("Rus")->transform().childCount(), 6);
}

TEST_F(Battle, BothNavigationSurfacesAreBuiltOnCreation) {
    load();  // creation only, no frame yet
    for (eng::NavMeshSurface* s : {gms().navMeshSurfaceHumanoid.get(), gms().navMeshSurfaceVehicle.get()}) {
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->agentType);
        EXPECT_TRUE(s->hasData());
        eng::NavMeshPath path;
        // From the attackers' side to the howitzer's, across the range.
        EXPECT_TRUE(eng::nav::calculatePath({0.f, 0.f, 90.f}, {0.f, 0.f, 5.f}, eng::kAllAreas, path, s->agentType));
        EXPECT_EQ(path.status(), eng::RouteStatus::Full);
    }
    EXPECT_NE(gms().navMeshSurfaceHumanoid.get(), gms().navMeshSurfaceVehicle.get());
    // The first update before the first frame leaves the manager idle again.
    frames(1);
    EXPECT_TRUE(gms().navMeshIsBusy);
    seconds(0.6);
    EXPECT_FALSE(gms().navMeshIsBusy);
}

// What the AI's algorithms need of every unit of the fight: an agent that stops
// within 5 of a waypoint on its own surface, a weapon ready and the rifle in
// hand, lines of fire that the enemy never blocks, the side's unit layer; an
// armed vehicle's turret and its sound, and a front detector that no shot sees.
// The attack, a tank and a carrier with it, comes from the far end only.
TEST_F(Battle, RangeBattlefieldKeepsTheAuthoringRules) {
    loadBattlefield();
    frames(1);
    for (std::string_view path : vocab::kRequiredPaths) EXPECT_NE(rt->find(path), nullptr) << path;
    const int ground = eng::layers::byName("Ground");
    const int buildings = eng::layers::byName("Environment");
    const int sides[2] = {eng::layers::byName(vocab::layer::UnitUkr), eng::layers::byName(vocab::layer::UnitRus)};
    EXPECT_EQ(sides[0], 10);
    EXPECT_EQ(sides[1], 11);
    int bots[2] = {0, 0};
    int waypoints = 0;
    eng::LayerMask anyLineOfFire;
    std::vector<const FrontDetectorScript*> detectors;
    std::vector<UnitScript::Kind> attackingVehicles;
    for (const char* group : {"Ukr", "Rus"}) {
        for (const eng::Transform* k : obj(group)->transform().children()) {
            const eng::SceneObject& go = k->sceneObject();
            SCOPED_TRACE(std::string(group) + "/" + go.name());
            const auto* bot = go.component<BotScript>();
            if (!bot) {
                EXPECT_TRUE(go.hasTag(vocab::tag::Player));
                continue;
            }
            ASSERT_TRUE(bot->team == 0 || bot->team == 1);
            ++bots[bot->team];
            EXPECT_EQ(bot->team, std::string_view(group) == "Ukr" ? 0 : 1);
            EXPECT_EQ(go.layer(), sides[bot->team]);
            const eng::LayerMask blocks = bot->lineOfFireObstacles();
            EXPECT_TRUE(blocks.contains(ground));
            EXPECT_TRUE(blocks.contains(buildings));
            EXPECT_FALSE(blocks.contains(sides[1 - bot->team]));
            // Comrades and wrecks stand in the way of a shot.
            EXPECT_TRUE(blocks.contains(sides[bot->team]));
            EXPECT_TRUE(blocks.contains(vocab::layer::Wreck));
            anyLineOfFire.value |= blocks.value;
            if (!bot->noAttack) {
                EXPECT_TRUE(bot->reloaded);
            }
            if (const auto* soldier = dynamic_cast<const HumanScript*>(bot)) {
                EXPECT_TRUE(soldier->usingAK47);
            }
            if (const auto* vehicle = dynamic_cast<const VehicleScript*>(bot)) {
                EXPECT_TRUE(go.hasTag(vocab::tag::Vehicle));
                if (!vehicle->noAttack) {
                    EXPECT_NE(vehicle->turretT.get(), nullptr);
                    ASSERT_NE(vehicle->turretAS.get(), nullptr);
                    EXPECT_EQ(vehicle->turretAS->sceneObject().name(), "TurretAS");
                    if (bot->team == 1) attackingVehicles.push_back(bot->kind);
                }
                ASSERT_NE(vehicle->frontDetector(), nullptr);
                detectors.push_back(vehicle->frontDetector());
            }
            const eng::NavMeshAgent* agent = bot->agent.get();
            ASSERT_NE(agent, nullptr);
            EXPECT_LT(agent->stoppingDistance, 5.f);
            for (const eng::Ref<eng::Transform>& w : bot->waypointTsList) {
                ASSERT_NE(w.get(), nullptr);
                ++waypoints;
                eng::NavMeshHit hit;
                const eng::Vec3 p = w->position();
                ASSERT_TRUE(eng::nav::nearestPoint(p, hit, 1.f, eng::kAllAreas, agent->agentType)) << w->sceneObject().name();
                EXPECT_LT(glm::length(eng::Vec2(hit.position.x - p.x, hit.position.z - p.z)), 0.1f) << w->sceneObject().name();
            }
            // The defenders hold the line in front of the gun; the attackers set off from beyond z 90.
            const float z = k->position().z;
            if (bot->team == 0) {
                EXPECT_LT(z, 20.f);
            } else {
                EXPECT_GT(z, 90.f);
                EXPECT_EQ(bot->order, BotScript::Order::moveToWaypointAndAttack);
                EXPECT_FALSE(bot->waypointTsList.empty());
            }
        }
    }
    EXPECT_GE(bots[0], 3);
    EXPECT_GT(bots[1], bots[0]);
    EXPECT_GT(waypoints, 0);
    for (UnitScript::Kind kind : {UnitScript::Kind::tank, UnitScript::Kind::carrier})
        EXPECT_NE(std::find(attackingVehicles.begin(), attackingVehicles.end(), kind), attackingVehicles.end())
            << static_cast<int>(kind);
    // Checked against every unit's lines of fire, its own side's and the enemy's.
    for (const FrontDetectorScript* fd : detectors) {
        SCOPED_TRACE(fd->VS->sceneObject().name());
        const int layer = fd->sceneObject().layer();
        EXPECT_FALSE(anyLineOfFire.contains(layer));
        EXPECT_FALSE((eng::physics::defaultRayMask() >> layer) & 1u);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A battle's road is authored once, as the terrain's stroke that levels the ground
// for it; the terrain's renderer paints it from there.
TEST_F(Battle, ABattlesRoadIsAuthoredOnceAndPaintedWhereTheGroundIsLevelled) {
    for (const char* file : {"scenes/level1.json", "scenes/range.json"}) {
        SCOPED_TRACE(file);
        loadFile(file, kLevel3Scene);
        const auto* ground = comp<eng::Terrain>("EnvironmentStatic/Terrain");
        auto* look = comp<eng::TerrainRenderer>("EnvironmentStatic/Terrain");
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(look, nullptr);
        std::vector<eng::TerrainRoad> strokes;
        for (const eng::TerrainStroke& s : ground->strokes())
            if (s.kind == "road") strokes.push_back(eng::TerrainRoad{s.points, s.width});
        ASSERT_FALSE(strokes.empty());
        EXPECT_TRUE(look->roads.empty()) << "the road is written twice";
        EXPECT_EQ(look->paintedRoads(), strokes);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A destroyed vehicle turns to a dark, burnt shell, not to the renderer's default white.
TEST_F(Battle, RangeWrecksAreBurntDark) {
    loadBattlefield();
    frames(1);
    // The kinds the range does not field come from their templates, as a mission would bring them.
    eng::Transform& rus = obj(vocab::path::Rus)->transform();
    const eng::Quat none(1.f, 0.f, 0.f, 0.f);
    eng::instantiate(eng::assets::loadTemplate("templates/units/kamaz_bot_rus.json"), &rus, {-30.f, 0.f, 120.f}, none)
        ->setName("Kamaz");
    eng::instantiate(eng::assets::loadTemplate("templates/units/uaz_bot_rus.json"), &rus, {30.f, 0.f, 120.f}, none)
        ->setName("UAZ");
    frames(1);
    for (const char* path : {"Rus/T72", "Rus/BMP-2", "Rus/Kamaz", "Rus/UAZ"}) {
        SCOPED_TRACE(path);
        eng::SceneObject* vehicle = obj(path);
        ASSERT_NE(vehicle, nullptr);
        const std::vector<eng::MeshRenderer*> renderers = vehicle->componentsInSubtree<eng::MeshRenderer>(true);
        ASSERT_FALSE(renderers.empty());
        UnitScript& u = *vehicle->component<UnitScript>();
        u.GetDamage(u.health + 1.f, false, u.transform().position());
        frames(1);
        ASSERT_TRUE(u.dead);
        for (eng::MeshRenderer* r : renderers) {
            if (!r->sceneObject().activeWithParents()) continue;
            const eng::Color c = r->sharedMaterial()->color();
            EXPECT_LT(std::max({c.r, c.g, c.b}), 0.3f) << r->sceneObject().name();
        }
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The range holds the sound manager, so a shot is heard: the gun, the shell's
// whistle at 0.35 of the effects volume (not the source's authored volume) and
// the blast, all scaled by the effects volume.
TEST_F(Battle, RangeShotIsHeardAtTheEffectsVolume) {
    loadBattlefield();
    frames(1);
    SoundManager* sm = SoundManager::instance.get();
    ASSERT_NE(sm, nullptr) << "the range has no sound manager";
    EXPECT_EQ(&sm->sceneObject(), rt->find("SoundManager"));
    const float master = 0.2f;
    sm->masterSoundVolume = master;
    eng::NullAudioBackend* heard = rt->system<eng::AudioSystem>()->nullBackend();
    ASSERT_NE(heard, nullptr);
    heard->clearPlayed();
    brask().ammoAllTypes = {3, 0, 0};
    brask().shellType = 0;
    obj(vocab::path::AimCursor)->transform().setPosition({0.f, 0.f, 45.f});
    brask().startRoutine(brask().FireBraskCoroutine());
    seconds(8.0);
    auto find = [&](std::string_view part) -> const eng::PlayedSound* {
        for (const eng::PlayedSound& p : heard->played())
            if (p.file.find(part) != std::string::npos) return &p;
        return nullptr;
    };
    const eng::PlayedSound* firing = find("sounds/fire_howitzer");
    ASSERT_NE(firing, nullptr) << "no firing";
    EXPECT_GT(firing->peakVolume, 0.f);
    EXPECT_LE(firing->peakVolume, master + 1e-4f);
    const eng::PlayedSound* whistle = find("shell_whistle");
    ASSERT_NE(whistle, nullptr) << "no whistle";
    EXPECT_NEAR(whistle->peakVolume, 0.35f * master, 1e-4f);
    const eng::PlayedSound* blast = find("sounds/blast_");
    ASSERT_NE(blast, nullptr) << "no blast";
    EXPECT_GT(blast->peakVolume, 0.f);
    EXPECT_LE(blast->peakVolume, master + 1e-4f);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The sides tell apart by the marker's shape as well as its colour (a player
// who cannot tell red from green still can), and every enemy kind wears its own
// paint, none of it the friendly side's.
TEST_F(Battle, SidesAndEnemyKindsLookApart) {
    load();
    frames(1);
    struct Kind { const char* ukr; const char* rus; const char* body; };
    const Kind kinds[] = {{"t72_bot", "t72_bot_rus", "Rig/Hull"},
                          {"bmp2_bot", "bmp2_bot_rus", "Rig/Hull"},
                          {"kamaz_bot", "kamaz_bot_rus", "Rig/Cab"},
                          {"uaz_bot", "uaz_bot_rus", "Rig/Body"},
                          {"soldier_bot", "soldier_bot_rus", "Head/Helmet"}};
    auto make = [](const std::string& name) {
        return eng::instantiate(eng::assets::loadTemplate("templates/units/" + name + ".json"), nullptr);
    };
    auto marker = [](eng::SceneObject* unit) -> const eng::SpriteRenderer* {
        const eng::Transform* t = unit->transform().find(vocab::marker::Sign);
        return t ? t->sceneObject().component<eng::SpriteRenderer>() : nullptr;
    };
    auto paint = [](eng::SceneObject* unit, const char* path) {
        const eng::Transform* t = unit->transform().find(path);
        auto* r = t ? t->sceneObject().component<eng::MeshRenderer>() : nullptr;
        return r ? r->sharedMaterial()->color() : eng::Color(-1.f, -1.f, -1.f, -1.f);
    };
    std::vector<eng::Color> enemyPaints;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.rus);
        eng::SceneObject* ukr = make(k.ukr);
        eng::SceneObject* rus = make(k.rus);
        const eng::SpriteRenderer* ours = marker(ukr);
        const eng::SpriteRenderer* theirs = marker(rus);
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(rus->transform().childCount(), ukr->transform().childCount()) << "one marker each";
        EXPECT_NE(ours->sprite.shape, theirs->sprite.shape);
        EXPECT_EQ(theirs->sprite.shape, "triangle");
        EXPECT_GT(theirs->color.r, theirs->color.b);
        EXPECT_GT(ours->color.b, ours->color.r);
        const eng::Color own = paint(rus, k.body);
        ASSERT_GE(own.r, 0.f) << k.body;
        EXPECT_NE(own, paint(ukr, k.body));
        if (std::string_view(k.body) != "Head/Helmet") {
            for (const eng::Color& other : enemyPaints) EXPECT_NE(own, other);
            enemyPaints.push_back(own);
        }
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A blast a metre from a crate, a barrel or an ammunition box moves it, but it
// stays a thing of wood and steel: a few metres up at most, never into the sky.
TEST_F(Battle, RangePropsAreThrownABelievableDistance) {
    loadBattlefield();
    frames(1);
    std::vector<eng::SceneObject*> props;
    for (eng::Transform* t : obj("EnvironmentStatic")->transform().children())
        if (t->sceneObject().hasTag(vocab::tag::Obstacle)) props.push_back(&t->sceneObject());
    for (eng::Transform* t : obj("EnvironmentStatic/Obstacles")->transform().children()) props.push_back(&t->sceneObject());
    ASSERT_GE(props.size(), 5u);
    struct Blast { float power; const char* what; };
    for (const Blast b : {Blast{6.f, "bomblet"}, Blast{8.f, "shell"}}) {
        for (eng::SceneObject* prop : props) {
            SCOPED_TRACE(std::string(b.what) + " by " + prop->name());
            eng::Rigidbody* body = prop->component<eng::Rigidbody>();
            ASSERT_NE(body, nullptr);
            body->setVelocity(eng::Vec3(0.f));
            const eng::Vec3 start = prop->transform().position();
            gms().Explosion(start + eng::Vec3(1.f, -0.2f, 0.f), nullptr, b.power, 3);
            float highest = 0.f;
            for (int i = 0; i < 120; ++i) {
                frames(1);
                highest = std::max(highest, prop->transform().position().y - start.y);
            }
            EXPECT_GT(glm::length(prop->transform().position() - start), 0.05f) << "the blast moved it";
            EXPECT_LT(highest, 6.f);
        }
    }
}

// The aim cursor's marker keeps its height on the screen wherever the cursor
// is, so the target reads at a glance 65 metres off as well as near the gun.
TEST_F(Battle, AimMarkerKeepsItsSizeOnTheScreen) {
    loadBattlefield();
    rt->input().screenSize = eng::Vec2(1280.f, 720.f);
    frames(1);
    const eng::Camera& cam = *eng::Camera::main();
    eng::Transform& cursor = obj(vocab::path::AimCursor)->transform();
    const eng::Transform& ring = *obj("EnvironmentStatic/AimCursor/Marker/Ring")->transform().parent();
    for (float z : {20.f, 65.f, 110.f}) {
        SCOPED_TRACE(z);
        cursor.setPosition({0.f, 0.f, z});
        frames(1);
        const float d = glm::dot(ring.position() - cam.transform().position(), cam.transform().forward());
        const float s = ring.localScale().y;
        EXPECT_NEAR(s, ScreenMarkerScript::scaleFor(d, cam.fieldOfView, 0.06f), 1e-3f);
        const eng::Vec3 up = cam.transform().up() * (0.5f * s);
        const float pixels = cam.worldToScreen(ring.position() + up).y - cam.worldToScreen(ring.position() - up).y;
        EXPECT_NEAR(pixels, 0.06f * 720.f, 1.f);
    }
    EXPECT_FLOAT_EQ(ScreenMarkerScript::scaleFor(0.f, 60.f, 0.06f), 0.f);
}

testsupport::CommandResult runBrask(const std::string& args) {
    return testsupport::runCommand(std::string(BRASK_BINARY_DIR) + "/bin/brask " + args + " 2>/dev/null");
}

// The fight played by the game itself on a fixed seed. With the built-in player
// both sides lose men; left alone, the attack reaches the howitzer and
// destroys it. The same seed plays the same fight.
TEST_F(Battle, HeadlessRangeIsAFightTheHowitzerCanLose) {
    auto play = [this](bool autoplay) {
        std::filesystem::remove_all(dataDir);
        std::filesystem::create_directories(dataDir);
        const testsupport::CommandResult r =
            runBrask(std::string("--headless --scene range --seed 1 --max-time 240 --report - --log /dev/null") +
                     (autoplay ? " --autoplay" : "") + " --data-dir " + dataDir.string() + " --config-dir " +
                     dataDir.string());
        EXPECT_EQ(r.code, 0) << r.out;
        auto j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        EXPECT_FALSE(j.is_discarded()) << r.out;
        return j;
    };
    {
        SCOPED_TRACE("with the built-in player");
        nlohmann::json first = play(true);
        ASSERT_TRUE(first.is_object());
        EXPECT_GT(first["deaths"]["0"].get<int>(), 0) << first.dump(2);
        EXPECT_GT(first["deaths"]["1"].get<int>(), 0) << first.dump(2);
        EXPECT_GT(first["shots"]["0"].get<int>(), 0) << first.dump(2);
        nlohmann::json second = play(true);
        ASSERT_TRUE(second.is_object());
        first.erase("wall_time");
        second.erase("wall_time");
        EXPECT_EQ(first, second) << "first:\n" << first.dump(2) << "\nsecond:\n" << second.dump(2);
    }
    {
        SCOPED_TRACE("nobody at the gun");
        const nlohmann::json j = play(false);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["result"], "game-over") << j.dump(2);
        EXPECT_LT(j["game_time"].get<double>(), 240.0);
        EXPECT_EQ(j["shots"]["0"], 0);
        EXPECT_GT(j["deaths"]["0"].get<int>(), 0) << j.dump(2);
    }
}

// The built-in player wins the range: the report gives the stars and the
// battle's figures. The range is no campaign level, so nothing is saved.
TEST_F(Battle, HeadlessAutoplayWinsTheRangeAndReportsItsStars) {
    const testsupport::CommandResult r =
        runBrask("--headless --scene range --seed 1 --max-time 400 --autoplay --report - --log /dev/null --data-dir " +
                 dataDir.string() + " --config-dir " + dataDir.string());
    ASSERT_EQ(r.code, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["result"], "victory") << j.dump(2);
    const std::string stars = j["stars"].get<std::string>();
    ASSERT_EQ(stars.size(), 3u);
    EXPECT_EQ(stars[0], '1');
    const nlohmann::json& s = j["summary"];
    ASSERT_TRUE(s.is_object()) << j.dump(2);
    EXPECT_EQ(s["shells"]["standard_he"], j["shots"]["0"]);
    EXPECT_EQ(s["shells"]["mines"], j["shots"]["1"]);
    EXPECT_EQ(s["shells"]["cluster"], j["shots"]["2"]);
    EXPECT_EQ(s["own_losses"], j["deaths"]["0"]);
    int64_t destroyed = 0;
    for (const auto& [kind, n] : s["destroyed"].items()) destroyed += n.get<int64_t>();
    EXPECT_EQ(destroyed, j["deaths"]["1"].get<int64_t>());
    // Every enemy death has its side; the player's gun has some of them.
    int64_t bySide = 0;
    for (const char* side : {"player", "defenders", "own_side", "other"}) bySide += s["enemy_deaths"][side].get<int64_t>();
    EXPECT_EQ(bySide, j["deaths"]["1"].get<int64_t>());
    EXPECT_GT(s["enemy_deaths"]["player"].get<int64_t>(), 0);
    EXPECT_GT(s["hits"].get<int>(), 0);
    EXPECT_LE(s["hits"].get<int>(), j["explosions"].get<int>());
    EXPECT_GT(s["time"].get<double>(), 0.0);
    EXPECT_LE(s["time"].get<double>(), j["game_time"].get<double>());

    EXPECT_FALSE(std::filesystem::exists(store().filePath()));
}

// With a save: the level's 15 standard rounds, the saved mines and cluster,
// and the saved bonus of 2 handed out 1.2 s in.
TEST_F(Battle, HeadlessRangeReportsTheStartingStock) {
    using Ammo = std::array<int32_t, 3>;
    for (const auto& [what, saved, ammo] : {std::tuple{"first run", false, Ammo{20, 0, 0}},
                                            std::tuple{"with a save", true, Ammo{15 + 2, 3, 2}}}) {
        SCOPED_TRACE(what);
        if (saved) writeSave(playedRecord());
        const testsupport::CommandResult r = runBrask("--headless --scene range --max-time 3 --report - --data-dir " + dataDir.string() +
                                     " --config-dir " + dataDir.string());
        ASSERT_EQ(r.code, 0) << r.out;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["result"], "timeout");
        EXPECT_EQ(j["ammo"].get<Ammo>(), ammo);
        EXPECT_EQ(j["deaths"]["0"], 0);
        EXPECT_EQ(j["deaths"]["1"], 0);
    }
}

}  // namespace
}  // namespace brask::test
