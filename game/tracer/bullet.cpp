/*
 * Turns the tracker's distance, position and velocity into the streak's position, rotation and
 * scale, while the base class decides when a shot is stepped, rebuilt and completed.
 */
#include "game/tracer/bullet.h"

#include <algorithm>

#include "engine/core/transform.h"

namespace brask::tracer {

bool Bullet::IsDone() const {
    const tracer::Tracker* t = Tracker();
    return t && t->Distance() >= t->Length() + maxLength;
}

void Bullet::Rebuild() {
    const tracer::Tracker* t = Tracker();
    if (!t) return;
    // With Length 10 and maxLength 3, distance 1 gives 1, 5 gives 3 and 12 gives 10 - 9 = 1.
    const float a = Clamp(t->Distance()) - Clamp(t->Distance() - maxLength);
    const float w = std::min(a, maxWidth);
    eng::Transform& tr = Transform();
    tr.setPosition(t->Position());
    const eng::Vec3 v = t->Velocity();
    // A zero velocity has no direction to look along.
    tr.setRotation(v == eng::Vec3(0.f) ? eng::Quat(1.f, 0.f, 0.f, 0.f) : eng::math::lookRotation(v));
    tr.setLocalScale(eng::Vec3(w, w, a));
}

void Bullet::DrawRay(eng::Vec3 origin, eng::Vec3 direction, float speed, float timeoutDistance, float strobeOffset,
                     bool useGravity) {
    Preset(tracer::Tracker::Kinematic(origin, eng::math::normalizeSafe(direction) * speed, useGravity,
                                      timeoutDistance, strobeOffset, gravity()));
}

}  // namespace brask::tracer
