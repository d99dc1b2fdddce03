#include "game/core/range_script.h"

#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"

namespace brask {

void RangeScript::beforeFirstFrame() {
    // On the battle manager: the watch must outlive this script's object.
    if (GameManagerScript* gms = battle().GMS.get()) gms->startRoutine(gms->CheckRusActiveCoroutine());
}

}  // namespace brask
