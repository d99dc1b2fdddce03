/*
 * Passes what the tracer code sets on this component on to an engine mesh renderer on the same
 * scene object. setMaterialOverrides only stores the block and raises a version; syncDrawing, run
 * once at creation and again from afterUpdate, compares versions and hands the block over when
 * they differ. onCreate copies the authored material fields into a renderer it adds itself, while
 * sharedMaterial reads them afresh on each call.
 */
#include "game/tracer/tracer_renderer.h"

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/render/components.h"

namespace brask::tracer {

const MaterialOverrides& TracerRenderer::sharedMaterial() const {
    // Rebuilt from the authored values on each read: code may change them at any time.
    static const int colorId = propertyToId("_Color");
    static const int cutoffId = propertyToId("_AlphaCutoff");
    static const int smokeId = propertyToId("_SmokeParams");
    shared_.setColor(colorId, color);
    shared_.setFloat(cutoffId, alphaCutoff);
    shared_.setVector(smokeId, smokeParams);
    return shared_;
}

void TracerRenderer::setMaterialOverrides(const MaterialOverrides& block) {
    block_ = block;
    ++blockVersion_;
}

TracerRenderer::Segment TracerRenderer::segment() const {
    const eng::Transform& t = transform();
    Segment s;
    s.head = t.position();
    s.tail = t.transformPoint(eng::Vec3(0.f, 0.f, -1.f));
    s.width = t.worldScale().x;
    return s;
}

void TracerRenderer::onCreate() {
    eng::MeshRenderer* mr = sceneObject().component<eng::MeshRenderer>();
    // A mesh renderer already on the object is taken as it stands: the mesh, shader and material
    // values below go only into a newly added one.
    if (!mr) {
        auto r = std::make_unique<eng::MeshRenderer>();
        r->mesh.shape = "tracer";
        r->material.shader = shader;
        r->material.color = color;
        r->material.alphaCutoff = alphaCutoff;
        r->material.smokeParams = smokeParams;
        r->castShadows = false;
        mr = static_cast<eng::MeshRenderer*>(sceneObject().addComponent(std::move(r)));
    }
    drawn_ = mr;
    syncDrawing();
}

void TracerRenderer::afterUpdate() { syncDrawing(); }

void TracerRenderer::onDisable() {
    if (eng::MeshRenderer* mr = drawn_.get()) mr->setEnabled(false);
}

void TracerRenderer::syncDrawing() {
    eng::MeshRenderer* mr = drawn_.get();
    if (!mr) return;
    if (mr->enabled() != enabled()) mr->setEnabled(enabled());
    // drawnVersion_ starts at the largest uint64_t and blockVersion_ at 0, so the first call hands
    // over even an empty block. Two blocks set between syncs cost one hand-over, of the later one.
    if (drawnVersion_ == blockVersion_) return;
    drawnVersion_ = blockVersion_;
    // The tracer's own ids are not the renderer's: hand the three known properties over by name.
    static const int colorId = propertyToId("_Color");
    static const int cutoffId = propertyToId("_AlphaCutoff");
    static const int smokeId = propertyToId("_SmokeParams");
    eng::MaterialOverrides out;
    if (block_.has(colorId)) out.setColor("_Color", block_.getColor(colorId));
    if (block_.has(cutoffId)) out.setFloat("_AlphaCutoff", block_.getFloat(cutoffId));
    if (block_.has(smokeId)) out.setVector("_SmokeParams", block_.getVector(smokeId));
    mr->setMaterialOverrides(out);
}

}  // namespace brask::tracer
