/*
 * Ties a joint component to the physics world: enabling hands it to the current world, disabling
 * or destroying takes it out. The setters store their value on the component and then call
 * changed(), which drops the simulated joint so that the new values count when it is made again.
 */
#include "engine/physics/joint.h"

#include <algorithm>

#include "engine/physics/physics.h"
#include "engine/physics/world_impl.h"

namespace eng {

using namespace physics::detail;

Joint::Joint() = default;

Joint::~Joint() {
    if (world_) WorldAccess::impl(*world_).removeJoint(*this);
}

void Joint::onEnable() {
    if (PhysicsWorld* w = physics::world()) {
        world_ = w;
        WorldAccess::impl(*w).addJoint(*this);
    }
}

void Joint::onDisable() {
    if (world_) {
        WorldAccess::impl(*world_).removeJoint(*this);
        world_ = nullptr;
    }
}

// A changed joint is made again, from the bodies' poses at the next step.
void Joint::changed() {
    if (!world_ || !rec_) return;
    WorldAccess::impl(*world_).dropJoint(*rec_);
    rec_->haveFrameB = false;
}

void Joint::setConnectedBody(Rigidbody* rb) {
    connected_.reset(rb);
    changed();
}

void Joint::setAnchor(const Vec3& a) {
    anchor_ = a;
    changed();
}

void Joint::setAxis(const Vec3& a) {
    axis_ = a;
    changed();
}

void Joint::setLimits(float swingDeg, float twistDeg) {
    // Negative limits are raised to zero, so -10 degrees is stored as 0.
    swingLimit_ = std::max(0.f, swingDeg);
    twistLimit_ = std::max(0.f, twistDeg);
    changed();
}

bool Joint::isAttached() const { return rec_ && rec_->c; }

}  // namespace eng
