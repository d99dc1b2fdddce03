// The physics world over Bullet: one btDiscreteDynamicsWorld stepped once per
// fixed step of the runtime, with every collider and body mirrored into it.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/runtime.h"
#include "engine/physics/geometry.h"
#include "engine/physics/world_impl.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"

namespace eng {

using namespace physics::detail;
using ColliderRec = physics::detail::ColliderRec;
using BodyRec = physics::detail::BodyRec;

namespace physics::detail {
// Position and rotation only. Scale is left out of poses because buildShape bakes it into the
// shape itself, and Bullet's transforms are rigid.
Pose worldPose(const Transform& t) { return Pose{t.position(), t.rotation()}; }
}  // namespace physics::detail

namespace {

// Contacts closer than this count as touching (resting contacts hover around 0).
constexpr float kTouch = 0.01f;
// Both ray queries clamp their length to this, so an infinite or huge maxDistance still gives a
// finite end point. Hit fractions are then turned back into distances with the clamped length, not
// the requested one.
constexpr float kMaxRay = 1e6f;
constexpr float kRollingFriction = 0.02f;
constexpr double kMaxGravity = 1000.0;

// Reads b as a pose in a's frame and gives it in the frame a lives in. With a at (10, 0, 0) turned
// 90 degrees about y and b at (0, 0, 1), the result sits at (11, 0, 0). The rotation is normalised
// so long chains of products don't drift away from unit length.
Pose mul(const Pose& a, const Pose& b) { return Pose{a.p + a.q * b.p, glm::normalize(a.q * b.q)}; }
// The pose that undoes a: mul(inverse(a), a) is the identity, since iq * -a.p and iq * a.p cancel.
// It relies on poses holding no scale.
Pose inverse(const Pose& a) {
    const Quat iq = glm::inverse(a.q);
    return Pose{iq * -a.p, iq};
}
Pose pose(const btTransform& t) { return Pose{vec(t.getOrigin()), quat(t.getRotation())}; }

// Counts the parents above t, so a root gives 0. writeBack sorts by it to write a parent before
// its children.
int depthOf(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.parent(); p; p = p->parent()) ++d;
    return d;
}

// In Bullet both triangle meshes and heightfields count as concave; a null shape does not.
bool isConcave(const btCollisionShape* s) { return s && s->isConcave(); }

}  // namespace

// ---- settings ---------------------------------------------------------------

PhysicsSettings::PhysicsSettings() { collisionMatrix.fill(0xFFFFFFFFu); }

// Starts from the defaults and overrides only the keys that are present; a valid file without a
// "physics" section gives plain defaults. The first bad value throws AssetError with the file and
// the key's path, for example physics.ignoreCollisions[2], so no half-read settings are returned.
// The file name is used for messages only.
PhysicsSettings PhysicsSettings::fromProjectText(const std::string& text, const std::string& file) {
    using json = nlohmann::json;
    PhysicsSettings s;
    // With exceptions turned off the parser returns a discarded value on bad JSON, which lets the
    // failure go out as an AssetError naming the file.
    const json j = json::parse(text, nullptr, false);
    auto fail = [&](const std::string& key, const std::string& what) -> void {
        throw AssetError(assets::display(file) + ": " + key + ": " + what);
    };
    if (j.is_discarded()) fail("physics", "the file is not valid JSON");
    if (!j.is_object() || !j.contains("physics")) return s;
    const json& p = j["physics"];
    if (!p.is_object()) fail("physics", "expected an object");
    // Turns a layer name or number into a bit index. The range 0..31 matters because the result is
    // used as a shift count on 32-bit masks, where 32 or more is undefined. The number is read as
    // 64 bits first, so 4294967296 is refused instead of being cut down to 0. fail throws, so
    // nothing after it runs with a bad value.
    auto layerOf = [&](const json& v, const std::string& key) -> int {
        if (v.is_number_integer()) {
            const int64_t i = v.get<int64_t>();
            if (i < 0 || i > 31) fail(key, "layer " + v.dump() + " is outside 0..31");
            return static_cast<int>(i);
        }
        if (!v.is_string()) fail(key, "expected a layer name or number");
        const int i = layers::byName(v.get<std::string>());
        if (i < 0) fail(key, "unknown layer \"" + v.get<std::string>() + "\"");
        return i;
    };
    // Sets one bit for each listed layer: [0, 3] gives 1 | 8 = 9. Repeats change nothing and an
    // empty list gives 0.
    auto maskOf = [&](const json& v, const std::string& key) -> uint32_t {
        if (!v.is_array()) fail(key, "expected a list of layers");
        uint32_t m = 0;
        for (const json& e : v) m |= 1u << layerOf(e, key);
        return m;
    };
    // Beyond float range the conversion is undefined.
    auto isFloat = [](const json& v) {
        return v.is_number() && std::fabs(v.get<double>()) <= std::numeric_limits<float>::max();
    };
    for (auto& [k, v] : p.items()) {
        const std::string key = "physics." + k;
        if (k == "gravity") {
            // Far beyond any planet's, a pull makes the solver's numbers overflow within a step.
            auto inRange = [&](const json& c) { return isFloat(c) && std::fabs(c.get<double>()) <= kMaxGravity; };
            if (!v.is_array() || v.size() != 3 || !inRange(v[0]) || !inRange(v[1]) || !inRange(v[2]))
                fail(key, "expected [x, y, z], each within -1000..1000 m/s2");
            s.gravity = Vec3(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
        } else if (k == "defaultRayMask") {
            if (v.is_object()) {
                // The object form means every layer but these: {"except": [2]} gives ~4 =
                // 0xFFFFFFFB. Asking for exactly one key keeps a stray second one from being
                // ignored unnoticed.
                if (v.size() != 1 || !v.contains("except")) fail(key, "expected {\"except\": [layers]} or a list of layers");
                s.defaultRayMask = ~maskOf(v["except"], key + ".except");
            } else {
                s.defaultRayMask = maskOf(v, key);
            }
        } else if (k == "queriesHitTriggers") {
            if (!v.is_boolean()) fail(key, "expected true or false");
            s.queriesHitTriggers = v.get<bool>();
        } else if (k == "ignoreCollisions") {
            if (!v.is_array()) fail(key, "expected a list of [layer, layer] pairs");
            for (size_t i = 0; i < v.size(); ++i) {
                const std::string ek = key + "[" + std::to_string(i) + "]";
                if (!v[i].is_array() || v[i].size() != 2) fail(ek, "expected [layer, layer]");
                const int a = layerOf(v[i][0], ek), b = layerOf(v[i][1], ek);
                // The matrix is kept symmetric: the pair [3, 5] clears bit 5 of row 3 and bit 3 of
                // row 5. The broadphase filter demands agreement from both sides, and
                // layersCollide reads a single row, so the two halves must match. A pair such as
                // [4, 4] stops a layer from meeting itself.
                s.collisionMatrix[static_cast<size_t>(a)] &= ~(1u << b);
                s.collisionMatrix[static_cast<size_t>(b)] &= ~(1u << a);
            }
        } else if (k == "solverIterations") {
            // The type is checked first, so 10.0 is refused even though its value is whole; get is
            // called only once v is known to be an integer.
            if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 100)
                fail(key, "expected a whole number from 1 to 100");
            s.solverIterations = static_cast<int>(v.get<int64_t>());
        } else if (k == "sleepTime") {
            // The comparison is made after the conversion to float, so a positive number too small
            // for a float, such as 1e-60, has already become 0 and is refused.
            if (!isFloat(v) || !(v.get<float>() > 0.f)) fail(key, "expected a number of seconds above 0");
            s.sleepTime = v.get<float>();
        } else if (k.rfind("_", 0) == 0) {
            // a comment
        } else {
            // A misspelt setting stops the load instead of quietly leaving its default in force.
            // Keys starting with an underscore were let through just above.
            fail(key, "unknown key");
        }
    }
    return s;
}

// ---- the world --------------------------------------------------------------

bool PhysicsWorld::Impl::PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    // Both sides must accept the other's layer. For a body with several members the group and mask
    // are unions over their layers, so this is a coarse test; dispatchContacts checks the layers
    // of the two colliders again.
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
        return false;
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    // The third user index holds the id of the owning body, or 0 for a collider with none.
    // Colliders without a body all share 0, so it must be left out of the equality test or they
    // would count as parts of one body.
    const int b0 = o0->getUserIndex3(), b1 = o1->getUserIndex3();
    if (b0 != 0 && b0 == b1) return false;  // parts of one body never meet
    // The flags of both sides are joined, so it doesn't matter which one carries which. A trigger
    // without a body against a static wall has no kHasBody and is dropped; the same trigger
    // against a kinematic body is kept. A kinematic body against a static solid lacks kDynamic and
    // is dropped.
    const int f = o0->getUserIndex2() | o1->getUserIndex2();
    // A trigger needs a body on one side; a solid pair needs a moving (dynamic) body.
    if (f & kTrigger) return (f & kHasBody) != 0;
    return (f & kDynamic) != 0;
}

PhysicsWorld::Impl::Impl(const PhysicsSettings& s) : settings(s) {
    world.setGravity(bt(settings.gravity));
    world.getPairCache()->setOverlapFilterCallback(&filter);
    // Bullet then handles overlapping pairs in a sorted order instead of the order of its hash
    // table, which keeps the solver's results repeatable.
    world.getDispatchInfo().m_deterministicOverlappingPairs = true;
    // A step then refreshes the bounds of active objects only. Whatever moves a static or sleeping
    // object must therefore call updateSingleAabb itself, as syncPoses does.
    world.setForceUpdateAllAabbs(false);
    world.getSolverInfo().m_numIterations = settings.solverIterations;
    gDeactivationTime = settings.sleepTime;
}

