/*
 * Runs AI units in an engine runtime that moves only when the test steps it. SetUp() hooks the
 * log, seeds the random numbers and loads scene 0 from Built, which calls back into build() to
 * fill the scene. Tests then add units with soldier(), bot() and target(); these get an inactive
 * object from unitObject(), fill it in and activate it last. After frames() or seconds() has
 * advanced the world, results are read from the units, from firedShots, which an AssetHolder event
 * fills, and from lines, which the log sink fills.
 */
#pragma once
// A small battlefield for the AI: flat ground on the ground layer, both
// navigation surfaces with the advance bands at z 10 and 90, the central
// objects, and helpers that place soldiers, plain bots and passive targets. Headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/nav/components.h"
#include "engine/physics/physics.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/register.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/units/asset_holder.h"
#include "game/units/bot_script.h"
#include "game/units/human_script.h"
#include "tests/support/battle_parts.h"
#include "tests/support/scene_lookup.h"
#include "tests/support/test_dir.h"

namespace brask::test {

// These are layer numbers, not masks. setLayer() takes the number, while a LayerMask needs the
// shifted bit: ground and environment together are 1 << 8 | 1 << 9 = 768.
inline constexpr int kGroundLayer = 8;
inline constexpr int kEnvironmentLayer = 9;
inline constexpr int kUkrLayer = 10;
inline constexpr int kRusLayer = 11;
inline constexpr int kWaterLayer = 4;  // a layer no line of fire looks at

// The soldier with the authored tables reachable from the tests.
struct TestSoldier : HumanScript {
    using BotScript::barrelEndTs;
    using BotScript::fireRounds;
    using BotScript::navMeshColliderObj;
    using BotScript::pathFinalDestination;
    using BotScript::projectilesSpeed;
    using BotScript::projectileType;
    using BotScript::rateOfFire;
    using BotScript::targetUS;
    using UnitScript::obstacleLayers;
    using UnitScript::reloadTimeLeft;
    // The result is in degrees; the firing test compares it directly with the angle at which it
    // placed the enemy.
    float angleToTarget() const { return AngleToTarget(); }
};

// A bot of any kind without a kind's per-frame step: orders, planner, seeking.
struct TestBot : BotScript {
    using BotScript::barrelEndTs;
    using BotScript::CkeckAdvanceForwardPos;
    using BotScript::fireRounds;
    using BotScript::projectilesSpeed;
    using UnitScript::obstacleLayers;
    using UnitScript::rigT;
};

// GoogleTest makes a new fixture object for every test, so the log lines, the shots and the scene
// start empty and nothing carries over except what is static or global.
struct Units : ::testing::Test {
    // Keeps a plain reference to the fixture, so the runtime that owns this source must be gone
    // before the fixture is. TearDown() sees to that.
    class Built final : public eng::SceneSource {
    public:
        explicit Built(Units& fixture) : fixture_(fixture) {}
        int sceneCount() const override { return 1; }
        int indexOf(const std::string& name) const override { return name == "units" ? 0 : -1; }
        std::string nameOf(int) const override { return "units"; }
        void build(eng::Scene&, int) override { fixture_.build(); }

    private:
        Units& fixture_;
    };

    std::filesystem::path dataDir;
    std::unique_ptr<eng::Runtime> rt;
    struct Line {
        std::string text;
        double time;
    };
    std::vector<Line> lines;
    // A watcher runs inside the logging call, right after the line is stored, and so sees the
    // world in the middle of a step. It must not add watchers, which would upset the loop over
    // them, nor log, which would re-enter the sink and could move the text it was handed.
    std::vector<std::function<void(const std::string&)>> watchers;
    int sink = 0;
    GameManagerScript* gm = nullptr;
    AssetHolder* ah = nullptr;
    std::vector<AssetHolder::FiredShot> firedShots;  // every AI shot, in order

