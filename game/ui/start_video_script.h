#pragma once
// The staged opening shot behind the main menu: a few seconds after the scene
// starts, the howitzer fires one shell of its selected type.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/routine/routine.h"

namespace brask {

class BraskScript;

class StartVideoScript : public eng::Component {
public:
    static constexpr double kFireAt = 4.0;    // game seconds after the start
    static constexpr double kEndAfter = 3.0;  // the routine's end after the shot

    void beforeFirstFrame() override;
    int shotsFired() const { return shots; }

private:
    eng::Ref<BraskScript> BraskSrpt;
    int shots = 0;
    eng::Routine IntroCoroutine();
};

}  // namespace brask
