#pragma once
// The AI of every soldier and vehicle: an order from the mission, a state, a
// navigation agent, the movement planner with its ladder of fallback orders,
// target seeking, bursts, reloads and knock-downs. What a bot does every frame
// belongs to its kind (HumanScript, the vehicle scripts).
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/nav/components.h"
#include "engine/routine/routine.h"
#include "game/core/unit_script.h"

namespace brask {

class BotScript : public UnitScript {
public:
    enum class Type { human = 0, tracked = 1, wheeled = 2 };
    enum class Order {
        moveToWaypointAndAttack = 0,
        advanceForward = 1,
        moveAndAttackNearest = 2,
        keepPosAndDefend = 3,
        moveToNoAttacking = 4,
        retreating = 5,
    };
    enum class State { idle = 0, movingToPos = 1, rotating = 2, attacking = 3 };

    Type type = Type::human;
    Order order = Order::keepPosAndDefend;
    State state = State::idle;
    bool noAttack = false;
    bool canPanic = false;
    float panicThreshold = 0.f;  // share of maxHealth, 0..1; 0 never panics
    bool canNotMove = false;

protected:
    // Vehicles: cut out of the surfaces while the vehicle stands.
    eng::Ref<eng::SceneObject> navMeshColliderObj;

public:
    std::vector<eng::Ref<eng::Transform>> waypointTsList;
    float rotationSpeed = 180.f;  // soldiers: degrees per second; tracked vehicles: radians per second
    float maxFiringDistance = 30.f;
    eng::Ref<eng::Transform> targetT;

protected:
    eng::Ref<UnitScript> targetUS;

private:
    eng::Vec3 advanceForwardPos{0.f};

public:
    std::vector<eng::Vec3> pathList;

protected:
    eng::Vec3 pathFinalDestination{0.f};
    eng::Quat agentEnabledMainRotation{1.f, 0.f, 0.f, 0.f};
    eng::Quat agentEnabledRigRotation{1.f, 0.f, 0.f, 0.f};
    uint32_t botNavMeshMask = eng::kAllAreas;
    float defaultStoppingDistance = 0.f;
    eng::Ref<eng::Animator> anim;

    static constexpr const char* _isRunning = "isRunning";
    static constexpr const char* _isAttacking = "isAttacking";
    static constexpr const char* _fire = "fire";
    static constexpr const char* _changeWeapon = "changeWeapon";
    static constexpr const char* _hit = "hit";
    static constexpr const char* _randomVariation = "randomVariation";

protected:
    std::vector<int> fireRounds;
    std::vector<eng::AudioClip> fireSounds;
    std::vector<float> projectilesSpeed;
    float rateOfFire = 0.1f;

    int projectileType = 0;
    std::vector<eng::Ref<eng::Transform>> barrelEndTs;

public:
    eng::Ref<eng::NavMeshAgent> agent;

protected:
    eng::NavMeshPath path;

public:
    bool pathDistanceReached = false;

private:
    int pathInvalidCounter = 0;

public:
    eng::Ref<eng::AudioSource> movingAS;

    // The agent and the animator are found here already: a bot authored with its
    // script disabled (the officers of the checkpoint) can be hit, knocked or
    // killed before its first frame.
    void onCreate() override;
    void beforeFirstFrame() override;

    // Turns the order into action: a move, a stand, or a fallback order executed in turn.
    void ExecuteOrder();
    // Ends movement mode; with `turnOffNavMeshAgent` the agent is switched off
    // (vehicles then stand as navigation obstacles). Leaves state, sounds and animation alone.
    void StopMovingSettings(bool turnOffNavMeshAgent);
    void Knocked() override;
    // Lets a bot that was held back (noAttack) fight again: clears the flag and
    // starts target seeking unless it still runs (seeking ends by itself while
    // the flag is set, and only a knock-down would start it again).
    void ResumeAttacking();
    bool seeking() const { return seekRoutine_.running(); }

    // Consecutive failed plans, as the fallback ladder counts them.
    int pathInvalidCount() const { return pathInvalidCounter; }
    eng::Vec3 advancePoint() const { return advanceForwardPos; }
    // The path corner the bot drives or turns towards: corner 1 of pathList, or the
    // agent's destination when the path has fewer than two corners.
    eng::Vec3 nextPathCorner() const;
    bool isVehicle() const { return type != Type::human; }
    // What is wrong with the authored weapon, or empty: every burst length in
    // fireRounds has its firing sound at the same place in fireSounds.
    std::string weaponProblem() const;

