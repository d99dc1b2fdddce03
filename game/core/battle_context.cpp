/*
 * Turns a fixed table of scene paths into the typed references of a BattleContext and keeps the
 * result for the runtime's active scene. resolveBattle() looks up each path and lets that row's
 * function store the reference, then finds the main camera by a tree walk; the first failure ends
 * it with a message. The load-time check wants only that message, while BattleSystem keeps the
 * context that battle() hands out. The installer added by registerBattleContext() must have run on
 * a runtime before battle() is called there, or battle() throws.
 */
#include "game/core/battle_context.h"

#include <array>
#include <memory>

#include "engine/core/runtime.h"
#include "engine/core/system.h"
#include "engine/render/components.h"
#include "engine/scene/assets.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_hud.h"
#include "game/core/brask_script.h"
#include "game/core/camera_script.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/mission_listener.h"
#include "game/core/vocabulary.h"

namespace brask {

namespace {

// A part and where its resolution goes; `take` returns false when the object
// lacks the part's component.
struct Binding {
    BattlePart part;
    // Takes no captures, so each row's lambda converts to a plain function pointer and the table
    // can be constexpr.
    bool (*take)(eng::SceneObject& g, BattleContext& c);
};

template <class T>
bool component(eng::SceneObject& g, eng::Ref<T>& into) {
    // Assigned even when the lookup fails: `into` is then null and the false result makes
    // resolveBattle() report the row.
    into = g.component<T>();
    return static_cast<bool>(into);
}
bool object(eng::SceneObject& g, eng::Ref<eng::SceneObject>& into) {
    into = &g;
    return true;
}
bool transformOf(eng::SceneObject& g, eng::Ref<eng::Transform>& into) {
    into = &g.transform();
    return true;
}

namespace path = vocab::path;

// Rows whose function can fail, those using component(), must name their component, since the
// error text in resolveBattle() appends that name. Rows using object() or transformOf() can't fail
// once the object is found and pass nullptr. A new part needs a row here and its path at the same
// position in vocab::kRequiredPaths.
constexpr Binding kParts[] = {
    {{path::GameManager, "the battle manager", "GameManagerScript"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.GMS); }},
    {{path::GameMenuHolder, "the HUD and menu holder", "GameMenuHolder"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.GMH); }},
    {{path::AssetHolder, "the pool holder", "AssetHolder"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.AH); }},
    {{path::AimCursor, "the aim cursor", "AimingScript"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.AimS); }},
    {{path::AimCursorSprite, "the aim cursor's sprite", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return object(g, c.aimCursorSprite); }},
    {{path::AimCursorSphere, "the aim cursor's sphere", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return object(g, c.aimCursorSphere); }},
    {{path::Brask, "the howitzer", "BraskScript"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.BraskSrpt); }},
    {{path::BraskLafet, "the howitzer's carriage", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return transformOf(g, c.braskLafetT); }},
    {{path::Ukr, "the defending side's group", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return transformOf(g, c.ukrT); }},
    {{path::Rus, "the attacking side's group", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return transformOf(g, c.rusT); }},
    {{path::Deads, "the group of the dead", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return transformOf(g, c.deadsT); }},
    {{path::Environment, "the parent of scorch marks", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return transformOf(g, c.environmentT); }},
    {{path::Terrain, "the terrain", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return object(g, c.terrain); }},
    {{path::NavMeshSurfaceHumanoid, "the soldiers' navigation surface", "NavMeshSurface"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.navMeshSurfaceHumanoid); }},
    {{path::NavMeshSurfaceVehicle, "the vehicles' navigation surface", "NavMeshSurface"},
     [](eng::SceneObject& g, BattleContext& c) { return component(g, c.navMeshSurfaceVehicle); }},
    {{path::FireBlackSmoke, "the pool of burnt-out fires", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return transformOf(g, c.fireBlackSmokeT); }},
    {{path::CutScene, "the mission script object", nullptr},
     [](eng::SceneObject& g, BattleContext& c) { return object(g, c.cutScene); }},
};