// Takes things down in order of dependence: constraints point at bodies, so joints go first, then
// bodies, then the colliders' own objects. Components may outlive the world, so their record and
// world pointers are cleared; otherwise a later call on one would reach freed memory.
PhysicsWorld::Impl::~Impl() {
    for (auto& jr : joints) {
        dropJoint(*jr);
        if (jr->j) {
            WorldAccess::rec(*jr->j) = nullptr;
            WorldAccess::world(*jr->j) = nullptr;
        }
    }
    for (auto& b : bodies) {
        if (b->inWorld) world.removeRigidBody(b->body.get());
        if (b->rb) {
            WorldAccess::rec(*b->rb) = nullptr;
            WorldAccess::world(*b->rb) = nullptr;
        }
    }
    for (auto& r : colliders) {
        if (r->ownInWorld) world.removeCollisionObject(r->own.get());
        if (r->c) {
            WorldAccess::rec(*r->c) = nullptr;
            WorldAccess::world(*r->c) = nullptr;
        }
    }
}

// The record hangs on the collider itself, so finding it needs no search. It is null while the
// collider is not in this world. The const_cast is needed because the accessor hands out a
// writable slot.
ColliderRec* PhysicsWorld::Impl::findRec(const Collider& c) const { return WorldAccess::rec(const_cast<Collider&>(c)); }

// Makes r.shape for the collider at its present world scale and sets r.local, the pose of that
// shape in the object's frame. Nothing enters the world here: the caller follows with placeOwn or
// rebuildBody. A change of scale needs a new shape, which is why r.scale is remembered for
// syncPoses to compare.
void PhysicsWorld::Impl::buildShape(ColliderRec& r) {
    Collider& c = *r.c;
    // Sizes use the absolute scale while centres below use the signed one. On an object mirrored
    // with scale x = -1, a box centred at x = 2 moves to x = -2 but keeps a positive width.
    const Vec3 scale = glm::abs(c.transform().worldScale());
    r.scale = c.transform().worldScale();
    r.meshIface.reset();
    r.local = Pose{};
    switch (c.shapeType()) {
    case ColliderShape::Box: {
        auto& b = static_cast<BoxCollider&>(c);
        // A zero size would make a degenerate box, so half extents have a floor of 0.0001.
        const Vec3 half = glm::max(b.size() * scale * 0.5f, Vec3(1e-4f));
        auto box = std::make_unique<btBoxShape>(bt(half));
        const float thinnest = std::min({half.x, half.y, half.z});
        // Bullet's box size includes its collision margin, so the margin has to fit inside. This
        // holds it to at most half of the thinnest half extent.
        if (thinnest < 2.f * box->getMargin()) box->setMargin(thinnest * 0.5f);
        r.shape = std::move(box);
        r.local.p = b.center() * r.scale;
        break;
    }
    case ColliderShape::Sphere: {
        auto& s = static_cast<SphereCollider&>(c);
        r.shape = std::make_unique<btSphereShape>(std::max(s.worldRadius(), 1e-4f));
        r.local.p = s.center() * r.scale;
        break;
    }
    case ColliderShape::Capsule: {
        auto& cap = static_cast<CapsuleCollider&>(c);
        Vec3 a, b;
        float radius;
        cap.worldSegment(a, b, radius);
        radius = std::max(radius, 1e-4f);
        // Bullet's capsule height is the distance between the centres of the two caps, not the
        // full length. A segment of 1 with radius 0.5 makes a capsule 2 long overall.
        const float h = glm::length(b - a);
        // Direction 0 runs along x, 1 along y and 2 along z. Values outside are clamped, so -1
        // acts as x and 7 as z.
        switch (math::clamp(cap.direction(), 0, 2)) {
        case 0: r.shape = std::make_unique<btCapsuleShapeX>(radius, h); break;
        case 2: r.shape = std::make_unique<btCapsuleShapeZ>(radius, h); break;
        default: r.shape = std::make_unique<btCapsuleShape>(radius, h); break;
        }
        r.local.p = cap.center() * r.scale;
        break;
    }
    case ColliderShape::Mesh: {
        auto& m = static_cast<MeshCollider&>(c);
        const auto& verts = m.vertices();
        const auto& tris = m.triangles();
        const bool hull = m.convex();
        if (verts.empty()) {
            // A tiny sphere takes the place of an empty mesh, so r.shape is never null for the
            // code that uses it.
            r.shape = std::make_unique<btSphereShape>(1e-4f);
        } else if (hull || tris.empty()) {
            // Also used when there are vertices but no triangles, since a triangle mesh could not
            // be built. Points are added without refreshing the bounds each time; one
            // recalculation after the loop does it for all of them.
            auto h = std::make_unique<btConvexHullShape>();
            for (const Vec3& v : verts) h->addPoint(bt(v * r.scale), false);
            h->recalcLocalAabb();
            h->optimizeConvexHull();
            h->initializePolyhedralFeatures();
            r.shape = std::move(h);
        } else {
            r.meshVerts.clear();
            for (const Vec3& v : verts) {
                const Vec3 s = v * r.scale;
                r.meshVerts.insert(r.meshVerts.end(), {s.x, s.y, s.z});
            }
            r.meshIdx = tris;
            // Bullet keeps pointers into these arrays instead of copying them. meshVerts and
            // meshIdx therefore live in the record and must not be resized or freed while the
            // shape exists; colliderChanged moves them aside together with the old shape.
            r.meshIface = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(r.meshIdx.size() / 3), r.meshIdx.data(), static_cast<int>(3 * sizeof(int)),
                static_cast<int>(verts.size()), r.meshVerts.data(), static_cast<int>(3 * sizeof(btScalar)));
            r.shape = std::make_unique<btBvhTriangleMeshShape>(r.meshIface.get(), true);
        }
        break;
    }
    case ColliderShape::Terrain: {
        const Terrain* t = static_cast<TerrainCollider&>(c).terrain();
        if (!t) {
            log::error(objectPath(c.sceneObject()) + ": TerrainCollider needs a Terrain on the same object");
            r.shape = std::make_unique<btSphereShape>(1e-4f);
            break;
        }
        // Bullet reads the height samples in place, so the record holds its own copy. The terrain
        // can then change its grid without altering a shape in use; the version stored next lets
        // syncPoses notice the edit and rebuild.
        r.heights = t->heights();
        r.shapeVersion = t->version();
        const int res = t->resolution();
        // A perfectly flat terrain would have equal lowest and highest heights and so bounds of no
        // thickness; the top is kept at least 0.001 above the bottom.
        const float lo = t->minHeight(), hi = std::max(t->maxHeight(), t->minHeight() + 1e-3f);
        auto hf = std::make_unique<btHeightfieldTerrainShape>(res, res, r.heights.data(), lo, hi, 1, false);
        // The heightfield's grid has a spacing of one unit, so x and z are stretched to the
        // terrain's spacing. Heights are already in world units and keep a factor of 1.
        hf->setLocalScaling(btVector3(t->spacingX(), 1.f, t->spacingZ()));
        hf->buildAccelerator();
        r.shape = std::move(hf);
        // The heightfield is centred on its bounds; the terrain's origin is its corner.
        r.local.p = Vec3(t->size().x * 0.5f, (lo + hi) * 0.5f, t->size().z * 0.5f);
        // Terrains don't turn or scale: undo the object's rotation in the local frame.
        r.local.q = glm::inverse(c.transform().rotation());
        // The offset is turned back too. When the object's rotation q is applied later, q * (q^-1
        // * p) gives p again, so the offset from the corner stays along the world axes.
        r.local.p = r.local.q * r.local.p;
        break;
    }
    }
    // Lets code that holds only the Bullet shape get back to its record.
    r.shape->setUserPointer(&r);
    r.shapeDirty = false;
}

// Walks from the collider's own object up through its parents and returns the first body that has
// a record here. A Rigidbody without a record is passed over, so the search can end at one further
// up. Null means the collider stands alone as a static object.
BodyRec* PhysicsWorld::Impl::resolveBody(const Collider& c) const {
    for (const Transform* t = &c.transform(); t; t = t->parent())
        for (auto& comp : t->sceneObject().components())
            if (const Component& one = *comp.get(); typeid(one) == typeid(Rigidbody))  // final: the type alone decides
                if (BodyRec* b = WorldAccess::rec(*static_cast<Rigidbody*>(comp.get()))) return b;
    return nullptr;
}

