/*
 * Gives each blast test its own runtime and battlefield, and cleans up the state that outlives a
 * test: the data directory, the log sink and the run statistics. SetUp() installs a scene source
 * that points back at the fixture and loads its one scene, which runs build() and fills in gm, ah
 * and ground before the test body starts. Tests then place units and let time pass only through
 * frames() and seconds(). What happened is read from the units' counters, the collected log lines
 * and RunStats. TearDown() takes it apart while the fixture's members are still alive.
 */
#pragma once
// A small battlefield built in code: the central objects a blast needs, a flat
// ground, and helpers that place soldiers, vehicles and loose obstacles. It is
// built as a scene load builds one (nothing wakes until it is complete), and
// the battle parts it does not need are bare stand-ins. Headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/battle_parts.h"
#include "tests/support/scene_lookup.h"
#include "tests/support/test_dir.h"
#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "game/core/blast_types.h"
#include "game/core/braskstandart_shell_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/core/mine_script.h"
#include "game/core/run_stats.h"
#include "game/core/types.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/register.h"
#include "game/units/asset_holder.h"

namespace brask::test {

inline constexpr int kGroundLayer = 0;
inline constexpr int kUkrLayer = 10;
inline constexpr int kRusLayer = 11;

// A unit that records its knock-downs and mine hits, as the AI kinds will react to them.
struct ProbeUnit : UnitScript {
    int knocks = 0;
    int trackHits = 0;
    void Knocked() override { ++knocks; }
    void TrackHit(eng::Vec3) override { ++trackHits; }
    void setRig(eng::Transform& t) { rigT = &t; }
    void setWreckMaterial(const eng::MaterialDesc& m) { destroyedMat = m; }
    void addFiringParticles(eng::SceneObject& g) { firingParticles.emplace_back(&g); }
};

// Declared ahead because the scene source holds a reference to the fixture, while the fixture's
// SetUp() creates the scene source.
struct Blast;

// Builds the fixture's battlefield when the runtime loads it.
class BuiltInCode final : public eng::SceneSource {
public:
    explicit BuiltInCode(Blast& fixture) : fixture_(fixture) {}
    int sceneCount() const override { return 1; }
    // The source knows a single scene, index 0; any other name gives -1.
    int indexOf(const std::string& name) const override { return name == "blast" ? 0 : -1; }
    std::string nameOf(int) const override { return "blast"; }
    void build(eng::Scene& scene, int) override;

private:
    // Not owned: the fixture has to outlive the runtime's use of this source.
    Blast& fixture_;
};

struct Blast : ::testing::Test {
    std::filesystem::path dataDir;
    std::unique_ptr<eng::Runtime> rt;
    std::vector<std::string> logLines;
    std::vector<std::string> errors;
    int sink = 0;
    eng::SceneObject* ground = nullptr;
    GameManagerScript* gm = nullptr;
    AssetHolder* ah = nullptr;

    void SetUp() override {
        // SetUp() runs for every test, but a function-local static is initialised once per
        // process, so the types are registered a single time.
        static const bool registered =
            (registerGameTypes(), eng::componentRegistry().add<ProbeUnit>("ProbeUnit"), true);
        (void)registered;
        dataDir = testsupport::freshTestDir("brask-blast");
        eng::paths::setDataDir(dataDir);
        // The statistics are shared by the whole process; without the reset, explosions() and the
        // death counts would include earlier tests.
        RunStats::current().reset();
        // The sink captures this fixture, so its id is kept for TearDown() to remove it. An error
        // line lands in both lists, which lets a test count errors alone.
        sink = eng::log::addSink([this](eng::log::Level l, std::string_view line) {
            logLines.emplace_back(line);
            if (l == eng::log::Level::Error) errors.emplace_back(line);
        });
        eng::log::setQuiet(true);

        eng::assets::loadProject();  // layer names, which the physics settings name
        rt = std::make_unique<eng::Runtime>();
        // This is 50 fixed steps per second against the 60 frames per second that frames() feeds
        // in, so a number of frames is not a number of physics steps.
        rt->time().fixedDeltaTime = 0.02f;
        eng::installSystems(*rt, eng::RuntimeSetup{});
        rt->setSceneSource(std::make_shared<BuiltInCode>(*this));
        rt->loadSceneNow(0);
    }
    // What a fixture of its own adds to the battlefield before it wakes.
    virtual void battlefield() {}
    void TearDown() override {
        // The scene goes first, then the runtime, and only then the sink, so that anything logged
        // on the way down still reaches live vectors. The check covers a SetUp() that stopped
        // before creating the runtime.
        if (rt) rt->resetEmptyScene("gone");
        rt.reset();
        eng::log::removeSink(sink);
        eng::log::setQuiet(false);
        std::filesystem::remove_all(dataDir);
    }

