/*
 * Reacts when a vehicle's front detector overlaps another vehicle: a moving one makes the owner
 * pause, a standing one makes it run its order again. Either reaction remembers the obstacle and
 * switches the detector off.
 */
#include "game/units/front_detector_script.h"

#include "engine/services/log.h"
#include "game/core/game_manager_script.h"
#include "game/units/vehicle_script.h"

namespace brask {

void FrontDetectorScript::beforeFirstFrame() {
    if (VehicleScript* vs = VS.get()) BS = vs->sceneObject().component<BotScript>();
}

void FrontDetectorScript::onOverlapStay(eng::Collider& other) {
    eng::SceneObject& otherObj = other.sceneObject();
    if (!otherObj.hasTag(_Vehicle)) return;
    VehicleScript* vs = VS.get();
    if (!vs || &otherObj == &vs->sceneObject()) return;
    // Something tagged as a vehicle without a bot (a wreck's leftovers) stands.
    const BotScript* otherBot = otherObj.component<BotScript>();
    const bool same = obstacleObj.get() == &otherObj;
    if (otherBot && otherBot->moving) {
        const BotScript* self = BS.get();
        // A bot that is idle, rotating or attacking has no drive to pause, so it ignores moving
        // vehicles.
        if (same || !self || self->state != BotScript::State::movingToPos) return;
        eng::log::info(vs->objectName() + " collided with " + otherObj.name());
        obstacleObj = &otherObj;
        vs->fadeMovingSound(1.3f);
        vs->StopAndThen("CheckRebake", "PauseMoving");
        vs->startRoutine(vs->ObstacleObjReleaseCoroutine());
    } else {
        // Without this, the obstacle already remembered would restart the order again on a later
        // overlap.
        if (same) return;
        obstacleObj = &otherObj;
        vs->fadeMovingSound(1.3f);
        vs->StopAndThen("ExecuteOrder");
    }
    // The early returns skip this, so an ignored overlap leaves the detector active.
    sceneObject().setActive(false);
}

}  // namespace brask