// Sets up the collider's own Bullet object, used for triggers and for solids without a body; solid
// members of a body live in the body's shape instead. Bullet object and record are kept between
// calls, so this also serves to refresh them. A caller passing add must have called removeOwn
// first if the object is already in the world.
void PhysicsWorld::Impl::placeOwn(ColliderRec& r, bool add) {
    if (!r.own) r.own = std::make_unique<btCollisionObject>();
    btCollisionObject* o = r.own.get();
    o->setCollisionShape(r.shape.get());
    // A trigger that belongs to a body follows that body's transform and is therefore kinematic;
    // anything else here is static. The flag added for triggers makes Bullet report their contacts
    // without pushing anything apart.
    int flags = r.body ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o->setCollisionFlags(flags);
    // Triggers stay awake so a body asleep inside one is still found; static solids
    // sleep so sleeping bodies resting on them cost nothing.
    o->forceActivationState(r.trigger ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    o->setUserPointer(&r);
    o->setUserIndex(kColliderObject);
    int f = r.trigger ? kTrigger : 0;
    // needBroadphaseCollision reads these flags, and they depend on whether the body is kinematic.
    // When a body changes kind, addBodyToWorld places its triggers again to bring them up to date.
    if (r.body) f |= kHasBody | (r.body->rb->isKinematic() ? 0 : kDynamic);
    o->setUserIndex2(f);
    o->setUserIndex3(r.body ? r.body->id : 0);
    o->setFriction(r.c->friction());
    o->setRestitution(r.c->bounciness());
    const Pose objPose = worldPose(r.c->transform());
    o->setWorldTransform(bt(mul(objPose, r.local)));
    // The object's pose is stored without r.local, because syncPoses compares it with the
    // transform directly.
    r.lastPose = objPose;
    r.layer = r.c->sceneObject().layer();
    if (add) {
        world.addCollisionObject(o, filterGroup(r.layer), filterMask(r.layer));
        r.ownInWorld = true;
    }
}

// Does nothing if the object is not in the world. The object itself is kept for the next placeOwn.
void PhysicsWorld::Impl::removeOwn(ColliderRec& r) {
    if (r.ownInWorld) world.removeCollisionObject(r.own.get());
    r.ownInWorld = false;
}

// Takes r out of its body's member list and marks the body for rebuilding. r.body itself is left
// for the caller to change, and the body's Bullet shape may still point at r.shape, so the shape
// must outlive the next rebuildBody.
void PhysicsWorld::Impl::detachFromBody(ColliderRec& r) {
    if (!r.body) return;
    auto& m = r.body->members;
    m.erase(std::remove(m.begin(), m.end(), &r), m.end());
    r.body->dirty = true;
    bodiesDirty = true;
}

void PhysicsWorld::Impl::addCollider(Collider& c) {
    unloading = nullptr;  // a scene is being made, not torn down
    auto rec = std::make_unique<ColliderRec>();
    ColliderRec& r = *rec;
    r.c = &c;
    r.seq = c.creationIndex();
    r.layer = c.sceneObject().layer();
    r.trigger = c.isTrigger();
    WorldAccess::rec(c) = &r;
    // Records stay sorted by creation index. Query results, ties and the members of a body all
    // follow this order, so they don't depend on when a collider was enabled.
    auto pos = std::lower_bound(colliders.begin(), colliders.end(), r.seq,
                                [](const std::unique_ptr<ColliderRec>& x, uint64_t s) { return x->seq < s; });
    colliders.insert(pos, std::move(rec));
    r.body = resolveBody(c);
    buildShape(r);
    // A solid collider below a body becomes part of that body's shape; a trigger, or a solid
    // without a body, gets an object of its own.
    if (r.body && !r.trigger) {
        auto& m = r.body->members;
        // Members are sorted by creation index as well. The first one, the oldest, gives the body
        // its friction and bounciness.
        m.insert(std::lower_bound(m.begin(), m.end(), r.seq, [](ColliderRec* x, uint64_t s) { return x->seq < s; }), &r);
        rebuildBody(*r.body);
    } else {
        placeOwn(r, true);
    }
}

void PhysicsWorld::Impl::removeCollider(Collider& c) {
    ColliderRec* r = findRec(c);
    if (!r) return;
    // The pairs are moved out of the map before any handler runs. By the time exits are delivered
    // neither the map nor the world knows the collider, so a handler may add, remove or disable
    // others without upsetting this loop.
    std::vector<PairState> gone;
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->first.a == r->seq || it->first.b == r->seq) {
            gone.push_back(std::move(it->second));
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    forgetCollider(c);
    // The collider is still whole here (it is being disabled or destroyed), so the
    // other side can be told it left.
    for (auto& ps : gone) deliverExit(ps);
}

// Drops the collider without telling anyone. After removeCollider the pair loop finds nothing
// left; it matters when this is called directly.
void PhysicsWorld::Impl::forgetCollider(Collider& c) {
    ColliderRec* r = findRec(c);
    if (!r) return;
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->first.a == r->seq || it->first.b == r->seq) it = pairs.erase(it);
        else ++it;
    }
    removeOwn(*r);
    // A trigger is not part of the body's shape, so the body needs no rebuild at once for its
    // sake.
    BodyRec* body = r->trigger ? nullptr : r->body;
    detachFromBody(*r);
    r->c = nullptr;
    WorldAccess::rec(c) = nullptr;
    // Rebuild before the shape goes: the body's compound still points at it.
    if (body) rebuildBody(*body);
    colliders.erase(std::find_if(colliders.begin(), colliders.end(), [&](const auto& p) { return p.get() == r; }));
}

// Rebuilds a collider after its shape, scale, trigger flag or body has changed. The record and its
// creation index stay the same and the pairs are untouched, so a contact that lasts through the
// change goes on without an end and a new begin.
void PhysicsWorld::Impl::colliderChanged(Collider& c) {
    ColliderRec* r = findRec(c);
    if (!r) return;
    removeOwn(*r);
    BodyRec* oldBody = r->trigger ? nullptr : r->body;
    detachFromBody(*r);
    // Keep the old shape alive until the body no longer uses it.
    std::unique_ptr<btCollisionShape> oldShape = std::move(r->shape);
    // The old shape still reads this data. Moving a vector hands over its buffer without changing
    // the address, so the pointers inside Bullet stay valid until the locals go at the end of the
    // function.
    std::unique_ptr<btTriangleIndexVertexArray> oldIface = std::move(r->meshIface);
    std::vector<btScalar> oldVerts = std::move(r->meshVerts);
    std::vector<int> oldIdx = std::move(r->meshIdx);
    std::vector<float> oldHeights = std::move(r->heights);
    if (oldBody) rebuildBody(*oldBody);
    r->trigger = c.isTrigger();
    r->body = resolveBody(c);
    buildShape(*r);
    if (r->body && !r->trigger) {
        auto& m = r->body->members;
        m.insert(std::lower_bound(m.begin(), m.end(), r->seq, [](ColliderRec* x, uint64_t s) { return x->seq < s; }), r);
        rebuildBody(*r->body);
    } else {
        placeOwn(*r, true);
    }
}

// Creates the Bullet body with zero mass, as the real mass and inertia depend on a shape that is
// not yet known. rebuildBody at the end sets the shape, the mass and the filter and puts it in the
// world.
void PhysicsWorld::Impl::addBody(Rigidbody& rb) {
    auto rec = std::make_unique<BodyRec>();
    BodyRec& b = *rec;
    b.rb = &rb;
    b.id = nextBodyId++;
    // Bullet needs some shape even for a body without colliders. The sphere never touches
    // anything, because rebuildBody gives a body without members a group and mask of 0.
    b.placeholder = std::make_unique<btSphereShape>(0.1f);
    b.shape = b.placeholder.get();
    const Pose p = worldPose(rb.transform());
    b.motion = std::make_unique<btDefaultMotionState>(bt(p));
    btRigidBody::btRigidBodyConstructionInfo info(0.f, b.motion.get(), b.shape);
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserPointer(&b);
    b.body->setUserIndex(kBodyObject);
    b.body->setUserIndex3(b.id);
    b.lastWritten = p;
    WorldAccess::rec(rb) = &b;
    bodies.push_back(std::move(rec));
    // Colliders below it may now belong to it.
    attachDirty = true;
    rebuildBody(b);
}

void PhysicsWorld::Impl::removeBody(Rigidbody& rb) { forgetBody(rb); }

// Takes the body out of the world, which also drops its joints, and only then frees the record.
// Its colliders get a null body and leave the world; attachDirty makes the next prepareStructure
// find them a new place.
void PhysicsWorld::Impl::forgetBody(Rigidbody& rb) {
    BodyRec* b = WorldAccess::rec(rb);
    if (!b) return;
    removeBodyFromWorld(*b);
    WorldAccess::rec(rb) = nullptr;
    // Its colliders fall back to static objects or to a body further up; until
    // then they are out of the world, never pointing at this body.
    for (auto& r : colliders) {
        if (r->body != b) continue;
        removeOwn(*r);
        r->body = nullptr;
    }
    b->members.clear();
    attachDirty = true;
    bodies.erase(std::find_if(bodies.begin(), bodies.end(), [&](const auto& p) { return p.get() == b; }));
}