// The public half of the table, without the functions. It has static storage, so the pointers from
// partAt() and the span from battleParts() stay valid for the whole run.
constexpr auto kPartList = [] {
    std::array<BattlePart, std::size(kParts)> list{};
    for (size_t i = 0; i < list.size(); ++i) list[i] = kParts[i].part;
    return list;
}();

// The table and the vocabulary name the same paths.
constexpr bool sameAsVocabulary() {
    // Compared first so that the loop below can't index past the shorter list.
    if (std::size(kParts) != std::size(vocab::kRequiredPaths)) return false;
    for (size_t i = 0; i < std::size(kParts); ++i)
        if (kParts[i].part.path != vocab::kRequiredPaths[i]) return false;
    return true;
}
static_assert(sameAsVocabulary(), "every required path has its part, in the same order");

// Null for a path that is not itself required, such as a plain grouping object above a part.
const BattlePart* partAt(std::string_view p) {
    for (const BattlePart& part : kPartList)
        if (part.path == p) return &part;
    return nullptr;
}

std::string what(const BattlePart& part) {
    std::string w = part.role;
    if (part.component) w += std::string(" (") + part.component + ")";
    return w;
}

std::string missing(const BattlePart& part) {
    return std::string(part.path) + ": missing; a battle scene holds " + what(part) + " here";
}

// A missing path is reported as the outermost required path above it that is
// missing too: without "Ukr" there is no "Ukr/Brask" either.
std::string missingAt(const eng::Scene& scene, const BattlePart& part) {
    // Cuts the path at each slash from the left, so the outermost ancestor is tried first. For
    // "Ukr/Brask" the only cut is "Ukr": if that is not in the scene it is reported, otherwise the
    // loop ends and "Ukr/Brask" itself is. An ancestor that is not a required path is passed over.
    for (size_t slash = part.path.find('/'); slash != std::string_view::npos; slash = part.path.find('/', slash + 1)) {
        const std::string_view above = part.path.substr(0, slash);
        if (const BattlePart* outer = partAt(above); outer && !scene.find(above)) return missing(*outer);
    }
    return missing(part);
}

// Builds the path from the object up to its root, putting each parent's name in front.
std::string pathOf(const eng::SceneObject& g) {
    std::string p = g.name();
    for (const eng::Transform* t = g.transform().parent(); t; t = t->parent()) p = t->sceneObject().name() + "/" + p;
    return p;
}

// The first Camera marked isMain on an active object, in scene order: the one
// the main camera will be.
eng::Camera* mainCamera(const eng::Scene& scene) {
    // Roots and children are pushed in reverse because the stack hands back the last one first.
    // With roots A and B, and A holding A1 and A2, the visits go A, A1, A2, B.
    std::vector<eng::Transform*> stack(scene.roots().rbegin(), scene.roots().rend());
    while (!stack.empty()) {
        const eng::Transform* t = stack.back();
        stack.pop_back();
        const eng::SceneObject& g = t->sceneObject();
        // Leaves before the children are pushed, so a switched-off object hides its whole subtree.
        if (!g.switchedOn()) continue;
        for (eng::Camera* cam : g.componentsOf<eng::Camera>())
            if (cam->isMain && cam->enabled()) return cam;
        const auto& kids = t->children();
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return nullptr;
}

// What battle() keeps for one runtime: the context of its active scene.
class BattleSystem final : public eng::System {
public:
    const char* systemName() const override { return "battle"; }

    void sceneUnloading(eng::Scene& s) override {
        // Another scene's unloading leaves the kept context alone.
        if (&s == scene_) forget();
    }

    const BattleContext& context(const eng::Scene& active) {
        // A resolved battle is returned whatever has changed in its tree since; the version counts
        // only for a scene found not to be a battle.
        if (&active == scene_ && (isBattle_ || version_ == active.version())) return ctx_;
        forget();
        // Not a battle scene (yet): asked again only once the tree has changed.
        scene_ = &active;
        version_ = active.version();
        if (!isBattleScene(active)) return ctx_;
        BattleContext c;
        if (std::optional<std::string> problem = resolveBattle(active, c)) {
            // Clears scene_ again, so the next call resolves afresh and throws again instead of
            // returning an empty context as if this were no battle scene.
            forget();
            throw eng::AssetError("scene \"" + active.name() + "\": " + *problem);
        }
        // Copied only after every part was found: a half-filled context never reaches a caller.
        ctx_ = c;
        isBattle_ = true;
        return ctx_;
    }

    void listen(const eng::Scene& active, MissionListener& script) {
        // Resolves first, because a later resolution would overwrite ctx_ and lose the script.
        // Throws like battle() when the battle scene lacks a part.
        context(active);
        if (isBattle_) ctx_.mission = &script;
    }

private:
    void forget() {
        scene_ = nullptr;
        isBattle_ = false;
        ctx_ = BattleContext{};
    }

    // Only compared by address, never read through. It must be cleared on unloading, since a later
    // scene could be placed at the same address and be taken for this one.
    const eng::Scene* scene_ = nullptr;
    // The tree version at which scene_ was last examined.
    uint64_t version_ = 0;
    bool isBattle_ = false;
    BattleContext ctx_;
};

}  // namespace