    // Callers pass world positions even for children: a soldier's rig is given the same pos as the
    // soldier himself.
    eng::SceneObject* make(const std::string& name, eng::SceneObject* parent = nullptr, eng::Vec3 pos = eng::Vec3(0.f)) {
        return testsupport::makeObject(*rt, name, parent, pos);
    }
    eng::SceneObject* at(std::string_view path) const { return rt->find(path); }

    void build() {
        // The side roots come first because soldier() and vehicle() look them up by path, and
        // battlefield() may already call them.
        make("Ukr");
        make("Rus");
        make("Deads");
        make("Environment");
        eng::SceneObject* stat = make("EnvironmentStatic");
        make("PrefabsPool", stat);
        eng::SceneObject* smoke = make("FireBlackSmoke", at("EnvironmentStatic/PrefabsPool"));

        // Flat ground, top at y = 0.
        ground = make("Terrain", stat, eng::Vec3(0.f, -0.5f, 0.f));
        ground->setTag("Ground");
        ground->setLayer(kGroundLayer);
        // The box reaches 100 from the origin along x and z; a dynamic body placed farther out has
        // nothing beneath it.
        ground->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(200.f, 1.f, 200.f));

        eng::SceneObject* holder = make("AssetHolder", stat);
        // Held inactive while its lists are filled, so that the holder wakes with all its
        // templates and parents in place.
        holder->setActive(false);
        ah = holder->addComponent<AssetHolder>();
        // Templates and parents are pushed in step, so one index means the same size in both
        // lists. Small to huge run from 0 to 3, the range explosionSize() returns in the tests.
        const char* sizes[] = {"small", "medium", "large", "huge"};
        for (const char* s : sizes) {
            ah->explosionPrefabs.push_back(eng::assets::loadTemplate(std::string("templates/effects/pool_explosion_") + s + ".json"));
            ah->explosionsParentTs.emplace_back(&make(std::string("Explosions_") + s, holder)->transform());
        }
        ah->firePrefabs.push_back(eng::assets::loadTemplate("templates/effects/pool_fire.json"));
        ah->fireParentTs.emplace_back(&smoke->transform());
        ah->scorchMarkPrefabs.push_back(eng::assets::loadTemplate("templates/effects/pool_scorch_mark.json"));
        ah->mineTemplate = eng::assets::loadTemplate("templates/effects/pool_mine.json");
        holder->setActive(true);

        eng::SceneObject* manager = make("GameManager");
        // Inactive until the curve and the masks are set. With this curve a blast of power 8 and
        // radius 4 takes 0.4 * 8 = 3.2 health from an unarmoured unit 2 away.
        manager->setActive(false);
        gm = manager->addComponent<GameManagerScript>();
        // Full damage at the centre, falling off faster than linear.
        gm->explosionDamageCurve = eng::Curve({{0.f, 1.f, 0.f, 0.f}, {0.5f, 0.4f, -1.2f, -1.2f}, {1.f, 0.f, 0.f, 0.f}});
        // Blasts look at every layer, but only bit 0 counts as ground, so units on layers 10 and
        // 11 are never taken for it.
        gm->explosionLayers = eng::LayerMask(eng::kAllLayers);
        gm->groundLayers = eng::LayerMask(1u << kGroundLayer);
        manager->setActive(true);
        // Called from within SetUp(): an override can use gm, ah and ground, but nothing that its
        // own SetUp() prepares after calling this one.
        battlefield();
        testsupport::completeBattle(rt->activeScene());
    }