void PhysicsWorld::Impl::addBodyToWorld(BodyRec& b) {
    if (b.inWorld) return;
    btRigidBody* body = b.body.get();
    const bool kinematic = b.rb->isKinematic();
    // Both kind flags are cleared first, because the body may have been static or kinematic during
    // an earlier stay in the world, and a zero mass sets the static flag in Bullet.
    int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    body->setUserIndex2(kHasBody | (kinematic ? 0 : kDynamic));
    // Settings and mass go in before the body is added, since Bullet sorts bodies into static and
    // moving ones as they enter.
    applyBodySettings(b);
    world.addRigidBody(body, b.group, b.mask);
    if (!b.rb->useGravity() || kinematic) body->setGravity(btVector3(0, 0, 0));
    // A kinematic body never sleeps, as its motion comes from the transform and not from forces. A
    // dynamic one starts awake, with its sleep timer at zero.
    body->forceActivationState(kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    body->setDeactivationTime(0.f);
    b.inWorld = true;
    jointsPending = true;
    // Triggers riding on this body carry its kind in their filter flags.
    for (auto& r : colliders)
        if (r->body == &b && r->trigger && r->c) {
            removeOwn(*r);
            placeOwn(*r, true);
        }
}

// Joints are dropped before the body leaves, because their constraints hold references to it.
// Their records stay and wait for attachJoints to build them again.
void PhysicsWorld::Impl::removeBodyFromWorld(BodyRec& b) {
    for (auto& jr : joints)
        if (jr->a == &b || jr->b == &b) dropJoint(*jr);
    if (!b.inWorld) return;
    world.removeRigidBody(b.body.get());
    b.inWorld = false;
}

// Only records the joint. The constraint itself is made by attachJoints in a later fixed step,
// once both bodies are in the world.
void PhysicsWorld::Impl::addJoint(Joint& j) {
    auto rec = std::make_unique<JointRec>();
    rec->j = &j;
    WorldAccess::rec(j) = rec.get();
    joints.push_back(std::move(rec));
    jointsPending = true;
}

void PhysicsWorld::Impl::removeJoint(Joint& j) {
    JointRec* jr = WorldAccess::rec(j);
    if (!jr) return;
    dropJoint(*jr);
    WorldAccess::rec(j) = nullptr;
    joints.erase(std::find_if(joints.begin(), joints.end(), [&](const auto& p) { return p.get() == jr; }));
}

// Frees the constraint but keeps the record with its frameInB, so a joint that is attached again
// keeps its first rest pose.
void PhysicsWorld::Impl::dropJoint(JointRec& jr) {
    if (jr.c) {
        world.removeConstraint(jr.c.get());
        jr.c.reset();
    }
    jr.a = jr.b = nullptr;
    jointsPending = true;
}

// Builds the constraints of joints that wait for one. Those whose bodies are not ready are skipped
// and stay waiting; addBodyToWorld raises jointsPending again when a body arrives.
void PhysicsWorld::Impl::attachJoints() {
    // A joint can only become attachable when a body enters the world or a joint is added or
    // dropped; a field of living soldiers holds hundreds of ragdoll joints that wait.
    if (!jointsPending) return;
    jointsPending = false;
    for (auto& up : joints) {
        JointRec& jr = *up;
        if (jr.c || !jr.j) continue;
        Rigidbody* own = jr.j->sceneObject().component<Rigidbody>();
        Rigidbody* other = jr.j->connectedBody();
        BodyRec* a = own ? WorldAccess::rec(*own) : nullptr;
        BodyRec* b = other ? WorldAccess::rec(*other) : nullptr;
        // A constraint needs two different bodies that are both in the world, so a joint connected
        // to its own body or to nothing is passed over.
        if (!a || !b || a == b || !a->inWorld || !b->inWorld) continue;
        // Bullet twists about the frame's x axis.
        const Vec3 x(1.f, 0.f, 0.f);
        const Vec3 axis = math::normalizeSafe(jr.j->axis());
        // Turns the x axis onto the joint's axis. An axis of zero length falls back to x itself,
        // because no rotation can be found for it.
        const Pose inA{jr.j->anchor(), math::fromTo(x, glm::length(axis) > 0.f ? axis : x)};
        // The second frame is taken from the bodies' poses only the first time. Rebuilding or
        // switching a body drops the joint, and taking the frame again then would make a bent
        // limb's current pose its new rest pose.
        if (!jr.haveFrameB) {
            const Pose atAnchor = mul(worldPose(own->transform()), inA);
            jr.frameInB = mul(inverse(worldPose(other->transform())), atAnchor);
            jr.haveFrameB = true;
        }
        // Bullet wants frames relative to the body's centre, while anchors are relative to the
        // object. With comLocal at (0, 1, 0), an anchor at (0, 1.5, 0) becomes (0, 0.5, 0).
        jr.c = std::make_unique<btConeTwistConstraint>(*a->body, *b->body, bt(mul(inverse(a->comLocal), inA)),
                                                       bt(mul(inverse(b->comLocal), jr.frameInB)));
        // Limits are authored in degrees and Bullet takes radians. A negative limit counts as 0,
        // and the same swing is used about both side axes.
        const float swing = glm::radians(std::max(0.f, jr.j->swingLimit()));
        jr.c->setLimit(swing, swing, glm::radians(std::max(0.f, jr.j->twistLimit())));
        // The joined pair never collide with each other: a limb overlaps its torso at the joint.
        world.addConstraint(jr.c.get(), true);
        jr.a = a;
        jr.b = b;
        // A sleeping body would not react to its new joint, so both are woken.
        a->body->activate(true);
        b->body->activate(true);
    }
}

void PhysicsWorld::Impl::applyBodySettings(BodyRec& b) {
    btRigidBody* body = b.body.get();
    Rigidbody& rb = *b.rb;
    // Bullet's damping is the share of velocity lost per second, applied as (1 - damping)^dt. With
    // this conversion that equals exp(-drag * dt) for any step length. A drag of 1 gives 0.632,
    // and after half a second 0.368^0.5 = 0.607 of the speed is left, which is exp(-0.5). Negative
    // drag counts as 0.
    const float lin = math::clamp01(1.f - std::exp(-std::max(0.f, rb.drag())));
    const float ang = math::clamp01(1.f - std::exp(-std::max(0.f, rb.angularDrag())));
    body->setDamping(lin, ang);
    int flags = body->getFlags();
    // The flag keeps the Bullet world from handing its own gravity to a body that must not fall,
    // both on entering the world and when the world's gravity is changed.
    if (rb.useGravity() && !rb.isKinematic()) {
        body->setFlags(flags & ~BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(world.getGravity());
    } else {
        body->setFlags(flags | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(btVector3(0, 0, 0));
    }
    if (!b.members.empty()) {
        // Bullet has one friction and one bounciness per body, so the oldest member decides for
        // all of them.
        body->setFriction(b.members[0]->c ? b.members[0]->c->friction() : 0.6f);
        body->setRestitution(b.members[0]->c ? b.members[0]->c->bounciness() : 0.f);
    }
    // A little rolling and spinning resistance, so round bodies (shells, barrels)
    // come to rest instead of rocking in a hollow for ever.
    body->setRollingFriction(kRollingFriction);
    body->setSpinningFriction(kRollingFriction);
    updateMass(b);
}

void PhysicsWorld::Impl::updateMass(BodyRec& b) {
    btRigidBody* body = b.body.get();
    // Zero mass means immovable to Bullet: nothing can push a kinematic body.
    if (b.rb->isKinematic()) {
        body->setMassProps(0.f, btVector3(0, 0, 0));
    } else {
        // The floor is needed because a mass of 0 would turn a dynamic body into an immovable one.
        // Inertia is worked out from the current shape, so it has to be redone after a change of
        // shape; rebuildBody does so by way of addBodyToWorld and applyBodySettings.
        const float m = std::max(b.rb->mass(), 1e-6f);
        btVector3 inertia(0, 0, 0);
        b.shape->calculateLocalInertia(m, inertia);
        body->setMassProps(m, inertia);
    }
    body->updateInertiaTensor();
}

// The body leaves the world and comes back, because its flags, mass and activation differ between
// the two kinds. The new kind is read from the Rigidbody in addBodyToWorld, not from the
// parameter, so the component must already hold it. The body's velocities are lost.
void PhysicsWorld::Impl::setKinematic(BodyRec& b, bool on) {
    const bool was = b.inWorld;
    removeBodyFromWorld(b);
    b.body->setLinearVelocity(btVector3(0, 0, 0));
    b.body->setAngularVelocity(btVector3(0, 0, 0));
    (void)on;
    // Bullet must see the body's current pose as its start when it changes kind.
    const Pose p = worldPose(b.rb->transform());
    const btTransform t = bt(mul(p, b.comLocal));
    b.body->setWorldTransform(t);
    b.body->setInterpolationWorldTransform(t);
    b.motion->setWorldTransform(t);
    b.lastWritten = p;
    if (was) addBodyToWorld(b);
}

// Puts the body together again from its members: shape, centre of mass, layer filter and
// swept-test sizes. It is taken out of the world first, so Bullet forgets contacts made with the
// old shape, and it ends in the world even if it was not there before. Member shapes are borrowed,
// not owned, and must stay alive until the next rebuild.
void PhysicsWorld::Impl::rebuildBody(BodyRec& b) {
    const bool was = b.inWorld;
    removeBodyFromWorld(b);
    Rigidbody& rb = *b.rb;
    const Pose objPose = worldPose(rb.transform());
    const Pose invObj = inverse(objPose);
    std::vector<Pose> rel;
    rel.reserve(b.members.size());
    // The pose of each member's shape as seen from the body's object, through any objects in
    // between.
    for (ColliderRec* m : b.members) rel.push_back(mul(invObj, mul(worldPose(m->c->transform()), m->local)));
    b.compound.reset();
    uint32_t group = 0, mask = 0;
    for (ColliderRec* m : b.members) {
        if (!m->warned && isConcave(m->shape.get()) && !rb.isKinematic()) {
            log::warn(objectPath(m->c->sceneObject()) + ": a non-convex MeshCollider on a moving body only meets convex shapes; set it convex");
            m->warned = true;
        }
        const int layer = m->c->sceneObject().layer();
        m->layer = layer;
        // One Bullet object can carry members of different layers, so its group and mask are the
        // unions. Queries and dispatchContacts look at each member's own layer afterwards.
        group |= 1u << layer;
        mask |= settings.collisionMatrix[static_cast<size_t>(layer)];
    }
    if (b.members.empty()) {
        b.shape = b.placeholder.get();
        b.comLocal = Pose{};
    } else if (b.members.size() == 1) {
        // A lone member needs no compound: its shape is used directly and the body's frame is
        // placed on the shape's. For a box centred at (0, 1, 0) on the body's object, comLocal.p
        // is (0, 1, 0), so the body turns about the box and not about the object's origin.
        b.shape = b.members[0]->shape.get();
        b.comLocal = rel[0];
    } else {
        // Centre of mass: the members' centres weighted by the volume of their boxes.
        Vec3 com(0.f);
        float total = 0.f;
        for (size_t i = 0; i < b.members.size(); ++i) {
            btVector3 lo, hi;
            b.members[i]->shape->getAabb(btTransform::getIdentity(), lo, hi);
            const btVector3 e = hi - lo;
            // The floor keeps a flat or tiny shape from adding no weight at all, which also keeps
            // the total above zero. For bounding boxes of volume 2 at x = 0 and volume 1 at x = 3,
            // the centre lands at (0 * 2 + 3 * 1) / 3 = 1.
            const float vol = std::max(1e-6f, e.x() * e.y() * e.z());
            com += rel[i].p * vol;
            total += vol;
        }
        b.comLocal = Pose{com / total, Quat(1.f, 0.f, 0.f, 0.f)};
        b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.members.size()));
        const Pose invCom = inverse(b.comLocal);
        // Children are placed relative to the centre of mass; in a case with centres at x = 0 and
        // 3 and the mass centre at 1 they go to -1 and 2. Child i is member i: recOf, syncPoses
        // and the queries rely on the two orders being the same.
        for (size_t i = 0; i < b.members.size(); ++i) b.compound->addChildShape(bt(mul(invCom, rel[i])), b.members[i]->shape.get());
        b.shape = b.compound.get();
    }
    // The starting point from which syncPoses later tells whether a member has moved against the
    // body.
    for (size_t i = 0; i < b.members.size(); ++i) b.members[i]->lastRelative = rel[i];
    b.group = static_cast<int>(b.members.empty() ? 0 : group);
    b.mask = static_cast<int>(b.members.empty() ? 0 : mask);
    b.body->setCollisionShape(b.shape);
    // The Bullet body sits at the centre of mass, so its pose is the object's pose times comLocal;
    // writeBack undoes this. Body, interpolation and motion state are set alike so that no
    // leftover difference looks like motion.
    const btTransform t = bt(mul(objPose, b.comLocal));
    b.body->setWorldTransform(t);
    b.body->setInterpolationWorldTransform(t);
    b.motion->setWorldTransform(t);
    b.lastWritten = objPose;
    // A small fast body gets swept tests so it can't tunnel through thin ground.
    btVector3 lo, hi;
    b.shape->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 ext = (hi - lo) * 0.5f;
    // Half the thinnest side decides. A box with half extents down to 0.05 is swept once it moves
    // more than 0.05 in a step, with a sphere of radius 0.04 that stays inside it. The floor of
    // 0.01 keeps the threshold above 0, which would switch the swept test off.
    const float minExt = std::max(0.01f, std::min({ext.x(), ext.y(), ext.z()}));
    b.body->setCcdMotionThreshold(minExt);
    b.body->setCcdSweptSphereRadius(minExt * 0.8f);
    b.dirty = false;
    (void)was;
    addBodyToWorld(b);
}

// Settles which collider belongs to which body before a step or a query. Colliders are moved
// between bodies first and only marked, then each marked body is rebuilt once, however many of its
// members changed.
void PhysicsWorld::Impl::prepareStructure() {
    if (Runtime::exists()) {
        Runtime& rt = Runtime::current();
        const Scene* s = &rt.activeScene();
        const uint64_t v = rt.activeScene().version(), pv = rt.persistentScene().version();
        // A different active scene, or a new version of either scene, means objects may have been
        // added or given another parent, so ownership is worked out afresh. Otherwise the walk up
        // the parents is skipped.
        if (s != seenScene || v != seenVersion || pv != seenPersistentVersion) {
            attachDirty = true;
            seenScene = s;
            seenVersion = v;
            seenPersistentVersion = pv;
        }
    }
    if (attachDirty) {
        attachDirty = false;
        std::vector<BodyRec*> touched;
        for (auto& up : colliders) {
            ColliderRec& r = *up;
            if (!r.c) continue;
            BodyRec* want = resolveBody(*r.c);
            // Having the right owner is not enough: after forgetBody a collider has a null body
            // and is in the world nowhere. If no other body is found, want equals r.body, and only
            // this test gets it placed as a static object.
            const bool placed = r.ownInWorld || (r.body && !r.trigger);
            if (want == r.body && placed) continue;
            if (r.body && !r.trigger) {
                // Must come before r.body is changed, because it finds the member list through
                // r.body.
                detachFromBody(r);
                touched.push_back(r.body);
            }
            removeOwn(r);
            r.body = want;
            if (want && !r.trigger) {
                auto& m = want->members;
                m.insert(std::lower_bound(m.begin(), m.end(), r.seq, [](ColliderRec* x, uint64_t s) { return x->seq < s; }), &r);
                want->dirty = true;
                bodiesDirty = true;
            } else {
                placeOwn(r, true);
            }
        }
    }
    if (bodiesDirty) {
        bodiesDirty = false;
        for (auto& b : bodies)
            if (b->dirty) rebuildBody(*b);
    }
}

// Carries changes made to transforms, layers, scales and terrains since the last sync into Bullet.
// Poses that came from writeBack are recognised by lastWritten and lastPose and skipped, so the
// simulation is not disturbed by its own results.
void PhysicsWorld::Impl::syncPoses() {
    for (auto& up : colliders) {
        ColliderRec& r = *up;
        if (!r.c) continue;
        const Vec3 sc = r.c->transform().worldScale();
        const bool terrainEdited = r.c->shapeType() == ColliderShape::Terrain &&
                                   static_cast<TerrainCollider*>(r.c)->terrain() &&
                                   static_cast<TerrainCollider*>(r.c)->terrain()->version() != r.shapeVersion;
        // Scale and heights are baked into the shape, so either change needs a rebuild. The record
        // stays in its place in the list, so the loop can go on; the rebuild also takes in the
        // current pose and layer.
        if (sc != r.scale || terrainEdited) {
            colliderChanged(*r.c);
            continue;
        }
        const int layer = r.c->sceneObject().layer();
        if (r.ownInWorld) {
            const Pose p = worldPose(r.c->transform());
            // Bullet takes the layer filter when an object is added, so a new layer means removing
            // and adding it again. placeOwn reads the pose too, which is why the pose test is only
            // the else branch.
            if (layer != r.layer) {
                removeOwn(r);
                placeOwn(r, true);
            } else if (!(p == r.lastPose)) {
                r.own->setWorldTransform(bt(mul(p, r.local)));
                // A step does not refresh the bounds of static or sleeping objects, so without
                // this the moved collider would still be found at its old place.
                world.updateSingleAabb(r.own.get());
                r.lastPose = p;
            }
        } else if (r.body && layer != r.layer) {
            // The body's group and mask are made from its members' layers, so the whole body is
            // rebuilt in the loop below.
            r.body->dirty = true;
            bodiesDirty = true;
        }
    }
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (b.dirty) rebuildBody(b);
        if (!b.inWorld) continue;
        const Pose p = worldPose(b.rb->transform());
        // Members on child objects may have moved against the body (a turning turret).
        // A child shape of a compound moves without waking the body; a lone collider
        // on a child is the body's frame, so its move is the body's.
        bool moved = false, reshaped = false;
        if (!b.members.empty()) {
            const Pose invObj = inverse(p);
            for (size_t i = 0; i < b.members.size(); ++i) {
                ColliderRec* m = b.members[i];
                // A member on the body's own object can't move against the body, so its pose is
                // not worked out.
                if (&m->c->transform() == &b.rb->transform()) continue;
                const Pose rel = mul(invObj, mul(worldPose(m->c->transform()), m->local));
                // The body's own motion leaves rounding noise here; only a real move counts.
                if (glm::length(rel.p - m->lastRelative.p) < 1e-4f && std::fabs(glm::dot(rel.q, m->lastRelative.q)) > 1.f - 1e-7f)
                    continue;
                m->lastRelative = rel;
                if (b.compound) {
                    // The last argument makes the compound refresh its own bounds, which the
                    // broadphase update below then uses.
                    b.compound->updateChildTransform(static_cast<int>(i), bt(mul(inverse(b.comLocal), rel)), true);
                    reshaped = true;
                } else {
                    b.comLocal = rel;
                    moved = true;
                }
            }
        }
        // An exact comparison works here because lastWritten was read back from the transform
        // itself.
        if (!moved && p == b.lastWritten) {
            if (reshaped) world.updateSingleAabb(b.body.get());
            continue;
        }
        const btTransform t = bt(mul(p, b.comLocal));
        b.motion->setWorldTransform(t);
        // A kinematic body only gets its motion state set. Bullet reads that during the step and
        // works out a velocity from the change, so the body pushes what it meets instead of
        // appearing there.
        if (!b.rb->isKinematic()) {
            // Moved by hand: the body jumps there. A pose set again to what it was,
            // give or take rounding, does not wake it: the sleep timer would never run out.
            b.body->setWorldTransform(t);
            b.body->setInterpolationWorldTransform(t);
            // q and -q are the same rotation, so the dot product is compared by its absolute
            // value.
            const bool same = glm::length(p.p - b.lastWritten.p) < 1e-5f &&
                              std::fabs(glm::dot(p.q, b.lastWritten.q)) > 1.f - 1e-7f;
            if (moved || !same) b.body->activate(true);
        }
        world.updateSingleAabb(b.body.get());
        b.lastWritten = p;
    }
}

