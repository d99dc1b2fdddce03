/*
 * Teaches the shot on a lone truck, then releases the convoy by index and starts watches on the
 * vehicles as they go. The main routine sets the pace through step_, while separate routines turn
 * a vehicle to fight, make a carrier unload and watch the exit. The exit watches share one
 * counter, which decides the loss. Vehicles are looked up by index through one helper that gives
 * null for a vehicle that can't be used.
 */
#include "game/missions/cut_scene3.h"

#include <algorithm>

#include "engine/ui/ui.h"
#include "game/core/game_manager_script.h"
#include "game/units/vehicle_script.h"

namespace brask {

// Null covers an index past the end, an empty reference, an object already due for destruction and
// one without a BotScript, so callers test the result.
BotScript* CutScene3::vehicle(size_t k) const {
    const eng::SceneObject* g = k < convoyVehicles.size() ? convoyVehicles[k].get() : nullptr;
    return g && !g->destroyRequested() ? g->component<BotScript>() : nullptr;
}

// The vehicle is switched on before its watches start, and one that can't be found gets none. An
// index may stand in both lists and would then get both extra routines.
void CutScene3::Release(size_t k) {
    if (k >= convoyVehicles.size()) return;
    Activate(convoyVehicles[k]);
    BotScript* bs = vehicle(k);
    if (!bs) return;
    const auto has = [k](const std::vector<int>& list) {
        return std::find(list.begin(), list.end(), static_cast<int>(k)) != list.end();
    };
    if (has(turnToFight)) startRoutine(ChangeOrderCoroutine(bs));
    if (has(forcedUnloading)) startRoutine(ForcedDisembarkCoroutine(bs));
    startRoutine(ExitWatchCoroutine(bs, exitWaypointT, convoyExit, [this](BotScript&) {
        // The equality makes the loss fire once: with the default 3, the third exit triggers it
        // and a fourth, counting to 4, does not.
        if (++convoyCompletedVeliclesNum == escapesThatLose) GameOverConvoyNotStopped();
    }));
}

eng::Routine CutScene3::LevelCoroutine() {
    step_ = 1;
    co_await eng::waitUntil([this] { return FireButtonUsable(); });

    step_ = 2;
    if (eng::Text* t = helpText.get())
        if (auto* rect = t->sceneObject().component<eng::AnchoredRect>()) rect->setAnchorOffset(helpTextOffset);
    ShowHelpText(helpText.get(), "HelpMessage/Text_4");
    co_await eng::waitUntil([this] { return !FireButtonUsable(); });

    step_ = 3;
    HideHelpText(helpText.get());
    co_await eng::waitUntil([this] {
        const UnitScript* k = kamaz.get();
        return deadOrGone(k) || k->transform().position().z > kamazPassZ;
    });

    step_ = 4;
    co_await eng::wait(lessonToConvoyWait);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 5;
    ShowFireButton(false);
    Release(0);
    co_await eng::wait(firstReleaseGap);
    Release(1);
    co_await eng::wait(orderWait);

    step_ = 6;
    OrderMenu("UI/DestroyConvoy");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    step_ = 7;
    ShowFireButton(true);
    co_await eng::wait(afterOrderWait);
    // With seven vehicles this releases 2 to 6: four gaps of 0.5 seconds and a last wait of 1
    // second, 3 seconds in all. With two or fewer it does nothing.
    for (size_t k = 2; k < convoyVehicles.size(); ++k) {
        Release(k);
        co_await eng::wait(k + 1 < convoyVehicles.size() ? releaseGap : lastReleaseWait);
    }

    step_ = 8;
    co_await eng::waitUntil([this] { return !switchedOn(braskShell.get()); });
    StartVictoryCheck();
    step_ = 9;
}

eng::Routine CutScene3::ChangeOrderCoroutine(eng::Ref<BotScript> bs) {
    co_await eng::nextFrame();
    if (gone(bs)) co_return;
    const float maxHealth = bs->maxHealth;
    for (;;) {
        BotScript* b = bs.get();
        if (gone(b)) co_return;
        // Both death and an x of turnMinX or less leave the loop for the code after it; turning to
        // fight returns from inside the loop and so skips that code.
        if (b->dead || b->transform().position().x <= turnMinX) break;
        // An invalid path is a plan that failed, not one still to be made.
        const eng::NavMeshAgent* agent = b->agent.get();
        const bool invalid = b->pathInvalidCount() > 0 ||
                             (agent && agent->hasPath() && agent->pathStatus() == eng::RouteStatus::NotFound);
        if (b->health < maxHealth || invalid) {
            // Taken up at the vehicle's next own execution of its order.
            b->order = BotScript::Order::moveAndAttackNearest;
            b->ResumeAttacking();
            co_return;
        }
        co_await eng::wait(turnPoll);
    }
    // Too late to turn: a carrier keeps its troops aboard for good.
    if (BotScript* b = bs.get(); b && b->sceneObject().name().find("BMP") != std::string::npos)
        if (auto* v = dynamic_cast<VehicleScript*>(b)) v->hasTroops = false;
}

// Unloading needs x above 3 and z below 70 by default, plus a damaged vehicle in the column or a
// path that is not full. At x 10 and z 80 a hit column changes nothing yet; at z 69 the next poll
// gives the token damage.
eng::Routine CutScene3::ForcedDisembarkCoroutine(eng::Ref<BotScript> bs) {
    co_await eng::nextFrame();
    for (;;) {
        BotScript* b = bs.get();
        if (deadOrGone(b)) co_return;
        const eng::Vec3 at = b->transform().position();
        if (at.x <= unloadMinX) co_return;
        bool underFire = false;
        // One damaged vehicle is enough, this one included. The column is judged afresh at each
        // poll, so damage to a vehicle since destroyed no longer counts.
        for (size_t k = 0; k < convoyVehicles.size() && !underFire; ++k)
            if (const BotScript* v = vehicle(k)) underFire = v->health < v->maxHealth;
        const eng::NavMeshAgent* agent = b->agent.get();
        // A path not yet planned is no sign of a blocked road.
        const bool stuck = agent && agent->hasPath() && agent->pathStatus() != eng::RouteStatus::Full;
        if (at.z < unloadMaxZ && (underFire || stuck)) {
            TokenDamage(b);
            co_return;
        }
        co_await eng::wait(unloadPoll);
    }
}

}  // namespace brask
