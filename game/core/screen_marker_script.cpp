/*
 * Scales its object each frame from the main camera's depth and field of view, then copies one
 * sprite's colour to the sprites in its subtree.
 */
#include "game/core/screen_marker_script.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace brask {

float ScreenMarkerScript::scaleFor(float distance, float fieldOfView, float screenHeight) {
    const float half = glm::radians(std::clamp(fieldOfView, 1.f, 179.f)) * 0.5f;
    // A view is 2 * distance * tan(half) tall: at 70 and 60 degrees about 80.8, of which 0.05 is
    // 4.04.
    const float s = 2.f * std::max(distance, 0.f) * std::tan(half) * screenHeight;
    return std::isfinite(s) ? s : 0.f;
}

void ScreenMarkerScript::afterUpdate() {
    if (const eng::Camera* cam = eng::Camera::main()) {
        // Depth along the view, not distance: that is what the projection divides by.
        const eng::Vec3 to = transform().position() - cam->transform().position();
        const float depth = glm::dot(to, cam->transform().forward());
        // Beside or behind the camera the depth isn't positive, so the straight distance stands
        // in.
        const float d = depth > 0.f ? depth : glm::length(to);
        const float s = std::max(scaleFor(d, cam->fieldOfView, screenHeight), minScale);
        transform().setLocalScale(eng::Vec3(s));
    }
    if (const eng::SpriteRenderer* from = colorFrom.get()) {
        sceneObject().componentsInSubtree<eng::SpriteRenderer>(sprites_, true);
        for (eng::SpriteRenderer* r : sprites_) r->color = from->color;
    }
}

}  // namespace brask