// Ownership is checked at every query, but poses are synced only at the first one of a frame, as
// that walks over all colliders and bodies. A transform moved later in the same frame is seen
// after syncTransforms, a fixed step or the next frame.
void PhysicsWorld::Impl::prepareForQuery() {
    prepareStructure();
    // Without a runtime there is no frame to go by, so a marker value is used that makes each
    // query sync. It differs from the ~0 that fixedStep stores to force a new sync.
    const uint64_t frame = Runtime::exists() ? Runtime::current().time().frameCount : ~1ull;
    if (frame != poseFrame || frame == ~1ull) {
        syncPoses();
        poseFrame = frame;
    }
}

// Copies the result of a step to the transforms of awake dynamic bodies. Kinematic bodies are
// driven by their transforms, and sleeping ones have not moved.
void PhysicsWorld::Impl::writeBack() {
    std::vector<Moved>& moved = movedBodies;  // kept: a steady step allocates nothing
    moved.clear();
    for (auto& b : bodies)
        if (b->inWorld && !b->rb->isKinematic() && b->body->isActive())
            moved.push_back(Moved{depthOf(b->rb->transform()), static_cast<uint32_t>(moved.size()), b.get()});
    // Parents first, so a child body ends where its own simulation put it; ties
    // in the order of the bodies (a stable sort without its scratch buffer).
    std::sort(moved.begin(), moved.end(),
              [](const Moved& x, const Moved& y) { return x.depth != y.depth ? x.depth < y.depth : x.at < y.at; });
    for (const Moved& m : moved) {
        BodyRec* b = m.body;
        // Undoes the centre-of-mass offset: the body's pose is object times comLocal, so
        // multiplying by the inverse on the right gives the object's pose.
        const Pose obj = mul(pose(b->body->getWorldTransform()), inverse(b->comLocal));
        b->rb->transform().setPositionAndRotation(obj.p, obj.q);
    }
    // The pose is read back instead of storing obj, since passing through the parent's space can
    // change the last digits. syncPoses compares exactly and would otherwise take the rounding for
    // a move made by hand.
    for (const Moved& m : moved) m.body->lastWritten = worldPose(m.body->rb->transform());
}

// Finds the collider behind one side of a contact. A collider's own object leads straight to its
// record; for a body the part and index that Bullet reports pick the member. Null means a body
// without members.
ColliderRec* PhysicsWorld::Impl::recOf(const btCollisionObject* o, int partId, int index) const {
    if (o->getUserIndex() == kColliderObject) return static_cast<ColliderRec*>(o->getUserPointer());
    auto* b = static_cast<BodyRec*>(o->getUserPointer());
    if (!b || b->members.empty()) return nullptr;
    if (!b->compound) return b->members[0];
    // For a convex child of a compound Bullet gives part -1 and the child's index, which is also
    // the member's index: -1 and 2 mean members[2].
    if (partId == -1 && index >= 0 && static_cast<size_t>(index) < b->members.size()) return b->members[static_cast<size_t>(index)];
    // A mesh inside a compound reports its triangle instead of its child index.
    for (ColliderRec* m : b->members)
        if (isConcave(m->shape.get())) return m;
    return b->members[0];
}