    void SetUp() override {
        // The static initialiser runs once per process, however many tests use the fixture; the
        // comma expression merely gives it a value to store.
        static const bool registered = (registerGameTypes(), true);
        (void)registered;
        dataDir = testsupport::freshTestDir("brask-units");
        eng::paths::setDataDir(dataDir);
        RunStats::current().reset();
        sink = eng::log::addSink([this](eng::log::Level, std::string_view line) {
            // The sink is installed before the runtime exists, so lines logged while the project
            // loads are stamped 0.
            lines.push_back(Line{std::string(line), rt ? rt->time().time : 0.0});
            for (auto& w : watchers) w(lines.back().text);
        });
        eng::log::setQuiet(true);
        eng::Random::seed(7);
        eng::assets::loadProject();
        rt = std::make_unique<eng::Runtime>();
        // Physics steps are longer than the frames of 1/60 s: sixty frames hold about fifty steps,
        // so a single frame may pass without one.
        rt->time().fixedDeltaTime = 0.02f;
        // The systems go in before the scene is loaded, so that they are there when its components
        // wake.
        eng::installSystems(*rt, eng::RuntimeSetup{});
        // Built as a scene file loads: every object is in place before any wakes.
        rt->setSceneSource(std::make_shared<Built>(*this));
        rt->loadSceneNow(0);
    }
    void TearDown() override {
        // Watchers go first because they may refer to locals of the test body, which has already
        // returned. The scene is then emptied while the runtime still stands, and the sink, which
        // captures this fixture, is removed after the last object that could log through it.
        watchers.clear();
        if (rt) rt->resetEmptyScene("gone");
        rt.reset();
        eng::log::removeSink(sink);
        eng::log::setQuiet(false);
        std::filesystem::remove_all(dataDir);
    }

    eng::SceneObject* make(const std::string& name, eng::SceneObject* parent = nullptr, eng::Vec3 pos = eng::Vec3(0.f)) {
        return testsupport::makeObject(*rt, name, parent, pos);
    }
    eng::SceneObject* at(std::string_view path) const { return rt->find(path); }

    // The agentType string is what pairs a surface with its agents, so it has to match the one
    // given to addAgent(): Humanoid with radius 0.4, Vehicle with radius 2.
    eng::NavMeshSurface* surface(eng::SceneObject* parent, const std::string& name, const std::string& agentType,
                                 float radius) {
        auto* s = make(name, parent)->addComponent<eng::NavMeshSurface>();
        s->agentType = agentType;
        s->agentRadius = radius;
        s->cellSize = 0.5f;
        s->tileSize = 32;
        s->layerMask = eng::LayerMask((1u << kGroundLayer) | (1u << kEnvironmentLayer));
        return s;
    }

    // Parents have to be made before their children, since at() looks up objects that already
    // exist. unitObject() and rebuildSurfaces() rely on the names given here.
    void build() {
        make("Ukr");
        make("Rus");
        make("Deads");
        eng::SceneObject* stat = make("EnvironmentStatic");
        make("PrefabsPool", stat);
        make("FireBlackSmoke", at("EnvironmentStatic/PrefabsPool"));

        // Ground from x -50 to 50 and z -25 to 135, top at y = 0.
        eng::SceneObject* ground = make("Terrain", stat, eng::Vec3(0.f, -0.5f, 55.f));
        ground->setTag("Ground");
        ground->setLayer(kGroundLayer);
        ground->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(100.f, 1.f, 160.f));
        // The advance bands, x -20 to 20.
        for (float z : {10.f, 90.f}) {
            // A depth of 8 around z 10 and 90 makes the bands run from z 6 to 14 and from 86 to
            // 94.
            auto* v = make("Advance", stat, eng::Vec3(0.f, 0.f, z))->addComponent<eng::NavMeshModifierVolume>();
            v->size = eng::Vec3(40.f, 20.f, 8.f);
            v->area = "Advance";
        }
        surface(stat, "NavMeshSurfaceHumanoid", "Humanoid", 0.4f);
        surface(stat, "NavMeshSurfaceVehicle", "Vehicle", 2.f);

