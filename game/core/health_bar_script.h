#pragma once
// A small bar above a unit that faces the camera, drains smoothly when the unit
// is hit and goes away when it dies. The howitzer's bar shows only for a while
// after each hit.
#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/routine/routine.h"
#include "engine/ui/ui.h"

namespace brask {

class HealthBarScript final : public eng::Component {
public:
    // Shows the health share `value` (0..1). Restarts the show-and-drain cycle
    // that a previous hit started, from where that one got to.
    void UpdateHealthBar(float value, bool dead);

    void beforeFirstFrame() override;
    void afterUpdate() override;

    eng::Image* fill() const { return fillImage.get(); }
    eng::Image* frame() const { return barFrame.get(); }

    template <class F>
    static void describe(F& f) {
        f.add("isPlayer", &HealthBarScript::isPlayer);
        f.add("fillImage", &HealthBarScript::fillImage);
        f.add("barFrame", &HealthBarScript::barFrame);
    }

private:
    eng::Routine UpdateHealthBarCoroutine(float value, bool dead);
    eng::Routine DestroyCoroutine();

    bool isPlayer = false;
    eng::Ref<eng::Image> fillImage;
    eng::Ref<eng::Image> barFrame;
    eng::Ref<eng::Transform> camT;
    eng::RoutineHandle cor;
};

}  // namespace brask
