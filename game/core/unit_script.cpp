#include "game/core/unit_script.h"
#include "engine/core/compat.h"

#include <charconv>
#include <stdexcept>

#include "engine/anim/animator.h"
#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/nav/components.h"
#include "engine/render/components.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/battle_hud.h"
#include "game/core/brask_script.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"

namespace brask {

namespace {

// Shortest text that reads back as the same float, as the log lines show it.
std::string floatText(float v) {
    char buf[32];
    const auto r = eng::compat::toChars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool isZero(const eng::Vec3& v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f; }

// Plain mesh renderers of the object and its children; skinned ones apart.
void meshRenderers(const eng::SceneObject& go, std::vector<eng::MeshRenderer*>& plain,
                   eng::FigureMeshRenderer*& firstSkinned) {
    for (eng::MeshRenderer* r : go.componentsInSubtree<eng::MeshRenderer>(true)) {
        if (auto* s = dynamic_cast<eng::FigureMeshRenderer*>(r)) {
            if (!firstSkinned) firstSkinned = s;
        } else {
            plain.push_back(r);
        }
    }
}

}  // namespace

void UnitScript::onCreate() {
    maxHealth = health;
    rb = sceneObject().component<eng::Rigidbody>();
    mainCol = sceneObject().component<eng::Collider>();
    unitAS = sceneObject().component<eng::AudioSource>();
    const BattleContext& b = battle();
    if (BraskScript* brask = b.BraskSrpt.get()) braskT = &brask->transform();
    ukrT = b.ukrT;
    rusT = b.rusT;
    GMS = b.GMS;
    GMH = b.GMH;
    AH = b.AH;
}

std::vector<eng::Rigidbody*> UnitScript::ragdollBodies() const {
    const eng::Transform* rig = rigT.get();
    if (!rig) return {};
    return rig->sceneObject().componentsInSubtree<eng::Rigidbody>(true);
}

eng::Transform* UnitScript::turret() const {
    std::vector<eng::Transform*> todo(transform().children().begin(), transform().children().end());
    for (size_t i = 0; i < todo.size(); ++i) {
        eng::Transform* t = todo[i];
        const std::string& n = t->sceneObject().name();
        if (vocab::nameHas(n, vocab::marker::Turret) || vocab::nameHas(n, vocab::marker::DestroyedTurret)) return t;
        todo.insert(todo.end(), t->children().begin(), t->children().end());
    }
    return nullptr;
}

void UnitScript::GetDamage(float damage, bool ammoRackExp, eng::Vec3 bulletPos) {
    eng::log::info(objectName() + " GetDamage " + floatText(damage));
    if (const DamageSide by = RunStats::current().cause; by != DamageSide::none) lastHitBy = static_cast<int8_t>(by);
    if (GameManagerScript* g = gms()) g->lastHurtTime = eng::time().time;
    const float left = health - damage;
    bool diedNow = false;
    if (left > 0.f) {
        health = left;
    } else {
        health = 0.f;
        // Dead once: a later hit on the body changes nothing.
        diedNow = !dead;
        if (diedNow) die();
    }
    const bool isPlayer = sceneObject().hasTag(_Player);
    if (HealthBarScript* bar = HBS.get()) {
        if (isPlayer) bar->sceneObject().setActive(true);
        // A unit authored with no health has no share to show: treat it as empty.
        bar->UpdateHealthBar(maxHealth > 0.f ? health / maxHealth : 0.f, dead);
    }
    if (!dead) {
        if (!isPlayer) onSurvivedHit(bulletPos);
        return;
    }
    if (!diedNow) return;

    if (isPlayer) {
        if (GameManagerScript* gms = GMS.get(); gms && gms->LoseBattle(Loss::howitzerDestroyed))
            sceneObject().setLayer(vocab::layer::Dead);
        if (EffectPools* ah = AH.get()) ah->FireParticles(0, &transform(), firePosition());
        return;
    }

    if (sceneObject().hasTag(_Vehicle)) dieAsVehicle(ammoRackExp);
    else dieAsSoldier(bulletPos);
    // A falling corpse is not worth watching yet; a wreck keeps its body until its
    // ammunition has gone up (3 to 5 s after death) and thrown the turret.
    if (GameManagerScript* gms = GMS.get())
        gms->startRoutine(gms->FreezeWhenSettledCoroutine(&transform(), sceneObject().hasTag(_Vehicle) ? 5.5f : 0.75f));
    onDeath(ammoRackExp, bulletPos);
    if (auto* agent = sceneObject().component<eng::NavMeshAgent>()) eng::destroy(agent);
    if (team == vocab::kTeamUkr)
        if (GameManagerScript* gms = GMS.get()) gms->noCasualties = false;
    setEnabled(false);
}

eng::Vec3 UnitScript::firePosition() const {
    const eng::Transform* t = firePosT.get();
    return t ? t->position() : transform().position();
}

void UnitScript::die() {
    dead = true;
    knocked = true;
    if (!sceneObject().hasTag(_Player)) stopAllRoutines();
    if (sceneObject().hasTag(_Vehicle) || sceneObject().hasTag(_Player)) wreckLook();
    if (kind == Kind::carrier)
        for (auto& fx : firingParticles)
            if (eng::SceneObject* g = fx.get()) g->setActive(false);
    // Leaving the team group is what makes the unit stop counting for its side.
    transform().setParent(battle().deadsT.get(), true);

    auto& stats = RunStats::current();
    if (team >= 0 && team < static_cast<int>(stats.deaths.size())) ++stats.deaths[static_cast<size_t>(team)];
    killedBy = stats.cause != DamageSide::none ? static_cast<int8_t>(stats.cause) : lastHitBy;
    if (team == vocab::kTeamRus) {
        ++stats.destroyed[enemyKind()];
        // Player, defenders, own side, other.
        const auto by = static_cast<DamageSide>(killedBy);
        const size_t k = by == DamageSide::player ? 0 : by == DamageSide::team0 ? 1 : by == DamageSide::team1 ? 2 : 3;
        ++stats.enemyDeaths[k];
    }
}

std::string UnitScript::enemyKind() const {
    switch (kind) {
        case Kind::tank: return "tank";
        case Kind::carrier: return "carrier";
        case Kind::truck: return "truck";
        case Kind::none: break;
    }
    if (sceneObject().hasTag(_Vehicle)) return "vehicle";
    return "soldier";
}

void UnitScript::wreckLook() {
    std::vector<eng::MeshRenderer*> plain;
    eng::FigureMeshRenderer* skinned = nullptr;
    meshRenderers(sceneObject(), plain, skinned);
    const bool own = !destroyedMat.shader.empty();
    const EffectPools* ah = AH.get();
    if (!own && !ah) return;
    std::shared_ptr<eng::Material> mat;
    try {
        mat = eng::materialFor(own ? destroyedMat : ah->wreckMaterial());
    } catch (const std::invalid_argument& e) {
        eng::log::error(eng::Component::describe() + ": " + (own ? "UnitScript.destroyedMat" : "AssetHolder.destroyedMat") + ": " +
                        e.what());
        return;
    }
    if (own && plain.empty() && skinned) {
        skinned->setSharedMaterial(mat);
        return;
    }
    for (eng::MeshRenderer* r : plain) r->setSharedMaterial(mat);
}

void UnitScript::dieAsVehicle(bool ammoRackExp) {
    if (!ammoRackExp) {
        if (EffectPools* ah = AH.get()) ah->FireParticles(0, &transform(), firePosition());
        if (hasExplosions)
            if (GameManagerScript* gms = GMS.get())
                gms->startRoutine(gms->AmmoRackExplosionCcoroutine(&transform(), eng::Random::range(3.f, 5.f)));
    }
    // The wreck falls and can be thrown by later blasts.
    if (eng::Rigidbody* body = rb.get()) {
        body->setKinematic(false);
        body->setUseGravity(true);
    }
    sceneObject().setLayer(vocab::layer::Wreck);
    if (eng::Transform* t = turret()) t->sceneObject().setLayer(vocab::layer::Wreck);
    if (team == vocab::kTeamRus)
        if (eng::Transform* sign = transform().find(vocab::marker::Sign))
            if (auto* sprite = sign->sceneObject().component<eng::SpriteRenderer>())
                sprite->color = eng::Color(0.4f, 0.4f, 0.4f, 1.f);
}

void UnitScript::dieAsSoldier(eng::Vec3 bulletPos) {
    // Deferred to the end of the frame; a blast still walking its colliders
    // sees the body marked and leaves it alone.
    eng::destroy(rb);
    eng::destroy(mainCol);
    if (auto* animator = sceneObject().component<eng::Animator>()) eng::destroy(animator);
    // The side's marker floats over the living only.
    if (eng::Transform* sign = transform().find(vocab::marker::Sign)) sign->sceneObject().setActive(false);
    // The rig sleeps out of the simulation while he lives; now it falls. A
    // corpse must not stop the bullets meant for the living.
    const std::vector<eng::Rigidbody*> ragdoll = ragdollBodies();
    for (eng::Rigidbody* bone : ragdoll) {
        eng::SceneObject& g = bone->sceneObject();
        g.setLayer(vocab::layer::Bone);
        for (eng::Collider* c : g.componentsOf<eng::Collider>()) c->setEnabled(true);
        bone->setKinematic(false);
        bone->setUseGravity(true);
        bone->setEnabled(true);
    }
    if (eng::Transform* rig = rigT.get()) rig->sceneObject().setActive(true);
    sceneObject().setLayer(vocab::layer::Dead);
    // Balanced on his legs, a rig nothing pushes would stay standing: tip him backwards.
    if (!ragdoll.empty()) ragdoll.front()->addForce(-transform().forward() * 40.f, eng::ForceMode::Impulse);
    if (!isZero(bulletPos)) {
        std::vector<eng::Rigidbody*> bones = ragdollBodies();
        if (!bones.empty()) {
            eng::Rigidbody* bone = bones[static_cast<size_t>(eng::Random::range(0, static_cast<int>(bones.size())))];
            const eng::Vec3 sight = transform().position() + eng::Vec3(0.f, viewPosY, 0.f);
            bone->addForce(eng::math::normalizeSafe(sight - bulletPos) * 300.f, eng::ForceMode::Impulse);
        }
    }
    // A soldier authored without a ragdoll falls flat where he stands, away
    // from the shot, so that nobody mistakes the dead for the living.
    if (ragdollBodies().empty() && glm::dot(transform().up(), eng::Vec3(0.f, 1.f, 0.f)) > 0.7f) {
        const eng::Vec3 forward = transform().forward();
        float away = eng::Random::range(0.f, 1.f) < 0.5f ? -1.f : 1.f;
        if (!isZero(bulletPos)) away = glm::dot(transform().position() - bulletPos, forward) >= 0.f ? 1.f : -1.f;
        transform().setRotation(eng::math::angleAxis(90.f * away, transform().right()) * transform().rotation());
        transform().setPosition(transform().position() + eng::Vec3(0.f, 0.15f, 0.f));
    }
    if (SoundManager* sm = SoundManager::instance.get()) sm->RandomizeSfx(unitAS.get(), 0.6f, sm->dieSounds);
}

}  // namespace brask
