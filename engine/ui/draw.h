#pragma once
// What the UI hands the renderer: triangles with texture coordinates into
// one atlas (built-in shapes and font glyphs), in draw order. Built on the
// CPU, so layout and tests need no GL.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/math.h"
#include "engine/ui/sprite.h"

namespace eng {
class Runtime;
class Transform;
}

namespace eng::ui {

struct Vertex {
    Vec3 pos;  // pixels (screen lists, origin bottom left) or world units
    Vec2 uv;
    Color color;
};

struct Batch {
    size_t first = 0, count = 0;  // vertices
    std::string texture;          // "" for the atlas, else an image under assets/
};

struct DrawList {
    std::vector<Vertex> vertices;
    std::vector<Batch> batches;
    void clear() { vertices.clear(); batches.clear(); }
    // Starts a batch when the texture changes.
    void useTexture(const std::string& texture);
    void triangle(const Vertex& a, const Vertex& b, const Vertex& c);
    // a b c d counter-clockwise on screen.
    void quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d);
};

// The shape and glyph atlas, RGBA8. `version` moves on whenever it changes.
struct AtlasImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint64_t version = 0;
};
const AtlasImage& atlasImage();
// Where a sprite's pixels are: the atlas rectangle (u0, v0, u1, v1) of a
// built-in shape, or the whole of its own texture.
Vec4 spriteUv(const Sprite& s);
// A white texel of the atlas, for flat colour.
Vec2 whiteUv();

// Screen-space canvases of a runtime, in draw order (scene order: later on
// top), for a screen of `screen` pixels.
void buildScreenDrawList(Runtime& rt, Vec2 screen, DrawList& out);
// World-space canvases (health bars over units), in world units; those that
// face the camera turn to `camera`.
void buildWorldDrawList(Runtime& rt, const Transform* camera, DrawList& out);

}  // namespace eng::ui