std::span<const BattlePart> battleParts() { return kPartList; }

bool isBattleScene(const eng::Scene& scene) {
    for (const eng::Transform* r : scene.roots())
        if (!r->sceneObject().componentsInSubtree<GameManagerScript>(true).empty()) return true;
    return false;
}

// Stops at the first failure, so `out` may then be partly filled; callers pass a local one and
// drop it on an error. `mission` is not touched here.
std::optional<std::string> resolveBattle(const eng::Scene& scene, BattleContext& out) {
    for (const Binding& b : kParts) {
        eng::SceneObject* g = scene.find(b.part.path);
        if (!g) return missingAt(scene, b.part);
        if (!b.take(*g, out))
            return std::string(b.part.path) + ": no " + b.part.component + "; a battle scene holds " + b.part.role +
                   " here";
    }
    eng::Camera* cam = mainCamera(scene);
    if (!cam) return std::string("no main camera; a battle scene holds a Camera marked isMain with a CameraScript");
    out.CamS = cam->sceneObject().component<CameraScript>();
    if (!out.CamS) return pathOf(cam->sceneObject()) + ": no CameraScript; a battle scene's main camera carries it";
    return std::nullopt;
}

void checkBattleScene(const eng::Scene& scene, const std::string& rel) {
    if (!isBattleScene(scene)) return;
    BattleContext unused;
    if (std::optional<std::string> problem = resolveBattle(scene, unused))
        throw eng::AssetError(eng::assets::display(rel) + ": " + *problem);
}

// The reference is to the one context the runtime's BattleSystem holds, which is overwritten when
// the active scene changes or unloads. Copy the members needed rather than keeping the reference
// across scenes.
const BattleContext& battle() {
    eng::Runtime& rt = eng::rt();
    auto* keeper = rt.system<BattleSystem>();
    if (!keeper) throw std::logic_error("the battle context needs the runtime's systems (eng::installSystems)");
    return keeper->context(rt.activeScene());
}

void listenToBattle(MissionListener& script) {
    eng::Runtime& rt = eng::rt();
    // Without the BattleSystem this quietly does nothing, where battle() throws.
    if (auto* keeper = rt.system<BattleSystem>()) keeper->listen(rt.activeScene(), script);
}

void registerBattleContext() {
    // The static's initialiser runs once per process, so calling this function again adds no
    // second installer.
    static const bool once = [] {
        eng::addRuntimeInstaller([](eng::Runtime& rt, const eng::RuntimeSetup&) {
            if (!rt.system<BattleSystem>()) rt.addSystem(std::make_shared<BattleSystem>());
        });
        return true;
    }();
    (void)once;
    eng::assets::addSceneCheck("battle scene", checkBattleScene);
}

}  // namespace brask