        eng::SceneObject* holder = make("AssetHolder", stat);
        ah = holder->addComponent<AssetHolder>();
        ah->ProjectileFired.subscribe([this](AssetHolder&, const AssetHolder::FiredShot& s) { firedShots.push_back(s); });

        eng::SceneObject* manager = make("GameManager");
        // The object is inactive while its script is added and its masks are filled in, so the
        // script wakes with both already set.
        manager->setActive(false);
        gm = manager->addComponent<GameManagerScript>();
        gm->groundLayers = eng::LayerMask(1u << kGroundLayer);
        gm->explosionLayers = eng::LayerMask(eng::kAllLayers);
        manager->setActive(true);
        testsupport::completeBattle(rt->activeScene());
    }

    static eng::Animator* soldierAnimator(eng::SceneObject& g) {
        auto* a = g.addComponent<eng::Animator>();
        using K = eng::AnimParamKind;
        a->parameters = {{"isRunning", K::Bool, 0.f}, {"isAttacking", K::Bool, 0.f},
                         {"fire", K::Trigger, 0.f},   {"changeWeapon", K::Trigger, 0.f},
                         {"hit", K::Trigger, 0.f},    {"randomVariation", K::Int, 0.f}};
        a->states = {eng::AnimState{"Idle", 1.f, true, 1.f, {}}};
        return a;
    }

    // The body every unit shares: kinematic body, capsule, audio source, on its side's layer.
    eng::SceneObject* unitObject(const std::string& name, int team, eng::Vec3 pos, const std::string& tag) {
        eng::SceneObject* g = make(name, at(team == 0 ? "Ukr" : "Rus"), pos);
        // The object is handed back inactive. The caller adds its script and values and must then
        // activate it, or the unit never wakes.
        g->setActive(false);
        g->setTag(tag);
        g->setLayer(team == 0 ? kUkrLayer : kRusLayer);
        auto* body = g->addComponent<eng::Rigidbody>();
        body->setKinematic(true);
        body->setUseGravity(false);
        auto* capsule = g->addComponent<eng::CapsuleCollider>();
        // Half of the 1.8 height is 0.9, so the capsule stands with its foot at the object's
        // origin, and the view height of 1.6 used below falls inside it.
        capsule->setCenter(eng::Vec3(0.f, 0.9f, 0.f));
        capsule->setRadius(0.35f);
        capsule->setHeight(1.8f);
        g->addComponent<eng::AudioSource>();
        return g;
    }

    static eng::NavMeshAgent* addAgent(eng::SceneObject& g, const std::string& type, float speed, float radius,
                                       float stopping) {
        auto* a = g.addComponent<eng::NavMeshAgent>();
        a->agentType = type;
        a->speed = speed;
        a->radius = radius;
        a->stoppingDistance = stopping;
        return a;
    }

    // A template, because several of these fields are opened to tests by the using declarations in
    // TestSoldier and TestBot; a field added here needs one in both.
    template <class Bot>
    static void arm(Bot& b, eng::SceneObject& g, int team, BotScript::Order order) {
        b.team = team;
        b.health = 2.f;
        b.viewPosY = 1.6f;
        b.reloadTime = 4.f;
        b.order = order;
        b.maxFiringDistance = 30.f;
        b.fireRounds = {3};
        b.projectilesSpeed = {150.f, 100.f};
        b.obstacleLayers = eng::LayerMask((1u << kGroundLayer) | (1u << kEnvironmentLayer));
        // Both muzzles sit at the same local point, so where a shot starts does not depend on
        // which of them is used.
        for (int i = 0; i < 2; ++i) {
            eng::SceneObject* muzzle = g.scene()->createObject("Muzzle" + std::to_string(i), &g.transform());
            muzzle->transform().setLocalPosition(eng::Vec3(0.2f, 1.4f, 0.6f));
            b.barrelEndTs.emplace_back(&muzzle->transform());
        }
    }

