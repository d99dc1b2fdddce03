#include "game/ui/start_video_script.h"

#include "engine/time/time.h"
#include "game/core/battle_context.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"

namespace brask {

void StartVideoScript::beforeFirstFrame() {
    BraskSrpt = battle().BraskSrpt;
    startRoutine(IntroCoroutine());
}

eng::Routine StartVideoScript::IntroCoroutine() {
    co_await eng::wait(kFireAt);
    if (BraskScript* brask = BraskSrpt.get()) {
        // The player's stock may hold none of the selected type; the staged
        // shot still fires one, and this scene saves nothing.
        const int type = brask->shellType;
        if (type >= 0 && type < static_cast<int>(brask->ammoAllTypes.size()) &&
            brask->ammoAllTypes[static_cast<size_t>(type)] < 1)
            brask->ammoAllTypes[static_cast<size_t>(type)] = 1;
        brask->startRoutine(brask->FireBraskCoroutine());
        ++shots;
    }
    co_await eng::wait(kEndAfter);
}

}  // namespace brask
