#include "game/units/front_detector_script.h"

#include "engine/services/log.h"
#include "game/core/game_manager_script.h"
#include "game/units/vehicle_script.h"

namespace brask {

void FrontDetectorScript::start() {
    if (VehicleScript* vs = VS.get()) BS = vs->gameObject().getComponent<BotScript>();
}

void FrontDetectorScript::onTriggerStay(eng::Collider& other) {
    eng::GameObject& otherObj = other.gameObject();
    if (!otherObj.compareTag(_Vehicle)) return;
    VehicleScript* vs = VS.get();
    if (!vs || &otherObj == &vs->gameObject()) return;
    // Something tagged as a vehicle without a bot (a wreck's leftovers) stands.
    const BotScript* otherBot = otherObj.getComponent<BotScript>();
    const bool same = obstacleObj.get() == &otherObj;
    if (otherBot && otherBot->moving) {
        const BotScript* self = BS.get();
        if (same || !self || self->state != BotScript::State::movingToPos) return;
        eng::log::info(vs->objectName() + " collided with " + otherObj.name());
        obstacleObj = &otherObj;
        vs->fadeMovingSound(1.3f);
        vs->StopAndThen("CheckRebake", "PauseMoving");
        vs->startRoutine(vs->ObstacleObjReleaseCoroutine());
    } else {
        if (same) return;
        obstacleObj = &otherObj;
        vs->fadeMovingSound(1.3f);
        vs->StopAndThen("ExecuteOrder");
    }
    gameObject().setActive(false);
}

}  // namespace brask
