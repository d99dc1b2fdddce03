#pragma once
// Inside the physics world: Bullet objects for colliders and bodies. Only the
// physics module's own .cpp files include this.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/physics/joint.h"
#include "engine/physics/physics.h"

namespace eng {
class Scene;
}

namespace eng::physics::detail {

inline btVector3 bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 vec(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion bt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat quat(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

struct Pose {
    Vec3 p{0.f};
    Quat q{1.f, 0.f, 0.f, 0.f};
    bool operator==(const Pose& o) const { return p == o.p && q == o.q; }
};
Pose worldPose(const Transform& t);
inline btTransform bt(const Pose& p) { return btTransform(bt(p.q), bt(p.p)); }

// Collision object user fields: pointer = ColliderRec or BodyRec, index = kind,
// index2 = filter flags, index3 = body id (0: none).
enum ObjKind : int { kColliderObject = 1, kBodyObject = 2 };
enum FilterFlags : int { kHasBody = 1, kDynamic = 2, kTrigger = 4 };

struct BodyRec;

struct ColliderRec {
    Collider* c = nullptr;
    uint64_t seq = 0;
    int layer = 0;
    bool trigger = false;
    Vec3 scale{1.f};
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshIface;  // concave meshes
    std::vector<btScalar> meshVerts;
    std::vector<int> meshIdx;
    std::vector<float> heights;  // terrain: the heightfield reads these
    Pose local;                  // collider frame in its object's frame (center offset)
    BodyRec* body = nullptr;     // the body it is part of (non-triggers) or moves with
    std::unique_ptr<btCollisionObject> own;  // static colliders and triggers
    bool ownInWorld = false;
    Pose lastPose;       // object pose the own object was placed at
    Pose lastRelative;   // compound members: pose relative to the body object
    bool shapeDirty = true;
    bool warned = false;
    uint64_t shapeVersion = 0;  // terrain heights the shape was built from
};

struct BodyRec {
    Rigidbody* rb = nullptr;
    int id = 0;
    std::unique_ptr<btDefaultMotionState> motion;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btSphereShape> placeholder;  // a body without colliders
    std::vector<ColliderRec*> members;           // solid colliders, creation order
    btCollisionShape* shape = nullptr;           // what the body uses now
    Pose comLocal;      // body frame in the object's frame
    Pose lastWritten;   // object pose after the last sync either way
    Vec3 preStepVelocity{0.f};  // for the approach speed of new contacts
    bool inWorld = false;
    bool dirty = true;  // membership or shapes changed: rebuild the shape
    int group = 0, mask = 0;
};

// A joint, and its constraint while both its bodies are in the world.
struct JointRec {
    Joint* j = nullptr;
    std::unique_ptr<btConeTwistConstraint> c;
    BodyRec* a = nullptr;  // the bodies the constraint holds
    BodyRec* b = nullptr;
    // The anchor frame in the connected object's frame, taken when first joined,
    // so a body rebuilt or switched kind gets the same joint back.
    bool haveFrameB = false;
    Pose frameInB;
};

// A pair of colliders touching or overlapping, keyed by creation numbers.
struct PairKey {
    uint64_t a, b;  // a < b
    bool operator<(const PairKey& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};

struct PairState {
    Ref<Collider> a, b;
    bool trigger = false;
    // Components that got the enter, per side: only they get stays and the exit,
    // so every enter has exactly one exit.
    std::vector<Ref<Component>> gotA, gotB;
    std::vector<ContactPoint> contactsA;      // seen from a
    Vec3 impulseA{0.f};
    Vec3 relVelA{0.f};  // b's velocity relative to a
    uint64_t seenStep = 0, enteredStep = 0;  // the contact passes that last saw it and first did
};

struct WorldAccess {
    static PhysicsWorld::Impl& impl(PhysicsWorld& w) { return *w.impl_; }
    static ColliderRec*& rec(Collider& c) { return c.rec_; }
    static PhysicsWorld*& world(Collider& c) { return c.world_; }
    static BodyRec*& rec(Rigidbody& r) { return r.rec_; }
    static PhysicsWorld*& world(Rigidbody& r) { return r.world_; }
    static JointRec*& rec(Joint& j) { return j.rec_; }
    static PhysicsWorld*& world(Joint& j) { return j.world_; }
};

}  // namespace eng::physics::detail

namespace eng {

struct PhysicsWorld::Impl {
    using ColliderRec = physics::detail::ColliderRec;
    using BodyRec = physics::detail::BodyRec;
    using PairKey = physics::detail::PairKey;
    using PairState = physics::detail::PairState;
    using JointRec = physics::detail::JointRec;

    explicit Impl(const PhysicsSettings& s);
    ~Impl();

    PhysicsSettings settings;
    struct PairFilter : btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    } filter;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::vector<std::unique_ptr<ColliderRec>> colliders;  // sorted by seq
    std::vector<std::unique_ptr<BodyRec>> bodies;         // by id
    std::vector<std::unique_ptr<JointRec>> joints;        // creation order
    int nextBodyId = 1;
    bool attachDirty = true;
    bool bodiesDirty = false;  // some body waits for its shape to be rebuilt
    const Scene* seenScene = nullptr;
    uint64_t seenVersion = 0, seenPersistentVersion = 0;
    uint64_t poseFrame = ~0ull;
    using PairMap = std::map<PairKey, PairState>;
    PairMap pairs;  // kept from pass to pass: a steady contact allocates nothing
    // Nodes of pairs that ended, kept with their lists' room for the next new pair,
    // so contacts that come and go allocate nothing once warm.
    std::vector<PairMap::node_type> sparePairs, endedPairs;
    uint64_t contactStep = 0;
    struct Moved {
        int depth;
        uint32_t at;
        BodyRec* body;
    };
    std::vector<Moved> movedBodies;
    std::vector<PairKey> enters, stays;
    // Some joint may be waiting for its bodies: only then do the joints need a look.
    bool jointsPending = false;
    // Query scratch, kept for its room (queries do not nest).
    std::vector<btCollisionObject*> queryObjects;
    std::vector<ColliderRec*> queryFound;
    bool stepped = false;  // a step ran since the last dispatch
    const Scene* unloading = nullptr;  // its objects are being torn down

    // Registration, from the components.
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void colliderChanged(Collider& c);
    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb);
    void forgetCollider(Collider& c);  // destructor path: no notifications
    void forgetBody(Rigidbody& rb);
    void addJoint(Joint& j);
    void removeJoint(Joint& j);

    // Bring the simulation up to date with the scene.
    void prepareStructure();
    void syncPoses();
    void prepareForQuery();
    void writeBack();

    // Body helpers used by Rigidbody.
    void applyBodySettings(BodyRec& b);
    void updateMass(BodyRec& b);
    void setKinematic(BodyRec& b, bool on);

    // Internals.
    ColliderRec* findRec(const Collider& c) const;
    void buildShape(ColliderRec& r);
    void detachFromBody(ColliderRec& r);
    void placeOwn(ColliderRec& r, bool add);
    void removeOwn(ColliderRec& r);
    void rebuildBody(BodyRec& b);
    void addBodyToWorld(BodyRec& b);
    void removeBodyFromWorld(BodyRec& b);
    // Constraints go before either of their bodies leaves the world; they come
    // back once both are in it again.
    void dropJoint(JointRec& jr);
    void attachJoints();
    BodyRec* resolveBody(const Collider& c) const;
    int filterGroup(int layer) const { return static_cast<int>(1u << layer); }
    int filterMask(int layer) const { return static_cast<int>(settings.collisionMatrix[static_cast<size_t>(layer)]); }
    ColliderRec* recOf(const btCollisionObject* o, int partId, int index) const;
    bool triggersFor(TriggerHits t) const {
        return t == TriggerHits::Include || (t == TriggerHits::ProjectDefault && settings.queriesHitTriggers);
    }
    void deliverEnterOrStay(const PairKey& key, bool enter);
    void deliverExit(PairState& ps);
};

}  // namespace eng
