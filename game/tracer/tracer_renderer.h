#pragma once
// The renderer of a tracer graphic, as the tracer module needs it: a shared
// material with the named properties the tracer and smoke shaders read, and the
// per-object override block the tracer applies. Everything is plain data: a
// drawing backend reads it each frame together with the object's pose (a unit
// mesh, one unit long behind its origin along +z, scaled to (width, width,
// length)); headless runs need nothing more.
#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "game/tracer/material.h"

namespace eng {
class MeshRenderer;
}

namespace brask::tracer {

class TracerRenderer : public eng::Component {
public:
    // The shared material. "Additive": a glowing streak tinted by "_Color".
    // "Smoke": blended by "_Color" alpha and cut by "_AlphaCutoff"; "_SmokeParams"
    // x tiles across, y tiles along the trail, z scroll speed, w softness.
    std::string shader = "Additive";
    eng::Color color{1.f, 1.f, 1.f, 1.f};
    float alphaCutoff = 0.f;
    eng::Vec4 smokeParams{1.f, 1.f, 0.f, 0.3f};

    // "_Color", "_AlphaCutoff" and "_SmokeParams" of the shared material.
    const MaterialOverrides& sharedMaterial() const;

    void setMaterialOverrides(const MaterialOverrides& block);
    const MaterialOverrides& materialOverrides() const { return block_; }
    // Goes up by one each time a block is applied, so a backend uploads only changes.
    uint64_t materialOverridesVersion() const { return blockVersion_; }

    // The streak in world space: from `tail` to `head`, `width` across.
    struct Segment {
        eng::Vec3 head{0.f}, tail{0.f};
        float width = 0.f;
    };
    Segment segment() const;

    // Drawn by an engine mesh renderer on the same object (a streak mesh), which
    // this keeps in step with the material, the block and the enabled flag.
    void onCreate() override;
    void afterUpdate() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("shader", &TracerRenderer::shader);
        f.add("color", &TracerRenderer::color);
        f.add("alphaCutoff", &TracerRenderer::alphaCutoff);
        f.add("smokeParams", &TracerRenderer::smokeParams);
    }

private:
    void syncDrawing();
    eng::Ref<eng::MeshRenderer> drawn_;
    uint64_t drawnVersion_ = ~uint64_t{0};
    mutable MaterialOverrides shared_;
    MaterialOverrides block_;
    uint64_t blockVersion_ = 0;
};

}  // namespace brask::tracer
