#pragma once
// Level 7, the windbreak: the enemy holds a tree line; a minute after the
// objective a friendly BMP and then friendly soldiers attack it, enemy
// reinforcements come up behind it and last an enemy BMP. The script is a
// timetable: every unit acts on its authored order once it is in play.
#include <vector>

#include "game/missions/cut_scene.h"

namespace brask {

class CutScene7 final : public CutScene {
public:
    eng::Ref<BotScript> ukrBMP;
    std::vector<eng::Ref<BotScript>> ukrAttackSoldiers;
    std::vector<eng::Ref<BotScript>> rusDefSoldiers_2;
    eng::Ref<BotScript> rusDef_BMP;

    // The timetable from the objective's OK, authored; the defaults are the design's.
    float toUkrBMP = 60.f;
    float toUkrSoldiers = 9.f;
    float toRusReinforcements = 15.f;
    float toRusBMP = 40.f;

    // What the routine is at, for tests and the log: the step it waits in.
    int step() const { return step_; }

    template <class F>
    static void describe(F& f) {
        f.add("ukrBMP", &CutScene7::ukrBMP);
        f.add("ukrAttackSoldiers", &CutScene7::ukrAttackSoldiers);
        f.add("rusDefSoldiers_2", &CutScene7::rusDefSoldiers_2);
        f.add("rusDef_BMP", &CutScene7::rusDef_BMP);
        f.add("toUkrBMP", &CutScene7::toUkrBMP);
        f.add("toUkrSoldiers", &CutScene7::toUkrSoldiers);
        f.add("toRusReinforcements", &CutScene7::toRusReinforcements);
        f.add("toRusBMP", &CutScene7::toRusBMP);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;
};

}  // namespace brask
