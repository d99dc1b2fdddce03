/*
 * Plays the level as one chain of waits, each counted from the end of the one before: with the
 * defaults, units arrive about 60, 69, 84 and 124 seconds after input returns.
 */
#include "game/missions/cut_scene7.h"

#include "game/core/game_manager_script.h"

namespace brask {

eng::Routine CutScene7::LevelCoroutine() {
    step_ = 1;
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 2;
    OrderMenu("UI/ClearWindbreak");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    step_ = 3;
    co_await eng::wait(toUkrBMP);
    Activate(ukrBMP);

    step_ = 4;
    co_await eng::wait(toUkrSoldiers);
    ActivateGroup(ukrAttackSoldiers);

    step_ = 5;
    co_await eng::wait(toRusReinforcements);
    ActivateGroup(rusDefSoldiers_2);

    step_ = 6;
    co_await eng::wait(toRusBMP);
    Activate(rusDef_BMP);
    StartVictoryCheck();
    step_ = 7;
}

}  // namespace brask
