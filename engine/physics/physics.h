#pragma once
// The physics world (a System over Bullet) and the queries game code uses:
// ray casts, sphere overlaps, the gravity vector and the layer matrix.
//
// Order guarantees (also in docs/physics-nav.md):
// - sphere overlaps return colliders in creation order (Collider::creationIndex);
// - ray-cast-all hits come nearest first, equal distances in creation order;
// - contact and trigger notifications go out after each physics step: exits, then
//   enters, then stays, each sorted by the pair's two creation numbers.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/system.h"
#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/terrain.h"
#include "engine/scene/fields.h"

namespace eng {

struct RaycastHit {
    Vec3 point{0.f};
    Vec3 normal{0.f, 1.f, 0.f};
    float distance = 0.f;
    Ref<Collider> collider;  // reads null once the collider is destroyed

    SceneObject* sceneObject() const;
    Transform* transform() const;
    Rigidbody* rigidbody() const;  // the collider's attached body
};

// Whether a query reports trigger colliders. ProjectDefault: the project setting
// ("queriesHitTriggers", on unless the project says otherwise).
enum class TriggerHits { ProjectDefault, Skip, Include };

// A layer mask argument: a raw bit mask or an authored LayerMask.
struct QueryMask {
    uint32_t bits;
    QueryMask(uint32_t b) : bits(b) {}
    QueryMask(int b) : bits(static_cast<uint32_t>(b)) {}
    QueryMask(LayerMask m) : bits(m.value) {}
};
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

struct PhysicsSettings {
    Vec3 gravity{0.f, -9.81f, 0.f};
    uint32_t defaultRayMask = ~(1u << 2);  // everything but "RayTransparent"
    bool queriesHitTriggers = true;
    std::array<uint32_t, 32> collisionMatrix{};  // per layer: the layers it collides with
    float sleepTime = 1.f;  // seconds at rest before a body falls asleep
    int solverIterations = 10;  // contact and joint solver passes per step

    PhysicsSettings();
    // Reads the "physics" section of a project file's text (absent: defaults).
    // Layer names must already be known. Throws AssetError naming `file` and the key.
    static PhysicsSettings fromProjectText(const std::string& text, const std::string& file = "project.json");
};

class PhysicsWorld final : public System {
public:
    explicit PhysicsWorld(const PhysicsSettings& s = PhysicsSettings());
    ~PhysicsWorld() override;
    const char* systemName() const override { return "physics"; }
    int order() const override { return 100; }
    void fixedStep(float dt) override;
    void dispatchContacts() override;
    // A scene going away tells nobody that its pairs ended.
    void sceneUnloading(Scene& s) override;

    const PhysicsSettings& settings() const;
    Vec3 gravity() const;
    void setGravity(const Vec3& g);
    bool layersCollide(int a, int b) const;
    void ignoreLayerCollision(int a, int b, bool ignore = true);

    // Nearest hit along the ray within maxDistance. A collider the ray starts
    // inside is not reported.
    bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance, QueryMask mask,
                 TriggerHits triggers = TriggerHits::ProjectDefault);
    std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance, QueryMask mask,
                                       TriggerHits triggers = TriggerHits::ProjectDefault);
    std::vector<Collider*> overlapSphere(const Vec3& centre, float radius, QueryMask mask = kAllLayers,
                                         TriggerHits triggers = TriggerHits::ProjectDefault);
    // The same into `out` (cleared first), which keeps its room from call to call.
    void overlapSphere(const Vec3& centre, float radius, std::vector<Collider*>& out, QueryMask mask = kAllLayers,
                       TriggerHits triggers = TriggerHits::ProjectDefault);

    // Every enabled collider, in creation order.
    std::vector<Collider*> colliders() const;
    // The same into `out` (cleared first), which keeps its room from call to call.
    void colliders(std::vector<Collider*>& out) const;
    // Pushes scene poses into the simulation now (queries do it once a frame by themselves).
    void syncTransforms();
    size_t bodyCount() const;

    struct Impl;

private:
    friend struct physics::detail::WorldAccess;
    std::unique_ptr<Impl> impl_;
};

namespace physics {
// The physics world of the current runtime, or null when none was installed.
PhysicsWorld* world();

// Queries on the current runtime's world; without one they find nothing.
bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance = math::kInf);
bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance, QueryMask mask,
             TriggerHits triggers = TriggerHits::ProjectDefault);
bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance, QueryMask mask,
             TriggerHits triggers = TriggerHits::ProjectDefault);
std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance, QueryMask mask,
                                   TriggerHits triggers = TriggerHits::ProjectDefault);
std::vector<Collider*> overlapSphere(const Vec3& centre, float radius, QueryMask mask = kAllLayers,
                                     TriggerHits triggers = TriggerHits::ProjectDefault);
void overlapSphere(const Vec3& centre, float radius, std::vector<Collider*>& out, QueryMask mask = kAllLayers,
                   TriggerHits triggers = TriggerHits::ProjectDefault);
Vec3 gravity();
void setGravity(const Vec3& g);
uint32_t defaultRayMask();

// Registers the physics components and an installer that adds a PhysicsWorld
// (settings from project.json "physics") to every runtime.
void registerModule();
}  // namespace physics

}  // namespace eng
