/*
 * Runs the level as one routine of waits, with step_ naming the wait in progress. Each hold ends
 * when its group is beaten or its polls run out, and only then is the next group activated.
 */
#include "game/missions/cut_scene6.h"

#include "game/core/game_manager_script.h"

namespace brask {

eng::Routine CutScene6::LevelCoroutine() {
    step_ = 1;
    co_await eng::wait(toObjective);

    step_ = 2;
    OrderMenu("UI/DefendPositions");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    // A beaten wave is seen a second after the pruning that emptied it.
    step_ = 3;
    co_await WaitGroupBeaten(rusAttackWave_1, wave1HoldPolls, MoveOn::secondAfter);
    ActivateGroup(rusAttackWave_2);

    step_ = 4;
    co_await WaitGroupBeaten(rusAttackWave_2, wave2HoldPolls, MoveOn::secondAfter);
    ActivateGroup(rusAttackWave_3_1);

    step_ = 5;
    co_await eng::wait(toAssaultObjective);
    OrderMenu("UI/MeatAssault");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    step_ = 6;
    co_await eng::wait(toWave3_2);
    ActivateGroup(rusAttackWave_3_2);

    step_ = 7;
    co_await eng::wait(toWave3_3);
    ActivateGroup(rusAttackWave_3_3);
    // Starts after the last group is activated, so the check is not running while part of the
    // assault is still to come.
    StartVictoryCheck();
    step_ = 8;
}

}  // namespace brask
