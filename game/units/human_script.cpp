/*
 * Runs the soldier one step a frame: while attacking he turns his body towards the target and,
 * once within one degree, starts a shot and a reload; while moving he watches for a covered
 * destination or for arrival. Other states do nothing in update(), so the coroutines here set idle
 * before they wait and hand over afterwards, the stop through ExecuteOrder() and the weapon change
 * by setting attacking. The knocked flag ends both updates and weapon changes.
 */
#include "game/core/run_stats.h"
#include "game/units/human_script.h"

#include <algorithm>
#include <cmath>

#include "engine/core/runtime.h"
#include "engine/physics/collider.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/units/asset_holder.h"

namespace brask {

namespace {

// Rifle and launcher: weapon index, projectile type, reload time.
struct WeaponSettings {
    int weaponNum;
    int projectileType;
    float reloadTime;
};
// The first number also matches the slot order of equipObjs and realWeaponObjs: 0 for the rifle, 1
// for the launcher.
constexpr WeaponSettings kAK47{0, 0, 4.f};
constexpr WeaponSettings kRPG7{1, 3, 9.f};

// Past the blast's radius from the target's origin: the grenade bursts on the
// hull's near side, up to half a vehicle's length closer.
constexpr float kStandOffMargin = 4.f;

// Faster than 10 units per second.
constexpr float kRunOverSqrSpeed = 100.f;

}  // namespace

void HumanScript::onCreate() { BotScript::onCreate(); }

void HumanScript::update() {
    if (knocked) return;
    if (state == State::attacking) {
        if (!targetT) {
            state = State::idle;
            targetUS = nullptr;
            setAnimBool(_isAttacking, false);
            ExecuteOrder();
            return;
        }
        if (AngleToTarget() > 1.f) {
            RotateToTarget();
        } else if (reloaded) {
            // Lowered before the coroutines start, so that the next frame does not begin a second
            // shot during the reload.
            reloaded = false;
            startRoutine(FiringCoroutine(weaponNum));
            startRoutine(ReloadingCoroutine());
        }
        return;
    }
    if (state != State::movingToPos) return;
    // Tested before arrival. The routine goes idle before its first wait, which keeps later frames
    // from starting it again.
    if (!CheckPathDestinationNotOccupied()) {
        startRoutine(WaitToFullStopAndExecuteOrderCouroutine());
        return;
    }
    const eng::NavMeshAgent* a = agent.get();
    if (!a) return;
    const eng::Vec3 here = transform().position();
    // Being close is not enough: the squared speed must also be under 0.1, about 0.32 units a
    // second, so he has practically stopped.
    if (!(eng::math::distance(here, pathFinalDestination) < a->stoppingDistance &&
          eng::math::lengthSquared(a->velocity()) < 0.1f))
        return;
    if (order == Order::retreating) {
        eng::destroy(&sceneObject());
        return;
    }
    // The waypoint is dropped before the list is tested below, so an empty list there means that
    // no further waypoint remains and he defends where he stands.
    pathDistanceReached = true;
    dropReachedWaypoint();
    StopMovingSettings(true);
    state = State::idle;
    setAnimBool(_isRunning, false);
    if (order == Order::advanceForward) {
        ExecuteOrder();
    } else if (order == Order::moveToWaypointAndAttack) {
        if (!waypointTsList.empty()) ExecuteOrder();
        else order = Order::keepPosAndDefend;
    }
}

void HumanScript::onContactBegin(const eng::Collision& c) {
    eng::SceneObject* other = c.sceneObject();
    if (!other || !(other->hasTag(_Vehicle) || other->hasTag(_Obstacle))) return;
    const eng::Rigidbody* body = other->component<eng::Rigidbody>();
    if (!body) body = c.rigidbody.get();
    if (!body) return;
    // The body may already have been stopped by this very contact: its speed
    // before the step counts as well.
    const float sqrSpeed =
        std::max(eng::math::lengthSquared(body->velocity()), eng::math::lengthSquared(c.relativeVelocity));
    // Exactly 10 units a second gives 100 and spares him; 10.1 gives 102.01 and kills him.
    if (sqrSpeed <= kRunOverSqrSpeed) return;
    // Run over by a vehicle: its side's doing; by a wreck or a thrown part, whoever destroyed it.
    DamageSide by = DamageSide::none;
    if (const auto* u = other->component<UnitScript>()) by = u->dead ? static_cast<DamageSide>(u->killedBy) : DamageScope::ofTeam(u->team);
    // A named local, so that it is still alive while GetDamage() runs. The damage equals all his
    // remaining health.
    const DamageScope scope(by);
    GetDamage(health, false, eng::Vec3(0.f));
}

// The angle between two rotations is twice the arc cosine of their dot product: 0.9962 gives about
// 10 degrees. The absolute value is needed because a quaternion and its negative are the same
// rotation.
float HumanScript::AngleToTarget() const {
    const float d = std::abs(eng::math::dot(transform().rotation(), GetRotationZeroY()));
    if (d > 0.999999f) return 0.f;
    return 2.f * std::acos(std::min(d, 1.f)) * eng::math::kRad2Deg;
}

eng::Quat HumanScript::GetRotationZeroY() const {
    const eng::Transform* t = targetT.get();
    if (!t) return transform().rotation();
    eng::Vec3 d = t->position() - transform().position();
    // Flattened so that he does not lean towards a target above or below him.
    d.y = 0.f;
    return eng::math::lookRotation(d);
}

void HumanScript::RotateToTarget() {
    const float step = rotationSpeed * eng::Runtime::current().time().delta();
    transform().setRotation(eng::math::rotateTowards(transform().rotation(), GetRotationZeroY(), step));
}

eng::Routine HumanScript::WaitToFullStopAndExecuteOrderCouroutine() {
    state = State::idle;
    setAnimBool(_isRunning, false);
    if (eng::NavMeshAgent* a = agent.get()) a->stop();
    co_await eng::waitUntil([this] {
        const eng::NavMeshAgent* a = agent.get();
        return !a || glm::length(a->velocity()) < 0.01f;
    });
    StopMovingSettings(true);
    co_await eng::wait(1.0);
    ExecuteOrder();
}

void HumanScript::chooseWeapon(const UnitScript& target) {
    // Armour 2 with the rifle in hand starts a change, while armour 2 with the launcher changes
    // nothing. Idle keeps update() from firing during the change.
    if ((target.armorClass >= 1 && usingAK47) || (target.armorClass == 0 && !usingAK47)) {
        state = State::idle;
        startRoutine(ChangeWeaponCoroutine());
    }
}

float HumanScript::standOff(const UnitScript& target) const {
    if (target.armorClass < 1) return 0.f;  // the rifle: no blast to keep out of
    // Goes by the target's armour rather than the weapon in hand, so it holds before the change
    // too. A radius of 6 gives 10.
    const EffectPools* pools = AH.get();
    const float radius = pools ? pools->blastRadius(kRPG7.projectileType) : 0.f;
    return radius > 0.f ? radius + kStandOffMargin : 0.f;
}

eng::Routine HumanScript::ChangeWeaponCoroutine() {
    setAnimTrigger(_changeWeapon);
    co_await eng::wait(0.8);
    // onDeath() hides the equipment; going on after a death in these 0.8 seconds would show a
    // weapon again.
    if (knocked) co_return;
    usingAK47 = !usingAK47;
    for (size_t i = 0; i < equipObjs.size() && i < 2; ++i)
        if (eng::SceneObject* g = equipObjs[i].get()) g->setActive((i == 0) == usingAK47);
    const WeaponSettings& w = usingAK47 ? kAK47 : kRPG7;
    weaponNum = w.weaponNum;
    projectileType = w.projectileType;
    reloadTime = w.reloadTime;
    co_await eng::wait(1.8);
    if (!knocked) state = State::attacking;
}

std::vector<eng::Rigidbody*> HumanScript::ragdollBodies() const {
    std::vector<eng::Rigidbody*> out;
    for (const auto& r : rbs)
        if (eng::Rigidbody* b = r.get()) out.push_back(b);
    return out;
}

// The weapons are sorted out before the base class carries on with the death.
void HumanScript::onDeath(bool ammoRackExp, eng::Vec3 bulletPos) {
    for (auto& e : equipObjs)
        if (eng::SceneObject* g = e.get()) g->setActive(false);
    // The weapon not in hand goes; the one he held falls with him.
    const size_t notHeld = usingAK47 ? 1 : 0;
    if (notHeld < realWeaponObjs.size())
        if (eng::SceneObject* g = realWeaponObjs[notHeld].get()) g->setActive(false);
    BotScript::onDeath(ammoRackExp, bulletPos);
}

}  // namespace brask
