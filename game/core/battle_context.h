#pragma once
// The central objects of a battle, resolved once per scene instead of each
// component finding them by path.
//
// A scene is a battle scene when one of its objects holds a GameManagerScript.
// Such a scene must hold every path of vocab::kRequiredPaths with the component
// the battle uses there (battleParts()), and a main camera (the first Camera
// marked isMain) carrying the CameraScript. A scene file that lacks one fails
// to load with an AssetError naming the file, the path and what is missing; the
// same check runs on every scene of `brask --check-assets`.
//
// The battle's components read the context through battle(): it is resolved
// the first time a component of the active scene asks, and dropped when that
// scene unloads. A scene built in code is held to the same rule when it is
// first asked.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/scene_object.h"
#include "engine/core/scene.h"
#include "engine/nav/components.h"

namespace brask {

class GameManagerScript;
class BattleHud;
class EffectPools;
class AimingScript;
class BraskScript;
class CameraScript;
class MissionListener;

struct BattleContext {
    eng::Ref<GameManagerScript> GMS;
    eng::Ref<BattleHud> GMH;
    eng::Ref<EffectPools> AH;
    eng::Ref<AimingScript> AimS;
    eng::Ref<BraskScript> BraskSrpt;
    eng::Ref<CameraScript> CamS;  // on the main camera
    eng::Ref<eng::SceneObject> aimCursorSprite;
    eng::Ref<eng::SceneObject> aimCursorSphere;
    eng::Ref<eng::Transform> braskLafetT;
    eng::Ref<eng::Transform> ukrT;
    eng::Ref<eng::Transform> rusT;
    eng::Ref<eng::Transform> deadsT;
    eng::Ref<eng::Transform> environmentT;
    eng::Ref<eng::SceneObject> terrain;
    eng::Ref<eng::NavMeshSurface> navMeshSurfaceHumanoid;
    eng::Ref<eng::NavMeshSurface> navMeshSurfaceVehicle;
    eng::Ref<eng::Transform> fireBlackSmokeT;
    eng::Ref<eng::SceneObject> cutScene;
    // The mission script that hears how the battle ends; null until one registers.
    eng::Ref<MissionListener> mission;
};

// What a battle scene holds at one required path: its role in the battle and
// the component it carries there (null: the object alone is enough).
struct BattlePart {
    std::string_view path;
    const char* role;
    const char* component;
};
// One part for each path of vocab::kRequiredPaths, in the same order.
std::span<const BattlePart> battleParts();

// Whether one of the scene's objects, active or not, holds a GameManagerScript.
bool isBattleScene(const eng::Scene& scene);

// Fills `out` from a battle scene. Returns the first thing missing as
// "<path>: <what>", or nothing when the scene holds every part.
std::optional<std::string> resolveBattle(const eng::Scene& scene, BattleContext& out);

// The scene check registered with the scene loader: throws eng::AssetError
// when `scene` (read from `rel`) is a battle scene that lacks a part.
void checkBattleScene(const eng::Scene& scene, const std::string& rel);

// The battle of the current runtime's active scene. Empty (every reference
// null) when that scene is no battle scene; throws eng::AssetError when it is
// one and lacks a part.
const BattleContext& battle();

// Registers `script` as the mission script of the active battle (the last to
// register is the one told). Nothing happens outside a battle scene.
void listenToBattle(MissionListener& script);

// Adds what battle() keeps to every runtime made from now on, and the scene
// check to the scene loader. Called once when the battle's types are registered.
void registerBattleContext();

}  // namespace brask
