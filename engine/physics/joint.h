#pragma once
// A cone-twist joint between the body on this object and a connected body, as
// limbs hang on a torso. It exists in the simulation only while both bodies do;
// a body that is rebuilt, switched kind or re-enabled gets it back.
#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/physics/rigidbody.h"

namespace eng {

class PhysicsWorld;
namespace physics::detail {
struct JointRec;
struct WorldAccess;
}  // namespace physics::detail

class Joint final : public Component {
public:
    Joint();
    ~Joint() override;

    Rigidbody* connectedBody() const { return connected_.get(); }
    void setConnectedBody(Rigidbody* rb);
    // Where the two meet and the twist axis, in this object's frame.
    Vec3 anchor() const { return anchor_; }
    void setAnchor(const Vec3& a);
    Vec3 axis() const { return axis_; }
    void setAxis(const Vec3& a);
    // Degrees: how far the axis may swing away from the connected body's, and twist about itself.
    float swingLimit() const { return swingLimit_; }
    float twistLimit() const { return twistLimit_; }
    void setLimits(float swingDeg, float twistDeg);

    // Holding the two bodies in the simulation now.
    bool isAttached() const;

    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("connectedBody", &Joint::connected_);
        f.add("anchor", &Joint::anchor_);
        f.add("axis", &Joint::axis_);
        f.add("swingLimit", &Joint::swingLimit_);
        f.add("twistLimit", &Joint::twistLimit_);
    }

private:
    friend struct physics::detail::WorldAccess;
    void changed();
    Ref<Rigidbody> connected_;
    Vec3 anchor_{0.f};
    Vec3 axis_{0.f, 1.f, 0.f};
    float swingLimit_ = 45.f;
    float twistLimit_ = 20.f;
    PhysicsWorld* world_ = nullptr;
    physics::detail::JointRec* rec_ = nullptr;
};

}  // namespace eng
