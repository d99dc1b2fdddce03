#pragma once
// Level 5, the checkpoint raid: enemy vehicles pass through a road checkpoint,
// each stopping a few seconds, until the player's first shell lands. That
// raises the alarm: the booth's door opens and the officers run to their car
// to flee, the guards take their positions, a passing carrier unloads, the
// tank behind it attacks. Later a friendly BMP comes in and unloads.
// Everyone who gets away by an exit costs the third star.
#include <vector>

#include "game/missions/cut_scene.h"
#include "game/units/vehicle_script.h"

namespace brask {

class CutScene5 final : public CutScene {
public:
    std::vector<eng::Ref<BotScript>> checkpointSoldiers;
    // Their scripts start disabled and are enabled at the alarm; pruned as they
    // get into the car, flee on foot, die or panic.
    std::vector<eng::Ref<BotScript>> checkpointOfficers;
    std::vector<eng::Ref<eng::Transform>> soldiersDefenseWaypointsTs;  // by the soldier's index
    // 0 comes first; 1, which may carry troops, next, with 2, the tank, behind it.
    std::vector<eng::Ref<BotScript>> passingVehicle_BSs;
    eng::Ref<eng::Transform> doorT;
    eng::Ref<BotScript> uazBS;
    std::vector<eng::Ref<eng::Transform>> exitWaypointsTs;  // 0 for vehicle 0, 1 for everyone else
    eng::Ref<VehicleScript> ukrBMP_VS;
    bool alarm = false;
    eng::Ref<eng::Transform> attackWaypoint1T;

    // The level's timings and distances, authored; the defaults are the design's.
    ExitSteps checkpointExit = ExitSteps::checkpoint();
    float shellFlightWait = 1.5f;  // after the first shot, before its shell is watched
    float toSupportAttack = 25.f;  // from the alarm to the friendly attack's objective
    float checkpointStop = 4.f;  // a passing vehicle's wait at the checkpoint
    float doorSwingRate = 2.f;  // share of the door's swing per second
    float doorOpenAngle = 110.f;
    float officersStartWait = 1.f;  // from the officers' start to the first look at them
    float officerDestroyDelay = 3.f;  // an officer who got into the car is destroyed after this
    float motorFade = 1.3f;  // the stopped tank's driving sound fades over this
    float tankAttackSpeed = 1.5f;
    float unloadTokenDelay = 1.f;  // from the carrier setting off to its unloading hit
    float tokenDamage = 0.01f;
    int bmpUnloadWaypoints = 2;  // the friendly BMP unloads once fewer waypoints than this are left
    float bmpUnloadSpeed = 1.7f;

    // What the routine is at, for tests and the log: the step it waits in.
    int step() const { return step_; }
    // Somebody got into the car.
    bool someoneInCar() const { return inCar_; }

    template <class F>
    static void describe(F& f) {
        f.add("checkpointSoldiers", &CutScene5::checkpointSoldiers);
        f.add("checkpointOfficers", &CutScene5::checkpointOfficers);
        f.add("soldiersDefenseWaypointsTs", &CutScene5::soldiersDefenseWaypointsTs);
        f.add("passingVehicle_BSs", &CutScene5::passingVehicle_BSs);
        f.add("doorT", &CutScene5::doorT);
        f.add("uazBS", &CutScene5::uazBS);
        f.add("exitWaypointsTs", &CutScene5::exitWaypointsTs);
        f.add("ukrBMP_VS", &CutScene5::ukrBMP_VS);
        f.add("attackWaypoint1T", &CutScene5::attackWaypoint1T);
        f.add("checkpointExit", &CutScene5::checkpointExit);
        f.add("shellFlightWait", &CutScene5::shellFlightWait);
        f.add("toSupportAttack", &CutScene5::toSupportAttack);
        f.add("checkpointStop", &CutScene5::checkpointStop);
        f.add("doorSwingRate", &CutScene5::doorSwingRate);
        f.add("doorOpenAngle", &CutScene5::doorOpenAngle);
        f.add("officersStartWait", &CutScene5::officersStartWait);
        f.add("officerDestroyDelay", &CutScene5::officerDestroyDelay);
        f.add("motorFade", &CutScene5::motorFade);
        f.add("tankAttackSpeed", &CutScene5::tankAttackSpeed);
        f.add("unloadTokenDelay", &CutScene5::unloadTokenDelay);
        f.add("tokenDamage", &CutScene5::tokenDamage);
        f.add("bmpUnloadWaypoints", &CutScene5::bmpUnloadWaypoints);
        f.add("bmpUnloadSpeed", &CutScene5::bmpUnloadSpeed);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;
    bool inCar_ = false;

    BotScript* vehicle(size_t i) const { return i < passingVehicle_BSs.size() ? passingVehicle_BSs[i].get() : nullptr; }
    eng::Ref<eng::Transform> exitPoint(size_t i) const {
        return i < exitWaypointsTs.size() ? exitWaypointsTs[i] : eng::Ref<eng::Transform>();
    }
    eng::Routine PassingVehicleExitCheckerCoroutine(eng::Ref<BotScript> bs, eng::Ref<eng::Transform> exitPos);
    eng::Routine OfficersEscapeCoroutine();
    eng::Routine PassingVehicle_2_StartCoroutine();
    eng::Routine PassingVehiclesSetNewOrderCoroutine(eng::Ref<BotScript> bs, eng::Ref<eng::Transform> newWaypoint);
    eng::Routine BMP_DisembarkCoroutine();
    eng::Routine T72_Coroutine();
    // The tank behind vehicle 1 stops at the checkpoint queue.
    void StopTank();
};

}  // namespace brask
