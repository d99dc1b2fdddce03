#pragma once
// The battle camera on the main camera. A shot is a round trip of it: enabling
// the component glides it to the firing viewpoint and releases the shot, it
// follows the shell from behind and above, and when the howitzer asks it glides
// back to rest along an authored curve and gives the controls back.
#include "engine/core/component.h"
#include "engine/math/curve.h"
#include "engine/math/math.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"

namespace brask {

class BraskScript;
class BattleHud;
class GameManagerScript;
class AimingScript;

class CameraScript : public eng::Component {
public:
    eng::Ref<eng::Transform> cameraStartFollowPosT;
    eng::Ref<eng::Transform> shellT;  // set by the howitzer at each shot

private:
    const float smoothSpeed = 1.2f;
    eng::Vec3 defaultPos{0.f};
    eng::Quat defaultRot{1.f, 0.f, 0.f, 0.f};
    const eng::Vec3 locationOffset{0.f, 6.3f, -11.f};
    eng::Vec3 desiredPosition{0.f};

public:
    bool moving = false;
    eng::Curve returnSeedCurve;

private:
    eng::Ref<BraskScript> BraskSrpt;
    eng::Ref<BattleHud> GMH;
    eng::Ref<GameManagerScript> GMS;
    eng::Ref<AimingScript> AimS;

public:
    CameraScript();

    void onCreate() override;
    void beforeFirstFrame() override;
    void onEnable() override;
    void afterUpdate() override;

    // Called by the howitzer at the end of every shot.
    void ReturnToDefaultPos();
    // A tap while the camera follows the shell brings the view home early: the
    // player may aim while the shell flies on, but the fire button and firing
    // come back only when the howitzer's call to ReturnToDefaultPos gives them.
    bool returnedEarly() const { return returnedEarly_; }
    float earlyReturnTime = 1.f;  // seconds of the glide home after a tap

    eng::Vec3 restingPosition() const { return defaultPos; }
    eng::Quat restingRotation() const { return defaultRot; }

    template <class F>
    static void describe(F& f) {
        f.add("cameraStartFollowPosT", &CameraScript::cameraStartFollowPosT);
        f.add("moving", &CameraScript::moving);
        f.add("returnSeedCurve", &CameraScript::returnSeedCurve);
        f.add("earlyReturnTime", &CameraScript::earlyReturnTime);
    }

private:
    eng::Routine MoveToFiringPosCoroutine();
    eng::Routine ReturnToDefaultPosCoroutine();
    eng::Routine EarlyReturnCoroutine();
    eng::RoutineHandle earlyReturn_;
    bool returnedEarly_ = false;
    // The controls come back only to a battle that can still be fought.
    bool battleGoesOn() const;
};

}  // namespace brask
