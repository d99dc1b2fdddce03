#include "game/tracer/tracer_renderer.h"

#include "engine/core/transform.h"

namespace brask::tracer {

const MaterialPropertyBlock& TracerRenderer::sharedMaterial() const {
    // Rebuilt from the authored values on each read: code may change them at any time.
    static const int colorId = propertyToId("_Color");
    static const int cutoffId = propertyToId("_AlphaCutoff");
    static const int smokeId = propertyToId("_SmokeParams");
    shared_.setColor(colorId, color);
    shared_.setFloat(cutoffId, alphaCutoff);
    shared_.setVector(smokeId, smokeParams);
    return shared_;
}

void TracerRenderer::setPropertyBlock(const MaterialPropertyBlock& block) {
    block_ = block;
    ++blockVersion_;
}

TracerRenderer::Segment TracerRenderer::segment() const {
    const eng::Transform& t = transform();
    Segment s;
    s.head = t.position();
    s.tail = t.transformPoint(eng::Vec3(0.f, 0.f, -1.f));
    s.width = t.lossyScale().x;
    return s;
}

}  // namespace brask::tracer
