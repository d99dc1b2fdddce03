/*
 * Keeps a body's settings on the component and passes changes and pushes on to its Bullet body.
 * onEnable registers with the current world and onDisable leaves it; outside that span setters
 * still store settings, but forces and velocity changes are dropped. Pushes and velocity changes
 * fetch the body through liveBody, skip kinematic bodies, whose motion comes from their transform,
 * and then wake the body so that the change takes effect.
 */
#include "engine/physics/rigidbody.h"

#include <algorithm>

#include "engine/physics/physics.h"
#include "engine/physics/world_impl.h"

namespace eng {

using namespace physics::detail;

namespace {

// The live Bullet body, with the world's structure brought up to date first.
btRigidBody* liveBody(PhysicsWorld* w, BodyRec* rec) {
    // Null while unregistered, so callers must test the result. The body pointer is read only
    // after the update, in case that step replaces the body.
    if (!w || !rec) return nullptr;
    WorldAccess::impl(*w).prepareStructure();
    return rec->body.get();
}

}  // namespace

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() {
    // onDisable clears world_, so a body disabled before destruction does nothing here.
    if (world_) WorldAccess::impl(*world_).forgetBody(*this);
}

void Rigidbody::onEnable() {
    if (PhysicsWorld* w = physics::world()) {
        world_ = w;
        WorldAccess::impl(*w).addBody(*this);
    }
}

void Rigidbody::onDisable() {
    if (world_) {
        WorldAccess::impl(*world_).removeBody(*this);
        world_ = nullptr;
    }
}

void Rigidbody::setMass(float kg) {
    // Keeps the mass above zero, since Bullet treats a mass of 0 as static.
    mass_ = std::max(kg, 1e-7f);
    if (world_ && rec_) WorldAccess::impl(*world_).updateMass(*rec_);
}

void Rigidbody::setDrag(float d) {
    drag_ = std::max(0.f, d);
    if (world_ && rec_) WorldAccess::impl(*world_).applyBodySettings(*rec_);
}

void Rigidbody::setAngularDrag(float d) {
    angularDrag_ = std::max(0.f, d);
    if (world_ && rec_) WorldAccess::impl(*world_).applyBodySettings(*rec_);
}

void Rigidbody::setKinematic(bool on) {
    if (isKinematic_ == on) return;
    isKinematic_ = on;
    if (world_ && rec_) WorldAccess::impl(*world_).setKinematic(*rec_, on);
}

void Rigidbody::setUseGravity(bool on) {
    if (useGravity_ == on) return;  // no reason to wake a resting body
    useGravity_ = on;
    if (world_ && rec_) {
        WorldAccess::impl(*world_).applyBodySettings(*rec_);
        // A sleeping body gets no gravity in Bullet, so without this one at rest would hang still
        // after gravity is turned on.
        if (rec_->inWorld) rec_->body->activate(true);
    }
}

Vec3 Rigidbody::velocity() const {
    // Reads the body as it stands, without the structure update the setters trigger; zero when
    // there is no record.
    return rec_ ? vec(rec_->body->getLinearVelocity()) : Vec3(0.f);
}

void Rigidbody::setVelocity(const Vec3& v) {
    if (btRigidBody* b = liveBody(world_, rec_); b && !isKinematic_) {
        b->setLinearVelocity(bt(v));
        b->activate(true);
    }
}

Vec3 Rigidbody::angularVelocity() const {
    return rec_ ? vec(rec_->body->getAngularVelocity()) : Vec3(0.f);
}

void Rigidbody::setAngularVelocity(const Vec3& w) {
    if (btRigidBody* b = liveBody(world_, rec_); b && !isKinematic_) {
        b->setAngularVelocity(bt(w));
        b->activate(true);
    }
}

bool Rigidbody::isSleeping() const {
    btRigidBody* b = liveBody(world_, rec_);
    // inWorld is tested after liveBody, so it reflects the updated structure.
    if (!b || !rec_->inWorld || isKinematic_) return true;
    const int s = b->getActivationState();
    return s == ISLAND_SLEEPING || s == DISABLE_SIMULATION;
}

void Rigidbody::wakeUp() {
    if (btRigidBody* b = liveBody(world_, rec_); b && !isKinematic_) b->activate(true);
}

void Rigidbody::sleep() {
    if (btRigidBody* b = liveBody(world_, rec_); b && !isKinematic_) {
        // Velocities are cleared first so that the old motion does not resume when the body wakes.
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        b->forceActivationState(ISLAND_SLEEPING);
    }
}

void Rigidbody::addForce(const Vec3& f, ForceMode mode) {
    btRigidBody* b = liveBody(world_, rec_);
    if (!b || isKinematic_) return;
    switch (mode) {
    case ForceMode::Force: b->applyCentralForce(bt(f)); break;
    // Multiplying by mass cancels Bullet's division by it: an acceleration of 3 on a mass of 2 is
    // applied as a force of 6.
    case ForceMode::Acceleration: b->applyCentralForce(bt(f * mass_)); break;
    case ForceMode::Impulse: b->applyCentralImpulse(bt(f)); break;
    case ForceMode::VelocityChange: b->applyCentralImpulse(bt(f * mass_)); break;
    }
    b->activate(true);
}

void Rigidbody::addTorque(const Vec3& t, ForceMode mode) {
    btRigidBody* b = liveBody(world_, rec_);
    if (!b || isKinematic_) return;
    // Mass-free modes turn an angular acceleration or velocity change into torque.
    const btMatrix3x3 inertia = b->getInvInertiaTensorWorld().inverse();
    switch (mode) {
    case ForceMode::Force: b->applyTorque(bt(t)); break;
    case ForceMode::Acceleration: b->applyTorque(inertia * bt(t)); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(bt(t)); break;
    // Added straight to the velocity, so no inertia is needed.
    case ForceMode::VelocityChange: b->setAngularVelocity(b->getAngularVelocity() + bt(t)); break;
    }
    b->activate(true);
}

void Rigidbody::addForceAtPosition(const Vec3& f, const Vec3& worldPoint, ForceMode mode) {
    btRigidBody* b = liveBody(world_, rec_);
    if (!b || isKinematic_) return;
    // Bullet takes the point of application as a world-space offset from the centre of mass; an
    // offset of zero gives no spin.
    const btVector3 rel = bt(worldPoint) - b->getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::Force: b->applyForce(bt(f), rel); break;
    case ForceMode::Acceleration: b->applyForce(bt(f * mass_), rel); break;
    case ForceMode::Impulse: b->applyImpulse(bt(f), rel); break;
    case ForceMode::VelocityChange: b->applyImpulse(bt(f * mass_), rel); break;
    }
    b->activate(true);
}

