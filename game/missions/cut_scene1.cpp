/*
 * Runs a level that teaches the gun while the battle builds up: a shot at a car, a handed-out
 * mine, a cluster round, then a carrier and a tank. It is one routine whose stages wait on timers,
 * shells, deaths or the fire button, with step_ recording the stage reached. The fire button is
 * the main signal: its vanishing tells that the player has fired, its return that the shot is
 * over. The script hides it too, so it must show it again before waiting for a shot.
 */
#include "game/missions/cut_scene1.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "engine/math/math.h"
#include "game/core/game_manager_script.h"
#include "game/core/unit_script.h"
#include "game/ui/game_menu_holder.h"

namespace brask {

eng::Routine CutScene1::LevelCoroutine() {
    step_ = 1;
    co_await eng::waitUntil([this] { return FireButtonUsable(); });

    step_ = 2;
    ShowHelpText(helpText.get(), "HelpMessage/Text_1");
    // Marked until it is destroyed or gone: a first shot that misses leaves the way shown.
    MarkObjective(objectiveMarker.get(), uaz_US, "Objective/Car");
    if (GameMenuHolder* h = hud()) h->startRoutine(h->TouchImageRoundingCoroutine(touchHintSeconds));
    co_await eng::waitUntil([this] { return !FireButtonUsable(); });

    step_ = 3;
    HideHelpText(helpText.get());
    // Whichever shell the player fires: a returning player may open with a mine
    // or a cluster round and have no reason ever to fire a standard one.
    size_t flying = 0;
    // The index is captured by reference here, to be filled in by the test, and by value below,
    // where it picks the shell to wait for.
    co_await eng::waitUntil([this, &flying] { return shellFlies(flying); });
    co_await eng::wait(shellFlightWait);
    co_await eng::waitUntil([this, flying] { return !switchedOn(braskShells[flying].get()); });

    // The soldier turns towards the car, slowing as he nears its heading.
    step_ = 4;
    float t = 0.f;
    auto standing = [this] {
        const UnitScript* s = uazSoldierUS.get();
        return !deadOrGone(s) && !s->knocked;
    };
    // The soldier is looked up again each frame, as he may be killed or knocked down in mid-turn.
    while (standing() && t < 1.f) {
        t += turnRate * eng::deltaTime();
        eng::Transform& st = uazSoldierUS.get()->transform();
        eng::Vec3 e = st.eulerAngles();
        // Each step starts from the heading just reached: from 0 towards 90, t = 0.5 gives 45 and
        // t = 0.75 then gives 78.75. Capping t at 1 makes the last step land exactly on
        // boardHeading.
        e.y = eng::math::lerpUnclamped(e.y, boardHeading, std::min(t, 1.f));
        st.setEulerAngles(e);
        co_await eng::nextFrame();
    }

    step_ = 5;
    // Asked again because the loop also ends when he falls; then his body stays.
    if (standing()) {
        eng::SceneObject& soldier = uazSoldierUS.get()->sceneObject();
        soldier.setActive(false);
        eng::destroy(&soldier, soldierDestroyDelay);
    }
    TokenDamage(uaz_US.get(), carTokenDamage, carTokenHitPos);

    step_ = 6;
    MarkObjective(objectiveMarker.get(), t72_Damaged_US, "Objective/DamagedTank");
    while (!deadOrGone(t72_Damaged_US.get())) co_await eng::wait(1.0);
    ActivateGroup(ukrSoldiers);
    co_await eng::wait(squadToWave1Wait);

    step_ = 7;
    ActivateGroup(rusSoldiersWave1);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 8;
    ShowFireButton(false);
    OrderMenu("UI/DefendPositions");
    co_await eng::wait(orderToMineWait);

    step_ = 9;
    HandOut(1);
    ShowHelpText(helpText.get(), "HelpMessage/Text_2");
    MarkObjective(objectiveMarker.get(), rusSoldiersWave1, "Objective/Infantry");
    // Must precede the wait below, which would otherwise see a hidden button and pass at once.
    ShowFireButton(true);
    co_await eng::waitUntil([this] { return !FireButtonShown(); });

    step_ = 10;
    HideHelpText(helpText.get());
    co_await eng::wait(takeBackWait);

    step_ = 11;
    // A fired mine is still the selected type and is left alone; after a standard shell the unused
    // mine is taken back.
    TakeBackUnfired(1);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 12;
    if (ammo(1) == 0) SelectAmmo(0);
    co_await eng::wait(mineToWave2Wait);

    step_ = 13;
    ActivateGroup(rusSoldiersWave2_BS);
    co_await eng::wait(wave2ToClusterWait);
    co_await eng::waitUntil([this] { return FireButtonUsable(); });

    step_ = 14;
    ShowFireButton(false);
    HandOut(2);
    ShowHelpText(helpText.get(), "HelpMessage/Text_3");
    MarkObjective(objectiveMarker.get(), rusSoldiersWave2_BS, "Objective/Infantry");
    co_await eng::wait(clusterShowWait);
    ShowFireButton(true);
    co_await eng::waitUntil([this] { return !FireButtonShown(); });

    step_ = 15;
    HideHelpText(helpText.get());
    co_await eng::wait(takeBackWait);
    TakeBackUnfired(2);
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 16;
    if (ammo(2) == 0) SelectAmmo(0);

    step_ = 17;
    // This shortens the level's own list. The objective mark holds a separate list, so it is not
    // affected.
    co_await WaitGroupBeaten(rusSoldiersWave2_BS, wave2HoldPolls, MoveOn::atEmptyingPrune);
    Activate(bmp2_US);
    MarkObjective(objectiveMarker.get(), bmp2_US, "Objective/Carrier");

    // Until the BMP-2 is near; one that dies, panics or goes away out there ends the wait too.
    step_ = 18;
    for (;;) {
        const UnitScript* b = bmp2_US.get();
        if (deadOrGone(b) || retreating(b) || b->transform().position().z <= bmp2NearZ) break;
        co_await eng::wait(1.0);
    }
    if (GameManagerScript* g = gms()) startRoutine(g->RusRetreatCheckerCoroutine(bmp2_US));
    // If the carrier has gone, bmp2BS stays as it was; when that is null, the hold below ends at
    // its first test.
    if (UnitScript* b = bmp2_US.get()) bmp2BS = b->sceneObject().component<BotScript>();

    step_ = 19;
    for (int i = 0;;) {
        const BotScript* b = bmp2BS.get();
        if (deadOrGone(b) || retreating(b)) break;
        co_await eng::wait(1.0);
        // A hold of 3 polls ends after three waits of a second. Zero or a negative number is not
        // met by the rising count, leaving the carrier's fate to end the hold.
        if (++i == bmp2HoldPolls) break;
    }
    co_await eng::wait(bmp2ToT72Wait);

    step_ = 20;
    Activate(t72);
    MarkObjective(objectiveMarker.get(), t72, "Objective/Tank");
    // Started after the tank is switched on, so the last enemy is in play before the watch looks
    // for an empty group.
    StartVictoryCheck();
    step_ = 21;
}

}  // namespace brask
