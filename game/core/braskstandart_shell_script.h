#pragma once
// The impact behaviour of the howitzer's standard shell: the first thing the
// flying shell touches (or the terrain, when the arc ends untouched) sets off
// one blast at the shell's position and the shell goes back to its pool.
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"

namespace brask {

class GameManagerScript;

class BraskStandartShellScript : public eng::Component {
public:
    void beforeFirstFrame() override;
    // Every body overlapping the armed shell reports here; only the first counts.
    void onOverlapStay(eng::Collider& other) override;

    // Explodes the shell against `hitObj`. Does nothing once the shell's collider
    // is off (it has already exploded, or it was never armed).
    void HitSomething(eng::SceneObject& hitObj);

    template <class F>
    static void describe(F&) {}

private:
    eng::CapsuleCollider* capsule();

    eng::Ref<eng::CapsuleCollider> col;
    static constexpr const char* _Ground = "Ground";
    eng::Ref<eng::Transform> environmentT;
    eng::Ref<GameManagerScript> GMS;
};

}  // namespace brask
