#pragma once
// Fires tracer projectiles at a steady rate along its forward direction,
// optionally spinning about the vertical axis.
#include "engine/core/component.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"

namespace brask::effects {

class TracerDemo final : public eng::Component {
public:
    static constexpr float RotationSpeed = 72.f;  // degrees per second

    // (tracerSpeed - 1) * 50 + 10 units per second.
    float Speed() const;
    // 1 / rateOfFire seconds; +infinity (no shots) when rateOfFire is not positive.
    float TimeBetweenShots() const;

    void onEnable() override;
    void onDisable() override;
    void update() override;
    // One bullet and one smoke trail along the forward direction.
    void Fire();

    template <class F>
    static void describe(F& f) {
        f.add("bulletPrefab", &TracerDemo::bulletPrefab);
        f.add("smokeTrailPrefab", &TracerDemo::smokeTrailPrefab);
        f.add("rateOfFire", &TracerDemo::rateOfFire);
        f.add("spin", &TracerDemo::spin);
        f.add("maxQueryDistance", &TracerDemo::maxQueryDistance);
        f.add("tracerSpeed", &TracerDemo::tracerSpeed);
        f.add("useGravity", &TracerDemo::useGravity);
        f.add("applyStrobeOffset", &TracerDemo::applyStrobeOffset);
    }

private:
    eng::Routine FireCoroutine();

    eng::TemplateRef bulletPrefab;      // a Bullet template
    eng::TemplateRef smokeTrailPrefab;  // a SmokeTrail template
    int rateOfFire = 7;                 // shots per second
    bool spin = true;
    float maxQueryDistance = 300.f;
    int tracerSpeed = 3;  // speed step
    bool useGravity = true;
    bool applyStrobeOffset = true;
};

}  // namespace brask::effects
