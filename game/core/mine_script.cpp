/*
 * Runs a mine from being enabled to its single blast. Enabling tilts it to the ground and switches
 * its sphere collider on, and that collider's enabled flag is the armed state. An overlap, or a
 * direct call to HitSomething, switches it off before dealing the blast. The object is then
 * deactivated rather than destroyed, and enabling it again arms it anew.
 */
#include "game/core/mine_script.h"

#include "engine/physics/physics.h"
#include "engine/services/log.h"
#include "game/core/battle_context.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"

namespace brask {

void MineScript::onCreate() {
    sphere();
    const BattleContext& b = battle();
    environmentT = b.environmentT;
    GMS = b.GMS;
}

eng::SphereCollider* MineScript::sphere() {
    if (!col) col = sceneObject().component<eng::SphereCollider>();
    return col.get();
}

bool MineScript::armed() const {
    const eng::SphereCollider* c = col.get();
    return c && c->enabled() && sceneObject().activeWithParents();
}

void MineScript::onEnable() {
    const eng::Vec3 up(0.f, 1.f, 0.f);
    // Reset first, so a mine enabled again without finding ground lies flat instead of keeping its
    // last tilt.
    groundNormal = up;
    if (const GameManagerScript* gms = GMS.get()) {
        eng::RaycastHit hit;
        // The ray starts 1 above the mine and runs 2 down, so it finds ground up to 1 above or
        // below it.
        if (eng::physics::raycast(transform().position() + up, -up, hit, 2.f, gms->groundLayers))
            groundNormal = hit.normal;
    }
    transform().setUp(groundNormal);
    if (eng::SphereCollider* c = sphere()) c->setEnabled(true);
}

void MineScript::onOverlapBegin(eng::Collider& other) { HitSomething(other.sceneObject()); }

void MineScript::HitSomething(eng::SceneObject& hitObj) {
    // Two bodies entering in one step, or a bomblet and a body: one blast.
    eng::SphereCollider* c = sphere();
    if (c && !c->enabled()) return;
    // Disarmed before the blast, so a call that comes back here during Explosion returns at the
    // check above.
    if (c) c->setEnabled(false);
    GameManagerScript* gms = GMS.get();

    const eng::Vec3 pos = transform().position();
    if (EffectPools* ah = gms ? gms->AH.get() : nullptr)
        ah->ScorchMark(environmentT.get(), pos + eng::Vec3(0.f, 0.01f, 0.f), groundNormal);
    eng::log::info(sceneObject().describe() + " Hit " + hitObj.name());
    // The blast may remove the object that was hit, so it is asked for again afterwards through
    // this reference.
    const eng::Ref<eng::SceneObject> hitRef(&hitObj);
    const DamageScope by(DamageSide::player);
    // One mine adds at most one hit: a result of 3 from Explosion still counts 1.
    if (gms && gms->Explosion(pos, &hitObj.transform(), 8.f, 3) > 0) ++RunStats::current().hits;

    if (eng::SceneObject* hit = hitRef.get())
        if (UnitScript* unit = unitOf(*hit); unit && unit->sceneObject().hasTag(_Vehicle) && !unit->dead)
            unit->TrackHit(pos);
    sceneObject().setActive(false);
}

UnitScript* MineScript::unitOf(eng::SceneObject& hitObj) {
    // A vehicle's wheels, tracks and turret are colliders of their own on child
    // objects: the unit sits on their body, or on one of their parents.
    if (const eng::Collider* c = hitObj.component<eng::Collider>())
        if (eng::Rigidbody* body = c->owningBody())
            if (UnitScript* unit = body->sceneObject().component<UnitScript>()) return unit;
    for (eng::Transform* t = &hitObj.transform(); t; t = t->parent())
        if (UnitScript* unit = t->sceneObject().component<UnitScript>()) return unit;
    return nullptr;
}

}  // namespace brask