void Rigidbody::addExplosionForce(float force, const Vec3& centre, float radius, float upwardsModifier, ForceMode mode) {
    btRigidBody* b = liveBody(world_, rec_);
    if (!b || isKinematic_) return;
    // Distance from the centre to the body's nearest collider, so a body whose
    // collider reaches into the blast is pushed even when its origin is beyond it.
    float dist = glm::length(worldCenterOfMass() - centre);
    // The centre of mass gives the starting distance, so a body without colliders still has one.
    for (ColliderRec* m : rec_->members)
        if (m->c) dist = std::min(dist, glm::length(m->c->closestPoint(centre) - centre));
    if (radius > 0.f && dist > radius) return;
    // Falls off linearly: force 500, radius 10 and distance 4 give a scale of 0.6, a push of 300.
    // At the radius itself the push is 0.
    const float scale = radius > 0.f ? 1.f - dist / radius : 1.f;
    const Vec3 from = centre - Vec3(0.f, upwardsModifier, 0.f);
    Vec3 dir = math::normalizeSafe(worldCenterOfMass() - from);
    // With the lowered centre exactly on the centre of mass there is no direction to take, so the
    // push goes straight up.
    if (dir == Vec3(0.f)) dir = Vec3(0.f, 1.f, 0.f);
    addForce(dir * (force * scale), mode);
}

Vec3 Rigidbody::position() const { return transform().position(); }
Quat Rigidbody::rotation() const { return transform().rotation(); }

Vec3 Rigidbody::worldCenterOfMass() const {
    // The stored offset is in the body's frame, so it is turned by the rotation before being
    // added; scale is not applied here.
    if (rec_) return transform().position() + transform().rotation() * rec_->comLocal.p;
    return transform().position();
}

}  // namespace eng
