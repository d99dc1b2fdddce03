/*
 * Ties cameras, lights, environments and renderers to the RenderWorld lists of the runtime that
 * owns their scene: enabling a component adds it, disabling takes it out, and the renderer walks
 * those lists. Camera maths here needs no GL, and worldToScreen, screenToWorld and
 * projectionMatrix share the same field of view clamp and aspect so that they agree. Materials and
 * meshes are resolved lazily from their authored descriptions, with a logged fallback to defaults
 * when a description is rejected.
 */
#include "engine/render/components.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/services/log.h"

namespace eng {

namespace {
template <class T>
void addTo(RefList<T>& list, T* p) { list.add(p); }
template <class T>
void removeFrom(RefList<T>& list, T* p) { list.remove(p); }

// Enable and disable both look the runtime up here, so an entry is removed from the list it was
// added to. A component whose object has no scene falls back to the current runtime.
Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}
}  // namespace

RenderWorld& renderWorld(Runtime& r) { return r.state<RenderWorld>(); }
RenderWorld& renderWorld() { return renderWorld(rt()); }

// ---- camera ---------------------------------------------------------------

Camera* Camera::main() {
    if (!Runtime::exists()) return nullptr;
    Runtime& r = rt();
    Camera* best = nullptr;
    int candidates = 0;
    RefList<Camera>& cams = renderWorld(r).cameras;
    cams.forEach([&](Camera* c) {
        if (c->isMain && c->isLive()) { best = c; ++candidates; }
    });
    // With one candidate or none, scene order can't change the answer, so the ranking below is
    // skipped.
    if (candidates <= 1) return best;
    // Above any rank (1L << 40 overflowed where long has 32 bits, as in WebAssembly).
    long bestRank = std::numeric_limits<long>::max();
    // Scene order: the active scene's components first, then the rest.
    Scene& active = r.activeScene();
    // Cameras outside the active scene share this one rank. With 10 components it is 11, and the
    // strict comparison below keeps the first of equals in list order.
    const long outside = static_cast<long>(active.componentOrder().size()) + 1;
    cams.forEach([&](Camera* c) {
        if (!c->isMain || !c->isLive()) return;
        const long rank = c->sceneObject().scene() == &active ? static_cast<long>(active.orderOf(*c)) : outside;
        if (rank < bestRank) { bestRank = rank; best = c; }
    });
    return best;
}

void Camera::onEnable() { addTo(renderWorld(ownerRuntime(*this)).cameras, this); }
void Camera::onDisable() { removeFrom(renderWorld(ownerRuntime(*this)).cameras, this); }

Vec2 Camera::screenSize() {
    if (!Runtime::exists()) return Vec2(1280.f, 720.f);
    const Vec2 s = rt().input().screenSize;
    // A zero-sized window would otherwise make aspect() divide by zero.
    return Vec2(std::max(s.x, 1.f), std::max(s.y, 1.f));
}

float Camera::aspect() const {
    const Vec2 s = screenSize();
    return s.x / s.y;
}

Mat4 Camera::viewMatrix() const {
    // Scale is left out on purpose: a scaled camera object must not stretch the view.
    const Transform& t = transform();
    // World to camera-local (left-handed, +z ahead), then flip z for GL.
    const Mat4 world = glm::translate(Mat4(1.f), t.position()) * glm::mat4_cast(t.rotation());
    return glm::scale(Mat4(1.f), Vec3(1.f, 1.f, -1.f)) * glm::inverse(world);
}

Mat4 Camera::projectionMatrix() const {
    // The planes are kept apart because both projections divide by f - n; a far clip at or before
    // the near one becomes n + 0.001.
    const float n = std::max(nearClip, 1e-4f);
    const float f = std::max(farClip, n + 1e-3f);
    if (orthographic) {
        const float h = orthographicSize, w = h * aspect();
        return glm::ortho(-w, w, -h, h, n, f);
    }
    const float fov = math::clamp(fieldOfView, 1.f, 179.f) * math::kDeg2Rad;
    return glm::perspective(fov, aspect(), n, f);
}

// Turns the offset into camera space, where z is the depth ahead, then maps -1..1 to pixels. At 60
// degrees tanHalf is 0.577, so a point 10 ahead and 5.77 up gets ndcY 1, the top edge.
Vec3 Camera::worldToScreen(const Vec3& world) const {
    const Vec2 s = screenSize();
    const Transform& t = transform();
    const Vec3 local = glm::inverse(t.rotation()) * (world - t.position());
    const float depth = local.z;
    if (orthographic) {
        const float h = orthographicSize, w = h * aspect();
        return Vec3((local.x / w * 0.5f + 0.5f) * s.x, (local.y / h * 0.5f + 0.5f) * s.y, depth);
    }
    const float tanHalf = std::tan(math::clamp(fieldOfView, 1.f, 179.f) * 0.5f * math::kDeg2Rad);
    // A point exactly in the camera plane has no projection; keep it finite.
    const float d = std::fabs(depth) < 1e-6f ? (depth < 0.f ? -1e-6f : 1e-6f) : depth;
    // Behind the camera d is negative, which mirrors x and y, so callers must check the returned z
    // before using the pixel.
    const float ndcX = local.x / (d * tanHalf * aspect());
    const float ndcY = local.y / (d * tanHalf);
    return Vec3((ndcX * 0.5f + 0.5f) * s.x, (ndcY * 0.5f + 0.5f) * s.y, depth);
}

