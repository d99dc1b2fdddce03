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
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/scene/fields.h"

namespace brask {

class GameManagerScript;

class AssetHolder : public eng::Component {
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

    void beforeFirstFrame() override;

    // Shows the explosion of size `type` (0..3) at `pos` with one blast of the
    // clip set `blastSoundType`. Returns the effect object, or null when the size
    // has no pool (reported).
    eng::SceneObject* ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType);
    // Starts a fire of type `type` at `pos`, riding on `burningObjT`. Returns the
    // fire object, or null when the type has no pool (reported).
    eng::SceneObject* FireParticles(int type, eng::Transform* burningObjT, eng::Vec3 pos);
    // A scorch mark at `pos` lying on a surface of normal `up`, under `parent`.
    eng::SceneObject* ScorchMark(eng::Transform* parent, eng::Vec3 pos, eng::Vec3 up);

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

    void beforeFirstFrame() override;
    void onParticlesFinished() override;

    template <class F>
    static void describe(F& f) {
        f.add("particleParentT", &FireParticlesStoppedScript::particleParentT);
    }
};

}  // namespace brask
