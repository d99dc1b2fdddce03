#pragma once
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"

namespace eng {

// Position, rotation and scale in a hierarchy. Every SceneObject has exactly one,
// created with it; it is never removed on its own.
class Transform final : public Component {
public:
    std::string typeName() const override { return "Transform"; }

    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(const Vec3& p) { localPos_ = p; touch(); }
    void setLocalRotation(const Quat& q) { localRot_ = glm::normalize(q); touch(); }
    void setLocalScale(const Vec3& s) { localScale_ = s; touch(); }
    // Both at once; a pose equal to the one held changes nothing (the cached
    // world poses below stay), as poses held still by animation are each frame.
    void setLocalPositionAndRotation(const Vec3& p, const Quat& q) {
        const Quat n = glm::normalize(q);
        if (p == localPos_ && n == localRot_) return;
        localPos_ = p;
        localRot_ = n;
        touch();
    }

    // World pose, cached: recomputed after this transform or a parent changed.
    Vec3 position() const { updateWorld(); return worldPos_; }
    Quat rotation() const { updateWorld(); return worldRot_; }
    Vec3 worldScale() const { updateWorld(); return worldScale_; }
    void setPosition(const Vec3& p);
    void setRotation(const Quat& q);
    void setPositionAndRotation(const Vec3& p, const Quat& q) { setPosition(p); setRotation(q); }

    // Degrees, read back in [0, 360) in Z-X-Y order (roll, then pitch, then heading).
    Vec3 eulerAngles() const { return math::toEuler(rotation()); }
    Vec3 localEulerAngles() const { return math::toEuler(localRot_); }
    void setEulerAngles(const Vec3& e) { setRotation(math::fromEuler(e)); }
    void setLocalEulerAngles(const Vec3& e) { setLocalRotation(math::fromEuler(e)); }

    Vec3 forward() const { return rotation() * math::kForward; }
    Vec3 right() const { return rotation() * math::kRight; }
    Vec3 up() const { return rotation() * math::kUp; }
    void setForward(const Vec3& dir);
    void setUp(const Vec3& dir);  // shortest rotation taking up() to dir
    void lookAt(const Vec3& worldPoint, const Vec3& worldUp = math::kUp);
    void translate(const Vec3& worldDelta) { setPosition(position() + worldDelta); }
    void rotate(const Vec3& axis, float degrees);  // about a local axis

    Vec3 transformPoint(const Vec3& local) const;
    Vec3 inverseTransformPoint(const Vec3& world) const;
    Vec3 transformDirection(const Vec3& local) const { return rotation() * local; }
    Vec3 inverseTransformDirection(const Vec3& world) const { return glm::inverse(rotation()) * world; }
    const Mat4& localToWorld() const;

    Transform* parent() const { return parent_; }
    // Keeps the world pose unless told otherwise. nullptr = scene root.
    void setParent(Transform* p, bool keepWorldPose = true);
    Transform* root();
    bool isChildOf(const Transform* other) const;  // self counts

    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* child(int i) const;
    const std::vector<Transform*>& children() const { return children_; }
    // Direct child by name, or a slash path of names below this transform.
    Transform* find(std::string_view path) const;

    int siblingIndex() const;
    void setSiblingIndex(int i);
    void moveLastAmongSiblings() { setSiblingIndex(1 << 30); }
    void moveFirstAmongSiblings() { setSiblingIndex(0); }

    // Set whenever the local pose changes (here and below); nothing clears it
    // today. Whoever does must clear it for the whole subtree, or a later change
    // above may stop short of a transform still marked.
    bool hasChanged = true;

    // Internal: the scene fixes up these when objects are made and freed.
    std::vector<Transform*> children_;
    Transform* parent_ = nullptr;

private:
    void touch();
    void updateWorld() const {
        if (worldDirty_) computeWorld();
    }
    void computeWorld() const;
    Vec3 localPos_{0.f};
    Quat localRot_{1.f, 0.f, 0.f, 0.f};
    Vec3 localScale_{1.f};
    // The world pose; a dirty transform has dirty children (touch marks the subtree).
    mutable bool worldDirty_ = true, matrixDirty_ = true;
    mutable Vec3 worldPos_{0.f};
    mutable Quat worldRot_{1.f, 0.f, 0.f, 0.f};
    mutable Vec3 worldScale_{1.f};
    mutable Mat4 world_{1.f};
};

}  // namespace eng
