#pragma once
// What tanks, carriers and trucks share: the turret that turns to the target and
// fires, the front detector, and the one stop routine every halt goes through.
// How a vehicle drives its path belongs to the tracked and wheeled kinds.
#include <string>

#include "game/units/bot_script.h"
#include "game/units/troop_carrier.h"

namespace brask {

class FrontDetectorScript;

class VehicleScript : public BotScript {
    friend class FrontDetectorScript;

public:
    eng::Ref<eng::Transform> turretT;
    float turretRotSpeed = 60.f;  // degrees per second

protected:
    bool turretRotating = false;

public:
    eng::Ref<eng::AudioSource> turretAS;
    bool hasTroops = false;
    bool disembarkWhenGetDamage = false;

protected:
    eng::Ref<FrontDetectorScript> FDS;

public:
    void onCreate() override;

    // Waits until the vehicle stands, then acts: "NextPathCorner", "CheckRebake"
    // (with "PauseMoving": drive on after a pause) or "ExecuteOrder".
    eng::Routine WaitToFullStopCouroutine(std::string doWhat1, std::string doWhat2 = {});
    // Re-arms the front detector once the vehicle drives again after a pause.
    eng::Routine ObstacleObjReleaseCoroutine();
    // Starts the stop routine on the vehicle itself.
    void StopAndThen(const std::string& doWhat1, const std::string& doWhat2 = {});

    // A trigger of the unloading: clears hasTroops, then sets off the troop component that
    // matches the vehicle's kind (a carrier's doors, a truck's tailboard). False when no
    // troops were aboard.
    bool UnloadTroops();

    FrontDetectorScript* frontDetector() const;
    bool isTurretRotating() const { return turretRotating; }

    template <class F>
    static void describe(F& f) {
        BotScript::describe(f);
        f.add("turretT", &VehicleScript::turretT);
        f.add("turretRotSpeed", &VehicleScript::turretRotSpeed);
        f.add("turretAS", &VehicleScript::turretAS);
        f.add("hasTroops", &VehicleScript::hasTroops);
        f.add("disembarkWhenGetDamage", &VehicleScript::disembarkWhenGetDamage);
        f.add("FDS", &VehicleScript::FDS);
    }

protected:
    float TurretAngleToTarget() const;
    eng::Quat GetTurretRotationZeroY() const;
    void RotateTurretToDir();
    // Every frame while attacking: turn the turret, then fire when on target and reloaded.
    void attackStep();
    // After a pause behind another vehicle: drive on (the kinds differ in how).
    virtual void driveOnAfterPause() = 0;
    // At the destination: drop the waypoint when within 5 of it, fade the motor and settle.
    void arrive(float fadeSeconds);

    eng::AudioSource* turretSource() const override { return turretAS.get(); }
    void armFrontDetector() override;
    void disarmFrontDetector() override;
    void onDeath(bool ammoRackExp, eng::Vec3 bulletPos) override;
    void onSurvivedHit(eng::Vec3 bulletPos) override;

private:
    eng::Routine nextPathCornerAction();
    eng::Routine settleAndExecuteOrder();
    eng::Routine checkRebakeAction();
};

}  // namespace brask