// ---- notifications ------------------------------------------------------------

namespace {

// Asked right before each call and not once per delivery, because an earlier handler may have
// disabled or destroyed the component. The object's own Transform is never told.
bool eligible(const Component* c) {
    return c && c->enabledCalled_ && c->started() && !c->destroyRequested() && c != &c->sceneObject().transform();
}

// Every component on the collider's object and, when the body sits elsewhere, on the body's object.
// A value borrowed for one delivery and given back: deliveries nest (a handler
// that disables a collider is told of its exits at once), so each depth has
// its own, and once warm none of them allocates.
template <class T>
class Scratch {
public:
    // Takes the next unused value and adds one only when deliveries nest deeper than before. The
    // value still holds what its last user left in it, so the borrower has to clear or assign it.
    Scratch() {
        Pool& p = pool();
        if (p.used == p.items.size()) p.items.push_back(std::make_unique<T>());
        v_ = p.items[p.used++].get();
    }
    // Giving back is just a count, so values must be returned in the reverse order of borrowing,
    // which scopes ensure.
    ~Scratch() { --pool().used; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator*() { return *v_; }

private:
    struct Pool {
        // Held by pointer so that growing the list in a nested delivery does not move a value that
        // an outer one is using.
        std::vector<std::unique_ptr<T>> items;
        size_t used = 0;
    };
    static Pool& pool() {
        thread_local Pool p;
        return p;
    }
    T* v_;
};

void recipients(Collider& self, std::vector<Ref<Component>>& out) {
    out.clear();
    for (auto& c : self.sceneObject().components()) out.emplace_back(c.get());
    if (Rigidbody* rb = self.owningBody(); rb && &rb->sceneObject() != &self.sceneObject())
        for (auto& c : rb->sceneObject().components()) out.emplace_back(c.get());
}

// Fills `col` in place (its contact list keeps its room).
void collisionFor(const PairState& ps, bool sideB, Collision& col) {
    // A pair is stored as collider a sees it. For side b the two colliders change places and
    // velocity, impulse and normals are reversed: a normal of (0, 1, 0) for a is (0, -1, 0) for b.
    Collider* self = sideB ? ps.b.get() : ps.a.get();
    Collider* other = sideB ? ps.a.get() : ps.b.get();
    col.collider = other;
    col.thisCollider = self;
    col.rigidbody = other ? other->owningBody() : nullptr;
    col.relativeVelocity = sideB ? -ps.relVelA : ps.relVelA;
    col.impulse = sideB ? -ps.impulseA : ps.impulseA;
    col.contacts.assign(ps.contactsA.begin(), ps.contactsA.end());
    if (sideB)
        for (auto& c : col.contacts) c.normal = -c.normal;
}

}  // namespace

// Tells both sides that a pair began or goes on. It takes the key and not the state, since a
// handler can end the pair and free its node; the map is searched again before each call.
void PhysicsWorld::Impl::deliverEnterOrStay(const PairKey& key, bool enter) {
    for (int side = 0; side < 2; ++side) {
        auto it = pairs.find(key);
        if (it == pairs.end()) return;
        Collider* self = side ? it->second.b.get() : it->second.a.get();
        if (!self || !(side ? it->second.a.get() : it->second.b.get())) return;
        const bool trigger = it->second.trigger;
        Scratch<std::vector<Ref<Component>>> targetsBuf;
        std::vector<Ref<Component>>& targets = *targetsBuf;
        if (enter) recipients(*self, targets);
        else {
            // Stays go only to components that were told of the begin, as noted in gotA and gotB.
            // One added during the contact therefore gets no stay or end without a begin.
            const auto& got = side ? it->second.gotB : it->second.gotA;
            targets.assign(got.begin(), got.end());
        }
        // Most resting contacts (a wreck on the ground) have nobody to tell.
        if (targets.empty()) continue;
        Scratch<Collision> colBuf;
        Collision& col = *colBuf;
        // Overlap handlers receive only the other collider, so no contact data is filled in for
        // triggers.
        if (trigger) col = Collision{};
        else collisionFor(it->second, side == 1, col);
        for (auto& ref : targets) {
            it = pairs.find(key);  // a handler may have ended the pair
            if (it == pairs.end()) return;
            Collider* other = side ? it->second.a.get() : it->second.b.get();
            Component* c = ref.get();
            if (!other || !eligible(c)) continue;
            // Noted before the call: if the handler itself ends the pair, the exit is delivered
            // from within it and must already find this component in the list.
            if (enter) (side ? it->second.gotB : it->second.gotA).push_back(ref);
            if (trigger) enter ? c->onOverlapBegin(*other) : c->onOverlapStay(*other);
            else enter ? c->onContactBegin(col) : c->onContactStay(col);
        }
    }
}

// Tells those who got the begin that the pair is over. The callers have already taken the state
// out of the map, so a reference stays valid whatever the handlers do.
void PhysicsWorld::Impl::deliverExit(PairState& ps) {
    // While a scene is being unloaded its objects disappear one by one; exits involving that
    // scene's colliders are dropped, so handlers don't run among half-removed objects.
    if (unloading) {
        const Collider* a = ps.a.get();
        const Collider* b = ps.b.get();
        if ((a && a->sceneObject().scene() == unloading) || (b && b->sceneObject().scene() == unloading)) return;
    }
    for (int side = 0; side < 2; ++side) {
        const auto& got = side ? ps.gotB : ps.gotA;
        if (got.empty()) continue;
        Scratch<std::vector<Ref<Component>>> targetsBuf;
        std::vector<Ref<Component>>& targets = *targetsBuf;
        targets.assign(got.begin(), got.end());
        Scratch<Collision> colBuf;
        Collision& col = *colBuf;
        if (ps.trigger) col = Collision{};
        else collisionFor(ps, side == 1, col);
        for (auto& ref : targets) {
            Collider* other = side ? ps.a.get() : ps.b.get();
            Component* c = ref.get();
            if (!other || !eligible(c)) continue;
            if (ps.trigger) c->onOverlapEnd(*other);
            else c->onContactEnd(col);
        }
    }
}

// ---- PhysicsWorld -------------------------------------------------------------

PhysicsWorld::PhysicsWorld(const PhysicsSettings& s) : impl_(std::make_unique<Impl>(s)) {}
PhysicsWorld::~PhysicsWorld() = default;

const PhysicsSettings& PhysicsWorld::settings() const { return impl_->settings; }
Vec3 PhysicsWorld::gravity() const { return impl_->settings.gravity; }

void PhysicsWorld::setGravity(const Vec3& g) {
    impl_->settings.gravity = g;
    impl_->world.setGravity(bt(g));
    for (auto& b : impl_->bodies)
        if (b->inWorld && b->rb->useGravity() && !b->rb->isKinematic()) b->body->activate(true);
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    // Out-of-range layers collide with nothing, and the test also keeps the shift below 32.
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (impl_->settings.collisionMatrix[static_cast<size_t>(a)] >> b) & 1u;
}

void PhysicsWorld::ignoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    auto& m = impl_->settings.collisionMatrix;
    if (ignore) {
        // Both halves change together, as in fromProjectText, to keep the matrix symmetric.
        m[static_cast<size_t>(a)] &= ~(1u << b);
        m[static_cast<size_t>(b)] &= ~(1u << a);
    } else {
        m[static_cast<size_t>(a)] |= 1u << b;
        m[static_cast<size_t>(b)] |= 1u << a;
    }
    // Re-add everything so the broadphase forgets pairs the matrix now forbids.
    for (auto& r : impl_->colliders)
        if (r->ownInWorld) {
            impl_->removeOwn(*r);
            impl_->placeOwn(*r, true);
        }
    // A body's mask was worked out from the old matrix, so each one must be rebuilt. Calling
    // prepareStructure here makes the change take effect at once and not at the next step.
    for (auto& body : impl_->bodies) body->dirty = true;
    impl_->bodiesDirty = true;
    impl_->prepareStructure();
}

// Silences exits for this scene until the next collider is added or the next fixed step begins;
// both reset it.
void PhysicsWorld::sceneUnloading(Scene& s) { impl_->unloading = &s; }

// The order matters: ownership first, as poses are synced per owner, then joints, which need
// bodies in the world and in place, then the step and the copy back to the transforms. Handlers
// are not called from here; dispatchContacts does that afterwards.
void PhysicsWorld::fixedStep(float dt) {
    Impl& w = *impl_;
    w.unloading = nullptr;
    w.prepareStructure();
    w.syncPoses();
    w.attachJoints();
    // The solver changes velocities on impact, so the speed of approach has to be saved before the
    // step for dispatchContacts to report.
    for (auto& b : w.bodies) b->preStepVelocity = vec(b->body->getLinearVelocity());
    gDeactivationTime = w.settings.sleepTime;  // one global in Bullet: each world steps with its own
    // With 0 substeps Bullet advances by exactly dt, once, without its own clock or interpolation.
    w.world.stepSimulation(dt, 0);
    w.writeBack();
    w.stepped = true;
    // The bodies have moved, so the next query must sync again even within the same frame.
    w.poseFrame = ~0ull;
}

