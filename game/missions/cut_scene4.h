#pragma once
// Level 4, the second convoy: three vehicles on the road, the carriers made to
// unload once the column is under fire, and the first escape loses. With the
// convoy and everyone it carried beaten, the road's navigation shaping is
// taken away and an attack wave comes with a friendly BMP-2.
#include <vector>

#include "game/missions/cut_scene.h"

namespace brask {

class CutScene4 final : public CutScene {
public:
    // A convoy's battle ends by its exits: a quiet road is a column driving on, no stand-off.
    CutScene4() { standOffSeconds = 0.f; }

    std::vector<eng::Ref<BotScript>> convoyVehicle_BSs;  // released in index order
    eng::Ref<eng::Transform> exitWaypointT;
    int convoyCompletedVeliclesNum = 0;
    eng::Ref<BotScript> ukrBMP_BS;
    std::vector<eng::Ref<BotScript>> attackWave;
    std::vector<eng::Ref<eng::SceneObject>> roadModifierVolumes;

    // The level's timings and distances, authored; the defaults are the design's.
    ExitSteps convoyExit = ExitSteps::convoy();
    int escapesThatLose = 1;
    float releaseGap = 0.5f;
    std::vector<int> forcedUnloading{0, 1};  // the carriers
    float unloadPoll = 1.f;
    float rusPoll = 1.f;  // the test for an empty "Rus" group
    float afterRebakeWait = 3.f;

    int step() const { return step_; }

    template <class F>
    static void describe(F& f) {
        f.add("convoyVehicle_BSs", &CutScene4::convoyVehicle_BSs);
        f.add("exitWaypointT", &CutScene4::exitWaypointT);
        f.add("ukrBMP_BS", &CutScene4::ukrBMP_BS);
        f.add("attackWave", &CutScene4::attackWave);
        f.add("roadModifierVolumes", &CutScene4::roadModifierVolumes);
        f.add("convoyExit", &CutScene4::convoyExit);
        f.add("escapesThatLose", &CutScene4::escapesThatLose);
        f.add("releaseGap", &CutScene4::releaseGap);
        f.add("forcedUnloading", &CutScene4::forcedUnloading);
        f.add("unloadPoll", &CutScene4::unloadPoll);
        f.add("rusPoll", &CutScene4::rusPoll);
        f.add("afterRebakeWait", &CutScene4::afterRebakeWait);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;

    // Some child of "Rus" is switched on.
    bool rusActive() const;
    eng::Routine ForcedDisembarkCoroutine(eng::Ref<BotScript> bs);
};

}  // namespace brask