Vec3 Camera::screenToWorld(const Vec3& screen) const {
    const Vec2 s = screenSize();
    const Transform& t = transform();
    const float ndcX = screen.x / s.x * 2.f - 1.f;
    const float ndcY = screen.y / s.y * 2.f - 1.f;
    Vec3 local;
    if (orthographic) {
        const float h = orthographicSize, w = h * aspect();
        local = Vec3(ndcX * w, ndcY * h, screen.z);
    } else {
        const float tanHalf = std::tan(math::clamp(fieldOfView, 1.f, 179.f) * 0.5f * math::kDeg2Rad);
        // Offsets grow with depth, so at z = 0 each pixel gives the camera position itself.
        local = Vec3(ndcX * tanHalf * aspect() * screen.z, ndcY * tanHalf * screen.z, screen.z);
    }
    return t.position() + t.rotation() * local;
}

Ray Camera::screenToRay(const Vec2& screen) const {
    const float n = std::max(nearClip, 1e-4f);
    const Vec3 a = screenToWorld(Vec3(screen, n));
    if (orthographic) return Ray(a, transform().forward());
    // Two points on the same pixel, one unit of depth apart, give the direction.
    return Ray(a, screenToWorld(Vec3(screen, n + 1.f)) - a);
}

// ---- lights ---------------------------------------------------------------

void Light::onEnable() { addTo(renderWorld(ownerRuntime(*this)).lights, this); }
void Light::onDisable() { removeFrom(renderWorld(ownerRuntime(*this)).lights, this); }

void RenderEnvironment::onEnable() { addTo(renderWorld(ownerRuntime(*this)).environments, this); }
void RenderEnvironment::onDisable() { removeFrom(renderWorld(ownerRuntime(*this)).environments, this); }

// ---- renderers ------------------------------------------------------------

void Renderable::onCreate() {
    if (!material_) {
        try {
            material_ = materialFor(material);
        } catch (const std::invalid_argument& e) {
            log::error(Component::describe() + ": " + e.what());
            material_ = materialFor(MaterialDesc{});
        }
    }
}

void Renderable::onEnable() {
    // The call is virtual, so a MeshRenderer resolves its mesh here as well.
    if (!material_) onCreate();
    renderWorld(ownerRuntime(*this)).renderables.add(this);
}

void Renderable::onDisable() { renderWorld(ownerRuntime(*this)).renderables.remove(this); }

void Renderable::onDestroy() { onDisable(); }

const std::shared_ptr<Material>& Renderable::sharedMaterial() {
    if (!material_) onCreate();
    return material_;
}

void Renderable::setSharedMaterial(std::shared_ptr<Material> m) {
    // Null is ignored, so a resolved material is not cleared again.
    if (m) material_ = std::move(m);
}

// Copies on first need; the copy has one holder, so later calls return the same object. A
// shared_ptr kept elsewhere counts as a holder and causes another copy.
Material& Renderable::instanceMaterial() {
    if (!material_) onCreate();
    // A material no other renderer holds is already this one's own.
    if (material_.use_count() > 1) material_ = std::make_shared<Material>(*material_);
    return *material_;
}

Color Renderable::effectiveColor() {
    if (block_.has(prop::color())) return block_.getColor(prop::color());
    return sharedMaterial()->color();
}

void MeshRenderer::onCreate() {
    Renderable::onCreate();
    meshData();
}

void MeshRenderer::setMesh(const MeshDesc& d) {
    mesh = d;
    // meshData() builds only when mesh_ is null, so without this reset the old mesh would stay.
    mesh_.reset();
    meshData();
}

const std::shared_ptr<const Mesh>& MeshRenderer::meshData() {
    if (!mesh_) {
        try {
            mesh_ = meshFor(mesh);
            meshMatrix_ = meshLocalMatrix(mesh);
        } catch (const std::invalid_argument& e) {
            log::error(Component::describe() + ": " + e.what());
            // The description is replaced too, so mesh, mesh_ and meshMatrix_ keep describing the
            // same shape.
            mesh = MeshDesc{};
            mesh_ = meshFor(mesh);
            meshMatrix_ = meshLocalMatrix(mesh);
        }
    }
    return mesh_;
}

}  // namespace eng
