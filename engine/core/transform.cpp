/*
 * Stores each pose relative to its parent and derives the world pose on demand. Local setters mark
 * the whole subtree stale, and a later read recomputes from the nearest up-to-date ancestor down.
 * World-space setters convert into the parent's space and then use the local setters. Hierarchy
 * edits must keep the sibling lists, the scene's roots, object ownership and cached activity in
 * agreement, and then tell the scene which subtree moved.
 */
#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/scene.h"

namespace eng {

void Transform::touch() {
    // A dirty world pose means a dirty subtree (a pose is only recomputed after
    // its parent's), so a second change in a frame stops here.
    if (worldDirty_ && hasChanged) return;
    hasChanged = true;
    worldDirty_ = true;
    for (Transform* c : children_) c->touch();
}

void Transform::computeWorld() const {
    // The same arithmetic as composing the parent's pose on every read, so the
    // cached pose is bit for bit what the walk up the tree gave.
    if (parent_) {
        // The parent is brought up to date first, so a clean transform never sits below a dirty
        // one. Without rotation, a parent at x = 10 with scale 2 puts a child at local x = 1 at 10
        // + 2 * 1 = 12.
        parent_->updateWorld();
        worldPos_ = parent_->worldPos_ + parent_->worldRot_ * (parent_->worldScale_ * localPos_);
        worldRot_ = parent_->worldRot_ * localRot_;
        worldScale_ = parent_->worldScale_ * localScale_;
    } else {
        worldPos_ = localPos_;
        worldRot_ = localRot_;
        worldScale_ = localScale_;
    }
    worldDirty_ = false;
    matrixDirty_ = true;
}

static Vec3 safeDiv(const Vec3& a, const Vec3& b) {
    Vec3 out;
    // A zero divisor gives 0 rather than infinity or NaN: (6, 4, 5) over (2, 0, 5) is (3, 0, 1).
    for (int i = 0; i < 3; ++i) out[i] = b[i] != 0.f ? a[i] / b[i] : 0.f;
    return out;
}

Vec3 Transform::transformPoint(const Vec3& p) const {
    return position() + rotation() * (worldScale() * p);
}

Vec3 Transform::inverseTransformPoint(const Vec3& w) const {
    // Undoes transformPoint in reverse order: translation, rotation, then scale. On an axis with
    // zero scale the local coordinate can't be recovered and comes back as 0.
    return safeDiv(glm::inverse(rotation()) * (w - position()), worldScale());
}

const Mat4& Transform::localToWorld() const {
    updateWorld();
    // The matrix has its own flag, so reading only the pose never pays for building it. Scaling
    // the rotation's columns equals multiplying by a scale matrix on the right.
    if (matrixDirty_) {
        Mat4& m = world_;
        m = glm::mat4_cast(worldRot_);
        m[0] *= worldScale_.x;
        m[1] *= worldScale_.y;
        m[2] *= worldScale_.z;
        m[3] = Vec4(worldPos_, 1.f);
        matrixDirty_ = false;
    }
    return world_;
}

void Transform::setPosition(const Vec3& p) {
    setLocalPosition(parent_ ? parent_->inverseTransformPoint(p) : p);
}

void Transform::setRotation(const Quat& q) {
    // World rotation is parent * local, so the local part is the parent's inverse times q.
    setLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

void Transform::setForward(const Vec3& dir) {
    // The limit is on the squared length, so directions shorter than about 1e-6 leave the rotation
    // as it was.
    if (math::lengthSquared(dir) < 1e-12f) return;
    setRotation(math::lookRotation(dir, math::kUp));
}

void Transform::setUp(const Vec3& dir) {
    if (math::lengthSquared(dir) < 1e-12f) return;
    // Multiplied on the left, the correction turns in world space on top of the current rotation.
    setRotation(math::fromTo(up(), dir) * rotation());
}

void Transform::lookAt(const Vec3& p, const Vec3& worldUp) {
    const Vec3 d = p - position();
    if (math::lengthSquared(d) < 1e-12f) return;
    setRotation(math::lookRotation(d, worldUp));
}

void Transform::rotate(const Vec3& axis, float degrees) {
    // Multiplied on the right, the turn is about the transform's own axis.
    setLocalRotation(localRot_ * math::angleAxis(degrees, axis));
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

bool Transform::isChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

Transform* Transform::child(int i) const {
    if (i < 0 || i >= childCount()) return nullptr;
    return children_[static_cast<size_t>(i)];
}

Transform* Transform::find(std::string_view path) const {
    const Transform* cur = this;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        // The first child with the name is taken and there is no backtracking: if two are called
        // "a", "a/b" searches only the first. An empty path finds nothing, while "a/" finds "a".
        for (Transform* c : cur->children_)
            if (c->sceneObject().name() == part) { next = c; break; }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return cur == this ? nullptr : const_cast<Transform*>(cur);
}

int Transform::siblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : sceneObject().scene()->roots();
    auto it = std::find(list.begin(), list.end(), this);
    // A transform missing from its list reports 0, the same as the first sibling.
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

void Transform::setSiblingIndex(int i) {
    Scene* scene = sceneObject().scene();
    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::find(list.begin(), list.end(), this));
        // The list no longer holds this transform, so its size is the last valid place. Among
        // three siblings, any index of 2 or more puts it at the end.
        const size_t at = static_cast<size_t>(std::clamp(i, 0, static_cast<int>(list.size())));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
    } else {
        scene->removeRoot(this);
        // addRoot appends on a negative index, so clamping to 0 keeps negatives at the front, as
        // for children.
        scene->addRoot(this, std::max(i, 0));
    }
    scene->subtreePlaced(this);
}

void Transform::setParent(Transform* p, bool keepWorldPose) {
    if (p == parent_) return;
    if (p && p->isChildOf(this)) return;  // would make a cycle
    Scene* scene = sceneObject().scene();
    const bool wasActive = sceneObject().activeWithParents();
    // The world pose is read while the old parent is still linked; afterwards it would be computed
    // from the new one.
    const Vec3 wp = position();
    const Quat wr = rotation();
    const Vec3 ws = worldScale();

    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::find(list.begin(), list.end(), this));
    } else {
        scene->removeRoot(this);
    }
    // Under a parent of another scene (one that survives loads, say), the
    // subtree changes owner too, so it lives and dies with its new parent.
    if (p && p->sceneObject().scene() != scene) {
        Scene* to = p->sceneObject().scene();
        std::vector<Transform*> stack{this};
        while (!stack.empty()) {
            Transform* t = stack.back();
            stack.pop_back();
            // Each object's ownership passes from the old scene to the new one before its scene
            // pointer changes. The child links stay intact, so the walk can go on through them.
            to->adoptObject(scene->takeObject(&t->sceneObject()));
            t->sceneObject().setSceneInternal(to);
            for (Transform* c : t->children_) stack.push_back(c);
        }
        scene->structureChanged();
        scene = to;
    }
    parent_ = p;
    if (p) p->children_.push_back(this);
    else scene->addRoot(this);
    touch();  // the world pose is the new parent's now
    // Must follow the change of parent_, since activity is worked out from the new parent's flag.
    sceneObject().refreshActive();

    if (keepWorldPose) {
        setPosition(wp);
        setRotation(wr);
        const Vec3 ps = p ? p->worldScale() : Vec3(1.f);
        // World scale is a plain product per axis, so dividing restores it: 4 under a parent of 2
        // becomes 2. Where the parent's scale is 0, the local scale becomes 0.
        localScale_ = safeDiv(ws, ps);
    }
    touch();
    scene->subtreePlaced(this);

    // Moving under an inactive parent (or out of one) changes activity.
    const bool nowActive = sceneObject().activeWithParents();
    // By now scene is the destination, so its loaded flag and runtime decide. A move between two
    // active parents runs no steps.
    if (scene->loaded && wasActive != nowActive) {
        // The tree already moved; run the matching steps on it.
        if (nowActive) scene->runtime().wake(sceneObject());
        else scene->runtime().sleep(sceneObject());
    }
}

}  // namespace eng