    // A soldier as the templates make him; `setup` runs before he is activated.
    TestSoldier& soldier(const std::string& name, int team, eng::Vec3 pos, BotScript::Order order,
                         const std::function<void(TestSoldier&)>& setup = {}) {
        eng::SceneObject* g = unitObject(name, team, pos, "Human");
        soldierAnimator(*g);
        addAgent(*g, "Humanoid", 2.5f, 0.4f, 1.f);
        auto* s = g->addComponent<TestSoldier>();
        s->type = BotScript::Type::human;
        s->rotationSpeed = 180.f;
        arm(*s, *g, team, order);
        s->rateOfFire = 0.1f;
        // Setup comes after the defaults, so what it writes wins, as when a test sets
        // rotationSpeed to 0 over the 180 above.
        if (setup) setup(*s);
        g->setActive(true);
        return *s;
    }

    // A bot of the given kind with no per-frame step of its own.
    TestBot& bot(const std::string& name, int team, eng::Vec3 pos, BotScript::Order order, BotScript::Type type,
                 const std::function<void(TestBot&)>& setup = {}) {
        // Any type but human counts as a vehicle, which decides the tag, the agent's size and the
        // surface it walks on.
        const bool vehicle = type != BotScript::Type::human;
        eng::SceneObject* g = unitObject(name, team, pos, vehicle ? "Vehicle" : "Human");
        if (vehicle) addAgent(*g, "Vehicle", 3.f, 2.f, 3.f);
        else addAgent(*g, "Humanoid", 2.5f, 0.4f, 1.f);
        auto* b = g->addComponent<TestBot>();
        b->type = type;
        arm(*b, *g, team, order);
        if (setup) setup(*b);
        g->setActive(true);
        return *b;
    }

    // A unit that never acts: something to shoot at.
    UnitScript& target(const std::string& name, int team, eng::Vec3 pos, int armorClass = 0) {
        // It gets a plain UnitScript and neither agent nor muzzles, so it stays where it is put.
        eng::SceneObject* g = unitObject(name, team, pos, "Human");
        auto* u = g->addComponent<UnitScript>();
        u->team = team;
        u->health = 100.f;
        u->viewPosY = 1.6f;
        u->armorClass = armorClass;
        g->setActive(true);
        return *u;
    }

    // The layer decides what the wall does: on ground or environment it is in the obstacle mask
    // set by arm(), on the water layer it is not. One added after the scene was built enters the
    // navigation surfaces only through rebuildSurfaces().
    eng::SceneObject* wall(const std::string& name, eng::Vec3 centre, eng::Vec3 size, int layer) {
        eng::SceneObject* g = make(name, nullptr, centre);
        g->setLayer(layer);
        g->addComponent<eng::BoxCollider>()->setSize(size);
        return g;
    }

    // Brings both surfaces up to date with objects added after the first build.
    void rebuildSurfaces() {
        for (const char* p : {"EnvironmentStatic/NavMeshSurfaceHumanoid", "EnvironmentStatic/NavMeshSurfaceVehicle"})
            at(p)->component<eng::NavMeshSurface>()->updateNavMesh();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) rt->step(1.f / 60.f);
    }
    // Adding a half rounds to the nearest frame, so a product just below a whole number does not
    // lose one: 0.1 s gives 6 frames and 2.5 s gives 150.
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }
    double now() const { return rt->time().time; }

    // Counts lines that contain the text, not occurrences, and goes back to the start of SetUp().
    // A name that is part of another unit's name would be counted with it.
    int count(std::string_view text) const {
        int n = 0;
        for (const auto& l : lines)
            if (l.text.find(text) != std::string::npos) ++n;
        return n;
    }
    bool logged(std::string_view text) const { return count(text) > 0; }
};

}  // namespace brask::test
