#pragma once
// Level 2, the trench: an enemy attack held off from our trench, then a
// counter-attack by our armour on the enemy trench, whose soldiers turn to
// face it while one wounded man falls back and fights on; once our vehicles
// advance a second enemy wave comes.
#include <vector>

#include "game/missions/cut_scene.h"

namespace brask {

class CutScene2 final : public CutScene {
public:
    std::vector<eng::Ref<BotScript>> rusAttackSoldiersBS_List;
    bool enemyAttackFailed = false;
    eng::Ref<eng::SceneObject> ukrSoldierPrefab;  // blocks the vehicles' lane until they advance
    std::vector<eng::Ref<BotScript>> ukrVehiclesBS;  // 0 unloads and then advances; 1 is sent on
    std::vector<eng::Ref<BotScript>> rusTrenchSoldiersBS;
    std::vector<eng::Ref<BotScript>> rusAttackWave_2BS_List;
    std::vector<eng::Ref<eng::Transform>> waypointTs;  // 0: where a wounded trench soldier falls back to
    std::vector<eng::Ref<eng::SceneObject>> borderHolesBlockers;

    // The level's timings and distances, authored; the defaults are the design's.
    float startWait = 3.f;
    float supportWait = 4.f;  // from the first attack beaten to the counter-attack's order
    float trenchToVehiclesWait = 1.f;
    float blockersWait = 3.f;
    float vehicleSpeed = 0.7f;  // our vehicles once they advance
    float wave2Wait = 16.f;
    float faceHeading = 180.f;  // the trench soldiers turn to face our attack
    float turnRate = 1.5f;  // share of the turn per second
    float turnPoll = 1.f;  // plus up to turnPollRandom, drawn afresh each time
    float turnPollRandom = 1.f;
    std::vector<int> fallBackMembers{2, 3};  // the first of them found wounded falls back
    float fallBackHold = 2.5f;  // after he starts moving, until he may fight again
    float fallBackPoll = 1.f;

    int step() const { return step_; }

    template <class F>
    static void describe(F& f) {
        f.add("rusAttackSoldiersBS_List", &CutScene2::rusAttackSoldiersBS_List);
        f.add("ukrSoldierPrefab", &CutScene2::ukrSoldierPrefab);
        f.add("ukrVehiclesBS", &CutScene2::ukrVehiclesBS);
        f.add("rusTrenchSoldiersBS", &CutScene2::rusTrenchSoldiersBS);
        f.add("rusAttackWave_2BS_List", &CutScene2::rusAttackWave_2BS_List);
        f.add("waypointTs", &CutScene2::waypointTs);
        f.add("borderHolesBlockers", &CutScene2::borderHolesBlockers);
        f.add("startWait", &CutScene2::startWait);
        f.add("supportWait", &CutScene2::supportWait);
        f.add("trenchToVehiclesWait", &CutScene2::trenchToVehiclesWait);
        f.add("blockersWait", &CutScene2::blockersWait);
        f.add("vehicleSpeed", &CutScene2::vehicleSpeed);
        f.add("wave2Wait", &CutScene2::wave2Wait);
        f.add("faceHeading", &CutScene2::faceHeading);
        f.add("turnRate", &CutScene2::turnRate);
        f.add("turnPoll", &CutScene2::turnPoll);
        f.add("turnPollRandom", &CutScene2::turnPollRandom);
        f.add("fallBackMembers", &CutScene2::fallBackMembers);
        f.add("fallBackHold", &CutScene2::fallBackHold);
        f.add("fallBackPoll", &CutScene2::fallBackPoll);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;

    eng::Routine EnemyAttackFailedCoroutine();
    eng::Routine RotateUnitCoroutine(eng::Ref<BotScript> bs);
    eng::Routine TrenchSoldierRelocateCoroutine();
};

}  // namespace brask
