#pragma once
// The pool holder on "EnvironmentStatic/AssetHolder": explosion and fire effect
// pools and the authored assets other components take from it (the howitzer's
// shells and special objects, scorch marks, the common wreck material).
//
// Effects are copies of template files: a pool parent's children are the copies
// made so far, and an inactive child is reused before a new copy is made. Pools
// only grow.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/math/math.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/scene/fields.h"
#include "game/core/effect_pools.h"

namespace brask {

class GameManagerScript;

class AssetHolder : public EffectPools {
public:
    // The howitzer's shell objects, one per ammunition type.
    std::vector<eng::Ref<eng::GameObject>> braskProjectilePrefabs;
    // 0 the airburst flash, 1..9 the remote mines, 10..18 their drop effects.
    std::vector<eng::Ref<eng::GameObject>> specialProjectilePrefabs;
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

    void start() override;

    // The battle's operations on the pools: see EffectPools.
    eng::GameObject* ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType) override;
    eng::GameObject* FireParticles(int type, eng::Transform* burningObjT, eng::Vec3 pos) override;
    eng::GameObject* ScorchMark(eng::Transform* parent, eng::Vec3 pos, eng::Vec3 up) override;
    eng::GameObject* braskProjectile(size_t type) const override;
    eng::GameObject* specialProjectile(size_t slot) const override;
    const eng::TemplateRef& mineCopy() const override { return mineTemplate; }
    const eng::MaterialDesc& wreckMaterial() const override { return destroyedMat; }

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
    }

private:
    eng::Ref<GameManagerScript> GMS;
};

// On the particle system of a fire effect: when the fire has burnt out, the
// effect goes back under the fire pool and is put away for reuse.
class FireParticlesStoppedScript : public eng::Component, public eng::ParticleStopListener {
public:
    eng::Ref<eng::Transform> particleParentT;

    void start() override;
    void onParticleSystemStopped() override;

    template <class F>
    static void describe(F& f) {
        f.add("particleParentT", &FireParticlesStoppedScript::particleParentT);
    }
};

}  // namespace brask
