/*
 * Draws smoke whose end is set by elapsed time, not by the head's arrival. Starting a line zeroes
 * the lifetime and fixes the rotation; each Step then advances the clock, and Rebuild derives
 * width, length and material overrides from it and the tracker.
 */
#include "game/tracer/smoke_trail.h"

#include <algorithm>

#include "engine/core/transform.h"
#include "engine/math/random.h"

namespace brask::tracer {

const int SmokeTrail::_AlphaCutoff_ID = propertyToId("_AlphaCutoff");
const int SmokeTrail::_SmokeParams_ID = propertyToId("_SmokeParams");

void SmokeTrail::onCreate() {
    // Must come first: the base looks up a missing renderer, and without one SharedMaterial is
    // empty.
    TracerObject::onCreate();
    const MaterialOverrides& shared = SharedMaterial();
    MutablePropertyBlock().setFloat(_AlphaCutoff_ID, shared.getFloat(_AlphaCutoff_ID));
    MutablePropertyBlock().setVector(_SmokeParams_ID, shared.getVector(_SmokeParams_ID));
}

bool SmokeTrail::IsDone() const { return lifetime >= duration; }

void SmokeTrail::Step(float dt) {
    TracerObject::Step(dt);
    lifetime += dt;
}

void SmokeTrail::Rebuild() {
    const tracer::Tracker* t = Tracker();
    if (!t) return;
    // A trail with no duration is done before it is drawn; hold the fraction anyway.
    const float f = duration > 0.f ? eng::math::clamp01(lifetime / duration) : 1.f;
    const float a = Clamp(t->Distance());
    // Width never exceeds length, so the trail starts from a point.
    float w = std::min(a, maxWidth);
    // Shrink wins when both flags are set. Grow at f = 0.5 gives 1 + 5 * 0.5 = 3.5 times the
    // width.
    if (hasFlag(fadeOut, SmokeFadeMode::Shrink)) w *= 1.f - f;
    else if (hasFlag(fadeOut, SmokeFadeMode::Grow)) w *= eng::math::lerp(1.f, FadeOutGrowFactor, f);

    const MaterialOverrides& shared = SharedMaterial();
    MaterialOverrides& block = MutablePropertyBlock();
    bool apply = false;
    if (hasFlag(fadeOut, SmokeFadeMode::FadeOut)) {
        // Starts from the shared colour each time, so a fade replaces a colour set through
        // Color(), and the shared alpha is not used.
        eng::Color c = shared.getColor(_Color_ID, eng::Color(1.f, 1.f, 1.f, 1.f));
        c.a = 1.f - f;
        block.setColor(_Color_ID, c);
        apply = true;
    }
    if (hasFlag(fadeOut, SmokeFadeMode::Dissolve)) {
        block.setFloat(_AlphaCutoff_ID, 1.f - f);
        apply = true;
    }
    if (textureMode == SmokeTextureMode::Tile) {
        eng::Vec4 p = shared.getVector(_SmokeParams_ID);
        p.y = a;  // the texture repeats along the trail's length
        block.setVector(_SmokeParams_ID, p);
        apply = true;
    }
    eng::Transform& tr = Transform();
    tr.setPosition(t->Position());
    tr.setLocalScale(eng::Vec3(w, w, a));
    if (apply) ApplyPropertyBlock();
}

void SmokeTrail::DrawLine(eng::Vec3 from, eng::Vec3 to, float speed, float strobeOffset) {
    // The base call resets the rotation to identity, so the rotation below has to be set after it.
    // Rebuild leaves it alone for the rest of the shot.
    TracerObject::DrawLine(from, to, speed, strobeOffset);
    lifetime = 0.f;
    const eng::Quat look = eng::math::lookRotation(to - from);
    // The roll is on the right, so it turns the mesh about its own forward axis before it is aimed
    // along the line.
    Transform().setRotation(look * eng::math::angleAxis(eng::Random::range(0.f, 360.f), eng::math::kForward));
}

void SmokeTrail::DrawRay(eng::Vec3 origin, eng::Vec3 direction, float speed, float timeoutDistance,
                         float strobeOffset) {
    DrawLine(origin, origin + direction * timeoutDistance, speed, strobeOffset);
}

}  // namespace brask::tracer
