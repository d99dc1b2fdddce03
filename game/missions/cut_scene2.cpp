/*
 * Plays the level as one main routine that moves step_ from 1 to 9 and mostly sleeps between
 * steps. A side routine reports the defeat of the first enemy group through enemyAttackFailed,
 * which the main routine waits on. From step 4 the trench soldiers have a turning routine apiece,
 * and one shared routine looks for a wounded man to pull back. Units may die or be destroyed while
 * a routine sleeps, so the routines hold Refs and test the unit again after waking.
 */
#include "game/missions/cut_scene2.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "engine/math/math.h"
#include "engine/math/random.h"
#include "game/core/game_manager_script.h"

namespace brask {

eng::Routine CutScene2::LevelCoroutine() {
    step_ = 1;
    co_await eng::wait(startWait);

    step_ = 2;
    // Its result comes back through enemyAttackFailed, so without this routine the wait at the end
    // of step 2 would not finish.
    startRoutine(EnemyAttackFailedCoroutine());
    OrderMenu("UI/DefendPositions");
    co_await eng::waitUntil([this] { return enemyAttackFailed; });

    step_ = 3;
    co_await eng::wait(supportWait);
    OrderMenu("UI/SupportAttack");
    co_await eng::waitUntil([this] { return gms()->inputEnabled; });

    step_ = 4;
    ActivateGroup(rusTrenchSoldiersBS);
    for (const eng::Ref<BotScript>& s : rusTrenchSoldiersBS)
        if (!gone(s)) startRoutine(RotateUnitCoroutine(s));
    startRoutine(TrenchSoldierRelocateCoroutine());
    co_await eng::wait(trenchToVehiclesWait);

    step_ = 5;
    ActivateGroup(ukrVehiclesBS);
    co_await eng::wait(blockersWait);

    // The first vehicle advances on its own once it has unloaded; one that died,
    // fled or is gone before that lets the battle go on all the same.
    step_ = 6;
    ActivateGroup(borderHolesBlockers);
    // deadOrGone comes first because v is null for an empty list or a lost vehicle, and the later
    // tests read through it.
    co_await eng::waitUntil([this] {
        const BotScript* v = ukrVehiclesBS.empty() ? nullptr : ukrVehiclesBS[0].get();
        return deadOrGone(v) || retreating(v) || v->order == BotScript::Order::advanceForward;
    });

    step_ = 7;
    if (eng::SceneObject* g = ukrSoldierPrefab.get(); g && !g->destroyRequested()) eng::destroy(g);
    for (const eng::Ref<BotScript>& v : ukrVehiclesBS)
        if (!deadOrGone(v))
            if (eng::NavMeshAgent* a = v->agent.get()) a->speed = vehicleSpeed;
    // Vehicle 0 took up advanceForward by itself or is out of the fight, so vehicle 1 is the one
    // that needs the command.
    if (ukrVehiclesBS.size() > 1) Command(ukrVehiclesBS[1].get(), BotScript::Order::advanceForward);
    co_await eng::wait(wave2Wait);

    step_ = 8;
    ActivateGroup(rusAttackWave_2BS_List);
    StartVictoryCheck();
    step_ = 9;
}

eng::Routine CutScene2::EnemyAttackFailedCoroutine() {
    co_await WaitGroupBeaten(rusAttackSoldiersBS_List, -1, MoveOn::secondAfter);
    enemyAttackFailed = true;
}

eng::Routine CutScene2::RotateUnitCoroutine(eng::Ref<BotScript> bs) {
    // Until he has reached his place in the trench (or died).
    for (;;) {
        const BotScript* b = bs.get();
        if (gone(b)) co_return;
        if (b->dead || b->order != BotScript::Order::moveToWaypointAndAttack) break;
        // With the defaults this sleeps 1 to 2 seconds, drawn anew on each pass, so soldiers who
        // arrive together do not turn in step.
        co_await eng::wait(turnPoll + turnPollRandom * eng::Random::value());
    }
    // The start is fixed once, so t is the share of the whole turn: at 1.5 per second it takes
    // about 0.67 seconds. The min below keeps the last frame from turning past the heading.
    const eng::Quat from = bs->transform().rotation();
    const eng::Quat to = eng::math::fromEuler(eng::Vec3(0.f, faceHeading, 0.f));
    // A dead soldier is knocked and never turns; one knocked mid-turn stops for good.
    for (float t = 0.f; t < 1.f;) {
        BotScript* b = bs.get();
        if (gone(b) || b->knocked) co_return;
        t += turnRate * eng::deltaTime();
        b->transform().setRotation(eng::math::slerp(from, to, std::min(t, 1.f)));
        co_await eng::nextFrame();
    }
}

// Takes the first member in list order who is wounded, not retreating and has no waypoints left,
// sends him back and then ends, so at most one man falls back. It also ends when no listed member
// is left alive and fighting.
eng::Routine CutScene2::TrenchSoldierRelocateCoroutine() {
    for (;;) {
        for (int i : fallBackMembers) {
            if (i < 0 || static_cast<size_t>(i) >= rusTrenchSoldiersBS.size()) continue;
            eng::Ref<BotScript> s = rusTrenchSoldiersBS[static_cast<size_t>(i)];
            BotScript* b = s.get();
            if (deadOrGone(b) || !(b->health < b->maxHealth) || retreating(b) || !b->waypointTsList.empty()) continue;
            if (!waypointTs.empty()) b->waypointTsList.push_back(waypointTs[0]);
            b->order = BotScript::Order::moveToNoAttacking;
            // A knocked man has the order stored but not executed here; the wait below lasts until
            // he moves, dies or is gone.
            if (!b->knocked) b->ExecuteOrder();
            co_await eng::waitUntil([s] { return deadOrGone(s) || s->moving; });
            co_await eng::wait(fallBackHold);
            if (BotScript* back = s.get(); !deadOrGone(back)) {
                // Taken up at his next own execution of the order; his seeking starts again now.
                back->order = BotScript::Order::moveToWaypointAndAttack;
                back->ResumeAttacking();
            }
            co_return;
        }
        bool anyLeft = false;
        for (int i : fallBackMembers)
            if (i >= 0 && static_cast<size_t>(i) < rusTrenchSoldiersBS.size()) {
                const BotScript* b = rusTrenchSoldiersBS[static_cast<size_t>(i)].get();
                anyLeft = anyLeft || !(deadOrGone(b) || retreating(b));
            }
        if (!anyLeft) co_return;
        co_await eng::wait(fallBackPoll);
    }
}

}  // namespace brask
