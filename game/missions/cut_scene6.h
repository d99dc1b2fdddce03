#pragma once
// Level 6, the defence against waves: the first wave is in play from the
// start; the second comes when the first is beaten or after a time limit, the
// third (the infantry mass assault) when the second is beaten or after a
// longer one, in three parts. The script is a timetable: every unit acts on its
// authored order once it is in play.
#include <vector>

#include "game/missions/cut_scene.h"

namespace brask {

class CutScene6 final : public CutScene {
public:
    std::vector<eng::Ref<BotScript>> rusAttackWave_1;  // pruned by the hold
    std::vector<eng::Ref<BotScript>> rusAttackWave_2;  // pruned by the hold
    std::vector<eng::Ref<BotScript>> rusAttackWave_3_1;
    std::vector<eng::Ref<BotScript>> rusAttackWave_3_2;
    std::vector<eng::Ref<BotScript>> rusAttackWave_3_3;

    // The timetable, authored; the defaults are the design's.
    float toObjective = 9.f;  // from the start to "UI/DefendPositions"
    int wave1HoldPolls = 50;  // at most this many seconds for the first wave
    int wave2HoldPolls = 100;  // at most this many seconds for the second
    float toAssaultObjective = 2.f;  // from the assault's first part to "UI/MeatAssault"
    float toWave3_2 = 7.f;  // from that objective's OK
    float toWave3_3 = 10.f;

    // What the routine is at, for tests and the log: the step it waits in.
    int step() const { return step_; }

    template <class F>
    static void describe(F& f) {
        f.add("rusAttackWave_1", &CutScene6::rusAttackWave_1);
        f.add("rusAttackWave_2", &CutScene6::rusAttackWave_2);
        f.add("rusAttackWave_3_1", &CutScene6::rusAttackWave_3_1);
        f.add("rusAttackWave_3_2", &CutScene6::rusAttackWave_3_2);
        f.add("rusAttackWave_3_3", &CutScene6::rusAttackWave_3_3);
        f.add("toObjective", &CutScene6::toObjective);
        f.add("wave1HoldPolls", &CutScene6::wave1HoldPolls);
        f.add("wave2HoldPolls", &CutScene6::wave2HoldPolls);
        f.add("toAssaultObjective", &CutScene6::toAssaultObjective);
        f.add("toWave3_2", &CutScene6::toWave3_2);
        f.add("toWave3_3", &CutScene6::toWave3_3);
    }

protected:
    eng::Routine LevelCoroutine() override;

private:
    int step_ = 0;
};

}  // namespace brask
