/*
 * Turns the box, sphere, capsule and mesh shapes into world-space answers: bounds, nearest points,
 * inside tests, triangle lists and a hash of the geometry. A collider joins the physics world when
 * enabled and leaves it when disabled, and a setter that changes its shape reaches that world
 * through shapeChanged(). The queries compute from the object's current transform at each call, so
 * they also work on a collider that is in no world. Mesh data is loaded and checked once, on
 * creation or first use, and the planes of its convex hull are kept beside it for the inside test.
 */
#include "engine/physics/collider.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "engine/physics/geometry.h"
#include "engine/physics/physics.h"
#include "engine/physics/world_impl.h"
#include "engine/core/scene.h"
#include "engine/scene/assets.h"

namespace eng {

using namespace physics::detail;

namespace physics::detail {

// Collects names from the object up to its root, then joins them backwards, so a hand under an arm
// under a player gives "player/arm/hand". Only pointers to the names are held, which stay good as
// nothing is renamed meanwhile.
std::string objectPath(const SceneObject& g) {
    std::vector<const std::string*> names;
    for (const Transform* t = &g.transform(); t; t = t->parent()) names.push_back(&t->sceneObject().name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

std::string authoredPlace(const SceneObject& g) {
    const Scene* s = g.scene();
    // Only a scene with a build index of zero or more gets the file prefix; otherwise the object
    // path has to do.
    if (s && s->buildIndex() >= 0) return assets::display("scenes/" + s->name() + ".json") + ": " + objectPath(g);
    return objectPath(g);
}

// Appends nine floats, wound so that the normal (b - a) x (c - a) points away from `inside`.
// Callers may therefore list corners in either order, and a mirroring scale does no harm. `b` and
// `c` are copies, so the swap stays local.
void pushTriangle(std::vector<float>& xyz, Vec3 a, Vec3 b, Vec3 c, const Vec3& inside) {
    const Vec3 n = glm::cross(b - a, c - a);
    if (glm::dot(n, (a + b + c) / 3.f - inside) < 0.f) std::swap(b, c);
    for (const Vec3& v : {a, b, c}) {
        xyz.push_back(v.x);
        xyz.push_back(v.y);
        xyz.push_back(v.z);
    }
}

// Corner points of a unit sphere in 80 triangles (240 points), built on the first call and shared
// afterwards. It starts from an icosahedron, whose corners come from the golden ratio `t`.
const std::vector<Vec3>& unitSphere() {
    static const std::vector<Vec3> tris = [] {
        const float t = (1.f + std::sqrt(5.f)) / 2.f;
        std::vector<Vec3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                               {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
        for (auto& p : v) p = glm::normalize(p);
        const int f[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
        std::vector<Vec3> out;
        for (auto& tri : f) {
            const Vec3 a = v[static_cast<size_t>(tri[0])], b = v[static_cast<size_t>(tri[1])], c = v[static_cast<size_t>(tri[2])];
            // The edge midpoints are pushed out to the sphere, and each of the 20 faces becomes
            // four: three at the corners and one in the middle.
            const Vec3 ab = glm::normalize(a + b), bc = glm::normalize(b + c), ca = glm::normalize(c + a);
            for (const Vec3& p : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) out.push_back(p);
        }
        return out;
    }();
    return tris;
}

// Projects `p` on the line and clamps to the ends. With a = (0,0,0), b = (4,0,0) and p = (5,3,0)
// the fraction is 20 / 16 = 1.25, clamped to 1, which gives b.
Vec3 closestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
    const Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    // Both ends in one place, as for a capsule no taller than its caps; the division below would
    // be by zero.
    if (len2 <= 0.f) return a;
    return a + ab * math::clamp01(glm::dot(p - a, ab) / len2);
}

}  // namespace physics::detail

namespace {
// Only ever counts up, so the number of a destroyed collider is not given out again; the first
// collider gets 1.
uint64_t gColliderCount = 0;

// The sign is dropped so that a mirroring scale of -2 still counts as 2.
float maxAbs(const Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
Vec3 clampToBounds(const Bounds& b, const Vec3& p) { return glm::clamp(p, b.min, b.max); }
}  // namespace

// ---- Collider ---------------------------------------------------------------

Collider::Collider() : seq_(++gColliderCount) {}

Collider::~Collider() {
    // onDisable() clears world_, so this runs only for a collider destroyed while still in a
    // world.
    if (world_) WorldAccess::impl(*world_).forgetCollider(*this);
}

void Collider::onEnable() {
    // With no physics world the collider stays unregistered and world_ stays null, which makes the
    // later onDisable() and the destructor do nothing.
    if (PhysicsWorld* w = physics::world()) {
        world_ = w;
        WorldAccess::impl(*w).addCollider(*this);
    }
}

void Collider::onDisable() {
    if (world_) {
        // Leaves the world it joined, not whichever one physics::world() would return now.
        PhysicsWorld* w = world_;
        WorldAccess::impl(*w).removeCollider(*this);
        world_ = nullptr;
    }
}

void Collider::shapeChanged() {
    // Without a world or a record there is nothing to rebuild; the setters have then just stored
    // their value.
    if (world_ && rec_) WorldAccess::impl(*world_).colliderChanged(*this);
}

void Collider::setTrigger(bool on) {
    // An unchanged flag returns early and spares the world a rebuild; the friction and bounciness
    // setters make no such test.
    if (isTrigger_ == on) return;
    isTrigger_ = on;
    shapeChanged();
}

void Collider::setFriction(float f) {
    friction_ = f;
    shapeChanged();
}

void Collider::setBounciness(float b) {
    bounciness_ = b;
    shapeChanged();
}

// Climbs from the collider's own object to the root and returns the first body found. A body whose
// enabledCalled_ is not set is passed over and the climb goes on, so a parent's body can take the
// collider instead. Null when there is none.
Rigidbody* Collider::owningBody() const {
    for (const Transform* t = &transform(); t; t = t->parent())
        for (auto& comp : t->sceneObject().components())
            if (const Component& one = *comp.get(); typeid(one) == typeid(Rigidbody))  // final: the type alone decides
                if (auto* rb = static_cast<Rigidbody*>(comp.get()); rb->enabledCalled_) return rb;
    return nullptr;
}

Mat4 Collider::worldMatrix() const { return transform().localToWorld(); }

bool Collider::contains(const Vec3&) const { return false; }

// The casts below rely on shapeType() naming the real class of the object; a new shape needs its
// own case here and in closestPoint().
Bounds Collider::bounds() const {
    Bounds b = Bounds::empty();
    switch (shapeType()) {
    case ColliderShape::Sphere: {
        auto* s = static_cast<const SphereCollider*>(this);
        const Vec3 c = s->worldCenter();
        const float r = s->worldRadius();
        return Bounds{c - Vec3(r), c + Vec3(r)};
    }
    case ColliderShape::Capsule: {
        Vec3 a, e;
        float r;
        static_cast<const CapsuleCollider*>(this)->worldSegment(a, e, r);
        return Bounds{glm::min(a, e) - Vec3(r), glm::max(a, e) + Vec3(r)};
    }
    case ColliderShape::Box: {
        auto* bx = static_cast<const BoxCollider*>(this);
        const Mat4 m = worldMatrix();
        const Vec3 h = bx->size() * 0.5f;
        for (int i = 0; i < 8; ++i) {
            // The three low bits of `i` pick the signs: i = 5 (binary 101) is +x, -y, +z. All
            // eight corners are needed because rotation can make any of them the extreme one.
            const Vec3 corner(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
            b.encapsulate(transformPoint(m, bx->center() + corner));
        }
        return b;
    }
    case ColliderShape::Mesh: {
        auto* mc = static_cast<const MeshCollider*>(this);
        const Mat4 m = worldMatrix();
        for (const Vec3& v : mc->vertices()) b.encapsulate(transformPoint(m, v));
        // Without vertices the box is still the inverted infinite one, which would spoil
        // arithmetic done on it, so it becomes a point at the object's position.
        if (b.isEmpty()) b = Bounds{transform().position(), transform().position()};
        return b;
    }
    case ColliderShape::Terrain: {
        const Terrain* t = static_cast<const TerrainCollider*>(this)->terrain();
        const Vec3 p = transform().position();
        if (!t) return Bounds{p, p};
        // Terrain takes only the object's position, not its rotation or scale, and extends from
        // there towards +x and +z.
        return Bounds{p + Vec3(0.f, t->minHeight(), 0.f), p + Vec3(t->size().x, t->maxHeight(), t->size().z)};
    }
    }
    return b;
}

Vec3 Collider::closestPoint(const Vec3& p) const {
    switch (shapeType()) {
    case ColliderShape::Sphere: {
        auto* s = static_cast<const SphereCollider*>(this);
        const Vec3 c = s->worldCenter();
        const Vec3 d = p - c;
        const float r = s->worldRadius();
        const float len = glm::length(d);
        // A point inside comes back as it is, which also keeps a point at the very centre from
        // dividing by zero. With the centre at the origin, r = 2 and p = (5,0,0), the result is
        // (5,0,0) * 2/5 = (2,0,0).
        return len <= r ? p : c + d * (r / len);
    }
    case ColliderShape::Capsule: {
        Vec3 a, e;
        float r;
        static_cast<const CapsuleCollider*>(this)->worldSegment(a, e, r);
        // The capsule is treated as a sphere centred on the segment point nearest to `p`.
        const Vec3 q = closestOnSegment(a, e, p);
        const Vec3 d = p - q;
        const float len = glm::length(d);
        return len <= r ? p : q + d * (r / len);
    }
    case ColliderShape::Box: {
        auto* bx = static_cast<const BoxCollider*>(this);
        const Mat4 m = worldMatrix();
        // In local space the box is axis-aligned, so clamping each axis is enough. The matrix has
        // to be invertible, so no axis may have a scale of zero.
        const Vec3 local = transformPoint(glm::inverse(m), p);
        const Vec3 h = bx->size() * 0.5f;
        return transformPoint(m, glm::clamp(local, bx->center() - h, bx->center() + h));
    }
    case ColliderShape::Mesh:
        // Only a convex mesh can answer true here. For the others a point within the bounds comes
        // back unchanged even when it is off the surface.
        if (contains(p)) return p;
        return clampToBounds(bounds(), p);
    case ColliderShape::Terrain:
        return clampToBounds(bounds(), p);
    }
    return p;
}

// Mixes the world matrix, the shape type, the trigger flag and the fields of the subclass. Moving
// the object therefore changes the hash, while friction and bounciness do not enter it. A new
// field that affects the triangles must be added to its class's hashFields().
uint64_t Collider::geometryHash() const {
    uint64_t h = kHashSeed;
    const Mat4 m = worldMatrix();
    hashBytes(h, &m, sizeof(m));
    hashValue(h, static_cast<int>(shapeType()));
    hashValue(h, isTrigger_);
    hashFields(h);
    return h;
}

// ---- Box --------------------------------------------------------------------

bool BoxCollider::contains(const Vec3& p) const {
    // The test is made in local space, where half the size is the limit on each axis; points on a
    // face count as inside.
    const Vec3 local = transformPoint(glm::inverse(worldMatrix()), p) - center_;
    const Vec3 h = size_ * 0.5f;
    return std::fabs(local.x) <= h.x && std::fabs(local.y) <= h.y && std::fabs(local.z) <= h.z;
}

// Two triangles for each of the six faces. The region is ignored, as the shape is small.
void BoxCollider::appendTriangles(std::vector<float>& xyz, const Bounds*) const {
    const Mat4 m = worldMatrix();
    const Vec3 h = size_ * 0.5f;
    Vec3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = transformPoint(m, center_ + Vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
    const Vec3 mid = transformPoint(m, center_);
    // Faces as corner quads: -x, +x, -y, +y, -z, +z.
    const int q[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (auto& f : q) {
        pushTriangle(xyz, c[f[0]], c[f[1]], c[f[2]], mid);
        pushTriangle(xyz, c[f[0]], c[f[2]], c[f[3]], mid);
    }
}

void BoxCollider::hashFields(uint64_t& h) const {
    hashValue(h, center_);
    hashValue(h, size_);
}

// ---- Sphere -----------------------------------------------------------------

float SphereCollider::worldRadius() const { return radius_ * maxAbs(transform().worldScale()); }
// The offset goes through the whole matrix, so it turns and scales with the object, while the
// radius follows only the largest axis.
Vec3 SphereCollider::worldCenter() const { return transformPoint(worldMatrix(), center_); }

bool SphereCollider::contains(const Vec3& p) const {
    const Vec3 d = p - worldCenter();
    const float r = worldRadius();
    return glm::dot(d, d) <= r * r;
}

void SphereCollider::appendTriangles(std::vector<float>& xyz, const Bounds*) const {
    const Vec3 c = worldCenter();
    const float r = worldRadius();
    const auto& s = unitSphere();
    // The corners lie on the sphere, so the flat triangles between them run slightly inside it.
    // The object's rotation does not turn them.
    for (size_t i = 0; i + 2 < s.size(); i += 3) pushTriangle(xyz, c + s[i] * r, c + s[i + 1] * r, c + s[i + 2] * r, c);
}

void SphereCollider::hashFields(uint64_t& h) const {
    hashValue(h, center_);
    hashValue(h, radius_);
}

// ---- Capsule ----------------------------------------------------------------

void CapsuleCollider::worldSegment(Vec3& a, Vec3& b, float& radius) const {
    // The height includes both caps. With the defaults (radius 0.5, height 2, scale 1) half = 1 -
    // 0.5 = 0.5, so the ends lie 0.5 from the centre and the tips 1.
    const Mat4 m = worldMatrix();
    const Vec3 s = glm::abs(transform().worldScale());
    // direction_ is stored unchecked by its setter, so it is clamped here before it serves as an
    // index.
    const int axis = math::clamp(direction_, 0, 2);
    const float along = s[axis];
    const float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
    radius = radius_ * across;
    // When the caps use up the height, the segment shrinks to a point and the shape is a sphere. A
    // y capsule with default sizes and scale (3,1,1) has radius 1.5, and 1 - 1.5 is raised to 0.
    const float half = std::max(0.f, height_ * along * 0.5f - radius);
    Vec3 dir(0.f);
    dir[axis] = 1.f;
    const Vec3 c = transformPoint(m, center_);
    // The w of 0 leaves translation out, and normalizing takes the scale out, since `half` already
    // includes it.
    const Vec3 w = math::normalizeSafe(Vec3(m * Vec4(dir, 0.f)));
    a = c - w * half;
    b = c + w * half;
}

bool CapsuleCollider::contains(const Vec3& p) const {
    Vec3 a, b;
    float r;
    worldSegment(a, b, r);
    const Vec3 d = p - closestOnSegment(a, b, p);
    return glm::dot(d, d) <= r * r;
}

void CapsuleCollider::appendTriangles(std::vector<float>& xyz, const Bounds*) const {
    Vec3 a, b;
    float r;
    worldSegment(a, b, r);
    // A capsule shrunk to a sphere has no axis of its own, and normalizing a zero vector would
    // give NaN; any direction serves there.
    const Vec3 axis = glm::length(b - a) > 1e-6f ? glm::normalize(b - a) : Vec3(0.f, 1.f, 0.f);
    // The helper must not be parallel to the axis, or the cross product below would vanish. It is
    // y unless the axis is nearly y itself.
    const Vec3 helper = std::fabs(axis.y) < 0.9f ? Vec3(0.f, 1.f, 0.f) : Vec3(1.f, 0.f, 0.f);
    const Vec3 u = glm::normalize(glm::cross(axis, helper)), v = glm::cross(axis, u);
    constexpr int seg = 12, rings = 3;
    // Rings from the bottom pole to the top pole; the two middle rings sit on a and b.
    // On the stack: navigation updates read every capsule twice a second.
    Vec3 ring[2 * (rings + 1)][seg];
    for (int i = 0; i <= rings; ++i) {
        // Runs from -90 to 0 degrees in steps of 30. At -60 the ring has radius 0.5 r and sits
        // about 0.87 r beyond `a`, away from `b`.
        const float ang = -1.5707963f + 1.5707963f * static_cast<float>(i) / rings;
        for (int k = 0; k < seg; ++k) {
            const float t = 6.2831853f * static_cast<float>(k) / seg;
            ring[i][k] = a + (u * std::cos(t) + v * std::sin(t)) * (r * std::cos(ang)) + axis * (r * std::sin(ang));
        }
    }
    for (int i = 0; i <= rings; ++i) {
        const float ang = 1.5707963f * static_cast<float>(i) / rings;
        for (int k = 0; k < seg; ++k) {
            const float t = 6.2831853f * static_cast<float>(k) / seg;
            ring[rings + 1 + i][k] = b + (u * std::cos(t) + v * std::sin(t)) * (r * std::cos(ang)) + axis * (r * std::sin(ang));
        }
    }
    // Joins the eight rings into seven bands of 12 quads. At the poles a ring is practically one
    // point, so one triangle of each pair there has almost no area.
    const Vec3 mid = (a + b) * 0.5f;
    for (int i = 0; i + 1 < 2 * (rings + 1); ++i)
        for (int k = 0; k < seg; ++k) {
            const int k1 = (k + 1) % seg;
            pushTriangle(xyz, ring[i][k], ring[i][k1], ring[i + 1][k1], mid);
            pushTriangle(xyz, ring[i][k], ring[i + 1][k1], ring[i + 1][k], mid);
        }
}

void CapsuleCollider::hashFields(uint64_t& h) const {
    hashValue(h, center_);
    hashValue(h, radius_);
    hashValue(h, height_);
    hashValue(h, direction_);
}

// ---- Mesh -------------------------------------------------------------------

namespace {

// Reads only the "v" and "f" lines of an OBJ file and skips the rest. A mistake throws AssetError
// with the line number, when the output lists may be partly filled.
void parseObj(const std::string& file, const std::string& text, std::vector<Vec3>& verts, std::vector<int>& tris) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        throw AssetError(assets::display(file) + ": line " + std::to_string(lineNo) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream ls(line);
        std::string kind;
        if (!(ls >> kind) || kind[0] == '#') continue;
        if (kind == "v") {
            Vec3 p;
            if (!(ls >> p.x >> p.y >> p.z)) fail("expected three numbers after \"v\"");
            verts.push_back(p);
        } else if (kind == "f") {
            std::vector<int> face;
            std::string tok;
            while (ls >> tok) {
                int idx = 0;
                try {
                    // Only the number before the first slash counts: "7/2/3" is vertex 7.
                    idx = std::stoi(tok.substr(0, tok.find('/')));
                } catch (...) {
                    fail("bad face index \"" + tok + "\"");
                }
                const int n = static_cast<int>(verts.size());
                // OBJ indices start at 1, and negative ones count back from the latest vertex:
                // with 5 read so far, 1 becomes 0 and -1 becomes 4. Zero is invalid.
                const int i = idx > 0 ? idx - 1 : n + idx;
                if (idx == 0 || i < 0 || i >= n) fail("face index " + tok + " is outside the " + std::to_string(n) + " vertices so far");
                face.push_back(i);
            }
            if (face.size() < 3) fail("a face needs at least three vertices");
            // Splits the polygon into a fan around its first corner: 0 1 2 3 gives (0,1,2) and
            // (0,2,3). This suits convex faces.
            for (size_t k = 1; k + 1 < face.size(); ++k) {
                tris.push_back(face[0]);
                tris.push_back(face[k]);
                tris.push_back(face[k + 1]);
            }
        }
    }
}

// Returns the first problem found, or an empty string when the lists are usable; two empty lists
// pass.
std::string checkMesh(const std::vector<Vec3>& v, const std::vector<int>& t) {
    if (t.size() % 3 != 0) return "triangle list length " + std::to_string(t.size()) + " is not a multiple of 3";
    for (int i : t)
        if (i < 0 || static_cast<size_t>(i) >= v.size())
            return "index " + std::to_string(i) + " is outside the " + std::to_string(v.size()) + " vertices";
    return {};
}

}  // namespace

// Loading here makes a bad mesh fail when it is created and not at some later query.
void MeshCollider::onCreate() { load(); }

// Const because the const getters call it on first use. A named file wins over the authored lists.
// It parses into locals, so a throw leaves the members alone, and loaded_ is set last, so a failed
// load is tried again.
void MeshCollider::load() const {
    if (loaded_) return;
    auto* self = const_cast<MeshCollider*>(this);
    if (!mesh_.empty()) {
        std::vector<Vec3> v;
        std::vector<int> t;
        parseObj(mesh_, assets::readText(mesh_), v, t);
        self->vertices_ = std::move(v);
        self->triangles_ = std::move(t);
    } else if (const std::string err = checkMesh(vertices_, triangles_); !err.empty()) {
        throw AssetError(authoredPlace(sceneObject()) + ": MeshCollider.triangles: " + err);
    }
    hullPlanes_.clear();
    // Fewer than four points enclose no volume. The planes are built whatever convex_ says, so
    // setConvex() needs no reload.
    if (vertices_.size() >= 4) {
        btConvexHullComputer hull;
        hull.compute(&vertices_[0].x, static_cast<int>(sizeof(Vec3)), static_cast<int>(vertices_.size()), 0.f, 0.f);
        btVector3 centroid(0, 0, 0);
        for (int i = 0; i < hull.vertices.size(); ++i) centroid += hull.vertices[i];
        if (hull.vertices.size() > 0) centroid /= static_cast<btScalar>(hull.vertices.size());
        for (int f = 0; f < hull.faces.size(); ++f) {
            // Three successive corners of the face, a, b and c, give its plane.
            const btConvexHullComputer::Edge* e0 = &hull.edges[hull.faces[f]];
            const btVector3 a = hull.vertices[e0->getSourceVertex()];
            const btConvexHullComputer::Edge* e1 = e0->getNextEdgeOfFace();
            const btVector3 b = hull.vertices[e1->getSourceVertex()];
            const btVector3 c = hull.vertices[e1->getTargetVertex()];
            btVector3 n = (b - a).cross(c - a);
            // Corners almost in a line give no usable normal.
            if (n.length2() < 1e-12f) continue;
            n.normalize();
            // The centroid lies within the hull, so a normal facing it points inwards and is
            // turned round.
            if (n.dot(centroid - a) > 0) n = -n;
            // Stored so that n.x + d is positive outside: a face at x = 2 facing +x becomes {1, 0,
            // 0, -2}, and a point at x = 3 gives 1.
            hullPlanes_.push_back({n.x(), n.y(), n.z(), -n.dot(a)});
        }
    }
    loaded_ = true;
}

void MeshCollider::setMesh(std::vector<Vec3> vertices, std::vector<int> triangles) {
    // Checked before anything is replaced, so a throw leaves the old mesh in place.
    if (const std::string err = checkMesh(vertices, triangles); !err.empty()) throw std::invalid_argument(err);
    vertices_ = std::move(vertices);
    triangles_ = std::move(triangles);
    // With the file name still set, load() would read the file over the new lists.
    mesh_.clear();
    loaded_ = false;
    // The hull planes must match the new vertices before the world is told to rebuild.
    load();
    shapeChanged();
}

const std::vector<Vec3>& MeshCollider::vertices() const {
    load();
    return vertices_;
}

const std::vector<int>& MeshCollider::triangles() const {
    load();
    return triangles_;
}

bool MeshCollider::contains(const Vec3& p) const {
    if (!convex_) return false;
    load();
    // Without planes the loop below would reject nothing and call any point inside.
    if (hullPlanes_.empty()) return false;
    // The planes are in local space, so the point is brought there; the small tolerance in the
    // test keeps points on a face inside.
    const Vec3 l = transformPoint(glm::inverse(worldMatrix()), p);
    for (auto& pl : hullPlanes_)
        if (pl[0] * l.x + pl[1] * l.y + pl[2] * l.z + pl[3] > 1e-5f) return false;
    return true;
}

void MeshCollider::appendTriangles(std::vector<float>& xyz, const Bounds*) const {
    load();
    const Mat4 m = worldMatrix();
    if (convex_ && vertices_.size() >= 4) {
        // Only the planes of the hull are kept by load(), so its corners and edges are computed
        // again here.
        btConvexHullComputer hull;
        hull.compute(&vertices_[0].x, static_cast<int>(sizeof(Vec3)), static_cast<int>(vertices_.size()), 0.f, 0.f);
        Vec3 mid(0.f);
        for (int i = 0; i < hull.vertices.size(); ++i) mid += vec(hull.vertices[i]);
        // The hull's middle in world space, which pushTriangle() uses to turn the faces outwards;
        // max() avoids a division by zero for an empty hull.
        mid = transformPoint(m, mid / static_cast<float>(std::max(1, hull.vertices.size())));
        for (int f = 0; f < hull.faces.size(); ++f) {
            const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
            const Vec3 a = transformPoint(m, vec(hull.vertices[first->getSourceVertex()]));
            // Fans out from the first corner and stops at the edge that leads back to it, so a
            // four-sided face gives two triangles.
            for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace(); e->getTargetVertex() != first->getSourceVertex();
                 e = e->getNextEdgeOfFace())
                pushTriangle(xyz, a, transformPoint(m, vec(hull.vertices[e->getSourceVertex()])),
                             transformPoint(m, vec(hull.vertices[e->getTargetVertex()])), mid);
        }
        return;
    }
    // A mesh that is not convex has no inside to orient by, so its triangles keep the winding of
    // the lists.
    for (size_t i = 0; i + 2 < triangles_.size(); i += 3)
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 w = transformPoint(m, vertices_[static_cast<size_t>(triangles_[i + k])]);
            xyz.push_back(w.x);
            xyz.push_back(w.y);
            xyz.push_back(w.z);
        }
}

void MeshCollider::hashFields(uint64_t& h) const {
    // The file has to be read first, or the hash would miss its vertices. convex_ is included
    // because it decides between the hull and the plain triangles.
    load();
    hashValue(h, convex_);
    if (!vertices_.empty()) hashBytes(h, vertices_.data(), vertices_.size() * sizeof(Vec3));
    if (!triangles_.empty()) hashBytes(h, triangles_.data(), triangles_.size() * sizeof(int));
}

// ---- Collision --------------------------------------------------------------

SceneObject* Collision::sceneObject() const {
    // The reference may outlive the collider, so it is resolved at each call and tested for null.
    Collider* c = collider.get();
    return c ? &c->sceneObject() : nullptr;
}

Transform* Collision::transform() const {
    Collider* c = collider.get();
    return c ? &c->transform() : nullptr;
}

}  // namespace eng
