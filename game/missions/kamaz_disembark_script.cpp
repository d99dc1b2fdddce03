#include "game/missions/kamaz_disembark_script.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/missions/troop_drop.h"
#include "game/units/bot_script.h"

namespace brask {

void KamazDisembarkScript::beforeFirstFrame() {
    BS = sceneObject().component<BotScript>();
    GMS = battle().GMS;
}

void KamazDisembarkScript::Disembark() {
    // Set off in the frame the carrier came into play, before its own first frame.
    if (!BS.get()) BS = sceneObject().component<BotScript>();
    if (!GMS.get()) GMS = battle().GMS;
    stillAboard_ = std::max(troopsNum, 0);
    startRoutine(DisembarkCoroutine());
}

// A null BS counts as dead, so a false result also means BS can be dereferenced.
bool KamazDisembarkScript::carrierDead() const {
    const BotScript* bs = BS.get();
    return !bs || bs->dead;
}

eng::Routine KamazDisembarkScript::DisembarkCoroutine() {
    // However the unloading ends, nobody is left waiting to get out.
    struct Done {
        int& left;
        ~Done() { left = 0; }
    } done{stillAboard_};
    co_await eng::wait(1.0);
    if (carrierDead()) co_return;
    eng::Transform* group = troopGroup(*BS.get());
    for (int n = 0; n < troopsNum; ++n) {
        if (carrierDead()) co_return;
        dropSoldier(*BS.get(), group, troopPrefab, n, kBehind);
        stillAboard_ = std::max(stillAboard_ - 1, 0);
        co_await eng::wait(kSoldierGap);
    }
    if (carrierDead()) co_return;
    // A knocked truck takes up its order itself when it stands again.
    if (BotScript& bs = *BS.get(); !bs.knocked) bs.ExecuteOrder();
}

}  // namespace brask
