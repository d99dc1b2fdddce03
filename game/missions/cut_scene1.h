#pragma once
// Level 1, the training battle: the player's first shots at a car and a damaged
// tank, then a friendly squad and two enemy waves, one remote mine and one
// cluster shell handed out with a help text each (and taken back when the
// player fired something else), a BMP-2 with troops and a last T-72.
#include <cstdint>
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

    // The soldier's heading once he faces the car.
    static constexpr float kBoardHeading = 270.f;
    static constexpr float kTurnRate = 1.2f;
    static constexpr float kCarTokenDamage = 0.05f;
    // The BMP-2 is let into the battle once it has come this close.
    static constexpr float kBmp2NearZ = 103.f;
    static constexpr int kWave2HoldPolls = 35;
    static constexpr int kBmp2HoldPolls = 70;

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
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;
    eng::Ref<BotScript> bmp2BS;

    // A unit that other code destroyed (a retreat's end, an exit) counts as gone.
    static bool gone(const UnitScript* u);
    static bool deadOrGone(const UnitScript* u);
    static bool retreating(const UnitScript* u);
    bool shellActive(size_t i) const;
    void showFireButton(bool on) const;
    // One round of `type` for the next shot, selected.
    void handOut(int type);
    // Takes a handed-out round back unless it was the one fired; never below 0.
    void takeBackUnfired(int type);
    int32_t ammo(int type) const;
};

}  // namespace brask
