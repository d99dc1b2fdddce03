/*
 * Runs one AI unit: it moves to carry out an order, looks for enemies in range, fires bursts and
 * reacts to hits. ExecuteOrder turns the order into a destination for StartMovingCoroutine, which
 * plans a path and sets off, or leaves it to PathFailedCoroutine to try again or pick another
 * order. Meanwhile the seek routine scans for targets; finding one stops the movement, and
 * dropTarget calls ExecuteOrder to resume it. Switching the agent off also cancels a plan still
 * pending. Knocked stops all routines, so KnockCoroutine has to start the needed ones again.
 */
#include "game/core/run_stats.h"
#include "game/units/bot_script.h"

#include <algorithm>
#include <cmath>

#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/physics/physics.h"
#include "engine/services/log.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_manager.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/core/vocabulary.h"
#include "game/units/asset_holder.h"

namespace brask {

namespace {

// World z of the lines each side heads for. Team 0 advances to 90 and retreats to -7; the other
// team advances to 10 and retreats to 130.
constexpr float kAdvanceLineUkr = 90.f;
constexpr float kAdvanceLineRus = 10.f;
constexpr float kRetreatLineUkr = -7.f;
constexpr float kRetreatLineRus = 130.f;
constexpr uint32_t kAdvanceAreaMask = 16;
// Rounds go to this height over a target's ground point, and a target is looked at there.
constexpr float kAimHeight = 0.7f;

bool isZero(const eng::Vec3& v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f; }

// Unsigned angle in degrees between two horizontal directions; 0 when either is too short to tell.
float angle2D(eng::Vec2 a, eng::Vec2 b) {
    const float den = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
    // Keeps a zero-length direction from dividing by zero. The clamp below keeps a rounding result
    // such as 1.0000001 out of acos, which would return NaN.
    if (den < 1e-15f) return 0.f;
    return std::acos(eng::math::clamp(glm::dot(a, b) / den, -1.f, 1.f)) * eng::math::kRad2Deg;
}

eng::Vec2 flat(const eng::Vec3& v) { return eng::Vec2(v.x, v.z); }

void setActiveAll(const std::vector<eng::Ref<eng::SceneObject>>& objs, bool on) {
    for (const auto& r : objs)
        if (eng::SceneObject* g = r.get()) g->setActive(on);
}

}  // namespace

// ---- before the first frame -------------------------------------------------------

void BotScript::onCreate() {
    UnitScript::onCreate();
    findParts();
}

// Called at creation and again before the first frame. The animator of a human may sit on a child,
// so the subtree is searched when the object itself has none.
void BotScript::findParts() {
    agent = sceneObject().component<eng::NavMeshAgent>();
    if (type == Type::human) {
        eng::Animator* animator = sceneObject().component<eng::Animator>();
        if (!animator) animator = sceneObject().componentInSubtree<eng::Animator>(true);
        anim = animator;
    }
}

void BotScript::beforeFirstFrame() {
    // A threshold of 0 means none was authored, so one up to 0.4 of full health is drawn; any
    // other authored value is kept.
    if (canPanic && panicThreshold == 0.f) panicThreshold = eng::Random::range(0.f, 0.4f);
    findParts();
    path = eng::NavMeshPath();
    // CkeckAdvanceForwardPos also stores the point it finds. Without a point on the advance line,
    // the bot goes for the nearest enemy instead.
    if (order == Order::advanceForward && !CkeckAdvanceForwardPos()) order = Order::moveAndAttackNearest;

    eng::NavMeshAgent* a = agent.get();
    defaultStoppingDistance = a ? a->stoppingDistance : 0.f;
    // Cleared as a bit: an authored mask without the area stays as it is.
    const int notWalkable = eng::nav::areaFromName("Not Walkable");
    botNavMeshMask =
        (a ? static_cast<uint32_t>(a->areaMask) : eng::kAllAreas) & ~(notWalkable >= 0 ? (1u << notWalkable) : 0u);
    if (a) a->stop();

    // StartMovingCoroutine puts a vehicle back into these rotations before it drives, so they must
    // be set before the first ExecuteOrder.
    agentEnabledMainRotation = transform().rotation();
    if (const eng::Transform* rig = rigT.get()) agentEnabledRigRotation = rig->localRotation();

    if (type == Type::tracked) {
        // The agent must not turn a tracked hull, which starts each path in the rotating state.
        if (a) a->updateRotation = false;
        const SoundManager* sm = SoundManager::instance.get();
        const float master = sm ? sm->masterSoundVolume : 1.f;
        if (eng::AudioSource* s = movingAS.get()) s->setVolume(master * SoundManager::kMotorShare);
        if (eng::AudioSource* s = turretSource()) s->setVolume(master * SoundManager::kTurretShare);
    }
    SoundManager::HearAsBattleSound(movingAS.get());
    SoundManager::HearAsBattleSound(turretSource());
    // The first reload is drawn here, between reloadTime and reloadTime + 2 seconds;
    // ReloadingCoroutine counts down whatever is left.
    reloadTimeLeft = reloadTime + 2.f * eng::Random::value();
    // Knocked down while its script was still off: the recovery takes up the order.
    if (knocked) return;
    ExecuteOrder();
    if (!noAttack) seekRoutine_ = startRoutine(SeekTargetToAttackInRangeCoroutine());
}

// ---- orders -----------------------------------------------------------------------

void BotScript::ExecuteOrder() {
    // Acts on the current order, or replaces it when it cannot be carried out and runs again. The
    // chains end at keepPosAndDefend: a bot without waypoints and enemies goes from its waypoint
    // order to moveAndAttackNearest, and from there to standing. Movement only begins here, since
    // moveTo starts a routine that plans over several frames.
    eng::log::info(objectName() + " ExecuteOrder");
    // Must come before the switch: the waypoint orders use the front of the list without a null
    // check.
    dropGoneWaypoints();
    // Overwrites the order for good; the bot does not go back to the old one by itself.
    auto fallBack = [this](Order o) {
        order = o;
        ExecuteOrder();
    };
    const eng::NavMeshAgent* a = agent.get();
    const float stopping = a ? a->stoppingDistance : 0.f;
    const eng::Vec3 here = transform().position();

    switch (order) {
        case Order::moveToWaypointAndAttack:
            if (waypointTsList.empty())
                return fallBack(canNotMove ? Order::keepPosAndDefend : Order::moveAndAttackNearest);
            if (canNotMove) return fallBack(Order::keepPosAndDefend);
            moveTo(snapped(waypointTsList.front()->position(), 5.f));
            return;

        case Order::advanceForward:
            if (canNotMove) return fallBack(Order::keepPosAndDefend);
            // An advance point found earlier is kept as long as the bot has not reached it. Within
            // stopping distance a new one is drawn, and only one farther away than that is worth a
            // move.
            if (!isZero(advanceForwardPos) && eng::math::distance(advanceForwardPos, here) >= stopping) {
                moveTo(advanceForwardPos);
                return;
            }
            if (CkeckAdvanceForwardPos() && eng::math::distance(advanceForwardPos, here) > stopping) {
                moveTo(advanceForwardPos);
                return;
            }
            {
                const eng::Transform* enemies = enemiesT();
                return fallBack(!enemies || enemies->childCount() == 0 ? Order::keepPosAndDefend
                                                                       : Order::moveAndAttackNearest);
            }

        case Order::moveAndAttackNearest: {
            const eng::Transform* nearest = GetNearestEnemy();
            if (canNotMove) return fallBack(Order::advanceForward);
            if (!nearest) return fallBack(Order::keepPosAndDefend);
            // Takes the nearest mesh point within 15 of the enemy, or the enemy's own position
            // when there is none.
            eng::Vec3 dest = snapped(nearest->position(), 15.f);
            if (const auto* u = nearest->sceneObject().component<UnitScript>())
                if (const float off = standOff(*u); off > 0.f) {
                    // Up at an armoured target he stood inside his own grenade's
                    // blast and held his fire for good: he stops short, or steps back.
                    eng::Vec3 away = here - nearest->position();
                    away.y = 0.f;
                    // Standing almost on top of the target gives no direction to back off in, so
                    // the unit's own backward direction is used. With a stand-off of 10 and the
                    // target at z 0, a bot at z 30 goes to z 10, and one at z 4 steps back to z
                    // 10.
                    away = glm::length(away) > 1e-3f ? glm::normalize(away) : -transform().forward();
                    dest = snapped(nearest->position() + away * off, 15.f);
                }
            if (type == Type::human) {
                // Moves a human's destination 2 units in a random direction, so that several going
                // for one enemy do not share a point. It is used only if the mesh lies within 0.5
                // of it.
                const eng::Vec2 c = eng::math::normalizeSafe(eng::Random::pointInsideUnitCircle()) * 2.f;
                const eng::Vec3 spread = dest + eng::Vec3(c.x, 0.f, c.y);
                if (meshPointNear(spread, 0.5f)) dest = spread;
            }
            moveTo(dest);
            return;
        }

        case Order::keepPosAndDefend:
            state = State::idle;
            if (type == Type::human) setAnimBool(_isRunning, false);
            // Standing also switches the agent off and, for a vehicle, its obstacle on.
            StopMovingSettings(true);
            return;

        case Order::moveToNoAttacking:
            // The seek routine reads this at its next pass and ends; ResumeAttacking is the way
            // back.
            noAttack = true;
            if (waypointTsList.empty() || canNotMove) return fallBack(Order::keepPosAndDefend);
            moveTo(snapped(waypointTsList.front()->position(), 5.f));
            return;

        case Order::retreating: {
            // Ends the seek, firing and movement routines at once, so the new move must be started
            // after this.
            stopAllRoutines();
            noAttack = true;
            if (HealthBarScript* bar = HBS.get())
                if (eng::Transform* fillT = bar->transform().find(vocab::marker::FillImage))
                    if (auto* img = fillT->sceneObject().component<eng::Image>())
                        img->color = eng::Color(1.f, 1.f, 1.f, 1.f);
            if (kind == Kind::carrier) setActiveAll(firingParticles, false);
            // A unit that cannot move stays where it is and, with noAttack set, does not seek
            // targets.
            if (canNotMove) return;
            // The retreat keeps the unit's x and changes only z, so it runs straight to its side's
            // line.
            const float lineZ = team == 0 ? kRetreatLineUkr : kRetreatLineRus;
            moveTo(snapped(eng::Vec3(here.x, 0.f, lineZ), 7.f));
            return;
        }
    }
}

void BotScript::moveTo(eng::Vec3 p) { startRoutine(StartMovingCoroutine(p)); }

void BotScript::dropGoneWaypoints() {
    // A waypoint whose object was removed is no route point any more.
    waypointTsList.erase(std::remove_if(waypointTsList.begin(), waypointTsList.end(),
                                        [](const eng::Ref<eng::Transform>& t) { return !t; }),
                         waypointTsList.end());
}

// ---- the movement planner ---------------------------------------------------------

eng::Routine BotScript::StartMovingCoroutine(eng::Vec3 pos) {
    // Undoes what StopMovingSettings did to a vehicle. Its obstacle goes first, and the wait lets
    // the mesh be rebuilt without it; otherwise the plan would start inside the vehicle's own
    // footprint.
    if (isVehicle()) {
        if (eng::SceneObject* obstacle = navMeshColliderObj.get(); obstacle && obstacle->switchedOn()) {
            obstacle->setActive(false);
            if (GameManagerScript* gms = GMS.get()) {
                gms->CheckRebake();
                co_await eng::waitUntil([this] {
                    const GameManagerScript* g = GMS.get();
                    return !g || !g->navMeshIsBusy;
                });
            }
        }
        // The agent moves the vehicle from here on, so gravity and collisions must not push the
        // body as well.
        if (eng::Rigidbody* body = rb.get()) {
            body->setUseGravity(false);
            body->setKinematic(true);
        }
        // The tilt goes back to the rig and the root takes its driving rotation again, as saved at
        // the last stop.
        if (eng::Transform* rig = rigT.get()) rig->setLocalRotation(agentEnabledRigRotation);
        transform().setRotation(agentEnabledMainRotation);
    }

    eng::NavMeshAgent* a = agent.get();
    if (!a) co_return;
    // Enabling places the agent on the nearest mesh point; one left off the mesh
    // (thrown by a blast) is placed again the same way.
    if (a->enabled() && !a->isOnNavMesh()) a->setEnabled(false);
    a->setEnabled(true);
    a->stop();
    a->calculatePath(pos, path);
    co_await eng::waitUntil([this] {
        const eng::NavMeshAgent* ag = agent.get();
        return !ag || !ag->pathPending();
    });
    // Looked up again after each wait, because the agent may have been destroyed in the meantime.
    a = agent.get();
    if (!a) co_return;
    // Stopped while the plan was pending (an attack taken up, a knock): the
    // stop switched the agent off, and a move started now would drive with it
    // off and give up the attack.
    if (!a->enabled()) co_return;

    // A partial path ends short of the goal. That is good enough for advancing or closing on an
    // enemy, but a waypoint or a retreat needs the full path.
    const eng::RouteStatus status = path.status();
    eng::log::info(objectName() + " CalculatePath, Result - " + eng::toString(status));
    const bool accepted = status == eng::RouteStatus::Full ||
                          (status == eng::RouteStatus::Partial &&
                           (order == Order::advanceForward || order == Order::moveAndAttackNearest));
    if (!accepted) {
        eng::log::error(objectName() + " path status - " + eng::toString(status));
        co_await PathFailedCoroutine();
        co_return;
    }

    // A wheeled vehicle whose path starts behind it first drives out to one side.
    if (type == Type::wheeled && path.corners().size() >= 2) {
        const eng::Vec2 s = flat(path.corners()[1] - path.corners()[0]);
        // The angle is taken between the hull's forward and the first leg of the path; up to 100
        // degrees the vehicle simply drives off.
        if (angle2D(flat(transform().forward()), s) > 100.f) {
            const float aRight = angle2D(flat(transform().right()), s);
            const float aLeft = angle2D(-flat(transform().right()), s);
            // A point one radius ahead and four to the side: with a radius of 2, that is 2 forward
            // and 8 across.
            auto sideTarget = [this](bool right) {
                const eng::NavMeshAgent* ag = agent.get();
                const float r = ag ? ag->radius : 0.f;
                const eng::Vec3 base = transform().position() + transform().forward() * r;
                const eng::Vec3 side = transform().right() * (4.f * r);
                return right ? base + side : base - side;
            };
            // The side at the smaller angle to the first leg is tried first, as it turns the
            // vehicle towards its route.
            const bool rightFirst = aRight < aLeft;
            // Planned into a separate path, so the original remains in use when neither side can
            // be reached in full.
            eng::NavMeshPath turnaround;
            a->calculatePath(sideTarget(rightFirst), turnaround);
            co_await eng::waitUntil([this] {
                const eng::NavMeshAgent* ag = agent.get();
                return !ag || !ag->pathPending();
            });
            if (!(a = agent.get())) co_return;
            if (turnaround.status() == eng::RouteStatus::Full) {
                path = turnaround;
            } else {
                a->calculatePath(sideTarget(!rightFirst), turnaround);
                co_await eng::waitUntil([this] {
                    const eng::NavMeshAgent* ag = agent.get();
                    return !ag || !ag->pathPending();
                });
                if (!(a = agent.get())) co_return;
                if (turnaround.status() == eng::RouteStatus::Full) path = turnaround;
            }
        }
    }
    eng::log::info("moving = true");

    pathDistanceReached = false;
    moving = true;
    // A path was accepted, so the next failure starts the ladder in PathFailedCoroutine from the
    // beginning.
    pathInvalidCounter = 0;
    CreatePathList();
    a->setPath(path);
    // Read before a tracked vehicle's agent is pointed at the first corner below; afterwards
    // destination() would no longer be the end of the route.
    pathFinalDestination = a->destination();
    if (isVehicle()) {
        armFrontDetector();
        // Needs moving to be set already, as the routine runs only while it is.
        startRoutine(ParallelToSlopeCoroutine());
    }
    if (type == Type::tracked) {
        // With fewer than two corners the destination already is the path's end.
        if (pathList.size() >= 2) a->setDestination(pathList[1]);
        // The agent has its path but is held while the hull is in the rotating state; the other
        // types are released straight away.
        a->stop();
        if (eng::AudioSource* s = movingAS.get()) s->play();
        state = State::rotating;
        co_return;
    }
    a->release();
    if (type == Type::human) {
        setAnimBool(_isAttacking, false);
        setAnimBool(_isRunning, true);
    }
    if (type == Type::wheeled)
        if (eng::AudioSource* s = movingAS.get()) s->play();
    state = State::movingToPos;
    if (type == Type::wheeled) startPathWatch(a->destination());
}

eng::Routine BotScript::PathFailedCoroutine() {
    // A retreat has no other goal to change to, so it plans the same one again every 3 seconds.
    if (order == Order::retreating) {
        co_await eng::wait(3.0);
        ExecuteOrder();
        co_return;
    }
    if (order == Order::moveToNoAttacking) {
        // The waypoint that could not be reached is given up, but the last one is kept and tried
        // again.
        if (waypointTsList.size() > 1) waypointTsList.erase(waypointTsList.begin());
        co_await eng::wait(3.0);
        ExecuteOrder();
        co_return;
    }
    // The ladder: waypoint, advance line, nearest enemy; twice; then stand.
    const int c = pathInvalidCounter;
    // With waypoints, failures in a row choose waypoint, advance line, nearest enemy, then the
    // same three again; the seventh finds the counter at 7 and makes the bot stand. Without
    // waypoints the counter skips a step: the first failure goes from 0 to 2 and tries the advance
    // line at once. CkeckAdvanceForwardPos sets the order itself when it succeeds; when it fails,
    // the extra step leads on to the nearest enemy.
    pathInvalidCounter = c + 1;
    if (c == 0 || c == 3) {
        if (waypointTsList.empty()) pathInvalidCounter = c + 2;
        else order = Order::moveToWaypointAndAttack;
    }
    co_await eng::wait(1.0);
    if (pathInvalidCounter == 2 || pathInvalidCounter == 5)
        if (!CkeckAdvanceForwardPos()) pathInvalidCounter += 1;
    co_await eng::wait(1.0);
    if (pathInvalidCounter == 3 || pathInvalidCounter == 6) {
        order = Order::moveAndAttackNearest;
    } else if (pathInvalidCounter == 7) {
        pathInvalidCounter = 0;
        order = Order::keepPosAndDefend;
    }
    co_await eng::wait(3.0);
    ExecuteOrder();
}

void BotScript::CreatePathList() { pathList.assign(path.corners().begin(), path.corners().end()); }

// Corner 0 is where the path starts, so corner 1 is the next one to reach. Without it the agent's
// destination serves, and without an agent the unit's own position.
eng::Vec3 BotScript::nextPathCorner() const {
    if (pathList.size() >= 2) return pathList[1];
    if (const eng::NavMeshAgent* a = agent.get()) return a->destination();
    return transform().position();
}

// ---- stopping and the slope -------------------------------------------------------

void BotScript::StopMovingSettings(bool turnOffNavMeshAgent) {
    // Ends ParallelToSlopeCoroutine at its next check. Passing false leaves the agent and the
    // obstacle as they are, so the unit can halt without giving up its agent.
    moving = false;
    if (isVehicle()) {
        if (eng::Rigidbody* body = rb.get()) {
            body->setKinematic(false);
            body->setUseGravity(true);
        }
        // Saved before the hull is tilted, since StartMovingCoroutine needs the untilted root and
        // the rig's own tilt apart.
        agentEnabledMainRotation = transform().rotation();
        eng::Transform* rig = rigT.get();
        agentEnabledRigRotation = rig ? rig->localRotation() : eng::Quat(1.f, 0.f, 0.f, 0.f);
        // The standing hull keeps its tilt as a body resting on the ground.
        transform().setRotation(transform().rotation() * agentEnabledRigRotation);
        if (rig) rig->setLocalRotation(eng::Quat(1.f, 0.f, 0.f, 0.f));
        disarmFrontDetector();
    }
    if (!turnOffNavMeshAgent) return;
    if (eng::NavMeshAgent* a = agent.get()) a->setEnabled(false);
    if (isVehicle()) {
        // The standing vehicle becomes an obstacle that others must plan around. This follows
        // switching its own agent off, so the two are not active together.
        if (eng::SceneObject* obstacle = navMeshColliderObj.get()) obstacle->setActive(true);
        if (GameManagerScript* gms = GMS.get()) gms->CheckRebake();
    }
}

eng::Routine BotScript::ParallelToSlopeCoroutine() {
    // Without a game manager the mask is empty, the ray hits nothing and the rig keeps its tilt.
    const GameManagerScript* gms = GMS.get();
    const eng::LayerMask ground = gms ? gms->groundLayers : eng::LayerMask(0u);
    while (moving) {
        if (eng::Transform* rig = rigT.get()) {
            eng::RaycastHit hit;
            const eng::Vec3 from = transform().position() + eng::Vec3(0.f, 1.f, 0.f);
            if (eng::physics::raycast(from, eng::Vec3(0.f, -1.f, 0.f), hit, 3.f, ground) &&
                eng::math::angle(rig->up(), hit.normal) > 0.05f) {
                // Turns the rig by the shortest rotation from its up axis to the ground's normal,
                // so its heading is kept. Each frame covers a share of the rest: at 0.02 seconds a
                // frame, 5 * 0.02 = 0.1 of the angle still left.
                const eng::Quat target = eng::math::fromTo(rig->up(), hit.normal) * rig->rotation();
                rig->setRotation(
                    eng::math::slerp(rig->rotation(), target, 5.f * eng::Runtime::current().time().delta()));
            }
        }
        co_await eng::nextFrame();
    }
}

// ---- small operations -------------------------------------------------------------

bool BotScript::CkeckAdvanceForwardPos() {
    // Tries one point at the unit's own x, shifted a little off the line in steps of 0.5. For team
    // 0, a minus sign and k = 3 give z = 90 - 1.5 = 88.5. When no mesh of the advance area lies
    // within 6 of it, order and position stay unchanged, and a later call may draw a better point.
    const float lineZ = team == 0 ? kAdvanceLineUkr : kAdvanceLineRus;
    const float sign = eng::Random::value() < 0.5f ? -1.f : 1.f;
    const int k = eng::Random::range(1, 5);
    const eng::Vec3 candidate(transform().position().x, 0.f, lineZ + sign * static_cast<float>(k) * 0.5f);
    eng::NavMeshHit hit;
    if (!eng::nav::nearestPoint(candidate, hit, 6.f, kAdvanceAreaMask, agentTypeName())) return false;
    order = Order::advanceForward;
    advanceForwardPos = hit.position;
    return true;
}

// Free means that the mesh still reaches within 0.5 of the destination. A unit without an agent
// has nothing to check and gets true.
bool BotScript::CheckPathDestinationNotOccupied() const {
    const eng::NavMeshAgent* a = agent.get();
    return !a || meshPointNear(a->destination(), 0.5f);
}

eng::Vec3 BotScript::GetDirectionZeroY(eng::Vec3 target) const {
    eng::Vec3 d = target - transform().position();
    d.y = 0.f;
    return eng::math::normalizeSafe(d);
}

float BotScript::AngleToPathSteeringTarget() const {
    const eng::NavMeshAgent* a = agent.get();
    if (!a) return 0.f;
    return eng::math::angle(transform().forward(), GetDirectionZeroY(a->steeringTarget()));
}

// Goes through the children of the enemy parent, leaving out those switched off, and compares
// squared distances to save the root. Range and line of sight play no part; null means no active
// enemy.
eng::Transform* BotScript::GetNearestEnemy() const {
    const eng::Transform* enemies = enemiesT();
    if (!enemies) return nullptr;
    const eng::Vec3 here = transform().position();
    eng::Transform* best = nullptr;
    float bestSq = eng::math::kInf;
    for (eng::Transform* t : enemies->children()) {
        if (t == &transform() || !t->sceneObject().switchedOn()) continue;
        const float d = eng::math::lengthSquared(t->position() - here);
        if (d < bestSq) {
            bestSq = d;
            best = t;
        }
    }
    return best;
}

// Unlike GetNearestEnemy, this keeps children that are switched off; equal distances stay in child
// order.
std::vector<eng::Transform*> BotScript::EnemyT_ListSortedByDistance() const {
    std::vector<eng::Transform*> list;
    if (const eng::Transform* enemies = enemiesT()) list = enemies->children();
    const eng::Vec3 here = transform().position();
    std::stable_sort(list.begin(), list.end(), [&](const eng::Transform* a, const eng::Transform* b) {
        return eng::math::lengthSquared(a->position() - here) < eng::math::lengthSquared(b->position() - here);
    });
    return list;
}

std::string BotScript::agentTypeName() const {
    const eng::NavMeshAgent* a = agent.get();
    return a ? a->agentType : std::string("Humanoid");
}

// Searches with the unit's own area mask and agent type, so the point is one this unit may use. On
// failure out is left untouched.
bool BotScript::meshPointNear(eng::Vec3 p, float within, eng::Vec3* out) const {
    eng::NavMeshHit hit;
    if (!eng::nav::nearestPoint(p, hit, within, botNavMeshMask, agentTypeName())) return false;
    if (out) *out = hit.position;
    return true;
}

// Falls back to p itself when no mesh is near, so the caller always has a destination and the
// planner decides whether it can be reached.
eng::Vec3 BotScript::snapped(eng::Vec3 p, float within) const {
    eng::Vec3 q;
    return meshPointNear(p, within, &q) ? q : p;
}

void BotScript::dropReachedWaypoint() {
    // Removes at most the front waypoint per call; one whose object has gone counts as reached.
    if (waypointTsList.empty()) return;
    const eng::Vec3 here = transform().position();
    const eng::Transform* w = waypointTsList.front().get();
    // A waypoint on the way that a wreck or a wall covers is reached as near as the
    // ground lets: measured from the waypoint alone, a tank stopped short of it
    // planned to it again and again, round the wreck, for good. The last one is the
    // end of the route (a convoy's exit, which counts within 5 of the point itself).
    if (!w || eng::math::distance(here, w->position()) < 5.f ||
        (waypointTsList.size() > 1 && eng::math::distance(here, snapped(w->position(), 5.f)) < 5.f))
        waypointTsList.erase(waypointTsList.begin());
}

void BotScript::fadeMovingSound(float seconds) {
    SoundManager* sm = SoundManager::instance.get();
    eng::AudioSource* s = movingAS.get();
    // Fades from the present volume, so the sound does not jump when the fade begins.
    if (sm && s) sm->FadeOut(s, seconds, s->volume());
}

void BotScript::setAnimBool(const char* name, bool v) {
    if (eng::Animator* a = anim.get()) a->setBool(name, v);
}

void BotScript::setAnimTrigger(const char* name) {
    if (eng::Animator* a = anim.get()) a->setTrigger(name);
}

bool BotScript::animBool(const char* name) const {
    const eng::Animator* a = anim.get();
    return a && a->getBool(name);
}

void BotScript::ResumeAttacking() {
    noAttack = false;
    // A seek routine still running simply carries on with noAttack cleared; a second one would
    // scan and switch targets beside it.
    if (dead || destroyRequested() || seekRoutine_.running()) return;
    seekRoutine_ = startRoutine(SeekTargetToAttackInRangeCoroutine());
}

// ---- targets ----------------------------------------------------------------------

eng::Routine BotScript::SeekTargetToAttackInRangeCoroutine() {
    const int enemyLayer = eng::layers::byName(team == 0 ? vocab::layer::UnitRus : vocab::layer::UnitUkr);
    // An unknown layer name gives an empty mask, which matches no collider.
    const uint32_t enemyMask = enemyLayer >= 0 ? (1u << enemyLayer) : 0u;
    for (;;) {
        if (noAttack) co_return;
        // A knocked unit keeps the loop going but neither picks nor drops a target.
        if (!knocked) {
            const eng::Vec3 here = transform().position();
            // Read at once, before anything here could look again: one list serves every bot.
            thread_local std::vector<eng::Collider*> near;
            eng::physics::overlapSphere(here, maxFiringDistance, near, enemyMask);
            // Kept between seeks like `near`: a seek allocates nothing once warm.
            thread_local std::vector<eng::Transform*> found;
            found.clear();
            for (eng::Collider* c : near)
                if (!c->destroyRequested() && c->sceneObject().component<UnitScript>())
                    found.push_back(&c->transform());
            // A collider that reaches into the sphere is not enough: the unit itself must be in range.
            for (size_t i = found.size(); i-- > 0;)
                if (eng::math::distance(found[i]->position(), here) > maxFiringDistance)
                    found.erase(found.begin() + static_cast<long>(i));
            // Walked from the back, as in the loop above, so that erasing an entry does not shift
            // those still to be visited.
            for (size_t i = found.size(); i-- > 0;)
                if (CheckIfObstacleOnFiringPath(found[i])) found.erase(found.begin() + static_cast<long>(i));

            // The nearest that rounds can reach without striking a comrade: a turret
            // or a friend by the target, which the sight passes over, would have the
            // unit hold its fire at it for good.
            // Nearest first, equals in the order found (stable_sort's order without its buffer).
            thread_local std::vector<std::pair<float, uint32_t>> byDistance;
            thread_local std::vector<eng::Transform*> sorted;
            byDistance.clear();
            for (size_t i = 0; i < found.size(); ++i)
                byDistance.emplace_back(eng::math::lengthSquared(found[i]->position() - here), static_cast<uint32_t>(i));
            // Pairs compare by distance and then by index, which settles ties. Distances 9, 4, 4
            // at indices 0, 1, 2 come out in the order 1, 2, 0.
            std::sort(byDistance.begin(), byDistance.end());
            sorted.clear();
            for (const auto& [d, i] : byDistance) sorted.push_back(found[i]);
            found.swap(sorted);
            eng::Transform* nearest = nullptr;
            for (eng::Transform* t : found)
                if (!ownSideInLineOfFire(*t)) {
                    nearest = t;
                    break;
                }
            if (nearest) {
                // A unit already attacking only changes its target, as its movement has been
                // stopped before.
                if (state == State::attacking) {
                    if (nearest != targetT.get()) targetT = nearest;
                    targetUS = nearest->sceneObject().component<UnitScript>();
                } else {
                    // Switches the agent off, which also makes a StartMovingCoroutine still
                    // waiting for its plan give up.
                    StopMovingSettings(true);
                    targetT = nearest;
                    targetUS = nearest->sceneObject().component<UnitScript>();
                    if (isVehicle()) fadeMovingSound(1.3f);
                    if (type == Type::human) {
                        setAnimBool(_isRunning, false);
                        setAnimBool(_isAttacking, true);
                    }
                    state = State::attacking;
                }
                if (const UnitScript* u = targetUS.get()) chooseWeapon(*u);
            }

            if (eng::Transform* t = targetT.get()) {
                // A target whose unit has gone counts as dead.
                const UnitScript* u = targetUS.get();
                // Checked even right after a target was chosen, because chooseWeapon may have
                // changed the muzzle the sight line starts from, and the old target stays when no
                // new one was found.
                if (!u || u->dead || eng::math::distance(t->position(), transform().position()) > maxFiringDistance ||
                    CheckIfObstacleOnFiringPath(t) || ownSideInLineOfFire(*t))
                    dropTarget();
            }
        }
        // A fresh wait of 1 to 2 seconds each time, so units that started together drift apart in
        // their scans.
        co_await eng::wait(1.0 + eng::Random::value());
    }
}

void BotScript::dropTarget() {
    // Cleared before ExecuteOrder, which may set a new state or start a move that must not find
    // the old target.
    state = State::idle;
    targetT = nullptr;
    targetUS = nullptr;
    if (eng::AudioSource* s = turretSource()) s->stop();
    if (type == Type::human) setAnimBool(_isAttacking, false);
    ExecuteOrder();
}

eng::Vec3 BotScript::aimPoint(const eng::Transform& t) { return t.position() + eng::Vec3(0.f, kAimHeight, 0.f); }

eng::Vec3 BotScript::sightOrigin() const {
    // A negative weapon number is read as weapon 0. Without a muzzle for it, the unit looks from
    // viewPosY above its own position.
    const size_t w = static_cast<size_t>(std::max(weaponInUse(), 0));
    if (w < barrelEndTs.size())
        if (const eng::Transform* m = barrelEndTs[w].get()) return m->position();
    return transform().position() + eng::Vec3(0.f, viewPosY, 0.f);
}

// Goes through every hit along the line rather than the first, because parts of the unit itself or
// of the target may come before the real obstacle. No target, or one exactly at the muzzle, counts
// as unobstructed, which also avoids dividing by a zero length.
bool BotScript::CheckIfObstacleOnFiringPath(eng::Transform* _targetT) const {
    if (!_targetT) return false;
    // The line the rounds take: a target is seen only where it can be shot.
    const eng::Vec3 from = sightOrigin();
    const eng::Vec3 d = aimPoint(*_targetT) - from;
    const float length = glm::length(d);
    if (length <= 0.f) return false;
    for (const eng::RaycastHit& h : eng::physics::raycastAll(from, d / length, length, obstacleLayers)) {
        const eng::Collider* c = h.collider.get();
        if (!c) continue;
        // The unit's own hull and turret, and the target's parts, hide nothing.
        if (c->transform().isChildOf(&transform()) || c->transform().isChildOf(_targetT)) continue;
        return true;
    }
    return false;
}

bool BotScript::ownSideInLineOfFire(const eng::Transform& target) const {
    const eng::Vec3 from = sightOrigin();
    // Starts from the sight origin and looks past the unit's own body, since the barrel may still
    // point elsewhere while a target is being chosen.
    return roundEndangersOwnSide(from, eng::math::normalizeSafe(aimPoint(target) - from), true);
}

namespace {

// The unit a collider is part of: on its object or above it.
const UnitScript* unitOf(const eng::Collider& c) {
    for (const eng::Transform* t = &c.transform(); t; t = t->parent())
        if (const UnitScript* u = t->sceneObject().component<UnitScript>()) return u;
    return nullptr;
}

}  // namespace

// Follows the ray a real shot would take and answers true if it strikes a living comrade or its
// blast would reach one. The unit counts as its own comrade, so without pastOwnBody a ray that
// hits its own hull is a danger too.
bool BotScript::roundEndangersOwnSide(eng::Vec3 muzzle, eng::Vec3 dir, bool pastOwnBody) const {
    const EffectPools* pools = AH.get();
    eng::RaycastHit hit;
    if (!pools || !pools->shotHit(muzzle, dir, hit)) return false;  // a miss does nothing where it ends
    // Restarts the ray 0.05 beyond each hit on the unit itself. The limit of four keeps this from
    // going on without end; a hit still on its own body after that counts as a comrade.
    for (int i = 0; pastOwnBody && i < 4; ++i) {
        const eng::Collider* c = hit.collider.get();
        if (!c || !c->transform().isChildOf(&transform())) break;
        if (!pools->shotHit(hit.point + dir * 0.05f, dir, hit)) return false;
    }
    auto comrade = [this](const UnitScript* u) { return u && !u->dead && u->team == team; };
    if (const eng::Collider* c = hit.collider.get(); c && comrade(unitOf(*c))) return true;
    const float radius = pools->blastRadius(projectileType);
    if (radius <= 0.f) return false;
    const int ownLayer = eng::layers::byName(team == 0 ? vocab::layer::UnitUkr : vocab::layer::UnitRus);
    // The search is one unit wider than the blast because it finds colliders, while the blast goes
    // by the unit's position. With a radius of 5, a comrade standing 5.5 away may be found but is
    // not in danger.
    if (ownLayer < 0) return false;
    // The blast takes every unit whose ground point is within the radius, the shooter too.
    for (eng::Collider* c : eng::physics::overlapSphere(hit.point, radius + 1.f, eng::LayerMask(1u << ownLayer))) {
        const UnitScript* u = unitOf(*c);
        if (comrade(u) && eng::math::distance(u->transform().position(), hit.point) <= radius) return true;
    }
    return false;
}

// ---- firing -----------------------------------------------------------------------

std::string BotScript::weaponProblem() const {
    // An empty string means no problem. More clips than burst lengths is accepted, since a clip is
    // looked up by the index of its burst; two clips for three lengths would leave the third
    // silent.
    if (fireSounds.size() >= fireRounds.size()) return {};
    return "fireSounds: " + std::to_string(fireSounds.size()) + " clips for the " + std::to_string(fireRounds.size()) +
           " burst lengths of fireRounds; every burst needs its firing sound";
}

// Fires one burst of a randomly chosen length at the target and ends early if the target is
// dropped. Aim and spread are worked out anew for each round, so the burst follows a moving
// target.
eng::Routine BotScript::FiringCoroutine(int weaponNum) {
    const size_t w = static_cast<size_t>(weaponNum);
    if (fireRounds.empty() || weaponNum < 0 || w >= projectilesSpeed.size() || w >= barrelEndTs.size()) {
        eng::log::error(objectName() + " has no weapon " + std::to_string(weaponNum));
        co_return;
    }
    // A comrade in the line, or by the point the shot would strike: no burst this reload.
    if (const eng::Transform* m = barrelEndTs[w].get(); m && targetT) {
        const eng::Vec3 from = m->position();
        if (roundEndangersOwnSide(from, eng::math::normalizeSafe(aimPoint(*targetT) - from))) co_return;
    }
    const int r = eng::Random::range(0, static_cast<int>(fireRounds.size()));
    int rounds = fireRounds[static_cast<size_t>(r)];
    SoundManager* sm = SoundManager::instance.get();
    // Takes sm by reference, so it uses the pointer fetched again after the human's wait below.
    auto burstSound = [&] {
        if (sm && static_cast<size_t>(r) < fireSounds.size())
            sm->RandomizeSfx(unitAS.get(), SoundManager::kUnitFireShare,
                             SoundManager::Clips{fireSounds[static_cast<size_t>(r)]});
    };
    if (type == Type::human) {
        setAnimTrigger(_fire);
        // A human's first round waits 0.2 seconds after the fire trigger. The sound manager may go
        // in that time and is looked up again.
        co_await eng::wait(0.2);
        sm = SoundManager::instance.get();
        if (weaponNum == 1) {
            if (sm) sm->RandomizeSfx(unitAS.get(), SoundManager::kUnitFireShare, SoundManager::Clips{sm->firingRPG7});
            // Weapon 1 of a human fires a single round, whatever burst length was drawn.
            rounds = 1;
        } else {
            burstSound();
        }
    } else {
        burstSound();
    }
    setActiveAll(firingParticles, true);

    for (int i = 0; i < rounds && targetT; ++i) {
        const eng::Transform* muzzleT = barrelEndTs[w].get();
        if (!muzzleT) break;
        const eng::Vec3 muzzle = muzzleT->position();
        eng::Vec3 dir = eng::math::normalizeSafe(aimPoint(*targetT) - muzzle);
        // Up to 0.05 on each axis of a unit direction, so at 100 units a round may pass up to 5
        // units off along one axis.
        dir.x += eng::Random::range(-0.05f, 0.05f);
        dir.y += eng::Random::range(-0.05f, 0.05f);
        dir.z += eng::Random::range(-0.05f, 0.05f);
        // Each round's own spread is checked as well: one that would strike a comrade is held.
        if (!roundEndangersOwnSide(muzzle, dir))
            if (EffectPools* ah = AH.get()) {
                // Has to enclose the call: FireProjectile copies the current cause into the shot
                // for the damage on arrival.
                const DamageScope by(DamageScope::ofTeam(team));  // the shot's hit is this side's doing
                ah->FireProjectile(projectileType, muzzle, dir, projectilesSpeed[w]);
            }
        co_await eng::wait(rateOfFire);
    }
    if (kind == Kind::carrier) setActiveAll(firingParticles, false);
}

eng::Routine BotScript::ReloadingCoroutine() {
    // Time left over from an interrupted reload is used up first. A knock with 1.2 seconds to go
    // therefore resumes at 1.2, and only a finished reload draws a new time.
    if (reloadTimeLeft <= 0.f) reloadTimeLeft = reloadTime + 2.f * eng::Random::value();
    while (reloadTimeLeft > 0.f) {
        reloadTimeLeft -= eng::Runtime::current().time().delta();
        co_await eng::nextFrame();
    }
    reloaded = true;
}

// ---- knock-downs ------------------------------------------------------------------

void BotScript::Knocked() {
    // Must come before KnockCoroutine is started at the end, or it would be stopped too. A burst,
    // reload, plan or scan under way ends here.
    stopAllRoutines();
    knocked = true;
    state = State::idle;
    if (isVehicle()) {
        if (eng::Rigidbody* body = rb.get()) {
            // Gives the body back to physics, so the blow can throw or tip the vehicle.
            body->setKinematic(false);
            body->setUseGravity(true);
        }
        if (kind == Kind::carrier) setActiveAll(firingParticles, false);
    }
    if (type == Type::human) {
        if (eng::Animator* a = anim.get()) {
            // The variation is set before the trigger, so that the animator has it when the hit
            // animation starts.
            if (!a->getBool(_isAttacking)) a->setInteger(_randomVariation, eng::Random::range(0, 4));
            a->setTrigger(_hit);
        }
    }
    if (moving) {
        StopMovingSettings(true);
        if (isVehicle())
            if (eng::AudioSource* s = movingAS.get()) s->stop();
    }
    startRoutine(KnockCoroutine());
}

eng::Routine BotScript::KnockCoroutine() {
    // Down for at least 3 seconds, then until the body comes to rest. Death or a missing body ends
    // the wait as well, or the routine would hang.
    co_await eng::wait(3.0);
    if (!dead)
        co_await eng::waitUntil([this] {
            const eng::Rigidbody* body = rb.get();
            return dead || !body || body->isSleeping();
        });
    if (dead) co_return;
    if (sceneObject().hasTag(_Vehicle)) {
        // A vehicle lying more than 70 degrees from upright cannot drive on, so it takes damage
        // equal to all the health it has left.
        if (eng::math::angle(transform().up(), eng::math::kUp) > 70.f) {
            GetDamage(health, false, eng::Vec3(0.f));
            co_return;
        }
    }
    knocked = false;
    if (sceneObject().hasTag(_Vehicle))
        if (eng::Rigidbody* body = rb.get()) {
            body->setUseGravity(false);
            body->setKinematic(true);
        }
    // A bot whose script is still off stands up and waits: its first frame executes the order.
    if (!enabled()) co_return;
    // Knocked stopped the reload and the scan, so both are started again here, the reload only if
    // it had not finished.
    if (!reloaded) startRoutine(ReloadingCoroutine());
    if (!noAttack) seekRoutine_ = startRoutine(SeekTargetToAttackInRangeCoroutine());
    // A bot holding its position needs no new plan; the others plan again with a fresh failure
    // count.
    if (order != Order::keepPosAndDefend) {
        pathInvalidCounter = 0;
        ExecuteOrder();
    }
}

// ---- damage -----------------------------------------------------------------------

void BotScript::onSurvivedHit(eng::Vec3 bulletPos) {
    // Retreat starts strictly below the threshold: with 100 full health and a threshold of 0.3, 29
    // left makes the unit flee and 30 does not. A threshold of 0 never does. The first test also
    // guards the division.
    if (maxHealth <= 0.f || health / maxHealth >= panicThreshold) return;
    // One escape watch per retreat: a second one would count the same escape twice.
    if (team == vocab::kTeamRus && order != Order::retreating)
        if (GameManagerScript* gms = GMS.get()) gms->startRoutine(gms->RusRetreatCheckerCoroutine(this));
    order = Order::retreating;
    state = State::idle;
    // With a zero position the retreat is only recorded. KnockCoroutine executes the standing
    // order when a knocked bot recovers.
    if (!isZero(bulletPos)) ExecuteOrder();
}

void BotScript::onDeath(bool ammoRackExp, eng::Vec3 bulletPos) {
    (void)ammoRackExp;
    (void)bulletPos;
    if (isVehicle())
        if (eng::AudioSource* s = movingAS.get()) s->stop();
    // Switches the agent off and, for a vehicle, its obstacle on, so the others plan around the
    // wreck.
    StopMovingSettings(true);
}

}  // namespace brask