// Turns Bullet's contact points into pairs of colliders, compares them with the last pass and
// calls the handlers: ends first, then begins, then stays. The manifolds are read completely
// before the first handler runs, since a handler may change the world and with it the manifolds.
void PhysicsWorld::dispatchContacts() {
    Impl& w = *impl_;
    // A second call without a step in between does nothing, so a contact is not reported twice.
    if (!w.stepped) return;
    w.stepped = false;
    // The pairs are updated in place: one seen again keeps its node and its
    // lists; those not seen this pass leave after it.
    const uint64_t pass = ++w.contactStep;
    const int n = w.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& cp = m->getContactPoint(j);
            ColliderRec* r0 = w.recOf(o0, cp.m_partId0, cp.m_index0);
            ColliderRec* r1 = w.recOf(o1, cp.m_partId1, cp.m_index1);
            if (!r0 || !r1 || !r0->c || !r1->c || r0 == r1) continue;
            const bool trig = r0->trigger || r1->trigger;
            // A gap of 0.005 still counts as touching between solids but not with a trigger, which
            // needs a real overlap.
            if (cp.getDistance() > (trig ? 0.f : kTouch)) continue;
            if (!layersCollide(r0->c->sceneObject().layer(), r1->c->sceneObject().layer())) continue;
            // The older collider is made side a, so a pair has the same key in whichever order
            // Bullet lists it.
            const bool swap = r0->seq > r1->seq;
            ColliderRec* a = swap ? r1 : r0;
            ColliderRec* b = swap ? r0 : r1;
            const PairKey key{a->seq, b->seq};
            auto at = w.pairs.lower_bound(key);
            if (at == w.pairs.end() || !(at->first == key)) {
                if (w.sparePairs.empty()) {
                    at = w.pairs.emplace_hint(at, key, PairState{});
                } else {
                    // A node of an ended pair, its lists emptied but keeping their room.
                    auto node = std::move(w.sparePairs.back());
                    w.sparePairs.pop_back();
                    node.key() = key;
                    at = w.pairs.insert(at, std::move(node));
                }
                at->second.enteredStep = pass;
            }
            PairState& ps = at->second;
            // The first contact point of the pair in this pass clears what the last pass left.
            // Further points, also from other manifolds of the same two colliders, only add to it.
            if (ps.seenStep != pass) {
                ps.seenStep = pass;
                ps.contactsA.clear();
                ps.impulseA = Vec3(0.f);
                ps.a = a->c;
                ps.b = b->c;
                ps.trigger = trig;
                // Velocities from before the step: how fast the two came together.
                auto velOf = [](const btCollisionObject* o) {
                    if (o->getUserIndex() == kBodyObject) return static_cast<const BodyRec*>(o->getUserPointer())->preStepVelocity;
                    // A trigger that rides on a body has its own Bullet object, but moves at its
                    // body's speed. Colliders without a body count as standing still.
                    if (o->getUserIndex3() != 0) {
                        const auto* r = static_cast<const ColliderRec*>(o->getUserPointer());
                        if (r->body) return r->body->preStepVelocity;
                    }
                    return Vec3(0.f);
                };
                // In both branches this is b's velocity minus a's. If a falls at (0, -5, 0) onto a
                // still b, the result is (0, 5, 0).
                ps.relVelA = swap ? velOf(o0) - velOf(o1) : velOf(o1) - velOf(o0);
            }
            ContactPoint c;
            c.point = (vec(cp.getPositionWorldOnA()) + vec(cp.getPositionWorldOnB())) * 0.5f;
            const Vec3 nB = vec(cp.m_normalWorldOnB);  // points from body1 towards body0
            // Turned so that it points from b towards a. The impulse summed below uses it, so it
            // is the push that a received.
            c.normal = swap ? -nB : nB;
            c.separation = cp.getDistance();
            ps.contactsA.push_back(c);
            ps.impulseA += c.normal * cp.getAppliedImpulse();
        }
    }
    // The ended pairs leave the map as nodes; once told, they wait for reuse.
    std::vector<Impl::PairMap::node_type> exits = std::move(w.endedPairs);
    exits.clear();
    std::vector<PairKey>& enters = w.enters;
    std::vector<PairKey>& stays = w.stays;
    enters.clear();
    stays.clear();
    for (auto it = w.pairs.begin(); it != w.pairs.end();) {
        if (it->second.seenStep != pass) {
            // The iterator steps on before its node leaves the map, since extracting the node
            // would take it out of this map.
            exits.push_back(w.pairs.extract(it++));
            continue;
        }
        if (it->second.enteredStep == pass) enters.push_back(it->first);
        // A new pair goes into both lists, so its begin is followed by a stay in the same pass.
        stays.push_back(it->first);
        ++it;
    }
    for (auto& node : exits) w.deliverExit(node.mapped());
    for (auto& node : exits) {
        PairState& ps = node.mapped();
        // References are released and lists emptied, but the vectors keep their memory for the
        // next pair that takes this node. The zeroed step numbers make that pair start afresh.
        ps.a.reset();
        ps.b.reset();
        ps.gotA.clear();
        ps.gotB.clear();
        ps.contactsA.clear();
        ps.seenStep = ps.enteredStep = 0;
        w.sparePairs.push_back(std::move(node));
    }
    exits.clear();
    w.endedPairs = std::move(exits);
    // Begins and stays go by key, because a handler may already have ended a later pair in the
    // list; deliverEnterOrStay then finds nothing and returns.
    for (auto& k : enters) w.deliverEnterOrStay(k, true);
    for (auto& k : stays) w.deliverEnterOrStay(k, false);
}

// ---- queries --------------------------------------------------------------------

namespace {

// Rays meet convex shapes by the exact (GJK) cast. The library's default, the
// approximate one, reports a hit on the plane of a box's face where the ray
// passes beyond the face: a ray from just over a hull's front edge was found to
// strike the hull's top 10 m ahead of it.
constexpr unsigned kExactConvexRay = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;

// Collects ray hits along two paths. A collider's own object or a body with one member is tested
// by Bullet and arrives in addSingleResult; a compound is tested child by child inside
// needsCollision. Both end in consider, which holds the rules on layers, triggers and the ray's
// start.
struct RayCollector : btCollisionWorld::RayResultCallback {
    struct Hit {
        float frac;
        btVector3 normal;
        ColliderRec* rec;
    };
    btVector3 from, to;
    Vec3 origin;
    uint32_t mask;
    bool triggers, all;
    std::vector<Hit>& hits;

    RayCollector(const btVector3& f, const btVector3& t, uint32_t m, bool trig, bool everything)
        : from(f), to(t), origin(vec(f)), mask(m), triggers(trig), all(everything), hits(scratch()) {
        hits.clear();
        m_flags |= kExactConvexRay;
    }

    // Kept for its room: rays do not nest, and a ray per shot should not allocate.
    static std::vector<Hit>& scratch() {
        // One list per thread, cleared by each new collector, so hits must be copied out before
        // the next ray is cast.
        thread_local std::vector<Hit> v;
        return v;
    }

    // Returns the fraction beyond which Bullet may ignore hits. For a rejected collider it is
    // unchanged, so something filtered out does not hide what lies behind it.
    float consider(ColliderRec* rec, float frac, const btVector3& n) const {
        if (!rec || !rec->c) return m_closestHitFraction;
        if (!((mask >> rec->c->sceneObject().layer()) & 1u)) return m_closestHitFraction;
        if (rec->trigger && !triggers) return m_closestHitFraction;
        if (rec->c->contains(origin)) return m_closestHitFraction;  // the ray starts inside it
        // A normal of nearly zero length can't be normalised, so straight up is used instead.
        hits.push_back(Hit{frac, n.fuzzyZero() ? btVector3(0, 1, 0) : n.normalized(), rec});
        auto* self = const_cast<RayCollector*>(this);
        // Looking for the nearest hit, the ray is cut short at each closer one. When collecting
        // everything it keeps its full length. The cast is there because needsCollision, which is
        // const, calls this too.
        if (!all && frac < m_closestHitFraction) self->m_closestHitFraction = frac;
        return m_closestHitFraction;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        // A body's group is the union of its members' layers, so this only rules out objects with
        // no matching layer; consider checks the member itself.
        if (!(static_cast<uint32_t>(proxy->m_collisionFilterGroup) & mask)) return false;
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (o->getUserIndex() == kBodyObject) {
            auto* b = static_cast<BodyRec*>(o->getUserPointer());
            if (!b->compound) return !b->members.empty();
            // Compound bodies: each member on its own, so the hit names the right collider.
            const btTransform rf(btQuaternion::getIdentity(), from), rt(btQuaternion::getIdentity(), to);
            for (int i = 0; i < b->compound->getNumChildShapes(); ++i) {
                ColliderRec* m = b->members[static_cast<size_t>(i)];
                if (!m->c || !((mask >> m->c->sceneObject().layer()) & 1u)) continue;
                btCollisionWorld::ClosestRayResultCallback one(from, to);
                // Starting from the nearest hit so far lets Bullet skip children that lie farther
                // away.
                one.m_closestHitFraction = m_closestHitFraction;
                one.m_flags |= kExactConvexRay;
                btCollisionWorld::rayTestSingle(rf, rt, o, b->compound->getChildShape(i),
                                                o->getWorldTransform() * b->compound->getChildTransform(i), one);
                if (one.hasHit()) consider(m, one.m_closestHitFraction, one.m_hitNormalWorld);
            }
            // The children have been dealt with, and returning false keeps Bullet from testing the
            // compound a second time.
            return false;
        }
        auto* r = static_cast<ColliderRec*>(o->getUserPointer());
        return !(r->trigger && !triggers);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const btCollisionObject* o = r.m_collisionObject;
        ColliderRec* rec = nullptr;
        if (o->getUserIndex() == kBodyObject) {
            auto* b = static_cast<BodyRec*>(o->getUserPointer());
            // Compounds never get this far, so the first member is the only one.
            rec = b->members.empty() ? nullptr : b->members[0];
        } else {
            rec = static_cast<ColliderRec*>(o->getUserPointer());
        }
        // Depending on the shape, Bullet gives the normal in the object's own space; it is then
        // turned into world space.
        const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : o->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return consider(rec, r.m_hitFraction, n);
    }
};

RaycastHit toHit(const RayCollector::Hit& h, const Vec3& origin, const Vec3& dir, float len) {
    RaycastHit out;
    out.distance = h.frac * len;
    out.point = origin + dir * out.distance;
    out.normal = vec(h.normal);
    out.collider = h.rec->c;
    return out;
}

// Contact tests can also report points where the shapes are still apart, so only a distance of 0
// or less counts.
struct TouchCallback : btCollisionWorld::ContactResultCallback {
    bool hit = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                             int, int) override {
        if (cp.getDistance() <= 0.f) hit = true;
        return 0;
    }
};

