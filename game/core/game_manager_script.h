#pragma once
// The hub of a battle, on the scene object "GameManager": it wires the central
// components together on creation, loads the player's progress, sets up the
// ammunition and the HUD before the first frame, holds the battle-wide flags
// and runs the routines that must outlive the units that start them.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/curve.h"
#include "engine/nav/components.h"
#include "engine/physics/rigidbody.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "game/core/campaign.h"
#include "game/core/mission_listener.h"
#include "game/core/vocabulary.h"
#include "game/save/cryptography.h"
#include "game/save/save_class.h"
#include "game/save/save_game.h"

namespace brask {

class BattleHud;
class EffectPools;
class AimingScript;
class BraskScript;
class UnitScript;

class GameManagerScript final : public eng::Component {
public:
    bool inputEnabled = true;
    int level = 0;

private:
    bool noAds = false;

public:
    std::vector<std::string> levelStars = std::vector<std::string>(kDefaultLevelStarsCount);
    int addAtStartStandardHEammo = 20;
    int bonusAtStartStandardHEammo = 0;
    bool navMeshIsBusy = false;

private:
    bool rebakeAgain = false;

public:
    eng::Ref<eng::NavMeshSurface> navMeshSurfaceHumanoid;
    eng::Ref<eng::NavMeshSurface> navMeshSurfaceVehicle;
    bool gameOver = false;
    // What lost the battle; none while it is not lost.
    Loss loss = Loss::none;
    // The mission was completed: nothing gives input or buttons back any more.
    bool battleFinished = false;
    bool survivalMode = false;
    float survivalBestTime = 0.f;
    eng::Curve explosionDamageCurve;
    eng::LayerMask groundLayers;
    eng::LayerMask explosionLayers;
    eng::Ref<eng::Transform> rusT;
    bool noCasualties = true;
    bool killAllEnemies = true;
    // Game time of the last hit on any unit, the gun's too: how long the front has been quiet.
    double lastHurtTime = 0.0;

    static constexpr const char* _Player = vocab::tag::Player.data();
    static constexpr const char* _Vehicle = vocab::tag::Vehicle.data();
    static constexpr const char* _Human = vocab::tag::Human.data();
    static constexpr const char* _Obstacle = vocab::tag::Obstacle.data();
    static constexpr const char* _Turret = vocab::marker::Turret.data();
    static constexpr const char* _T72 = vocab::marker::T72.data();
    static constexpr const char* _BMP2 = vocab::marker::BMP2.data();

private:
    const Cryptography cryptography;  // with the configured save-file key
    eng::Ref<BattleHud> GMH;

public:
    eng::Ref<EffectPools> AH;
    eng::Ref<AimingScript> AimS;
    eng::Ref<BraskScript> BraskSrpt;

    // Creation: wiring from the battle context, both navigation surfaces, the
    // save file (or first-run defaults).
    void onCreate() override;
    // Before the first frame: InitLevel, then the first navigation update.
    void beforeFirstFrame() override;
    // The report's ammunition, after every update and routine of the frame, so
    // that it agrees with the shots counted in them.
    void afterUpdate() override;

    void InitLevel();
    void InputEnabled(bool isOn);
    // The one way a battle is lost, whatever the cause; acts once and returns
    // false when the battle was lost already. Sets gameOver and `loss`, logs
    // "Game Over", switches input off and hides the howitzer's buttons, then
    // tells the mission script (MissionListener), which shows the loss; with no
    // script, and outside survival, the lost menu comes.
    bool LoseBattle(Loss why);
    // The phrase in the current language; empty when there is no such phrase.
    std::string Txt(std::string_view name) const;

    // The progress record in the save file of the data folder. SaveGameFile is
    // for creation only; the writers return false when nothing was saved.
    std::optional<SaveClass> SaveGameFile() const;
    bool SaveGame();
    bool SaveGameWithSaveClass(const SaveClass& save) const;
    bool DeleteSave() const;

    // Every blast of the battle: effect and sound, damage to the live units in
    // the sphere of radius power * 0.5 (direct hit when a unit's body is the one
    // attached to hitObjT's collider), knock-down, push, and the rebuild watch.
    // hitObjT may be null: then nothing counts as hit directly.
    // Returns how many live enemies the blast reached.
    int Explosion(eng::Vec3 explosionPos, eng::Transform* hitObjT, float power, int blastSoundType);
    // How far a blast of this power reaches.
    static float blastRadius(float power) { return power * 0.5f; }
    // Index into the explosion effect pools for a blast of this power (0..3).
    static int explosionSize(float power);
    // A destroyed vehicle's ammunition going up after `delay` seconds, then the
    // wreck fire. Always started on the battle manager.
    eng::Routine AmmoRackExplosionCcoroutine(eng::Ref<eng::Transform> hitObjT, float delay);
    // A corpse or wreck that has come to rest (the middle of the bodies under `deadT`
    // moved less than 5 cm in kSettleTime, watched from `after` seconds on) leaves the simulation where it
    // lies: its bodies are switched off and its colliders stay behind as static ground.
    // Later blasts no longer throw it.
    eng::Routine FreezeWhenSettledCoroutine(eng::Ref<eng::Transform> deadT, float after);
    static constexpr float kSettleTime = 0.5f;

    // Asks for an update of both navigation surfaces; single flight: requests
    // during an update collapse into one more update after it.
    void CheckRebake();
    // Completed surface updates (rounds of RebakeNavMeshCoroutine) so far.
    int rebakeCount() const { return rebakes; }

    // Watches a retreating enemy until it dies or escapes at z >= 98.
    eng::Routine RusRetreatCheckerCoroutine(eng::Ref<UnitScript> unit);
    // Completes the mission one second after the "Rus" group was seen empty.
    eng::Routine CheckRusActiveCoroutine();

    BattleHud* gmh() const;
    bool hasNoAds() const { return noAds; }
    // What the battle's scene is to the campaign (campaign.h), from its name.
    campaign::SceneKind sceneKind() const { return kind_; }
    // A campaign level: its result is the player's progress.
    bool campaignLevel() const { return kind_ == campaign::SceneKind::Level; }
    // A campaign level or survival: the only battles that write the save file.
    bool keepsProgress() const {
        return kind_ == campaign::SceneKind::Level || kind_ == campaign::SceneKind::Survival;
    }

    template <class F>
    static void describe(F& f) {
        f.add("inputEnabled", &GameManagerScript::inputEnabled);
        f.add("levelStars", &GameManagerScript::levelStars);
        f.add("addAtStartStandardHEammo", &GameManagerScript::addAtStartStandardHEammo);
        f.add("survivalMode", &GameManagerScript::survivalMode);
        f.add("explosionDamageCurve", &GameManagerScript::explosionDamageCurve);
        f.add("groundLayers", &GameManagerScript::groundLayers);
        f.add("explosionLayers", &GameManagerScript::explosionLayers);
    }

private:
    SaveGameStore saveStore() const;
    eng::Routine RebakeNavMeshCoroutine();
    // Waits until the bodies an explosion threw are at rest or gone, then CheckRebake.
    eng::Routine CheckRebakeAfterExplosionCoroutine(std::vector<eng::Ref<eng::Rigidbody>> rbList);
    int rebakes = 0;
    campaign::SceneKind kind_ = campaign::SceneKind::Skirmish;
    // One unit in a blast's sphere: turret kill, direct hit or distance damage.
    bool blastUnit(UnitScript& unit, bool direct, eng::Transform* hitObjT, eng::Vec3 explosionPos, float power,
                   float radius);
    int liveEnemyCount() const;
};

}  // namespace brask
