// The range: every object of the battle vocabulary where the battle looks for
// it, units of both sides in their groups, and the game run on it headless.
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "tests/support/run_command.h"
#include "battle_fixture.h"
#include "game/core/aiming_script.h"
#include "engine/nav/components.h"
#include "game/units/asset_holder.h"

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
        EXPECT_FALSE(parent->children().front()->sceneObject().activeSelf()) << t;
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
                if (vocab::nameHas(go.name(), vocab::marker::T72)) {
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
        EXPECT_EQ(path.status(), eng::NavMeshPathStatus::PathComplete);
    }
    EXPECT_NE(gms().navMeshSurfaceHumanoid.get(), gms().navMeshSurfaceVehicle.get());
    // The first update before the first frame leaves the manager idle again.
    frames(1);
    EXPECT_TRUE(gms().navMeshIsBusy);
    seconds(0.6);
    EXPECT_FALSE(gms().navMeshIsBusy);
}

testsupport::CommandResult runBrask(const std::string& args) {
    return testsupport::runCommand(std::string(BRASK_BINARY_DIR) + "/bin/brask " + args + " 2>/dev/null");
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