    // Standing units are kinematic, as the AI moves them.
    ProbeUnit& soldier(const std::string& name, int team, eng::Vec3 pos, float health = 50.f) {
        // Team 0 goes under "Ukr" and every other number under "Rus"; the layer below follows the
        // same split.
        eng::SceneObject* g = make(name, at(team == 0 ? "Ukr" : "Rus"), pos);
        // Inactive until the end, so the unit wakes with its body, collider, rig and health
        // already set.
        g->setActive(false);
        g->setTag("Human");
        g->setLayer(team == 0 ? kUkrLayer : kRusLayer);
        auto* body = g->addComponent<eng::Rigidbody>();
        body->setKinematic(true);
        auto* capsule = g->addComponent<eng::CapsuleCollider>();
        // Centre 0.9 and height 1.8 put the feet at the object's origin, so pos is the spot he
        // stands on.
        capsule->setCenter(eng::Vec3(0.f, 0.9f, 0.f));
        capsule->setRadius(0.3f);
        capsule->setHeight(1.8f);
        g->addComponent<eng::AudioSource>();
        // The ragdoll, hidden until he dies.
        eng::SceneObject* rig = make("Rig", g, pos);
        rig->setActive(false);
        eng::SceneObject* hips = make("Hips", rig, pos + eng::Vec3(0.f, 1.f, 0.f));
        // The hips get a dynamic body of their own, the one whose velocity and spin the tests read
        // after a death.
        hips->addComponent<eng::Rigidbody>()->setMass(10.f);
        hips->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(0.3f));
        auto* u = g->addComponent<ProbeUnit>();
        u->team = team;
        u->health = health;
        u->viewPosY = 1.6f;
        u->setRig(rig->transform());
        g->setActive(true);
        return *u;
    }

    // A vehicle named `name` with a "Turret" collider of its own above the hull; its
    // kind decides what its ammunition does (a tank's throws the turret).
    ProbeUnit& vehicle(const std::string& name, int team, eng::Vec3 pos, int armorClass, bool hasExplosions,
                       float health = 100.f, UnitScript::Kind kind = UnitScript::Kind::none) {
        eng::SceneObject* g = make(name, at(team == 0 ? "Ukr" : "Rus"), pos);
        g->setActive(false);
        g->setTag("Vehicle");
        g->setLayer(team == 0 ? kUkrLayer : kRusLayer);
        auto* body = g->addComponent<eng::Rigidbody>();
        body->setKinematic(true);
        body->setMass(4000.f);
        auto* hull = g->addComponent<eng::BoxCollider>();
        // The hull spans y 0 to 1.6 and z -3 to 3 around the origin, so a hit 3 ahead of pos lies
        // on its front face.
        hull->setCenter(eng::Vec3(0.f, 0.8f, 0.f));
        hull->setSize(eng::Vec3(3.f, 1.6f, 6.f));
        g->addComponent<eng::AudioSource>();
        // At height 2 and 0.8 tall, the turret box starts at 1.6, exactly on top of the hull. The
        // tests find it by this name.
        eng::SceneObject* turret = make("Turret", g, pos + eng::Vec3(0.f, 2.f, 0.f));
        turret->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(2.f, 0.8f, 2.f));
        // Starts hidden, so a test can see it being shown when the turret is thrown off.
        eng::SceneObject* barrel = make("Barrel", turret, pos + eng::Vec3(0.f, 2.f, 2.f));
        barrel->setActive(false);
        // Set off from the origin, which lets a test tell a fire lit at this point from one lit at
        // the vehicle's centre.
        eng::SceneObject* fire = make("FirePos", g, pos + eng::Vec3(0.f, 1.5f, -1.f));
        auto* u = g->addComponent<ProbeUnit>();
        u->team = team;
        u->health = health;
        u->armorClass = armorClass;
        u->hasExplosions = hasExplosions;
        u->kind = kind;
        u->firePosT = &fire->transform();
        g->setActive(true);
        return *u;
    }

    // A loose crate the blasts throw (heavy enough to land nearby).
    eng::SceneObject* obstacle(const std::string& name, eng::Vec3 pos) {
        eng::SceneObject* g = make(name, nullptr, pos);
        g->setTag("Obstacle");
        // The box below is centred on pos, so a crate resting on the ground needs pos.y = 0.5.
        g->addComponent<eng::Rigidbody>()->setMass(500.f);
        g->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(1.f));
        return g;
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) rt->step(1.f / 60.f);
    }
    // Rounds to the nearest frame: 0.4 s gives 24 frames. Plain truncation could lose one when the
    // product falls just short of a whole number.
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }

    int64_t explosions() const { return RunStats::current().explosions; }
    // Fires burning on an object (they ride on it as children).
    static int firesOn(const eng::SceneObject& g) {
        int n = 0;
        // Looks at direct children only and skips those switched off, so a fire deeper in the
        // hierarchy is not counted.
        for (const eng::Transform* c : g.transform().children())
            if (c->sceneObject().name() == "WreckFire" && c->sceneObject().switchedOn()) ++n;
        return n;
    }
    bool logged(std::string_view text) const {
        // Matches a substring of any line since SetUp() added the sink, so a search for "Truck1"
        // would also accept "Truck10".
        for (const auto& l : logLines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

};

// Defined down here because calling into the fixture needs its complete type.
inline void BuiltInCode::build(eng::Scene&, int) { fixture_.build(); }

}  // namespace brask::test
