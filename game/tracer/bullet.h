#pragma once
// A short glowing streak for a projectile, with the damage data of the
// projectile it draws.
#include "engine/core/scene_object.h"
#include "game/tracer/tracer_object.h"

namespace brask::tracer {

class Bullet : public TracerObject {
public:
    int projectileType = 0;
    int armorPiercing = 0;
    float damage = 0.f;  // 0: the projectile explodes instead
    float explosionPower = 0.f;
    int blastSoundType = 0;

    // Done once the tail has reached the end of the path.
    bool IsDone() const override;
    // The streak grows to maxLength behind the head, keeps it in flight and
    // shrinks after arrival as its tail catches up.
    void Rebuild() override;

    using TracerObject::DrawRay;
    // The same ray, under gravity only when `useGravity`.
    virtual void DrawRay(eng::Vec3 origin, eng::Vec3 direction, float speed, float timeoutDistance,
                         float strobeOffset, bool useGravity);

    float MaxLength() const { return maxLength; }
    void MaxLength(float value) { maxLength = value; }
    float MaxWidth() const { return maxWidth; }
    void MaxWidth(float value) { maxWidth = value; }
    eng::SceneObject* Light() const { return light.get(); }
    void Light(eng::SceneObject* value) { light.reset(value); }

    template <class F>
    static void describe(F& f) {
        TracerObject::describe(f);
        f.add("projectileType", &Bullet::projectileType);
        f.add("armorPiercing", &Bullet::armorPiercing);
        f.add("damage", &Bullet::damage);
        f.add("explosionPower", &Bullet::explosionPower);
        f.add("blastSoundType", &Bullet::blastSoundType);
        f.add("maxLength", &Bullet::maxLength);
        f.add("maxWidth", &Bullet::maxWidth);
        f.add("light", &Bullet::light);
    }

private:
    float maxLength = 3.f;   // "The maximum allowed length of the bullet."
    float maxWidth = 0.01f;  // "The maximum allowed width of the bullet."
    eng::Ref<eng::SceneObject> light;  // "The bullet light source. (Optional)"
};

}  // namespace brask::tracer