struct AabbCollector : btBroadphaseAabbCallback {
    std::vector<btCollisionObject*>& objects;
    explicit AabbCollector(std::vector<btCollisionObject*>& into) : objects(into) { objects.clear(); }
    bool process(const btBroadphaseProxy* proxy) override {
        objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

}  // namespace

bool PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance, QueryMask mask,
                           TriggerHits triggers) {
    Impl& w = *impl_;
    const float dlen = glm::length(direction);
    // Written as negated comparisons so that NaN is refused as well as zero or negative values. On
    // a miss, hit is left as it was.
    if (!(dlen > 1e-12f) || !(maxDistance > 0.f)) return false;
    w.prepareForQuery();
    const Vec3 d = direction / dlen;
    const float len = std::min(maxDistance, kMaxRay);
    RayCollector cb(bt(origin), bt(origin + d * len), mask.bits, w.triggersFor(triggers), false);
    w.world.rayTest(cb.from, cb.to, cb);
    const RayCollector::Hit* best = nullptr;
    // Equal fractions go to the older collider, so the answer does not depend on the order in
    // which Bullet visits objects.
    for (auto& h : cb.hits)
        if (!best || h.frac < best->frac || (h.frac == best->frac && h.rec->seq < best->rec->seq)) best = &h;
    if (!best) return false;
    hit = toHit(*best, origin, d, len);
    return true;
}

std::vector<RaycastHit> PhysicsWorld::raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance, QueryMask mask,
                                                 TriggerHits triggers) {
    Impl& w = *impl_;
    std::vector<RaycastHit> out;
    const float dlen = glm::length(direction);
    if (!(dlen > 1e-12f) || !(maxDistance > 0.f)) return out;
    w.prepareForQuery();
    const Vec3 d = direction / dlen;
    const float len = std::min(maxDistance, kMaxRay);
    RayCollector cb(bt(origin), bt(origin + d * len), mask.bits, w.triggersFor(triggers), true);
    w.world.rayTest(cb.from, cb.to, cb);
    // One hit per collider (its nearest), nearest first, ties in creation order.
    std::sort(cb.hits.begin(), cb.hits.end(), [](const auto& a, const auto& b) {
        return a.rec->seq != b.rec->seq ? a.rec->seq < b.rec->seq : a.frac < b.frac;
    });
    cb.hits.erase(std::unique(cb.hits.begin(), cb.hits.end(), [](const auto& a, const auto& b) { return a.rec == b.rec; }),
                  cb.hits.end());
    std::sort(cb.hits.begin(), cb.hits.end(),
              [](const auto& a, const auto& b) { return a.frac != b.frac ? a.frac < b.frac : a.rec->seq < b.rec->seq; });
    for (auto& h : cb.hits) out.push_back(toHit(h, origin, d, len));
    return out;
}

std::vector<Collider*> PhysicsWorld::overlapSphere(const Vec3& centre, float radius, QueryMask mask, TriggerHits triggers) {
    std::vector<Collider*> out;
    overlapSphere(centre, radius, out, mask, triggers);
    return out;
}

// Takes the objects whose bounds meet the sphere's, then tests each exactly. The result comes in
// creation order without repeats. The candidate and result lists belong to the world and are
// reused, so steady use allocates little.
void PhysicsWorld::overlapSphere(const Vec3& centre, float radius, std::vector<Collider*>& out, QueryMask mask,
                                 TriggerHits triggers) {
    Impl& w = *impl_;
    out.clear();
    // Negative and NaN radii find nothing, and out has been cleared by then. A radius of 0 is
    // allowed and acts as a sphere of 0.0001.
    if (!(radius >= 0.f)) return;
    w.prepareForQuery();
    const float r = std::max(radius, 1e-4f);
    const bool trig = w.triggersFor(triggers);
    btSphereShape sphere(r);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(centre)));
    AabbCollector cands(w.queryObjects);
    w.broadphase.aabbTest(bt(centre - Vec3(r)), bt(centre + Vec3(r)), cands);
    std::vector<ColliderRec*>& found = w.queryFound;
    found.clear();
    const btVector3 lo = bt(centre - Vec3(r)), hi = bt(centre + Vec3(r));
    auto layerOk = [&](const ColliderRec* rec) { return rec->c && ((mask.bits >> rec->c->sceneObject().layer()) & 1u); };
    for (btCollisionObject* o : cands.objects) {
        if (!(static_cast<uint32_t>(o->getBroadphaseHandle()->m_collisionFilterGroup) & mask.bits)) continue;
        if (o->getUserIndex() == kBodyObject) {
            auto* b = static_cast<BodyRec*>(o->getUserPointer());
            if (b->members.empty()) continue;
            // With a single member the body's shape is the collider's shape, so the body can be
            // tested directly.
            if (!b->compound) {
                if (!layerOk(b->members[0])) continue;
                TouchCallback cb;
                w.world.contactPairTest(&probe, o, cb);
                if (cb.hit) found.push_back(b->members[0]);
                continue;
            }
            // Each child is tested separately to learn which colliders are touched, not just that
            // the body is. The cheap test of bounds comes first, because a contact test costs much
            // more.
            for (int i = 0; i < b->compound->getNumChildShapes(); ++i) {
                ColliderRec* m = b->members[static_cast<size_t>(i)];
                if (!layerOk(m)) continue;
                const btTransform ct = o->getWorldTransform() * b->compound->getChildTransform(i);
                btVector3 clo, chi;
                m->shape->getAabb(ct, clo, chi);
                if (!TestAabbAgainstAabb2(lo, hi, clo, chi)) continue;
                // A contact test needs a whole object, so the child's shape is borrowed by a
                // temporary one placed where the child is.
                btCollisionObject part;
                part.setCollisionShape(m->shape.get());
                part.setWorldTransform(ct);
                TouchCallback cb;
                w.world.contactPairTest(&probe, &part, cb);
                if (cb.hit) found.push_back(m);
            }
            continue;
        }
        auto* rec = static_cast<ColliderRec*>(o->getUserPointer());
        if (!layerOk(rec) || (rec->trigger && !trig)) continue;
        TouchCallback cb;
        w.world.contactPairTest(&probe, o, cb);
        // The contact test alone can miss a sphere lying wholly within a shape, so a collider that
        // contains the centre counts too.
        if (cb.hit || rec->c->contains(centre)) found.push_back(rec);
    }
    std::sort(found.begin(), found.end(), [](const ColliderRec* a, const ColliderRec* b) { return a->seq < b->seq; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out.reserve(found.size());
    for (ColliderRec* rec : found) out.push_back(rec->c);
}

std::vector<Collider*> PhysicsWorld::colliders() const {
    std::vector<Collider*> out;
    colliders(out);
    return out;
}

// The records are sorted by creation index, so the result is in that order too.
void PhysicsWorld::colliders(std::vector<Collider*>& out) const {
    out.clear();
    out.reserve(impl_->colliders.size());
    for (auto& r : impl_->colliders)
        if (r->c) out.push_back(r->c);
}

// Syncs at once, whatever the frame. It is for code that has moved transforms after the frame's
// first query and needs the next one to see it.
void PhysicsWorld::syncTransforms() {
    impl_->prepareStructure();
    impl_->syncPoses();
}

size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }

// ---- RaycastHit ---------------------------------------------------------------

SceneObject* RaycastHit::sceneObject() const {
    // A hit may be kept longer than its collider lives, so the collider is looked up at the time
    // of the call and null is returned if there is none.
    Collider* c = collider.get();
    return c ? &c->sceneObject() : nullptr;
}

Transform* RaycastHit::transform() const {
    Collider* c = collider.get();
    return c ? &c->transform() : nullptr;
}

Rigidbody* RaycastHit::rigidbody() const {
    Collider* c = collider.get();
    return c ? c->owningBody() : nullptr;
}

// ---- free functions -----------------------------------------------------------

namespace physics {

// Null when there is no runtime or it has no physics world. The functions below then report no
// hits or the default settings instead of failing.
PhysicsWorld* world() { return Runtime::exists() ? Runtime::current().system<PhysicsWorld>() : nullptr; }

bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance) {
    PhysicsWorld* w = world();
    // Without an explicit mask the project's defaultRayMask applies, not every layer.
    return w && w->raycast(origin, direction, hit, maxDistance, w->settings().defaultRayMask);
}

bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance, QueryMask mask, TriggerHits t) {
    PhysicsWorld* w = world();
    return w && w->raycast(origin, direction, hit, maxDistance, mask, t);
}

bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance, QueryMask mask, TriggerHits t) {
    RaycastHit h;
    return raycast(origin, direction, h, maxDistance, mask, t);
}

std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance, QueryMask mask, TriggerHits t) {
    PhysicsWorld* w = world();
    return w ? w->raycastAll(origin, direction, maxDistance, mask, t) : std::vector<RaycastHit>{};
}

std::vector<Collider*> overlapSphere(const Vec3& centre, float radius, QueryMask mask, TriggerHits t) {
    PhysicsWorld* w = world();
    return w ? w->overlapSphere(centre, radius, mask, t) : std::vector<Collider*>{};
}

void overlapSphere(const Vec3& centre, float radius, std::vector<Collider*>& out, QueryMask mask, TriggerHits t) {
    // Without a world the list is still cleared, so the caller never reads results of an earlier
    // query.
    if (PhysicsWorld* w = world()) w->overlapSphere(centre, radius, out, mask, t);
    else out.clear();
}

Vec3 gravity() {
    PhysicsWorld* w = world();
    return w ? w->gravity() : PhysicsSettings().gravity;
}

void setGravity(const Vec3& g) {
    if (PhysicsWorld* w = world()) w->setGravity(g);
}

uint32_t defaultRayMask() {
    PhysicsWorld* w = world();
    return w ? w->settings().defaultRayMask : PhysicsSettings().defaultRayMask;
}

}  // namespace physics

}  // namespace eng
