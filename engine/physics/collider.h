#pragma once
// Colliders: the shapes scene objects have for the physics world. A collider
// belongs to the rigid body on its own object or the nearest parent that has
// one (a compound body); without one it is static. Triggers report overlaps
// and never push anything.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"

namespace eng {

class Rigidbody;
class PhysicsWorld;
namespace physics::detail {
struct ColliderRec;
struct WorldAccess;
}  // namespace physics::detail

// An axis-aligned box in world space.
struct Bounds {
    Vec3 min{0.f}, max{0.f};
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 size() const { return max - min; }
    bool intersects(const Bounds& o) const {
        return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y &&
               min.z <= o.max.z && max.z >= o.min.z;
    }
    bool containsXZ(const Vec3& p) const { return p.x >= min.x && p.x <= max.x && p.z >= min.z && p.z <= max.z; }
    void encapsulate(const Vec3& p) { min = glm::min(min, p); max = glm::max(max, p); }
    void encapsulate(const Bounds& b) { min = glm::min(min, b.min); max = glm::max(max, b.max); }
    static Bounds empty() { return Bounds{Vec3(math::kInf), Vec3(-math::kInf)}; }
    bool isEmpty() const { return min.x > max.x; }
};

enum class ColliderShape { Box, Sphere, Capsule, Mesh, Terrain };

class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    virtual ColliderShape shapeType() const = 0;

    bool isTrigger() const { return isTrigger_; }
    void setTrigger(bool on);
    float friction() const { return friction_; }
    float bounciness() const { return bounciness_; }
    void setFriction(float f);
    void setBounciness(float b);

    // The body this collider moves with: on its own object or the nearest parent.
    Rigidbody* owningBody() const;
    // World-space box around the shape as it is now.
    Bounds bounds() const;
    // Nearest point of the shape to `p` (p itself when inside). Boxes, spheres and
    // capsules are exact; meshes and terrain use their bounds.
    Vec3 closestPoint(const Vec3& p) const;
    // Whether `p` lies inside the solid shape. Triangle meshes and terrain have no inside.
    virtual bool contains(const Vec3& p) const;

    // Triangles of the shape in world space, three points per triangle, appended
    // as x, y, z floats. `region` limits large shapes (terrain) to what overlaps it.
    virtual void appendTriangles(std::vector<float>& xyz, const Bounds* region = nullptr) const = 0;
    // Hash of everything that decides the shape's geometry in the world (pose,
    // scale, fields). Unchanged hash, unchanged triangles.
    uint64_t geometryHash() const;

    // Creation number: stable, increasing order in which colliders were made.
    uint64_t creationIndex() const { return seq_; }

    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("isTrigger", &Collider::isTrigger_);
        f.add("friction", &Collider::friction_);
        f.add("bounciness", &Collider::bounciness_);
    }

protected:
    // Shape fields changed: the physics world rebuilds the shape.
    void shapeChanged();
    // World matrix of the collider's own object.
    Mat4 worldMatrix() const;
    virtual void hashFields(uint64_t& h) const = 0;

private:
    friend struct physics::detail::WorldAccess;
    bool isTrigger_ = false;
    float friction_ = 0.6f;
    float bounciness_ = 0.f;
    uint64_t seq_;
    PhysicsWorld* world_ = nullptr;
    physics::detail::ColliderRec* rec_ = nullptr;
};

class BoxCollider final : public Collider {
public:
    ColliderShape shapeType() const override { return ColliderShape::Box; }
    Vec3 center() const { return center_; }
    Vec3 size() const { return size_; }
    void setCenter(const Vec3& c) { center_ = c; shapeChanged(); }
    void setSize(const Vec3& s) { size_ = s; shapeChanged(); }
    bool contains(const Vec3& p) const override;
    void appendTriangles(std::vector<float>& xyz, const Bounds* region = nullptr) const override;

    template <class F>
    static void describe(F& f) {
        Collider::describe(f);
        f.add("center", &BoxCollider::center_);
        f.add("size", &BoxCollider::size_);
    }

protected:
    void hashFields(uint64_t& h) const override;

private:
    Vec3 center_{0.f};
    Vec3 size_{1.f};
};

