/*
 * Ends a truck's move, which its navigation agent otherwise steers. Each frame update() either
 * runs the attack or checks for a taken destination and for arrival, while a separate routine
 * replans the way and halts the truck when no full route is left. Both forced halts fade the motor
 * and go through StopAndThen("ExecuteOrder").
 */
#include "game/units/wheeled_script.h"

#include "engine/services/log.h"
#include "game/core/game_manager_script.h"
#include "game/units/front_detector_script.h"

namespace brask {

void WheeledScript::update() {
    if (knocked) return;
    if (state == State::attacking) {
        attackStep();
        return;
    }
    if (state != State::movingToPos) return;
    const eng::NavMeshAgent* a = agent.get();
    if (!a) return;
    if (!CheckPathDestinationNotOccupied()) {
        fadeMovingSound(0.8f);
        StopAndThen("ExecuteOrder");
        return;
    }
    // A destination inside another vehicle's cut-out is moved off it by the
    // surfaces: at rest there, the truck has arrived as near as it can.
    const eng::Vec3 here = transform().position();
    const bool near = eng::math::distance(here, pathFinalDestination) < a->stoppingDistance ||
                      eng::math::distance(here, a->destination()) < a->stoppingDistance;
    // Being near is not enough: the squared speed must also be under 0.1, about 0.32 units per
    // second, so a truck still rolling does not settle.
    if (near && eng::math::lengthSquared(a->velocity()) < 0.1f) arrive(0.8f);
}

void WheeledScript::startPathWatch(eng::Vec3 destination) {
    // The old watch ends before its handle is overwritten; left running, it would keep planning to
    // the previous destination.
    stopRoutine(pathWatch);
    pathWatch = startRoutine(CheckPathNotBlockedCoroutine(destination));
}

eng::Routine WheeledScript::CheckPathNotBlockedCoroutine(eng::Vec3 pos) {
    eng::NavMeshPath watchPath;
    while (moving) {
        const eng::NavMeshAgent* a = agent.get();
        if (!a) co_return;
        a->calculatePath(pos, watchPath);
        // The agent is fetched again inside the wait because it can vanish meanwhile; null ends
        // the wait.
        co_await eng::waitUntil([this] {
            const eng::NavMeshAgent* ag = agent.get();
            return !ag || !ag->pathPending();
        });
        if (watchPath.status() != eng::RouteStatus::Full) {
            fadeMovingSound(0.8f);
            StopAndThen("ExecuteOrder");
            eng::log::info(objectName() + "path blocked");
            co_return;
        }
        co_await eng::wait(1.0);
    }
}

void WheeledScript::driveOnAfterPause() {
    if (eng::NavMeshAgent* a = agent.get()) a->release();
    state = State::movingToPos;
}

}  // namespace brask
