#pragma once
// The scene side of rendering: cameras, lights and renderers. All of it works
// headless (projections, materials, material overrides); only drawing needs GL.
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref_list.h"
#include "engine/math/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/ui/sprite.h"

namespace eng {

class Runtime;

class Camera final : public Component {
public:
    float fieldOfView = 60.f;  // vertical, degrees
    float nearClip = 0.3f, farClip = 1000.f;
    bool orthographic = false;
    float orthographicSize = 5.f;  // half the view height in world units
    bool isMain = true;            // a candidate for Camera::main()
    Color backgroundColor{0.55f, 0.7f, 0.9f, 1.f};

    template <class F>
    static void describe(F& f) {
        f.add("fieldOfView", &Camera::fieldOfView);
        f.add("nearClip", &Camera::nearClip);
        f.add("farClip", &Camera::farClip);
        f.add("orthographic", &Camera::orthographic);
        f.add("orthographicSize", &Camera::orthographicSize);
        f.add("isMain", &Camera::isMain);
        f.add("backgroundColor", &Camera::backgroundColor);
    }

    // The first active, enabled camera marked isMain, in scene order
    // (the active scene, then the persistent one); null when there is none.
    static Camera* main();

    void onEnable() override;
    void onDisable() override;

    // The screen the game reads: the drawable size in pixels.
    static Vec2 screenSize();
    float aspect() const;
    // GL eye space (looking down -z); the world is left-handed, so z flips here.
    Mat4 viewMatrix() const;
    Mat4 projectionMatrix() const;
    Mat4 viewProjection() const { return projectionMatrix() * viewMatrix(); }

    // Pixels with the origin at the bottom left; z is the distance in front of
    // the camera along its forward axis (negative behind it).
    Vec3 worldToScreen(const Vec3& world) const;
    // The world point at screen (x, y) and distance z in front of the camera.
    Vec3 screenToWorld(const Vec3& screen) const;
    // From the near plane through the screen point.
    Ray screenToRay(const Vec2& screen) const;
};

enum class LightType { Directional, Point };

class Light final : public Component {
public:
    LightType kind = LightType::Directional;  // authored as "kind"
    Color color{1.f, 0.97f, 0.9f, 1.f};
    float intensity = 1.f;
    float range = 10.f;     // point lights
    bool shadows = true;    // the directional sun
    template <class F>
    static void describe(F& f) {
        f.add("kind", &Light::kind);
        f.add("color", &Light::color);
        f.add("intensity", &Light::intensity);
        f.add("range", &Light::range);
        f.add("shadows", &Light::shadows);
    }
    void onEnable() override;
    void onDisable() override;
};

// What a renderable is, so the renderer sorts them without a cast each.
enum class RenderKind : uint8_t { Mesh, Terrain, Sprite, Line, Particles, Other };

// Base of everything drawn in the world: a shared material, an optional
// per-object material overrides.
class Renderable : public Component {
public:
    RenderKind renderKind() const { return kind_; }
    MaterialDesc material;  // authored; becomes the shared material on creation
    bool castShadows = true;
    template <class F>
    static void describe(F& f) {
        f.add("material", &Renderable::material);
        f.add("castShadows", &Renderable::castShadows);
    }

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    // The material shared with every renderer of the same description.
    const std::shared_ptr<Material>& sharedMaterial();
    void setSharedMaterial(std::shared_ptr<Material> m);
    // A copy owned by this renderer, made on first use (changes touch only it).
    Material& instanceMaterial();

    void setMaterialOverrides(const MaterialOverrides& b) { block_ = b; }
    void getMaterialOverrides(MaterialOverrides& out) const { out = block_; }
    const MaterialOverrides& materialOverrides() const { return block_; }
    bool hasMaterialOverrides() const { return !block_.empty(); }
    // The colour drawn: the block's "_Color" if set, else the material's.
    Color effectiveColor();

