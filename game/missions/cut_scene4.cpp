/*
 * Runs the second convoy and then the attack that follows it, in one main routine. Vehicles are
 * released in index order with an exit watch each, and the listed carriers also get a routine that
 * makes them unload. The second half starts when the "Rus" group has no active child, after which
 * the road volumes are removed and the navigation is checked before the new wave is switched on.
 */
#include "game/missions/cut_scene4.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "game/core/game_manager_script.h"
#include "game/core/vocabulary.h"

namespace brask {

// Looks at direct children of the group and ignores those due for destruction. A missing group
// counts as empty, so the wait in step 4 ends instead of hanging.
bool CutScene4::rusActive() const {
    const eng::SceneObject* rus = eng::rt().find(vocab::path::Rus);
    if (!rus) return false;
    for (const eng::Transform* t : rus->transform().children())
        if (t->sceneObject().switchedOn() && !t->sceneObject().destroyRequested()) return true;
    return false;
}

eng::Routine CutScene4::LevelCoroutine() {
    step_ = 1;
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 2;
    OrderMenu("UI/DestroyConvoy");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    step_ = 3;
    for (size_t k = 0; k < convoyVehicle_BSs.size(); ++k) {
        const eng::Ref<BotScript> v = convoyVehicle_BSs[k];
        // A missing vehicle is passed over without its release gap. With three present, the two
        // gaps of 0.5 seconds spread the column over 1 second.
        if (gone(v)) continue;
        Activate(v);
        if (std::find(forcedUnloading.begin(), forcedUnloading.end(), static_cast<int>(k)) != forcedUnloading.end())
            startRoutine(ForcedDisembarkCoroutine(v));
        startRoutine(ExitWatchCoroutine(v, exitWaypointT, convoyExit, [this](BotScript&) {
            if (++convoyCompletedVeliclesNum == escapesThatLose) GameOverConvoyNotStopped();
        }));
        if (k + 1 < convoyVehicle_BSs.size()) co_await eng::wait(releaseGap);
    }

    // The soldiers who got out of the carriers are in "Rus" too.
    step_ = 4;
    while (rusActive()) co_await eng::wait(rusPoll);

    step_ = 5;
    for (const eng::Ref<eng::SceneObject>& v : roadModifierVolumes)
        if (eng::SceneObject* g = v.get(); g && !g->destroyRequested()) eng::destroy(g);
    // Comes after the volumes have been given up for destruction, and the wave is held back for
    // afterRebakeWait seconds more.
    if (GameManagerScript* g = gms()) g->CheckRebake();
    co_await eng::wait(afterRebakeWait);

    step_ = 6;
    OrderMenu("UI/DefendPositions");
    ActivateGroup(attackWave);
    Activate(ukrBMP_BS);
    StartVictoryCheck();
    step_ = 7;
}

eng::Routine CutScene4::ForcedDisembarkCoroutine(eng::Ref<BotScript> bs) {
    co_await eng::nextFrame();
    for (;;) {
        BotScript* b = bs.get();
        if (deadOrGone(b) || retreating(b)) co_return;
        bool underFire = false;
        // The whole column is checked, so a hit on vehicle 2 makes carriers 0 and 1 unload at
        // their next poll, up to 1 second later by default.
        for (const eng::Ref<BotScript>& v : convoyVehicle_BSs)
            if (const BotScript* c = v.get(); c && !gone(c)) underFire = underFire || c->health < c->maxHealth;
        if (underFire) {
            TokenDamage(b);
            co_return;
        }
        co_await eng::wait(unloadPoll);
    }
}

}  // namespace brask
