/*
 * Holds what vehicles share: aiming and firing the turret, switching the front detector, letting
 * troops out, and stopping. StopAndThen() starts a routine that sets the state to idle, waits
 * until the agent stands and then picks the follow-up by the string it was given; an unknown
 * string leaves the vehicle idle. The follow-ups resume through ExecuteOrder(), by turning to the
 * next corner or by driving on after a pause. A derived update() calls attackStep() while
 * attacking and arrive() at the end of a path.
 */
#include "game/units/vehicle_script.h"
#include "engine/core/compat.h"

#include <charconv>
#include <cmath>

#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/core/game_manager_script.h"
#include "game/core/vocabulary.h"
#include "game/units/front_detector_script.h"

namespace brask {

namespace {

// Vehicles that stop beyond these lines while retreating have left the field.
constexpr float kRetreatGoneAboveZ = 100.f;
constexpr float kRetreatGoneBelowZ = -5.f;

std::string floatText(float v) {
    char buf[32];
    // The text is taken from the buffer by its end pointer, so no terminating zero is needed.
    const auto r = eng::compat::toChars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void VehicleScript::onCreate() { BotScript::onCreate(); }

void VehicleScript::StopAndThen(const std::string& doWhat1, const std::string& doWhat2) {
    // The routine takes both strings by value, because it outlives this call and the caller's
    // temporaries.
    startRoutine(WaitToFullStopCouroutine(doWhat1, doWhat2));
}

FrontDetectorScript* VehicleScript::frontDetector() const { return FDS.get(); }

bool VehicleScript::UnloadTroops() {
    // True means that troops were aboard, even when no matching component is found below. The flag
    // is lowered first, so a second call returns false and unloads nobody.
    if (!hasTroops) return false;
    hasTroops = false;
    TroopCarrier::Kind troops;
    if (kind == Kind::carrier) troops = TroopCarrier::Kind::bmp2;
    else if (kind == Kind::truck) troops = TroopCarrier::Kind::kamaz;
    else return true;
    for (TroopCarrier* c : sceneObject().componentsOf<TroopCarrier>())
        if (c->carrierKind() == troops) {
            c->Disembark();
            return true;
        }
    eng::log::error(objectName() + " carries troops but has no troop component");
    return true;
}

// ---- the turret -------------------------------------------------------------------

float VehicleScript::TurretAngleToTarget() const {
    // A vehicle without a turret reports 0 and so counts as aimed. Otherwise the angle is twice
    // the arc cosine of the dot product: 0.9962 gives about 10 degrees.
    const eng::Transform* t = turretT.get();
    if (!t) return 0.f;
    const float d = std::abs(eng::math::dot(t->rotation(), GetTurretRotationZeroY()));
    if (d > 0.999999f) return 0.f;
    return 2.f * std::acos(std::min(d, 1.f)) * eng::math::kRad2Deg;
}

eng::Quat VehicleScript::GetTurretRotationZeroY() const {
    const eng::Transform* turret = turretT.get();
    const eng::Transform* target = targetT.get();
    if (!turret) return transform().rotation();
    if (!target) return turret->rotation();
    eng::Vec3 d = target->position() - turret->position();
    d.y = 0.f;
    // A target straight above or below leaves no flat direction to look along, so the turret keeps
    // its present rotation.
    if (eng::math::lengthSquared(d) < 1e-10f) return turret->rotation();
    return eng::math::lookRotation(d);
}

void VehicleScript::RotateTurretToDir() {
    eng::Transform* t = turretT.get();
    if (!t) return;
    // Scaled by the frame time, so the turning rate does not depend on the frame rate.
    const float step = turretRotSpeed * eng::Runtime::current().time().delta();
    t->setRotation(eng::math::rotateTowards(t->rotation(), GetTurretRotationZeroY(), step));
}

void VehicleScript::attackStep() {
    // With the target gone the attack ends, and the current order decides what comes next.
    if (!targetT) {
        state = State::idle;
        targetUS = nullptr;
        ExecuteOrder();
        return;
    }
    const SoundManager* sm = SoundManager::instance.get();
    eng::AudioSource* as = turretAS.get();
    if (TurretAngleToTarget() > 1.f) {
        // The flag marks the first frame of a turn; without it the looping sound would start over
        // each frame.
        if (!turretRotating) {
            turretRotating = true;
            if (as && sm && !sm->turretSounds.empty()) {
                as->setClip(sm->turretSounds[0]);
                as->loop = true;
                as->play();
            }
        }
        RotateTurretToDir();
        return;
    }
    // The first aimed frame after a turn swaps the loop for the second clip, played once. The flag
    // falls even when there is no sound to play.
    if (turretRotating) {
        turretRotating = false;
        if (as && sm && sm->turretSounds.size() > 1) {
            as->setClip(sm->turretSounds[1]);
            as->loop = false;
            as->play();
        }
    }
    if (reloaded) {
        // Lowered before the routines start, so the next frame does not fire again.
        reloaded = false;
        startRoutine(FiringCoroutine(0));
        startRoutine(ReloadingCoroutine());
    }
}

// ---- the front detector -----------------------------------------------------------

void VehicleScript::armFrontDetector() {
    // While an obstacle is still remembered the detector stays as it is;
    // ObstacleObjReleaseCoroutine() switches it on once the vehicle moves.
    if (FrontDetectorScript* fd = FDS.get(); fd && !fd->obstacleObj) fd->sceneObject().setActive(true);
}

void VehicleScript::disarmFrontDetector() {
    if (FrontDetectorScript* fd = FDS.get()) fd->sceneObject().setActive(false);
}

eng::Routine VehicleScript::ObstacleObjReleaseCoroutine() {
    co_await eng::waitUntil([this] { return state == State::movingToPos; });
    if (FrontDetectorScript* fd = FDS.get()) fd->sceneObject().setActive(true);
    // The detector is active again already, but the obstacle stays remembered for up to a second
    // more. The random length keeps vehicles from acting in step.
    co_await eng::wait(eng::Random::range(0.f, 1.f));
    if (FrontDetectorScript* fd = FDS.get()) fd->obstacleObj = nullptr;
}

// ---- stopping ---------------------------------------------------------------------

eng::Routine VehicleScript::WaitToFullStopCouroutine(std::string doWhat1, std::string doWhat2) {
    state = State::idle;
    if (eng::NavMeshAgent* a = agent.get(); a && a->enabled()) {
        if (a->isOnNavMesh()) {
            a->stop();
            // The agent is looked up at each check, since it may vanish or be disabled during the
            // wait; either ends the wait as if the vehicle stood.
            co_await eng::waitUntil([this] {
                const eng::NavMeshAgent* ag = agent.get();
                return !ag || !ag->enabled() || glm::length(ag->velocity()) < 0.01f;
            });
        } else {
            // Thrown off the mesh: take our own obstacle out of the surfaces, put the
            // agent back on the nearest mesh point and try the same stop again.
            co_await eng::wait(3.0);
            if (eng::SceneObject* obstacle = navMeshColliderObj.get()) obstacle->setActive(false);
            // The agent is switched off and on after the rebake has finished, so that it is placed
            // on the new surfaces rather than the old ones.
            if (GameManagerScript* gms = GMS.get()) {
                gms->CheckRebake();
                co_await eng::waitUntil([this] {
                    const GameManagerScript* g = GMS.get();
                    return !g || !g->navMeshIsBusy;
                });
            }
            if (eng::NavMeshAgent* ag = agent.get()) {
                ag->setEnabled(false);
                ag->setEnabled(true);
            }
            // A new routine takes over with the same follow-up; this one has to return, or the
            // follow-up would run twice.
            StopAndThen(doWhat1, doWhat2);
            co_return;
        }
    }
    // A disabled agent: the vehicle already stands.

    if (doWhat1 == "NextPathCorner") {
        co_await nextPathCornerAction();
    } else if (doWhat1 == "CheckRebake" && doWhat2 == "PauseMoving") {
        // This branch must come before the plain CheckRebake one, which would match the same first
        // string. The pause lasts 1.5 to 3 seconds.
        co_await eng::wait(eng::Random::range(1.5f, 3.f));
        if (eng::NavMeshAgent* a = agent.get(); a && !a->enabled()) {
            a->setEnabled(true);
            eng::log::error(objectName() + " !agent.enabled");
        }
        if (eng::AudioSource* s = movingAS.get()) s->play();
        driveOnAfterPause();
    } else if (doWhat1 == "CheckRebake") {
        co_await checkRebakeAction();
    } else if (doWhat1 == "ExecuteOrder") {
        StopMovingSettings(false);
        // Slightly longer than the 1.3 second fade that callers start, so the motor sound is cut
        // after it has died away.
        co_await eng::wait(1.4);
        if (eng::AudioSource* s = movingAS.get()) s->stop();
        ExecuteOrder();
    }
}

eng::Routine VehicleScript::nextPathCornerAction() {
    // The entry dropped is the corner driven from. On a path A, B, C with the vehicle at B, this
    // leaves B and C, and C is the next destination.
    if (!pathList.empty()) pathList.erase(pathList.begin());
    eng::NavMeshAgent* a = agent.get();
    // A path that ends short of its destination has no next corner to turn to.
    if (pathList.size() < 2 || !a) {
        co_await settleAndExecuteOrder();
        co_return;
    }
    // With a default stopping distance of 3, a leg of 2 lowers it to about 1.33 and a later leg of
    // 10 restores 3.
    const float d = eng::math::distance(pathList[0], pathList[1]);
    eng::log::info(objectName() + " NextPathCorner " + floatText(d));
    // Short legs get a short approach, so the tank does not stop before it has gone anywhere.
    a->stoppingDistance = d < a->stoppingDistance ? d / 1.5f : defaultStoppingDistance;
    if (meshPointNear(pathList[1], 0.f) && a->enabled()) {
        a->setDestination(pathList[1]);
        state = State::rotating;
        co_return;
    }
    // The next corner cannot be driven to, so the path is given up: the vehicle settles, and if
    // its advance point fails the check as well, it turns to the nearest enemy.
    StopMovingSettings(false);
    fadeMovingSound(1.3f);
    co_await eng::wait(1.4);
    if (eng::AudioSource* s = movingAS.get()) s->stop();
    if (!CkeckAdvanceForwardPos()) order = Order::moveAndAttackNearest;
    ExecuteOrder();
}

eng::Routine VehicleScript::settleAndExecuteOrder() {
    StopMovingSettings(false);
    fadeMovingSound(1.3f);
    co_await eng::wait(1.4);
    if (eng::AudioSource* s = movingAS.get()) s->stop();
    ExecuteOrder();
}

eng::Routine VehicleScript::checkRebakeAction() {
    StopMovingSettings(true);
    // New orders wait until the surfaces are no longer being rebuilt. A missing manager ends the
    // wait at once.
    co_await eng::waitUntil([this] {
        const GameManagerScript* g = GMS.get();
        return !g || !g->navMeshIsBusy;
    });
    if (eng::AudioSource* s = movingAS.get()) s->stop();
    state = State::idle;
    switch (order) {
        case Order::moveToNoAttacking:
            // With no waypoint left the vehicle stays idle and keeps this order.
            if (!waypointTsList.empty()) ExecuteOrder();
            co_return;
        case Order::retreating: {
            const float z = transform().position().z;
            // At z 101 or -6 it is gone; at 40, or exactly on a line, it stays. The script is
            // disabled at once, while the object remains for two more seconds.
            if (z > kRetreatGoneAboveZ || z < kRetreatGoneBelowZ) {
                eng::destroy(&sceneObject(), 2.f);
                setEnabled(false);
            }
            co_return;
        }
        default: break;
    }
    // A carrier that unloads when damaged keeps its troops aboard here and goes on with its order.
    if (hasTroops && !disembarkWhenGetDamage) {
        // The troops get out here; the carrier drives on once they are out.
        UnloadTroops();
        co_return;
    }
    if (order == Order::moveToWaypointAndAttack) {
        // Reached after arrive() has dropped the waypoint, so an empty list means the route is
        // finished.
        if (!waypointTsList.empty()) ExecuteOrder();
        else order = Order::keepPosAndDefend;
    } else if (order == Order::advanceForward) {
        // At its advance point it goes on to the nearest enemy, as its order does on
        // the line: standing there, out of every enemy's reach, it held the battle
        // open for good. (Drawing another point on the line had it hop along it.)
        const eng::Transform* enemies = enemiesT();
        order = enemies && enemies->childCount() > 0 ? Order::moveAndAttackNearest : Order::keepPosAndDefend;
        ExecuteOrder();
    }
}

void VehicleScript::arrive(float fadeSeconds) {
    // This bookkeeping comes before the stop, because checkRebakeAction() later decides by what is
    // left in the waypoint list.
    pathDistanceReached = true;
    dropReachedWaypoint();
    fadeMovingSound(fadeSeconds);
    StopAndThen("CheckRebake");
}

// ---- death ------------------------------------------------------------------------

void VehicleScript::onSurvivedHit(eng::Vec3 bulletPos) {
    BotScript::onSurvivedHit(bulletPos);
    // Repeated hits do no harm, since UnloadTroops() acts once.
    if (disembarkWhenGetDamage) UnloadTroops();
}

void VehicleScript::onDeath(bool ammoRackExp, eng::Vec3 bulletPos) {
    // The turning sound loops, so a vehicle killed in mid-turn would go on sounding unless it is
    // stopped here.
    if (eng::AudioSource* s = turretAS.get()) s->stop();
    BotScript::onDeath(ammoRackExp, bulletPos);
}

}  // namespace brask
