#pragma once
// A marker that keeps its size on the screen: the aim cursor seen from the gun
// is a flat ring 70 metres off, a few pixels tall. Scales its object every frame
// to `screenHeight` of the view's height at its depth in the main camera's view,
// and takes its colour from another sprite, so it fades and turns with it.
#include <vector>

#include "engine/core/component.h"
#include "engine/render/components.h"

namespace brask {

class ScreenMarkerScript : public eng::Component {
public:
    float screenHeight = 0.05f;  // of the view's height
    float minScale = 0.5f;       // near the camera it never shrinks below this
    eng::Ref<eng::SpriteRenderer> colorFrom;

    template <class F>
    static void describe(F& f) {
        f.add("screenHeight", &ScreenMarkerScript::screenHeight);
        f.add("minScale", &ScreenMarkerScript::minScale);
        f.add("colorFrom", &ScreenMarkerScript::colorFrom);
    }

    void afterUpdate() override;
    // The scale that gives `screenHeight` of a view `fieldOfView` degrees tall at depth `distance`.
    static float scaleFor(float distance, float fieldOfView, float screenHeight);

private:
    std::vector<eng::SpriteRenderer*> sprites_;  // kept, so a frame allocates nothing
};

}  // namespace brask
