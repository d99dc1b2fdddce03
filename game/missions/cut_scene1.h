#pragma once
// Level 1, the training battle: the player's first shots at a car and a damaged
// tank, then a friendly squad and two enemy waves, one remote mine and one
// cluster shell handed out with a help text each (and taken back when the
// player fired something else), a BMP-2 with troops and a last T-72.
#include <vector>

#include "game/missions/cut_scene.h"

namespace brask {

class CutScene1 final : public CutScene {
public:
    eng::Ref<eng::Text> helpText;
    std::vector<eng::Ref<eng::SceneObject>> braskShells;  // element 0, the standard shell, is watched
    eng::Ref<UnitScript> uazSoldierUS;
    eng::Ref<UnitScript> uaz_US;
    eng::Ref<UnitScript> t72_Damaged_US;
    std::vector<eng::Ref<eng::SceneObject>> ukrSoldiers;
    std::vector<eng::Ref<eng::SceneObject>> rusSoldiersWave1;
    std::vector<eng::Ref<BotScript>> rusSoldiersWave2_BS;
    eng::Ref<UnitScript> bmp2_US;
    eng::Ref<eng::SceneObject> t72;
    eng::Ref<ObjectiveMarkerScript> objectiveMarker;  // none authored: the field stays unmarked

    // The level's timings and distances, authored; the defaults are the design's.
    float touchHintSeconds = 4.f;  // the circling hint beside the first help text
    float shellFlightWait = 1.f;  // after the first standard shell took off
    float boardHeading = 270.f;  // the soldier's heading once he faces the car
    float turnRate = 1.2f;  // share of the turn per second, towards the heading read afresh
    float soldierDestroyDelay = 3.f;  // the soldier who boarded, switched off, is destroyed after this
    float carTokenDamage = 0.05f;
    eng::Vec3 carTokenHitPos{1.f, 1.f, 1.f};  // not zero: the car flees at once
    float squadToWave1Wait = 3.f;  // from the friendly squad to the first wave
    float orderToMineWait = 1.f;  // from the order's OK to the mine
    float takeBackWait = 3.f;  // from a handed-out round's shot to its taking back
    float mineToWave2Wait = 25.f;
    float wave2ToClusterWait = 8.f;
    float clusterShowWait = 2.f;  // the cluster help text alone, before the fire button returns
    int wave2HoldPolls = 35;  // at most this many seconds for the second wave
    float bmp2NearZ = 103.f;  // the BMP-2 is let into the battle once it has come this close
    int bmp2HoldPolls = 70;  // at most this many seconds for the BMP-2
    float bmp2ToT72Wait = 2.f;

    // What the routine is at, for tests and the log: the step it waits in.
    int step() const { return step_; }

    template <class F>
    static void describe(F& f) {
        f.add("helpText", &CutScene1::helpText);
        f.add("braskShells", &CutScene1::braskShells);
        f.add("uazSoldierUS", &CutScene1::uazSoldierUS);
        f.add("uaz_US", &CutScene1::uaz_US);
        f.add("t72_Damaged_US", &CutScene1::t72_Damaged_US);
        f.add("ukrSoldiers", &CutScene1::ukrSoldiers);
        f.add("rusSoldiersWave1", &CutScene1::rusSoldiersWave1);
        f.add("rusSoldiersWave2_BS", &CutScene1::rusSoldiersWave2_BS);
        f.add("bmp2_US", &CutScene1::bmp2_US);
        f.add("t72", &CutScene1::t72);
        f.add("objectiveMarker", &CutScene1::objectiveMarker);
        f.add("touchHintSeconds", &CutScene1::touchHintSeconds);
        f.add("shellFlightWait", &CutScene1::shellFlightWait);
        f.add("boardHeading", &CutScene1::boardHeading);
        f.add("turnRate", &CutScene1::turnRate);
        f.add("soldierDestroyDelay", &CutScene1::soldierDestroyDelay);
        f.add("carTokenDamage", &CutScene1::carTokenDamage);
        f.add("carTokenHitPos", &CutScene1::carTokenHitPos);
        f.add("squadToWave1Wait", &CutScene1::squadToWave1Wait);
        f.add("orderToMineWait", &CutScene1::orderToMineWait);
        f.add("takeBackWait", &CutScene1::takeBackWait);
        f.add("mineToWave2Wait", &CutScene1::mineToWave2Wait);
        f.add("wave2ToClusterWait", &CutScene1::wave2ToClusterWait);
        f.add("clusterShowWait", &CutScene1::clusterShowWait);
        f.add("wave2HoldPolls", &CutScene1::wave2HoldPolls);
        f.add("bmp2NearZ", &CutScene1::bmp2NearZ);
        f.add("bmp2HoldPolls", &CutScene1::bmp2HoldPolls);
        f.add("bmp2ToT72Wait", &CutScene1::bmp2ToT72Wait);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;
    eng::Ref<BotScript> bmp2BS;

    // The standard shell of braskShells is in the air.
    // A shell of `braskShells` is in the air; `which` is set to it.
    bool shellFlies(size_t& which) const {
        for (size_t i = 0; i < braskShells.size(); ++i)
            if (switchedOn(braskShells[i].get())) return which = i, true;
        return false;
    }
};

}  // namespace brask
