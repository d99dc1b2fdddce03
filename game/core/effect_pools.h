#pragma once
// What the battle takes from the pool holder: the effects it shows, the AI's
// shots and the pooled objects of the howitzer's shells. The holder itself (AssetHolder)
// sits above the battle, in game/units; the battle reaches it through the
// battle context and knows only these operations.
#include <cstddef>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/scene/fields.h"
#include "engine/ui/sprite.h"

namespace brask {

class EffectPools : public eng::Component {
public:
    // Shows the explosion of size `type` (0..3) at `pos` with one blast of the
    // clip set `blastSoundType`. Returns the effect object, or null when the size
    // has no pool (reported).
    virtual eng::SceneObject* ExplosionParticles(int type, eng::Vec3 pos, int blastSoundType) = 0;
    // Starts a fire of type `type` at `pos`, riding on `burningObjT`. Returns the
    // fire object, or null when the type has no pool (reported).
    virtual eng::SceneObject* FireParticles(int type, eng::Transform* burningObjT, eng::Vec3 pos) = 0;
    // A scorch mark at `pos` lying on a surface of normal `up`, under `parent`.
    virtual eng::SceneObject* ScorchMark(eng::Transform* parent, eng::Vec3 pos, eng::Vec3 up) = 0;

    // One AI shot of `projectileType` from `pos` along `dir` (any length) at
    // `speed`: what it hits is decided now, and lands when the tracer gets there.
    virtual void FireProjectile(int projectileType, eng::Vec3 pos, eng::Vec3 dir, float speed) = 0;
    // What such a shot from `pos` along `dir` would hit, by the same ray; false for a miss.
    virtual bool shotHit(eng::Vec3 pos, eng::Vec3 dir, eng::RaycastHit& hit) const = 0;
    // How far the hit of a projectile type reaches: its blast's radius, 0 for one that does not explode.
    virtual float blastRadius(int projectileType) const = 0;

    // The howitzer's shell object of ammunition type `type`; null past the end.
    virtual eng::SceneObject* braskProjectile(size_t type) const = 0;
    // 0 the airburst flash, 1..9 the remote mines, 10..18 their drop effects; null past the end.
    virtual eng::SceneObject* specialProjectile(size_t slot) const = 0;
    // Copied when a mine must be laid while its pooled object still lies elsewhere.
    virtual const eng::TemplateRef& mineCopy() const = 0;
    // The wreck material of units that have none of their own.
    virtual const eng::MaterialDesc& wreckMaterial() const = 0;
    // The earned look of the result menu's stars: 0 star 2, 1 star 3; null when not authored.
    virtual const eng::Sprite* starSprite(size_t i) const = 0;
};

}  // namespace brask
