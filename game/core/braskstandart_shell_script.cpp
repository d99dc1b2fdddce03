/*
 * Sets the shell off once per shot, whether an overlapping body or the howitzer at the end of the
 * arc calls HitSomething. The collider is the arming switch: the howitzer turns it on when it
 * fires, and the first call turns it off.
 */
#include "game/core/braskstandart_shell_script.h"

#include "engine/physics/physics.h"
#include "engine/services/log.h"
#include "game/core/battle_context.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"

namespace brask {

void BraskStandartShellScript::beforeFirstFrame() {
    capsule();
    const BattleContext& b = battle();
    environmentT = b.environmentT;
    GMS = b.GMS;
}

// The howitzer may detonate the shell in the frame it fires it, before its first frame.
eng::CapsuleCollider* BraskStandartShellScript::capsule() {
    if (!col) col = sceneObject().component<eng::CapsuleCollider>();
    return col.get();
}

void BraskStandartShellScript::onOverlapStay(eng::Collider& other) { HitSomething(other.sceneObject()); }

void BraskStandartShellScript::HitSomething(eng::SceneObject& hitObj) {
    // One contact, one explosion: several bodies may report in the same step.
    eng::CapsuleCollider* c = capsule();
    if (c && !c->enabled()) return;
    // Off before the blast, so that a report arriving during it returns above.
    if (c) c->setEnabled(false);
    if (!GMS) GMS = battle().GMS;
    if (!environmentT) environmentT = battle().environmentT;
    GameManagerScript* gms = GMS.get();

    const eng::Vec3 pos = transform().position();
    // The nose points along the flight, so a ray of length 1 finds the ground just ahead. The mark
    // lies 0.01 above it to keep the two surfaces from flickering.
    if (gms && hitObj.hasTag(_Ground)) {
        eng::RaycastHit hit;
        if (eng::physics::raycast(pos, transform().forward(), hit, 1.f, gms->groundLayers))
            if (EffectPools* ah = gms->AH.get())
                ah->ScorchMark(environmentT.get(), hit.point + eng::Vec3(0.f, 0.01f, 0.f), hit.normal);
    }
    eng::log::info("Hit " + hitObj.name());
    const DamageScope by(DamageSide::player);
    if (gms && gms->Explosion(pos, &hitObj.transform(), 8.f, 3) > 0) ++RunStats::current().hits;
    sceneObject().setActive(false);
}

}  // namespace brask
