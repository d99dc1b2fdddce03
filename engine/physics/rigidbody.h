#pragma once
// A rigid body: gives its object (and the colliders on it and on children
// without a body of their own) mass and motion. Dynamic bodies drive their
// transform; kinematic bodies follow it.
#include "engine/core/component.h"
#include "engine/math/math.h"

namespace eng {

class PhysicsWorld;
namespace physics::detail {
struct BodyRec;
struct WorldAccess;
}  // namespace physics::detail

enum class ForceMode {
    Force,           // newtons, over the next physics step
    Acceleration,    // like Force, ignoring mass
    Impulse,         // newton-seconds, at once
    VelocityChange,  // like Impulse, ignoring mass
};

class Rigidbody final : public Component {
public:
    Rigidbody();
    ~Rigidbody() override;

    float mass() const { return mass_; }
    void setMass(float kg);
    float drag() const { return drag_; }
    float angularDrag() const { return angularDrag_; }
    void setDrag(float d);
    void setAngularDrag(float d);
    bool isKinematic() const { return isKinematic_; }
    void setKinematic(bool on);
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool on);

    // World velocities. For a kinematic body, the motion of its transform over the last step.
    Vec3 velocity() const;
    void setVelocity(const Vec3& v);
    Vec3 angularVelocity() const;  // radians per second
    void setAngularVelocity(const Vec3& w);

    // At rest: kinematic bodies, bodies the simulation put to sleep, and bodies
    // that are not simulated (object inactive) all count as sleeping.
    bool isSleeping() const;
    void wakeUp();
    void sleep();

    void addForce(const Vec3& f, ForceMode mode = ForceMode::Force);
    void addTorque(const Vec3& t, ForceMode mode = ForceMode::Force);
    void addForceAtPosition(const Vec3& f, const Vec3& worldPoint, ForceMode mode = ForceMode::Force);
    // A blast at `centre`: nothing beyond `radius` of the body's colliders (radius 0:
    // no limit); otherwise `force` scaled by 1 - distance / radius, where distance is
    // from the centre to the nearest point of the colliders, along the line from the
    // centre lowered by `upwardsModifier` to the centre of mass.
    void addExplosionForce(float force, const Vec3& centre, float radius, float upwardsModifier = 0.f,
                           ForceMode mode = ForceMode::Force);

    Vec3 position() const;  // the object's position
    Quat rotation() const;
    Vec3 worldCenterOfMass() const;

    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("mass", &Rigidbody::mass_);
        f.add("drag", &Rigidbody::drag_);
        f.add("angularDrag", &Rigidbody::angularDrag_);
        f.add("isKinematic", &Rigidbody::isKinematic_);
        f.add("useGravity", &Rigidbody::useGravity_);
    }

private:
    friend struct physics::detail::WorldAccess;
    float mass_ = 1.f;
    float drag_ = 0.f;
    float angularDrag_ = 0.05f;
    bool isKinematic_ = false;
    bool useGravity_ = true;
    PhysicsWorld* world_ = nullptr;
    physics::detail::BodyRec* rec_ = nullptr;
};

}  // namespace eng
