#pragma once
// A remote mine laid by the howitzer's airburst: it lies tilted to the ground
// and goes off when a body enters its trigger volume. A tracked vehicle that
// survives it loses a track and stops for good.
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/physics/collider.h"

namespace brask {

class GameManagerScript;

class MineScript : public eng::Component {
public:
    void onCreate() override;
    // Laid: align to the ground underneath and arm.
    void onEnable() override;
    void onOverlapBegin(eng::Collider& other) override;

    // Sets the mine off against `hitObj` (the body that entered it, or the
    // howitzer when a bomblet or mine falls onto it). Does nothing once disarmed.
    void HitSomething(eng::SceneObject& hitObj);

    bool armed() const;
    eng::Vec3 ground() const { return groundNormal; }

    template <class F>
    static void describe(F&) {}

private:
    eng::SphereCollider* sphere();

    eng::Ref<eng::SphereCollider> col;
    eng::Vec3 groundNormal{0.f, 1.f, 0.f};
    static constexpr const char* _Vehicle = "Vehicle";
    eng::Ref<eng::Transform> environmentT;
    eng::Ref<GameManagerScript> GMS;
};

}  // namespace brask