    template <class F>
    static void describe(F& f) {
        UnitScript::describe(f);
        f.add("type", &BotScript::type);
        f.add("order", &BotScript::order);
        f.add("noAttack", &BotScript::noAttack);
        f.add("canPanic", &BotScript::canPanic);
        f.add("panicThreshold", &BotScript::panicThreshold);
        f.add("canNotMove", &BotScript::canNotMove);
        f.add("navMeshColliderObj", &BotScript::navMeshColliderObj);
        f.add("waypointTsList", &BotScript::waypointTsList);
        f.add("rotationSpeed", &BotScript::rotationSpeed);
        f.add("maxFiringDistance", &BotScript::maxFiringDistance);
        f.add("fireRounds", &BotScript::fireRounds);
        f.add("fireSounds", &BotScript::fireSounds);
        f.add("projectilesSpeed", &BotScript::projectilesSpeed);
        f.add("rateOfFire", &BotScript::rateOfFire);
        f.add("projectileType", &BotScript::projectileType);
        f.add("barrelEndTs", &BotScript::barrelEndTs);
        f.add("movingAS", &BotScript::movingAS);
    }

protected:
    // Draws a point on the bot's advance line; on success the order becomes advanceForward.
    bool CkeckAdvanceForwardPos();
    bool CheckPathDestinationNotOccupied() const;
    eng::Vec3 GetDirectionZeroY(eng::Vec3 target) const;
    float AngleToPathSteeringTarget() const;

    eng::Routine SeekTargetToAttackInRangeCoroutine();
    eng::Routine FiringCoroutine(int weaponNum);
    eng::Routine ReloadingCoroutine();
    std::vector<eng::Transform*> EnemyT_ListSortedByDistance() const;

    // Soldiers' animator, when there is one.
    void setAnimBool(const char* name, bool v);
    void setAnimTrigger(const char* name);
    bool animBool(const char* name) const;

    // A mesh point (areas botNavMeshMask, the agent's own surface) within `within` of p.
    bool meshPointNear(eng::Vec3 p, float within, eng::Vec3* out = nullptr) const;
    // On arrival: drops the front waypoint when the unit stands within 5 of it, or,
    // when more follow, of the mesh point nearest it that its move went to.
    void dropReachedWaypoint();
    // Fades the driving sound out through the sound manager, from its present volume.
    void fadeMovingSound(float seconds);

    // Hooks for the kinds.
    // The vehicle's turret sound source, or null (volume on the first frame,
    // stopped when a target is dropped).
    virtual eng::AudioSource* turretSource() const { return nullptr; }
    // The front detector: armed at a move start (unless it remembers an
    // obstacle), disarmed by StopMovingSettings.
    virtual void armFrontDetector() {}
    virtual void disarmFrontDetector() {}
    // A wheeled vehicle's path watch, started with every move towards `destination`.
    virtual void startPathWatch(eng::Vec3 destination) { (void)destination; }
    // A soldier picks the weapon for the target just seen (may go idle to swap).
    virtual void chooseWeapon(const UnitScript& target) { (void)target; }
    // The weapon the unit fires now (an index into barrelEndTs); vehicles have one.
    virtual int weaponInUse() const { return 0; }
    // How far from `target` the unit stops when it goes for it; 0: at the target.
    virtual float standOff(const UnitScript& target) const { (void)target; return 0.f; }

    // Where rounds at a target go, and where the sight looks from: the muzzle of the
    // weapon in use (the view height when it has none).
    static eng::Vec3 aimPoint(const eng::Transform& target);
    eng::Vec3 sightOrigin() const;
    // Whether one round from `muzzle` along `dir` would strike the own side: a living
    // comrade (or the shooter) hit, or standing within the blast where it lands.
    // `pastOwnBody`: the line starts beyond the shooter's own colliders, as it will
    // once the unit has turned its muzzle to the target.
    bool roundEndangersOwnSide(eng::Vec3 muzzle, eng::Vec3 dir, bool pastOwnBody = false) const;
    // Whether a round at `target` from the sight's origin would: such a target is
    // none, since the rounds would be held for as long as it is kept.
    bool ownSideInLineOfFire(const eng::Transform& target) const;

    void onSurvivedHit(eng::Vec3 bulletPos) override;
    void onDeath(bool ammoRackExp, eng::Vec3 bulletPos) override;

private:
    void findParts();
    eng::Routine StartMovingCoroutine(eng::Vec3 pos);
    eng::Routine PathFailedCoroutine();
    eng::Routine ParallelToSlopeCoroutine();
    eng::Routine KnockCoroutine();
    void CreatePathList();
    eng::Transform* GetNearestEnemy() const;
    // Whether something on the obstacle layers stands between the muzzle of the
    // weapon in use and the target's aim point; the unit's own colliders and the target's are passed over.
    bool CheckIfObstacleOnFiringPath(eng::Transform* _targetT) const;
    void dropTarget();
    eng::Vec3 snapped(eng::Vec3 p, float within) const;
    void moveTo(eng::Vec3 p);
    std::string agentTypeName() const;
    void dropGoneWaypoints();
    eng::RoutineHandle seekRoutine_;
};

}  // namespace brask
