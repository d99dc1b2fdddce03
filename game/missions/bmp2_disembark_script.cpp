/*
 * Unloads a carrier's soldiers as a timed routine: the doors swing open over one second, the
 * soldiers drop one by one, the doors close and the carrier takes up its order. Disembark fills in
 * references the first frame may not have set yet, then starts the routine. The routine looks at
 * the carrier again after each wait, since it can die in between; death ends the unloading with
 * the doors and the exit object left as they are.
 */
#include "game/missions/bmp2_disembark_script.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/missions/troop_drop.h"
#include "game/units/bot_script.h"

namespace brask {

namespace {
const eng::Vec3 kLeftOpen(0.f, 105.f, 0.f);
const eng::Vec3 kRightOpen(0.f, -105.f, 180.f);
}  // namespace

void BMP2DisembarkScript::beforeFirstFrame() {
    BS = sceneObject().component<BotScript>();
    GMS = battle().GMS;
}

void BMP2DisembarkScript::Disembark() {
    // Set off in the frame the carrier came into play, before its own first frame.
    if (!BS.get()) BS = sceneObject().component<BotScript>();
    if (!GMS.get()) GMS = battle().GMS;
    // Set before the routine starts, so the count already holds in this frame; a negative
    // troopsNum counts as zero.
    stillAboard_ = std::max(troopsNum, 0);
    startRoutine(DisembarkCoroutine());
}

bool BMP2DisembarkScript::carrierDead() const {
    const BotScript* bs = BS.get();
    return !bs || bs->dead;
}

void BMP2DisembarkScript::setDoors(float t, const eng::Vec3& rightStart) {
    const float k = std::clamp(t, 0.f, 1.f);
    if (doorTs.size() > 0)
        if (eng::Transform* l = doorTs[0].get()) l->setLocalEulerAngles(k * kLeftOpen);
    // Blends from the authored pose: from (0, 0, 180), k = 0.5 gives (0, -52.5, 180).
    if (doorTs.size() > 1)
        if (eng::Transform* r = doorTs[1].get()) r->setLocalEulerAngles(rightStart + k * (kRightOpen - rightStart));
}

eng::Routine BMP2DisembarkScript::DisembarkCoroutine() {
    // However the unloading ends, nobody is left waiting to get out.
    struct Done {
        // A reference, so the destructor clears the member itself on every co_return.
        int& left;
        ~Done() { left = 0; }
    } done{stillAboard_};
    if (eng::SceneObject* e = exit.get()) e->setActive(true);
    float t = 0.f;
    eng::Vec3 rightStart(0.f);
    if (doorTs.size() > 1)
        if (const eng::Transform* r = doorTs[1].get()) rightStart = r->localEulerAngles();

    while (t < 1.f) {
        if (carrierDead()) co_return;
        t += eng::Runtime::current().time().delta();
        setDoors(t, rightStart);
        co_await eng::nextFrame();
    }
    eng::Transform* group = nullptr;
    if (const BotScript* bs = BS.get()) group = troopGroup(*bs);
    for (int n = 0; n < troopsNum; ++n) {
        if (carrierDead()) co_return;
        // carrierDead is also true for a missing BotScript, so the dereference relies on the check
        // just above.
        dropSoldier(*BS.get(), group, troopPrefab, n, kBehind);
        stillAboard_ = std::max(stillAboard_ - 1, 0);
        co_await eng::wait(kSoldierGap);
    }
    while (t > 0.f) {
        if (carrierDead()) co_return;
        // t may start slightly above 1 and end below 0; the clamp in setDoors still lands on fully
        // shut.
        t -= eng::Runtime::current().time().delta();
        setDoors(t, rightStart);
        co_await eng::nextFrame();
    }
    if (eng::SceneObject* e = exit.get()) e->setActive(false);
    if (carrierDead()) co_return;
    BotScript& bs = *BS.get();
    if (bs.waypointTsList.empty()) bs.order = BotScript::Order::advanceForward;
    // A knocked carrier takes up its order itself when it stands again.
    if (!bs.knocked) bs.ExecuteOrder();
}

}  // namespace brask
