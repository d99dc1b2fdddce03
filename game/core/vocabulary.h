#pragma once
// The words every battle scene is built from: where the central objects sit,
// the tags, the name markers of vehicles and their parts, and the layers units
// are moved to. Scenes are authored against these; code looks them up here.
#include <string>
#include <string_view>
#include <vector>

namespace brask::vocab {

// Scene paths.
namespace path {
inline constexpr std::string_view GameManager = "GameManager";
inline constexpr std::string_view GameMenuHolder = "Canvas/GameMenuHolder";
inline constexpr std::string_view AssetHolder = "EnvironmentStatic/AssetHolder";
inline constexpr std::string_view AimCursor = "EnvironmentStatic/AimCursor";
inline constexpr std::string_view AimCursorSprite = "EnvironmentStatic/AimCursor/Sprite";
inline constexpr std::string_view AimCursorSphere = "EnvironmentStatic/AimCursor/Sphere";
inline constexpr std::string_view Brask = "Ukr/Brask";
inline constexpr std::string_view BraskLafet = "Ukr/Brask/BraskModel/Armature/Bone/Lafet";
inline constexpr std::string_view Ukr = "Ukr";
inline constexpr std::string_view Rus = "Rus";
inline constexpr std::string_view Deads = "Deads";
inline constexpr std::string_view Environment = "Environment";
inline constexpr std::string_view Terrain = "EnvironmentStatic/Terrain";
inline constexpr std::string_view NavMeshSurfaceHumanoid = "EnvironmentStatic/NavMeshSurfaceHumanoid";
inline constexpr std::string_view NavMeshSurfaceVehicle = "EnvironmentStatic/NavMeshSurfaceVehicle";
inline constexpr std::string_view FireBlackSmoke = "EnvironmentStatic/PrefabsPool/FireBlackSmoke";
inline constexpr std::string_view CutScene = "CutScene";
}  // namespace path

// Every path a battle scene must hold; checked when a scene file loads
// (game/core/battle_context.h says what must sit on each).
inline constexpr std::string_view kRequiredPaths[] = {
    path::GameManager, path::GameMenuHolder, path::AssetHolder,  path::AimCursor,
    path::AimCursorSprite, path::AimCursorSphere, path::Brask, path::BraskLafet,
    path::Ukr, path::Rus, path::Deads, path::Environment, path::Terrain,
    path::NavMeshSurfaceHumanoid, path::NavMeshSurfaceVehicle, path::FireBlackSmoke, path::CutScene,
};

// Tags.
namespace tag {
inline constexpr std::string_view Player = "Player";
inline constexpr std::string_view Vehicle = "Vehicle";
inline constexpr std::string_view Human = "Human";
inline constexpr std::string_view Obstacle = "Obstacle";
inline constexpr std::string_view Ground = "Ground";
}  // namespace tag

// Every tag the code compares with; each must be a tag of assets/project.json.
inline constexpr std::string_view kTags[] = {tag::Player, tag::Vehicle, tag::Human, tag::Obstacle, tag::Ground};

// Substrings of object names. The vehicle markers name units in the scenes
// (and the soldiers a carrier lets out, "Soldier_3 from BMP-2"), so they never
// decide what a unit is: UnitScript.kind does. The part markers find parts.
namespace marker {
inline constexpr std::string_view T72 = "T72";
inline constexpr std::string_view BMP2 = "BMP-2";
inline constexpr std::string_view BMP = "BMP";
inline constexpr std::string_view Kamaz = "Kamaz";
inline constexpr std::string_view Turret = "Turret";
inline constexpr std::string_view DestroyedTurret = "DestroyedTurr";
inline constexpr std::string_view Add = "Add";
inline constexpr std::string_view Sign = "Sign";
inline constexpr std::string_view Barrel = "Barrel";
inline constexpr std::string_view FillImage = "FillImage";
}  // namespace marker

inline bool nameHas(std::string_view name, std::string_view marker) {
    return name.find(marker) != std::string_view::npos;
}

// Layers. The battle rules fix three by number; the AI finds the two unit
// layers by name.
namespace layer {
inline constexpr int Dead = 0;     // dead soldiers, the howitzer after defeat
inline constexpr int Wreck = 16;   // wrecked vehicles and their turrets
inline constexpr int Mine = 17;    // remote mines lying on the ground
inline constexpr int Bone = 2;     // ragdoll bones: on the ground, out of the rays a bullet flies
inline constexpr std::string_view UnitUkr = "UnitUkr";
inline constexpr std::string_view UnitRus = "UnitRus";
// Projectile damage lands only on these two, where every collider belongs to a unit.
inline constexpr int UnitUkrNumber = 10;
inline constexpr int UnitRusNumber = 11;

// What assets/project.json must call each layer the code uses.
struct Named {
    std::string_view name;
    int number;  // -1: any number
};
inline constexpr Named kUsed[] = {
    {"Default", Dead}, {"Wreck", Wreck}, {"Mine", Mine}, {UnitUkr, UnitUkrNumber}, {UnitRus, UnitRusNumber},
};
}  // namespace layer

// Every tag and layer above that assets/project.json lacks (or numbers
// differently), one message each, naming the file. Call after the project is loaded.
std::vector<std::string> projectProblems();

// Teams. (The scenes by build index are the campaign's: game/core/campaign.h.)
inline constexpr int kTeamUkr = 0;
inline constexpr int kTeamRus = 1;

// A retreating enemy that gets this far up the field has escaped.
inline constexpr float kEscapeZ = 98.f;

}  // namespace brask::vocab
