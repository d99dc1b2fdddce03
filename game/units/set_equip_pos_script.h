#pragma once
// Keeps a piece of carried equipment on a bone of the animated body.
#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/scene/fields.h"

namespace brask {

class SetEquipPosScript : public eng::Component {
public:
    // After the animators have posed the bones, so the equipment never lags a frame.
    void afterUpdate() override;

    template <class F>
    static void describe(F& f) {
        f.add("referenceT", &SetEquipPosScript::referenceT);
    }

private:
    eng::Ref<eng::Transform> referenceT;
};

}  // namespace brask