class SphereCollider final : public Collider {
public:
    ColliderShape shapeType() const override { return ColliderShape::Sphere; }
    Vec3 center() const { return center_; }
    float radius() const { return radius_; }
    void setCenter(const Vec3& c) { center_ = c; shapeChanged(); }
    void setRadius(float r) { radius_ = r; shapeChanged(); }
    // Radius in world units (scaled by the largest axis of the object's scale).
    float worldRadius() const;
    Vec3 worldCenter() const;
    bool contains(const Vec3& p) const override;
    void appendTriangles(std::vector<float>& xyz, const Bounds* region = nullptr) const override;

    template <class F>
    static void describe(F& f) {
        Collider::describe(f);
        f.add("center", &SphereCollider::center_);
        f.add("radius", &SphereCollider::radius_);
    }

protected:
    void hashFields(uint64_t& h) const override;

private:
    Vec3 center_{0.f};
    float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
public:
    ColliderShape shapeType() const override { return ColliderShape::Capsule; }
    Vec3 center() const { return center_; }
    float radius() const { return radius_; }
    float height() const { return height_; }
    int direction() const { return direction_; }  // 0 x, 1 y, 2 z
    void setCenter(const Vec3& c) { center_ = c; shapeChanged(); }
    void setRadius(float r) { radius_ = r; shapeChanged(); }
    void setHeight(float h) { height_ = h; shapeChanged(); }
    void setDirection(int axis) { direction_ = axis; shapeChanged(); }
    // The capsule's axis segment and radius in world space.
    void worldSegment(Vec3& a, Vec3& b, float& radius) const;
    bool contains(const Vec3& p) const override;
    void appendTriangles(std::vector<float>& xyz, const Bounds* region = nullptr) const override;

    template <class F>
    static void describe(F& f) {
        Collider::describe(f);
        f.add("center", &CapsuleCollider::center_);
        f.add("radius", &CapsuleCollider::radius_);
        f.add("height", &CapsuleCollider::height_);
        f.add("direction", &CapsuleCollider::direction_);
    }

protected:
    void hashFields(uint64_t& h) const override;

private:
    Vec3 center_{0.f};
    float radius_ = 0.5f;
    float height_ = 2.f;
    int direction_ = 1;
};

// A triangle mesh, from a Wavefront OBJ file under assets/ ("mesh") or from the
// authored "vertices" and "triangles". With `convex` it is the convex hull of the
// vertices (what moving bodies need); otherwise an exact mesh for static or
// kinematic use.
class MeshCollider final : public Collider {
public:
    ColliderShape shapeType() const override { return ColliderShape::Mesh; }
    bool convex() const { return convex_; }
    void setConvex(bool on) { convex_ = on; shapeChanged(); }
    // Replaces the mesh; indices are checked (throws std::invalid_argument).
    void setMesh(std::vector<Vec3> vertices, std::vector<int> triangles);
    const std::vector<Vec3>& vertices() const;
    const std::vector<int>& triangles() const;
    bool contains(const Vec3& p) const override;
    void appendTriangles(std::vector<float>& xyz, const Bounds* region = nullptr) const override;
    void onCreate() override;

    template <class F>
    static void describe(F& f) {
        Collider::describe(f);
        f.add("convex", &MeshCollider::convex_);
        f.add("mesh", &MeshCollider::mesh_);
        f.add("vertices", &MeshCollider::vertices_);
        f.add("triangles", &MeshCollider::triangles_);
    }

protected:
    void hashFields(uint64_t& h) const override;

private:
    void load() const;  // the OBJ file or the authored lists; throws AssetError
    bool convex_ = false;
    std::string mesh_;
    std::vector<Vec3> vertices_;
    std::vector<int> triangles_;
    mutable bool loaded_ = false;
    mutable std::vector<std::array<float, 4>> hullPlanes_;  // convex: outward planes, local space
};

// A contact point of a collision, seen from the receiving side.
struct ContactPoint {
    Vec3 point{0.f};
    Vec3 normal{0.f, 1.f, 0.f};  // pointing from the other collider towards this one
    float separation = 0.f;      // negative when the shapes overlap
};

// What a collision handler receives: the other side of the pair.
struct Collision {
    Ref<Collider> collider;      // the other collider
    Ref<Collider> thisCollider;  // the receiving side's collider
    Ref<Rigidbody> rigidbody;    // the other collider's body, if any
    Vec3 relativeVelocity{0.f};  // velocity of the other side relative to this one
    Vec3 impulse{0.f};           // total impulse the solver applied to this side this step
    std::vector<ContactPoint> contacts;

    SceneObject* sceneObject() const;  // the other collider's object (null once destroyed)
    Transform* transform() const;
};

}  // namespace eng
