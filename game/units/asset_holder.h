#pragma once
// The pool holder on "EnvironmentStatic/AssetHolder": the AI's projectiles,
// explosion and fire effect pools, and the authored assets other components
// take from it (the howitzer's shells and special objects, scorch marks, the
// common wreck material, the earned-star sprites).
//
// Effects are copies of template files: a pool parent's children are the copies
// made so far, and an inactive child is reused before a new copy is made. Pools
// only grow.
#include <array>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "game/tracer/event.h"
#include "engine/ui/sprite.h"
#include "game/core/effect_pools.h"

namespace brask {

namespace tracer {
class Bullet;
class TracerObject;
}  // namespace tracer

class GameManagerScript;

class AssetHolder : public EffectPools {
public:
    // The howitzer's shell objects, one per ammunition type.
    std::vector<eng::Ref<eng::SceneObject>> braskProjectilePrefabs;
    // 0 the airburst flash, 1..9 the remote mines, 10..18 their drop effects.
    std::vector<eng::Ref<eng::SceneObject>> specialProjectilePrefabs;
    // Copied when a mine must be laid while its pooled object still lies elsewhere.
    eng::TemplateRef mineTemplate;
    // Element 0 is copied for every scorch mark.
    std::vector<eng::TemplateRef> scorchMarkPrefabs;
    // Fire effect templates, one per fire type.
    std::vector<eng::TemplateRef> firePrefabs;
    // Explosion effect templates, one per size 0..3, and their pool parents.
    std::vector<eng::TemplateRef> explosionPrefabs;
    std::vector<eng::Ref<eng::Transform>> explosionsParentTs;
    // One pool parent per fire type.
    std::vector<eng::Ref<eng::Transform>> fireParentTs;
    // The wreck material of units that have none of their own.
    eng::MaterialDesc destroyedMat;
    // Earned looks of stars 2 and 3 on the mission result.
    std::vector<eng::Sprite> starSprites;

    // Projectile types: 0 AK-47 round, 1 T-72 shell, 2 BMP-2 round, 3 RPG-7 grenade.
    static constexpr int kProjectileTypes = 4;
    using ProjectileList = std::vector<eng::Ref<eng::Transform>>;
    // One pool parent per projectile type; its child 0 is the type's template
    // (inactive, never fired itself) and copies are made under the same parent.
    std::vector<eng::Ref<eng::Transform>> projectileParentTs;
    // The template file each child 0 was made from: a copy is made from it and
    // takes child 0's projectile values.
    std::vector<eng::TemplateRef> projectilePrefabs;
    // Inactive projectiles ready for reuse, one list per type; a projectile in
    // flight is in none.
    ProjectileList inactiveAK47PrefabTsList;
    ProjectileList inactiveT72PrefabTsList;
    ProjectileList inactiveBMP2PrefabTsList;
    ProjectileList inactiveRPG7PrefabTsList;
    // The four lists by projectile type.
    const std::array<ProjectileList*, kProjectileTypes> inactiveProjectilePrefabTsListsArray{
        &inactiveAK47PrefabTsList,
        &inactiveT72PrefabTsList,
        &inactiveBMP2PrefabTsList,
        &inactiveRPG7PrefabTsList,
    };

    void beforeFirstFrame() override;

    // One AI shot of `projectileType` from `pos` along `dir` (any length) at
    // `speed`. What it hits is decided now by one ray; the hit lands when the
    // tracer gets there, and the projectile is back in its pool 2 s after the shot.
    void FireProjectile(int projectileType, eng::Vec3 pos, eng::Vec3 dir, float speed) override;
    bool shotHit(eng::Vec3 pos, eng::Vec3 dir, eng::RaycastHit& hit) const override;
    float blastRadius(int projectileType) const override;

    // The battle's operations on the pools: see EffectPools.
    eng::SceneObject* ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType) override;
    eng::SceneObject* FireParticles(int type, eng::Transform* burningObjT, eng::Vec3 pos) override;
    eng::SceneObject* ScorchMark(eng::Transform* parent, eng::Vec3 pos, eng::Vec3 up) override;
    eng::SceneObject* braskProjectile(size_t type) const override;
    eng::SceneObject* specialProjectile(size_t slot) const override;
    const eng::TemplateRef& mineCopy() const override { return mineTemplate; }
    const eng::MaterialDesc& wreckMaterial() const override { return destroyedMat; }
    const eng::Sprite* starSprite(size_t i) const override { return i < starSprites.size() ? &starSprites[i] : nullptr; }

    // Raised by every AI shot as it is fired, before its hit is decided.
    struct FiredShot {
        int projectileType;
        eng::Vec3 pos, dir;
        float speed;
    };
    Event<AssetHolder, FiredShot> ProjectileFired;

    template <class F>
    static void describe(F& f) {
        f.add("braskProjectilePrefabs", &AssetHolder::braskProjectilePrefabs);
        f.add("specialProjectilePrefabs", &AssetHolder::specialProjectilePrefabs);
        f.add("mineTemplate", &AssetHolder::mineTemplate);
        f.add("scorchMarkPrefabs", &AssetHolder::scorchMarkPrefabs);
        f.add("firePrefabs", &AssetHolder::firePrefabs);
        f.add("explosionPrefabs", &AssetHolder::explosionPrefabs);
        f.add("explosionsParentTs", &AssetHolder::explosionsParentTs);
        f.add("fireParentTs", &AssetHolder::fireParentTs);
        f.add("destroyedMat", &AssetHolder::destroyedMat);
        f.add("starSprites", &AssetHolder::starSprites);
        f.add("projectileParentTs", &AssetHolder::projectileParentTs);
        f.add("projectilePrefabs", &AssetHolder::projectilePrefabs);
        f.add("inactiveAK47PrefabTsList", &AssetHolder::inactiveAK47PrefabTsList);
        f.add("inactiveT72PrefabTsList", &AssetHolder::inactiveT72PrefabTsList);
        f.add("inactiveBMP2PrefabTsList", &AssetHolder::inactiveBMP2PrefabTsList);
        f.add("inactiveRPG7PrefabTsList", &AssetHolder::inactiveRPG7PrefabTsList);
    }

private:
    struct Shot;

    // An inactive projectile of the type, or a new copy of its template; null
    // when the type has no pool (reported).
    eng::Transform* TakeProjectile(int projectileType);
    // The shot's hit, when its tracer reaches the hit point.
    void OnProjectileArrived(tracer::TracerObject& sender, const Shot& shot);
    // Puts the projectile back in its pool 2 s after the shot, dropping the
    // shot's impact handler if its tracer is still on the way.
    eng::Routine DisableOnTimerCoroutine(eng::Ref<eng::Transform> projectileT, int projectileType,
                                         std::shared_ptr<Shot> shot);

    eng::Ref<GameManagerScript> GMS;
};

// On the particle system of a fire effect: when the fire has burnt out, the
// effect goes back under the fire pool and is put away for reuse.
class FireParticlesStoppedScript : public eng::Component, public eng::ParticleStopListener {
public:
    eng::Ref<eng::Transform> particleParentT;

    void beforeFirstFrame() override;
    void onParticlesFinished() override;

    template <class F>
    static void describe(F& f) {
        f.add("particleParentT", &FireParticlesStoppedScript::particleParentT);
    }
};

}  // namespace brask
