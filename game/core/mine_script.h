#pragma once
// A remote mine laid by the howitzer's airburst: it lies tilted to the ground
// and goes off when a body enters its trigger volume. A tracked vehicle that
// survives it loses a track and stops for good.
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/physics/collider.h"
#include "game/core/vocabulary.h"

namespace brask {

class GameManagerScript;
class UnitScript;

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

    // The unit `hitObj` belongs to, or null.
    static UnitScript* unitOf(eng::SceneObject& hitObj);

private:
    eng::SphereCollider* sphere();

    eng::Ref<eng::SphereCollider> col;
    eng::Vec3 groundNormal{0.f, 1.f, 0.f};
    static constexpr const char* _Vehicle = vocab::tag::Vehicle.data();
    eng::Ref<eng::Transform> environmentT;
    eng::Ref<GameManagerScript> GMS;
};

}  // namespace brask
