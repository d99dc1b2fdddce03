#pragma once
// The player's howitzer on "Ukr/Brask": a unit that fires one shell at a time
// at the aim cursor. A shot takes a round, plays the muzzle sound and effects,
// recoils, starts refilling the fire button and flies the shell on a fixed arc
// to the cursor; the two airburst types burst above the target and lay mines or
// drop bomblets instead of hitting it.
#include <array>
#include <cstdint>

#include "engine/audio/audio.h"
#include "engine/math/math.h"
#include "engine/render/components.h"
#include "engine/routine/routine.h"
#include "game/core/unit_script.h"

namespace brask {

class CameraScript;
class AimingScript;

class BraskScript : public UnitScript {
public:
    // Rounds left by type: 0 standard high-explosive, 1 remote mines, 2 cluster.
    std::array<int32_t, 3> ammoAllTypes{};
    int shellType = 0;

private:
    float shellSpeed = 10.f;  // along the straight line from muzzle to cursor
    eng::Ref<eng::Transform> barrelT;

public:
    eng::Ref<eng::Transform> barrelEndT;

private:
    eng::Ref<eng::Transform> aimCursorT;
    eng::Ref<eng::SpriteRenderer> aimCursorSprite;
    const eng::Vec3 barrelRecoilEndPos{-0.0006f, 0.0062f, 0.0028f};
    eng::AudioClip fireSound;
    eng::Ref<eng::SceneObject> terrain;

public:
    eng::LayerMask mineDisperseExplosionLayers;
    eng::LayerMask subMunitionDisperseExplosionLayers;

private:
    eng::Ref<CameraScript> CamS;
    eng::Ref<AimingScript> AimS;

public:
    // Airburst types burst once the shell is this close to the cursor.
    static constexpr float kAirburstDistance = 10.f;
    static constexpr float kDropRadius = 6.8f;
    static constexpr float kDropDuration = 1.5f;
    static constexpr int kMineCount = 9;
    static constexpr int kBombletCount = 15;

    void onCreate() override { UnitScript::onCreate(); }
    void beforeFirstFrame() override;

    // Fires one shell of the selected type; the fire button has checked the stock.
    eng::Routine FireBraskCoroutine();
    static eng::Vec2 BezierCurve(eng::Vec2 a, eng::Vec2 b, eng::Vec2 c, float t);
    // `target`: where the load goes when the player has moved the cursor since the shot.
    eng::Routine AirBlastCoroutine(eng::Ref<eng::Transform> shellT, int _shellType, int _nextShellType,
                                   eng::Vec3 target);

    float speed() const { return shellSpeed; }

    template <class F>
    static void describe(F& f) {
        UnitScript::describe(f);
        f.add("shellType", &BraskScript::shellType);
        f.add("shellSpeed", &BraskScript::shellSpeed);
        f.add("barrelT", &BraskScript::barrelT);
        f.add("barrelEndT", &BraskScript::barrelEndT);
        f.add("fireSound", &BraskScript::fireSound);
        f.add("mineDisperseExplosionLayers", &BraskScript::mineDisperseExplosionLayers);
        f.add("subMunitionDisperseExplosionLayers", &BraskScript::subMunitionDisperseExplosionLayers);
    }

private:
    eng::Routine ShellSoundCoroutine(eng::Ref<eng::AudioSource> AS);
    eng::Routine FireButtonRefillCoroutine();
    eng::Routine BarrelRecoilCoroutine();
    void setCursorAlpha(float a);
    // The end of every shot: the camera glides back and gives the controls back.
    void returnCamera();
};

}  // namespace brask
