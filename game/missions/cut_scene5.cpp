/*
 * Plays a checkpoint raid in which traffic passes until the player's first shell has landed and
 * the alarm flag goes up. Vehicle 0 passes first, then vehicle 1 with the tank, index 2, behind
 * it; their routines read the flag to choose between driving on and fighting. The alarm also sends
 * the soldiers to their posts and starts the officers' run for the car. The main routine goes on
 * to the friendly BMP and the victory check while those side routines are still free to run.
 */
#include "game/missions/cut_scene5.h"

#include "engine/core/runtime.h"
#include "engine/math/math.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/units/vehicle_script.h"

namespace brask {

namespace {

VehicleScript* asVehicle(BotScript* b) { return b ? b->sceneObject().component<VehicleScript>() : nullptr; }

// A null unit or one without an agent is passed over, so callers need not test for either.
void setAgentSpeed(BotScript* b, float speed) {
    if (eng::NavMeshAgent* a = b ? b->agent.get() : nullptr) a->speed = speed;
}

}  // namespace

eng::Routine CutScene5::LevelCoroutine() {
    step_ = 1;
    co_await eng::waitUntil([this] { return FireButtonShown(); });

    step_ = 2;
    if (!passingVehicle_BSs.empty()) {
        Activate(passingVehicle_BSs[0]);
        startRoutine(PassingVehicleExitCheckerCoroutine(passingVehicle_BSs[0], exitPoint(0)));
        startRoutine(PassingVehiclesSetNewOrderCoroutine(passingVehicle_BSs[0], exitPoint(0)));
    }
    // Brings on vehicles 1 and 2 later, once vehicle 0 is out of the way.
    startRoutine(PassingVehicle_2_StartCoroutine());
    OrderMenu("UI/DestroyCheckpoint");
    co_await eng::waitUntil([this] { return FireButtonUsable(); });

    step_ = 3;
    co_await eng::waitUntil([this] { return !FireButtonUsable(); });
    // Gives the round time to get into the air; tested too early, step 4 could find no active
    // shell and raise the alarm at once.
    co_await eng::wait(shellFlightWait);

    // The shell of the type just fired; the alarm once it has landed.
    step_ = 4;
    const BraskScript* gun = battle().BraskSrpt.get();
    // The type is copied here, so a change of shell by the player during the flight does not alter
    // which one is waited for. Without a gun it falls back to type 0.
    const int fired = gun ? gun->shellType : 0;
    co_await eng::waitUntil([this, fired] { return !shellActive(fired); });

    step_ = 5;
    // Read by T72_Coroutine, which waits for it, and by the routine that handles vehicle 1 at the
    // checkpoint.
    alarm = true;
    startRoutine(OfficersEscapeCoroutine());
    // Soldier i gets waypoint i and the shorter list sets the limit: with five soldiers and four
    // waypoints the fifth gets no command.
    for (size_t i = 0; i < checkpointSoldiers.size() && i < soldiersDefenseWaypointsTs.size(); ++i) {
        BotScript* s = checkpointSoldiers[i].get();
        if (deadOrGone(s) || retreating(s)) continue;
        Command(s, BotScript::Order::moveToWaypointAndAttack, {soldiersDefenseWaypointsTs[i]}, Route::append);
    }
    co_await eng::wait(toSupportAttack);

    step_ = 6;
    OrderMenu("UI/SupportAttack");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    step_ = 7;
    Activate(ukrBMP_VS);
    startRoutine(BMP_DisembarkCoroutine());
    StartVictoryCheck();
    step_ = 8;
}

eng::Routine CutScene5::PassingVehicleExitCheckerCoroutine(eng::Ref<BotScript> bs, eng::Ref<eng::Transform> exitPos) {
    co_await ExitWatchCoroutine(std::move(bs), std::move(exitPos), checkpointExit);
}

// An empty waypoint list means the vehicle has arrived; it then stands for checkpointStop seconds
// and is sent on to newWaypoint. Vehicle 1 carries the tank's fate too: its arrival, death or
// retreat starts T72_Coroutine, and after a quiet stop it takes the tank along.
eng::Routine CutScene5::PassingVehiclesSetNewOrderCoroutine(eng::Ref<BotScript> bs,
                                                            eng::Ref<eng::Transform> newWaypoint) {
    const bool isVehicle1 = bs.get() && bs.get() == vehicle(1);
    for (;;) {
        BotScript* b = bs.get();
        if (gone(b)) co_return;
        if (b->waypointTsList.empty()) {
            // At the checkpoint.
            if (isVehicle1) {
                startRoutine(T72_Coroutine());
                // With the alarm already up the tank is not halted, since T72_Coroutine redirects
                // it without waiting.
                if (!alarm) StopTank();
            }
            break;
        }
        if (b->dead || retreating(b)) {
            if (isVehicle1) startRoutine(T72_Coroutine());
            co_return;
        }
        co_await eng::wait(1.0);
    }
    co_await eng::wait(checkpointStop);

    BotScript* b = bs.get();
    if (deadOrGone(b) || retreating(b)) co_return;
    // Keeps the order the vehicle already has and just adds the exit as its next waypoint.
    Command(b, b->order, {newWaypoint}, Route::append);
    if (!isVehicle1) co_return;
    if (alarm) {
        const VehicleScript* v = asVehicle(b);
        // Under alarm vehicle 1 still drives on, but if it has troops a token hit follows after a
        // delay to make it unload. The tank is left to T72_Coroutine.
        if (!v || !v->hasTroops) co_return;
        co_await eng::wait(unloadTokenDelay);
        // It may have died in that second; a dead carrier is not hit again.
        if (!deadOrGone(bs.get())) TokenDamage(bs.get(), tokenDamage);
        co_return;
    }
    BotScript* tank = vehicle(2);
    if (deadOrGone(tank)) co_return;
    Command(tank, BotScript::Order::moveToWaypointAndAttack, {newWaypoint}, Route::append);
    // The tank's exit watch starts here, when it is first sent towards the exit, and not when it
    // is switched on.
    startRoutine(PassingVehicleExitCheckerCoroutine(tank, exitPoint(1)));
}

void CutScene5::StopTank() {
    BotScript* tank = vehicle(2);
    if (deadOrGone(tank)) return;
    if (eng::AudioSource* as = tank->movingAS.get())
        if (SoundManager* sm = SoundManager::instance.get()) sm->FadeOut(as, motorFade, as->volume());
    // It may have reached its queue point already and have no waypoint left.
    if (!tank->waypointTsList.empty()) tank->waypointTsList.erase(tank->waypointTsList.begin());
    // The order is set before StopAndThen is handed ExecuteOrder by name, so the order to be
    // carried out is the new one.
    tank->order = BotScript::Order::keepPosAndDefend;
    if (VehicleScript* v = asVehicle(tank)) v->StopAndThen("ExecuteOrder", "");
}

eng::Routine CutScene5::PassingVehicle_2_StartCoroutine() {
    for (;;) {
        const BotScript* v0 = vehicle(0);
        // A switched-off vehicle 0 counts as out of the way just like a dead, retreating or
        // missing one.
        if (gone(v0) || v0->dead || retreating(v0) || !v0->sceneObject().switchedOn()) break;
        co_await eng::wait(1.0);
    }
    // Vehicles 1 and 2 come as a pair, so with fewer than three entries neither is started.
    if (passingVehicle_BSs.size() < 3) co_return;
    Activate(passingVehicle_BSs[1]);
    Activate(passingVehicle_BSs[2]);
    startRoutine(PassingVehicleExitCheckerCoroutine(passingVehicle_BSs[1], exitPoint(1)));
    startRoutine(PassingVehiclesSetNewOrderCoroutine(passingVehicle_BSs[1], exitPoint(1)));
}

// Sleeps until the alarm, then swaps the tank's next waypoint for the attack point: a list of A
// becomes the attack point alone, while A, B becomes B and then the attack point. A tank lost or
// retreating by then is left as it is.
eng::Routine CutScene5::T72_Coroutine() {
    while (!alarm) co_await eng::wait(1.0);
    BotScript* tank = vehicle(2);
    if (deadOrGone(tank) || retreating(tank)) co_return;
    if (!tank->waypointTsList.empty()) tank->waypointTsList.erase(tank->waypointTsList.begin());
    tank->waypointTsList.push_back(attackWaypoint1T);
    tank->order = BotScript::Order::moveToWaypointAndAttack;
    setAgentSpeed(tank, tankAttackSpeed);
    if (VehicleScript* v = asVehicle(tank)) v->StopAndThen("ExecuteOrder", "");
}

// Swings the door open, wakes the living officers and then checks them once a frame. An officer
// leaves the list by being lost, by fleeing on foot or by reaching the car, so an empty list means
// that the matter is settled.
eng::Routine CutScene5::OfficersEscapeCoroutine() {
    for (float t = 0.f; t < 1.f;) {
        // The swing takes 1 / doorSwingRate seconds and starts from angle 0, whatever angle the
        // door had before.
        t += doorSwingRate * eng::deltaTime();
        if (eng::Transform* d = doorT.get())
            d->setLocalEulerAngles(eng::Vec3(0.f, eng::math::lerp(0.f, doorOpenAngle, t), 0.f));
        co_await eng::nextFrame();
    }

    // Only the living start: a dead officer's script stays off.
    for (const eng::Ref<BotScript>& o : checkpointOfficers)
        if (BotScript* b = o.get(); b && !b->dead) b->setEnabled(true);
    co_await eng::wait(officersStartWait);

    for (;;) {
        if (checkpointOfficers.empty()) {
            // One officer aboard is enough to send the car off. If nobody reached it, the routine
            // ends and the car gets no command.
            if (inCar_) {
                BotScript* car = uazBS.get();
                Command(car, BotScript::Order::moveToNoAttacking, {exitPoint(1)}, Route::append);
                if (!deadOrGone(car)) startRoutine(PassingVehicleExitCheckerCoroutine(uazBS, exitPoint(1)));
            }
            co_return;
        }
        // Read once per frame, so the officers handled in the same pass all decide on the same
        // state of the car.
        const bool carLost = deadOrGone(uazBS.get());
        // Runs from the back because entries are erased on the way: erasing index 1 of three moves
        // index 2 down to 1, and that one has already been handled.
        for (size_t i = checkpointOfficers.size(); i-- > 0;) {
            BotScript* o = checkpointOfficers[i].get();
            if (deadOrGone(o) || retreating(o)) {
                checkpointOfficers.erase(checkpointOfficers.begin() + static_cast<long>(i));
            } else if (!o->pathDistanceReached && carLost) {
                // No car to run to: away on foot.
                if (o->waypointTsList.empty()) o->waypointTsList.push_back(exitPoint(1));
                else o->waypointTsList.front() = exitPoint(1);
                if (!o->knocked) o->ExecuteOrder();
                // Must come before the erase, after which index i names another officer or lies
                // past the end.
                startRoutine(PassingVehicleExitCheckerCoroutine(checkpointOfficers[i], exitPoint(1)));
                checkpointOfficers.erase(checkpointOfficers.begin() + static_cast<long>(i));
            } else if (o->pathDistanceReached) {
                eng::SceneObject& g = o->sceneObject();
                // He vanishes at once as if he had got in, while the object itself is destroyed
                // officerDestroyDelay seconds later.
                g.setActive(false);
                eng::destroy(&g, officerDestroyDelay);
                checkpointOfficers.erase(checkpointOfficers.begin() + static_cast<long>(i));
                inCar_ = true;
                if (BotScript* car = uazBS.get())
                    if (HealthBarScript* bar = car->HBS.get(); bar && !bar->sceneObject().switchedOn())
                        bar->sceneObject().setActive(true);
            }
        }
        co_await eng::nextFrame();
    }
}

// Waits until fewer than bmpUnloadWaypoints waypoints are left, then slows the BMP and gives the
// token hit that makes it unload. If that number were 2, two waypoints left would mean waiting on
// and one would end the wait. Death or the loss of its troops ends the wait too, but then no hit
// is given.
eng::Routine CutScene5::BMP_DisembarkCoroutine() {
    for (;;) {
        const VehicleScript* v = ukrBMP_VS.get();
        if (deadOrGone(v) || !v->hasTroops || static_cast<int>(v->waypointTsList.size()) < bmpUnloadWaypoints) break;
        co_await eng::wait(1.0);
    }
    VehicleScript* v = ukrBMP_VS.get();
    if (gone(v)) co_return;
    setAgentSpeed(v, bmpUnloadSpeed);
    if (!v->dead && v->hasTroops) TokenDamage(v, tokenDamage);
}

}  // namespace brask
