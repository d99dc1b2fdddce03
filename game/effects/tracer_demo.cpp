/*
 * While the component is enabled, a routine fires, waits one shot interval and fires again. A shot
 * spawns a bullet and a smoke trail from templates, casts one ray ahead and sends both to the hit
 * point, or along the open ray on a miss. Spawned copies destroy themselves on completion, so no
 * list of them is kept.
 */
#include "game/effects/tracer_demo.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/math/random.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/effects/effect_ports.h"
#include "game/tracer/bullet.h"
#include "game/tracer/smoke_trail.h"

namespace brask::effects {

namespace {
constexpr float kSmokeRayLength = 25.f;
constexpr float kDebugRaySeconds = 0.5f;

// A copy of `tmpl` that destroys its own object once its tracer completes;
// null (and no copy left behind) when the template has no T.
template <class T>
T* spawn(const eng::TemplateRef& tmpl, const eng::Vec3& at, const char* field) {
    if (!tmpl) {
        eng::log::error(std::string("TracerDemo: ") + field + " is not set");
        return nullptr;
    }
    eng::SceneObject* go = eng::instantiate(tmpl, nullptr, at, eng::Quat(1.f, 0.f, 0.f, 0.f));
    T* component = go ? go->component<T>() : nullptr;
    // Null either because no object was made or because the object has no T; only the second case
    // leaves a copy to destroy.
    if (!component) {
        eng::log::error("TracerDemo: " + tmpl.path() + " has no " + (go ? "tracer component" : "object"));
        if (go) eng::destroy(go);
        return nullptr;
    }
    component->Completed.subscribe(
        [](tracer::TracerObject& sender, const EventArgs&) { eng::destroy(&sender.sceneObject()); });
    return component;
}
}  // namespace

float TracerDemo::Speed() const {
    // In floats: an authored step of any size can't overflow.
    return (static_cast<float>(tracerSpeed) - 1.f) * 50.f + 10.f;
}

float TracerDemo::TimeBetweenShots() const {
    return rateOfFire > 0 ? 1.f / static_cast<float>(rateOfFire) : eng::math::kInf;
}

void TracerDemo::onEnable() { startRoutine(FireCoroutine()); }

// A routine that outlived a disable and a quick re-enable would find the component enabled and
// fire beside the new one.
void TracerDemo::onDisable() { stopAllRoutines(); }

void TracerDemo::update() {
    if (spin) transform().rotate(eng::math::kUp, RotationSpeed * eng::deltaTime());
}

eng::Routine TracerDemo::FireCoroutine() {
    while (enabled()) {
        // Read again for each shot, so a changed rateOfFire applies from the next interval. A rate
        // of zero ends the routine until the next onEnable.
        const float wait = TimeBetweenShots();
        if (!std::isfinite(wait)) co_return;
        Fire();
        co_await eng::wait(wait);
    }
}

void TracerDemo::Fire() {
    // Bullet and trail share one offset so that they stay in step. It is at most one smoothed
    // frame of travel: 110 units per second at 0.02 s gives 0 to 2.2 units.
    const float strobe = applyStrobeOffset ? eng::Random::range(0.f, Speed() * eng::time().smoothedFrameDelta) : 0.f;
    const eng::Vec3 origin = transform().position();
    const eng::Vec3 forward = transform().forward();
    tracer::Bullet* bullet = spawn<tracer::Bullet>(bulletPrefab, origin, "bulletPrefab");
    tracer::SmokeTrail* trail = spawn<tracer::SmokeTrail>(smokeTrailPrefab, origin, "smokeTrailPrefab");

    if (const std::optional<RayHit> hit = raycast(origin, forward, maxQueryDistance)) {
        // The Arrived handler captures this copy, because it can run after Fire has returned.
        const RayHit h = *hit;
        if (bullet) {
            bullet->DrawLine(origin, h.point, Speed(), strobe);
            bullet->Arrived.subscribe([h](tracer::TracerObject&, const EventArgs&) {
                drawDebugRay(h.point, h.normal, eng::Color(1.f, 0.f, 0.f, 1.f), kDebugRaySeconds);
            });
        }
        if (trail) trail->DrawLine(origin, h.point, Speed(), strobe);
    } else {
        // On a miss the bullet may travel maxQueryDistance, while the smoke ends after
        // kSmokeRayLength.
        if (bullet) bullet->DrawRay(origin, forward, Speed(), maxQueryDistance, strobe, useGravity);
        if (trail) trail->DrawRay(origin, forward, Speed(), kSmokeRayLength, strobe);
    }
}

}  // namespace brask::effects
