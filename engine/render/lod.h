#pragma once
// How much of a model part is drawn, from its radius on screen in pixels. Far
// units are mostly small boxes: on a software rasteriser every vertex costs the
// submitting thread, so the parts nobody can make out are left out.
namespace eng::lod {

constexpr float kDropPixels = 1.5f;    // below this a part is not drawn at all
constexpr float kShadowPixels = 8.f;   // ... and below this it casts no shadow
constexpr float kCoarsePixels = 24.f;  // round shapes lose sides below this
constexpr float kTinyPixels = 6.f;     // ... and more of them below this

// 0 the full mesh, 1 its coarser version, 2 the coarsest.
inline int level(float pixels) { return pixels < kTinyPixels ? 2 : pixels < kCoarsePixels ? 1 : 0; }
// In the shadow map a shape is one step coarser than on screen.
inline int shadowLevel(float pixels) { return level(pixels) < 2 ? level(pixels) + 1 : 2; }
inline bool drawn(float pixels) { return pixels >= kDropPixels; }
// worldRadius against the size of a shadow-map texel: what is smaller than a
// few texels leaves no shadow worth its vertices.
inline bool castsShadow(float pixels, float worldRadius, float shadowTexel) {
    return pixels >= kShadowPixels && worldRadius >= shadowTexel;
}

}  // namespace eng::lod