    bool visible() const { return isLive(); }

protected:
    explicit Renderable(RenderKind kind = RenderKind::Other) : kind_(kind) {}
    std::shared_ptr<Material> material_;
    MaterialOverrides block_;

private:
    RenderKind kind_;
};

class MeshRenderer : public Renderable {
public:
    MeshRenderer() : Renderable(RenderKind::Mesh) {}
    MeshDesc mesh;
    template <class F>
    static void describe(F& f) {
        Renderable::describe(f);
        f.add("mesh", &MeshRenderer::mesh);
    }
    void onCreate() override;
    void setMesh(const MeshDesc& d);
    const std::shared_ptr<const Mesh>& meshData();
    const Mat4& meshMatrix() { meshData(); return meshMatrix_; }
    std::string typeName() const override { return "MeshRenderer"; }

private:
    std::shared_ptr<const Mesh> mesh_;
    Mat4 meshMatrix_{1.f};
};

// The body of an animated figure: a mesh renderer that the wreck and death
// code looks for by kind.
class FigureMeshRenderer final : public MeshRenderer {
public:
    std::string typeName() const override { return "FigureMeshRenderer"; }
};

// A flat image in the world: a marker lying on the ground, or facing the camera.
class SpriteRenderer final : public Renderable {
public:
    Sprite sprite{"circle", ""};
    Color color{1.f, 1.f, 1.f, 1.f};
    Vec2 size{1.f, 1.f};
    bool billboard = false;  // turn to face the camera
    SpriteRenderer() : Renderable(RenderKind::Sprite) { material.shader = "Sprite"; castShadows = false; }
    template <class F>
    static void describe(F& f) {
        Renderable::describe(f);
        f.add("sprite", &SpriteRenderer::sprite);
        f.add("color", &SpriteRenderer::color);
        f.add("size", &SpriteRenderer::size);
        f.add("billboard", &SpriteRenderer::billboard);
    }
};

// A strip through points, turned to face the camera (smoke trails, debug rays).
class LineRenderer final : public Renderable {
public:
    std::vector<Vec3> positions;
    float startWidth = 0.1f, endWidth = 0.1f;
    Color startColor{1.f, 1.f, 1.f, 1.f}, endColor{1.f, 1.f, 1.f, 1.f};
    bool useWorldSpace = true;
    LineRenderer() : Renderable(RenderKind::Line) { material.shader = "Additive"; castShadows = false; }
    template <class F>
    static void describe(F& f) {
        Renderable::describe(f);
        f.add("positions", &LineRenderer::positions);
        f.add("startWidth", &LineRenderer::startWidth);
        f.add("endWidth", &LineRenderer::endWidth);
        f.add("startColor", &LineRenderer::startColor);
        f.add("endColor", &LineRenderer::endColor);
        f.add("useWorldSpace", &LineRenderer::useWorldSpace);
    }
};

// Sky, fog and ambient light of a scene (one per scene; defaults without it).
class RenderEnvironment final : public Component {
public:
    Color skyTop{0.33f, 0.52f, 0.82f, 1.f};
    Color skyHorizon{0.74f, 0.82f, 0.9f, 1.f};
    Color groundColor{0.42f, 0.44f, 0.36f, 1.f};  // below the horizon
    Color ambientSky{0.5f, 0.56f, 0.66f, 1.f};
    Color ambientGround{0.32f, 0.3f, 0.26f, 1.f};
    float fogDensity = 0.004f;  // exponential-squared, per world unit
    float shadowDistance = 110.f;
    template <class F>
    static void describe(F& f) {
        f.add("skyTop", &RenderEnvironment::skyTop);
        f.add("skyHorizon", &RenderEnvironment::skyHorizon);
        f.add("groundColor", &RenderEnvironment::groundColor);
        f.add("ambientSky", &RenderEnvironment::ambientSky);
        f.add("ambientGround", &RenderEnvironment::ambientGround);
        f.add("fogDensity", &RenderEnvironment::fogDensity);
        f.add("shadowDistance", &RenderEnvironment::shadowDistance);
    }
    void onEnable() override;
    void onDisable() override;
};

// What the renderer walks each frame: the live, enabled parts of one runtime.
struct RenderWorld {
    RefList<Renderable> renderables;
    RefList<Light> lights;
    RefList<Camera> cameras;
    RefList<RenderEnvironment> environments;
};
RenderWorld& renderWorld(Runtime& rt);
RenderWorld& renderWorld();  // of the current runtime

}  // namespace eng
