#pragma once
// Level 3, the first convoy: a lesson on a lone truck, then a column of seven
// vehicles on the road across the field. Two of them turn to fight when hit,
// two carriers are made to unload once the column is under fire, and the
// third vehicle through the exit loses the battle.
#include <vector>

#include "game/missions/cut_scene.h"

namespace brask {

class CutScene3 final : public CutScene {
public:
    // A convoy's battle ends by its exits: a quiet road is a column driving on, no stand-off.
    CutScene3() { standOffSeconds = 0.f; }

    eng::Ref<eng::Text> helpText;
    eng::Ref<eng::SceneObject> braskShell;  // the standard shell; the victory watch waits for it to land
    eng::Ref<UnitScript> kamaz;
    std::vector<eng::Ref<eng::SceneObject>> convoyVehicles;  // released in index order
    eng::Ref<eng::Transform> exitWaypointT;
    int convoyCompletedVeliclesNum = 0;

    // The level's timings and distances, authored; the defaults are the design's.
    eng::Vec2 helpTextOffset{0.f, -100.f};
    float kamazPassZ = 95.f;  // the lesson's truck is done with once past this, or dead
    float lessonToConvoyWait = 1.f;
    float firstReleaseGap = 0.2f;  // vehicle 0 to vehicle 1
    float orderWait = 2.f;  // vehicle 1 to the order
    float afterOrderWait = 0.5f;
    float releaseGap = 0.5f;  // between vehicles 2 to 6
    float lastReleaseWait = 1.f;
    int escapesThatLose = 3;
    ExitSteps convoyExit = convoyExitSteps();
    // Which vehicles turn to fight when hit, and which carriers are made to unload.
    std::vector<int> turnToFight{1, 6};
    std::vector<int> forcedUnloading{2, 5};
    float turnMinX = 5.f;  // a vehicle turns only while beyond this x
    float turnPoll = 0.5f;
    float unloadMinX = 3.f;  // the unloading gives up at this x or less
    float unloadMaxZ = 70.f;  // and fires only closer than this
    float unloadPoll = 0.5f;

    // Convoy exits where a wheeled vehicle leaves at its last waypoint.
    static ExitSteps convoyExitSteps() {
        ExitSteps s = ExitSteps::convoy();
        s.wheeledLastWaypoint = true;
        return s;
    }

    int step() const { return step_; }

    template <class F>
    static void describe(F& f) {
        f.add("helpText", &CutScene3::helpText);
        f.add("braskShell", &CutScene3::braskShell);
        f.add("kamaz", &CutScene3::kamaz);
        f.add("convoyVehicles", &CutScene3::convoyVehicles);
        f.add("exitWaypointT", &CutScene3::exitWaypointT);
        f.add("helpTextOffset", &CutScene3::helpTextOffset);
        f.add("kamazPassZ", &CutScene3::kamazPassZ);
        f.add("lessonToConvoyWait", &CutScene3::lessonToConvoyWait);
        f.add("firstReleaseGap", &CutScene3::firstReleaseGap);
        f.add("orderWait", &CutScene3::orderWait);
        f.add("afterOrderWait", &CutScene3::afterOrderWait);
        f.add("releaseGap", &CutScene3::releaseGap);
        f.add("lastReleaseWait", &CutScene3::lastReleaseWait);
        f.add("escapesThatLose", &CutScene3::escapesThatLose);
        f.add("convoyExit", &CutScene3::convoyExit);
        f.add("turnToFight", &CutScene3::turnToFight);
        f.add("forcedUnloading", &CutScene3::forcedUnloading);
        f.add("turnMinX", &CutScene3::turnMinX);
        f.add("turnPoll", &CutScene3::turnPoll);
        f.add("unloadMinX", &CutScene3::unloadMinX);
        f.add("unloadMaxZ", &CutScene3::unloadMaxZ);
        f.add("unloadPoll", &CutScene3::unloadPoll);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;

    BotScript* vehicle(size_t k) const;
    // Switches vehicle k on and starts its watches.
    void Release(size_t k);
    eng::Routine ChangeOrderCoroutine(eng::Ref<BotScript> bs);
    eng::Routine ForcedDisembarkCoroutine(eng::Ref<BotScript> bs);
};

}  // namespace brask
