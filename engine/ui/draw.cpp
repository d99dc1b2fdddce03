/*
 * Turns UI canvases into batches of textured triangles and keeps the atlas those triangles read
 * from. The two builders give each canvas a mapping from canvas units to pixels or world space,
 * and emitCanvas sends its images and texts through that mapping into the draw list. The atlas is
 * one shared state made on first use: shapes are rasterised into fixed tiles at the top, and glyph
 * tiles are packed on shelves below them. Laying out text can add glyph tiles, so the atlas
 * version may move on while a list is being built.
 */
#include "engine/ui/draw.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/ui/atlas.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"

namespace eng::ui {

// ---- draw lists -------------------------------------------------------------

void DrawList::useTexture(const std::string& texture) {
    // Batches cover the vertex array in consecutive runs and only the last one grows. Going back
    // to an earlier texture therefore opens a new batch, which keeps the draw order.
    if (!batches.empty() && batches.back().texture == texture) return;
    // An empty last batch is renamed rather than left behind, for instance when an image with a
    // fill of 0 asked for its texture and then drew nothing.
    if (!batches.empty() && batches.back().count == 0) {
        batches.back().texture = texture;
        return;
    }
    Batch b;
    b.first = vertices.size();
    b.texture = texture;
    batches.push_back(b);
}

void DrawList::triangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    if (batches.empty()) useTexture("");
    vertices.insert(vertices.end(), {a, b, c});
    batches.back().count += 3;
}

void DrawList::quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
    triangle(a, b, c);
    triangle(a, c, d);
}

// ---- atlas ------------------------------------------------------------------

namespace {

constexpr int kShapeTile = 64;
constexpr int kAtlasWidth = 1024;
constexpr int kMaxHeight = 4096;

// shelfX is the next free column, shelfY the current shelf's first row and shelfH its tallest tile
// so far, border included. Rows above glyphTop hold the shapes, which resetGlyphs leaves alone.
struct AtlasState {
    AtlasImage img;
    int shelfX = 0, shelfY = 0, shelfH = 0;
    int glyphTop = 0;  // first row after the shapes
    uint64_t glyphGeneration = 1;
    std::map<std::string, atlas::Rect> shapes;
    atlas::Rect white;
};

AtlasState& state();

// Inside tests for the built-in shapes, on [-1, 1]^2 with y up.
float shapeCoverage(const std::string& s, float x, float y) {
    const float r = std::sqrt(x * x + y * y);
    const float a = std::atan2(y, x);
    auto box = [](float px, float py, float x0, float y0, float x1, float y1) {
        return px >= x0 && px <= x1 && py >= y0 && py <= y1;
    };
    auto capsule = [](float px, float py, float ax, float ay, float bx, float by, float rad) {
        const float dx = bx - ax, dy = by - ay;
        const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
        const float ex = px - (ax + dx * t), ey = py - (ay + dy * t);
        return ex * ex + ey * ey <= rad * rad;
    };
    if (s == "square") return 1.f;
    if (s == "circle") return r <= 0.95f ? 1.f : 0.f;
    if (s == "softCircle") return std::clamp(1.f - r, 0.f, 1.f);
    if (s == "ring") return (r <= 0.95f && r >= 0.72f) ? 1.f : 0.f;
    if (s == "roundedRect") {
        const float k = 0.3f, qx = std::fabs(x) - (0.97f - k), qy = std::fabs(y) - (0.97f - k);
        const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
        return (ox * ox + oy * oy <= k * k) ? 1.f : 0.f;
    }
    if (s == "star") {
        // Five points: the radius swings between inner and outer along the angle.
        const float seg = 6.2831853f / 5.f;
        // Adding 100 segments keeps the fmod argument positive for every angle. Straight up gives
        // t = 0, which the next line turns into 1, so a point of radius 0.95 faces up; halfway to
        // the next point the radius is 0.4.
        float t = std::fmod(a - 1.5707963f + 100.f * seg, seg) / seg;
        t = std::fabs(t - 0.5f) * 2.f;  // 1 at a point, 0 between
        return r <= 0.4f + 0.55f * t * t ? 1.f : 0.f;
    }
    if (s == "triangle") return (y >= -0.8f && std::fabs(x) <= (0.9f - y) * 0.55f && y <= 0.9f) ? 1.f : 0.f;
    if (s == "cross") return (capsule(x, y, -0.7f, -0.7f, 0.7f, 0.7f, 0.16f) || capsule(x, y, -0.7f, 0.7f, 0.7f, -0.7f, 0.16f)) ? 1.f : 0.f;
    if (s == "arrow") return (box(x, y, -0.85f, -0.2f, 0.1f, 0.2f) || (x >= 0.1f && x <= 0.9f && std::fabs(y) <= (0.9f - x) * 0.75f)) ? 1.f : 0.f;
    if (s == "chevron") return (capsule(x, y, -0.4f, 0.7f, 0.35f, 0.f, 0.17f) || capsule(x, y, 0.35f, 0.f, -0.4f, -0.7f, 0.17f)) ? 1.f : 0.f;
    if (s == "finger") {
        // A pointing hand: a raised finger over a rounded palm.
        return (capsule(x, y, -0.05f, 0.05f, -0.05f, 0.8f, 0.16f) || capsule(x, y, -0.05f, -0.45f, 0.35f, -0.45f, 0.38f) ||
                capsule(x, y, 0.25f, -0.1f, 0.25f, -0.1f, 0.17f) || capsule(x, y, 0.5f, -0.2f, 0.5f, -0.2f, 0.15f))
                   ? 1.f
                   : 0.f;
    }
    if (s == "gear") {
        const float teeth = std::cos(a * 8.f) > 0.f ? 0.95f : 0.75f;
        return (r <= teeth && r >= 0.3f) ? 1.f : 0.f;
    }
    if (s == "speaker") {
        return (box(x, y, -0.8f, -0.3f, -0.35f, 0.3f) || (x >= -0.35f && x <= 0.2f && std::fabs(y) <= 0.3f + (x + 0.35f) * 1.1f) ||
                (r >= 0.55f && r <= 0.7f && x > 0.3f && std::fabs(a) < 0.8f))
                   ? 1.f
                   : 0.f;
    }
    if (s == "shell") {
        // An artillery round standing up: body, ogive and driving band.
        const bool body = box(x, y, -0.3f, -0.9f, 0.3f, 0.2f);
        const bool nose = y > 0.2f && y < 0.95f && std::fabs(x) <= 0.3f * std::sqrt(std::max(0.f, 1.f - (y - 0.2f) / 0.75f));
        return (body || nose) && !box(x, y, -0.31f, -0.62f, 0.31f, -0.55f) ? 1.f : 0.f;
    }
    if (s == "mine") {
        const bool spikes = r <= 0.92f && std::fabs(std::sin(a * 4.f)) < 0.25f;
        return (r <= 0.6f || spikes) ? 1.f : 0.f;
    }
    if (s == "cluster") {
        auto dot = [&](float cx, float cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 0.3f * 0.3f; };
        return (dot(0.f, 0.5f) || dot(-0.5f, -0.35f) || dot(0.5f, -0.35f)) ? 1.f : 0.f;
    }
    if (s == "flag") {
        return (box(x, y, -0.75f, -0.9f, -0.6f, 0.9f) || (x >= -0.6f && x <= 0.8f && y >= 0.05f + 0.1f * std::sin(x * 4.f) && y <= 0.85f + 0.1f * std::sin(x * 4.f))) ? 1.f : 0.f;
    }
    return 0.f;
}

// The order decides each tile's place. "square" has to stay: the white texel and the fallback in
// spriteUv are taken from it.
const char* const kShapes[] = {"square", "circle", "softCircle", "ring", "roundedRect", "star", "triangle", "cross",
                               "arrow", "chevron", "finger", "gear", "speaker", "shell", "mine", "cluster", "flag"};

AtlasState makeAtlas() {
    AtlasState st;
    st.img.width = kAtlasWidth;
    st.img.height = 1024;
    st.img.rgba.assign(static_cast<size_t>(st.img.width) * st.img.height * 4, 0);
    // Clear texels are white too, so linear filtering at an edge blends alpha only and brings in
    // no dark fringe.
    for (size_t i = 0; i < st.img.rgba.size(); i += 4) st.img.rgba[i] = st.img.rgba[i + 1] = st.img.rgba[i + 2] = 255;
    int x = 0, y = 0;
    std::vector<uint8_t> tile(kShapeTile * kShapeTile);
    for (const char* name : kShapes) {
        // 1024 / 64 gives 16 tiles a row, so the 17th shape opens a second row and glyphTop ends
        // up at 128.
        if (x + kShapeTile > kAtlasWidth) { x = 0; y += kShapeTile; }
        // 4x4 samples a pixel for smooth edges; a 1-pixel margin keeps
        // neighbours from bleeding in under linear filtering.
        const int inner = kShapeTile - 2;
        for (int py = 0; py < kShapeTile; ++py)
            for (int px = 0; px < kShapeTile; ++px) {
                float cov = 0.f;
                if (px >= 1 && py >= 1 && px <= inner && py <= inner)
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            // Samples sit at the middles of a 4x4 grid in the pixel: the first one
                            // of px = 1 is at 0.125 / 62 * 2 - 1, about -0.996. fy is turned over
                            // because rows run down while shapes have y up.
                            const float fx = (static_cast<float>(px - 1) + (static_cast<float>(sx) + 0.5f) / 4.f) / static_cast<float>(inner) * 2.f - 1.f;
                            const float fy = 1.f - (static_cast<float>(py - 1) + (static_cast<float>(sy) + 0.5f) / 4.f) / static_cast<float>(inner) * 2.f;
                            cov += shapeCoverage(name, fx, fy) / 16.f;
                        }
                tile[static_cast<size_t>(py * kShapeTile + px)] = static_cast<uint8_t>(std::lround(std::clamp(cov, 0.f, 1.f) * 255.f));
            }
        for (int py = 0; py < kShapeTile; ++py)
            for (int px = 0; px < kShapeTile; ++px)
                st.img.rgba[(static_cast<size_t>(y + py) * st.img.width + static_cast<size_t>(x + px)) * 4 + 3] =
                    tile[static_cast<size_t>(py * kShapeTile + px)];
        st.shapes[name] = atlas::Rect{x + 1, y + 1, inner, inner};
        x += kShapeTile;
    }
    // The middle of the square tile is solid white: flat colour reads from there.
    const atlas::Rect sq = st.shapes["square"];
    st.white = atlas::Rect{sq.x + sq.w / 2, sq.y + sq.h / 2, 1, 1};
    st.glyphTop = y + kShapeTile;
    st.shelfX = 0;
    st.shelfY = st.glyphTop;
    st.shelfH = 0;
    st.img.version = 1;
    return st;
}

AtlasState& state() {
    static AtlasState s = makeAtlas();
    return s;
}

}  // namespace

namespace atlas {

AtlasImage& image() { return state().img; }
void touch() { ++state().img.version; }
uint64_t glyphGeneration() { return state().glyphGeneration; }

// Places a tile to the right of the last one, or on a new shelf under the tallest tile of the old
// one. A 20 x 30 tile takes up 22 x 32 pixels, and `out` excludes the border. The caller still has
// to fill the tile with write().
bool allocate(int w, int h, Rect& out) {
    AtlasState& s = state();
    const int bw = w + 2, bh = h + 2;
    if (bw > s.img.width) return false;
    if (s.shelfX + bw > s.img.width) {
        s.shelfY += s.shelfH;
        s.shelfX = 0;
        s.shelfH = 0;
    }
    while (s.shelfY + bh > s.img.height) {
        if (s.img.height * 2 > kMaxHeight) return false;
        // Grow downwards; tiles keep their pixel places (coordinates are made per draw).
        s.img.height *= 2;
        s.img.rgba.resize(static_cast<size_t>(s.img.width) * s.img.height * 4, 0);
        // resize() gave the new rows zeros, so only their colour needs setting. The width is
        // fixed, so old rows keep their place in the array.
        for (size_t i = static_cast<size_t>(s.img.width) * (s.img.height / 2) * 4; i < s.img.rgba.size(); i += 4)
            s.img.rgba[i] = s.img.rgba[i + 1] = s.img.rgba[i + 2] = 255;
        touch();
    }
    out = Rect{s.shelfX + 1, s.shelfY + 1, w, h};
    s.shelfX += bw;
    s.shelfH = std::max(s.shelfH, bh);
    return true;
}

// Only alpha is written, as the colour is white already. `pitch` is the byte distance between
// source rows: it may exceed r.w but must not be negative, since it is cast to size_t.
void write(const Rect& r, const uint8_t* alpha, int pitch) {
    AtlasImage& img = state().img;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            img.rgba[(static_cast<size_t>(r.y + y) * img.width + static_cast<size_t>(r.x + x)) * 4 + 3] =
                alpha[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)];
    touch();
}

// Rows run down, so the bottom edge has the larger v. The division uses the present height, so
// coordinates have to be taken again once allocate() has doubled the image.
Vec4 uvOf(const Rect& r) {
    const AtlasImage& img = state().img;
    const float W = static_cast<float>(img.width), H = static_cast<float>(img.height);
    return Vec4(static_cast<float>(r.x) / W, static_cast<float>(r.y + r.h) / H, static_cast<float>(r.x + r.w) / W,
                static_cast<float>(r.y) / H);
}

void resetGlyphs() {
    AtlasState& s = state();
    // The + 3 starts at the alpha byte. Old pixels have to go because write() fills just the
    // inside of a tile, and leftovers would show in the borders of new ones.
    for (size_t i = static_cast<size_t>(s.glyphTop) * s.img.width * 4 + 3; i < s.img.rgba.size(); i += 4) s.img.rgba[i] = 0;
    s.shelfX = 0;
    s.shelfY = s.glyphTop;
    s.shelfH = 0;
    // Fonts compares this number with its own copy and drops its cached tiles when they differ.
    ++s.glyphGeneration;
    touch();
}

}  // namespace atlas

const AtlasImage& atlasImage() { return state().img; }

Vec4 spriteUv(const Sprite& s) {
    if (!s.texture.empty()) return Vec4(0.f, 1.f, 1.f, 0.f);
    auto& shapes = state().shapes;
    auto it = shapes.find(s.shape.empty() ? "square" : s.shape);
    if (it == shapes.end()) it = shapes.find("square");
    return atlas::uvOf(it->second);
}

Vec2 whiteUv() {
    const Vec4 uv = atlas::uvOf(state().white);
    return Vec2((uv.x + uv.z) * 0.5f, (uv.y + uv.w) * 0.5f);
}

// ---- building -------------------------------------------------------------

namespace {

using Mapper = std::function<Vec3(const Vec2&)>;

void emitQuad(DrawList& out, const Mapper& map, const UiRect& r, const Vec4& uv, const Color& c) {
    out.quad({map(r.min), {uv.x, uv.y}, c}, {map(Vec2(r.max.x, r.min.y)), {uv.z, uv.y}, c},
             {map(r.max), {uv.z, uv.w}, c}, {map(Vec2(r.min.x, r.max.y)), {uv.x, uv.w}, c});
}

// Where a ray from the centre at `angle` leaves the rectangle.
Vec2 onRectEdge(const UiRect& r, float angle) {
    const Vec2 c = r.center(), h = r.size() * 0.5f;
    const Vec2 d(std::cos(angle), std::sin(angle));
    // Each quotient is the distance along d to a vertical or horizontal side; the ray leaves at
    // the nearer one. In a 200 x 100 rectangle, angle 0 gives tx = 100 and ty = 1e30, so the
    // result is the middle of the right side.
    const float tx = std::fabs(d.x) > 1e-6f ? h.x / std::fabs(d.x) : 1e30f;
    const float ty = std::fabs(d.y) > 1e-6f ? h.y / std::fabs(d.y) : 1e30f;
    return c + d * std::min(tx, ty);
}

void emitImage(DrawList& out, const Mapper& map, const Image& img, const UiRect& r, const Color& c) {
    out.useTexture(img.sprite.texture);
    const Vec4 uv = spriteUv(img.sprite);
    if (img.imageType != ImageType::Filled) {
        emitQuad(out, map, r, uv, c);
        return;
    }
    const float f = math::clamp01(img.fillAmount);
    if (f <= 0.f) return;
    // Gives a point the same share of the texture as it has of the whole rectangle, so a partial
    // fill crops the picture instead of squeezing it. The 1e-6 floor avoids dividing by zero when
    // the rectangle is empty.
    auto uvAt = [&](const Vec2& p) {
        const Vec2 t = (p - r.min) / glm::max(r.size(), Vec2(1e-6f));
        return Vec2(uv.x + (uv.z - uv.x) * t.x, uv.y + (uv.w - uv.y) * t.y);
    };
    // Origin 1 fills from the right or the top, other values from the left or the bottom. With x
    // from 100 to 300, a fill of 0.25 and origin 1, w is 50 and the part runs from 250 to 300.
    if (img.fillMethod == FillMethod::Horizontal || img.fillMethod == FillMethod::Vertical) {
        UiRect part = r;
        if (img.fillMethod == FillMethod::Horizontal) {
            const float w = r.size().x * f;
            if (img.fillOrigin == 1) part.min.x = r.max.x - w;
            else part.max.x = r.min.x + w;
        } else {
            const float h = r.size().y * f;
            if (img.fillOrigin == 1) part.min.y = r.max.y - h;
            else part.max.y = r.min.y + h;
        }
        const Vec2 a = uvAt(part.min), b = uvAt(part.max);
        emitQuad(out, map, part, Vec4(a, b), c);
        return;
    }
    // Radial: a fan from the centre, starting at the origin side.
    const float starts[4] = {-1.5707963f, 0.f, 1.5707963f, 3.1415927f};
    // Origins 0 to 3 start at the bottom, right, top and left. Angles grow counter-clockwise, as y
    // is up, so a clockwise fill has a negative sweep.
    const float start = starts[std::clamp(img.fillOrigin, 0, 3)];
    const float sweep = 6.2831853f * f * (img.fillClockwise ? -1.f : 1.f);
    // Angles of the fan: even steps plus every corner the sweep passes, so
    // the fill keeps the rectangle's corners.
    const int steps = std::max(2, static_cast<int>(std::ceil(64.f * f)));
    std::vector<float> ts;  // fractions of the sweep
    for (int i = 0; i <= steps; ++i) ts.push_back(static_cast<float>(i) / static_cast<float>(steps));
    const Vec2 h = r.size() * 0.5f;
    for (const Vec2 corner : {Vec2(h.x, h.y), Vec2(-h.x, h.y), Vec2(-h.x, -h.y), Vec2(h.x, -h.y)}) {
        // d becomes the angle from the start to the corner in the sweep's direction; the four
        // added turns keep fmod's argument positive. On a square with origin 0, clockwise and a
        // fill of 0.5, the lower left corner is 45 degrees along, so t = 45 / 180 = 0.25, while
        // the lower right one gives 315 / 180 and is left out.
        float d = std::atan2(corner.y, corner.x) - start;
        if (sweep < 0.f) d = -d;
        d = std::fmod(d + 4.f * 6.2831853f, 6.2831853f);
        const float t = d / std::fabs(sweep);
        if (t > 0.f && t < 1.f) ts.push_back(t);
    }
    // The corners were appended after the even steps, and the fan joins neighbours. Two equal
    // fractions only add an empty triangle.
    std::sort(ts.begin(), ts.end());
    const Vec2 centre = r.center();
    Vec2 prev = onRectEdge(r, start);
    for (size_t i = 1; i < ts.size(); ++i) {
        const Vec2 next = onRectEdge(r, start + sweep * ts[i]);
        out.triangle({map(centre), uvAt(centre), c}, {map(prev), uvAt(prev), c}, {map(next), uvAt(next), c});
        prev = next;
    }
}

// `scale` turns this list's units into pixels for the box and the font, while `textScale` changes
// the font size alone. Layout rounds to whole pixels, so it has to run in pixels; the quads are
// divided by `scale` afterwards, which must not be 0.
void emitText(DrawList& out, const Mapper& map, const Text& t, const UiRect& r, float scale, float textScale,
              const Color& c) {
    if (t.text.empty() || !fontAvailable()) return;
    // Lay out in pixels, then map back to this list's units.
    const UiRect px{r.min * scale, r.max * scale};
    thread_local std::vector<GlyphQuad> quads;
    quads.clear();
    layoutTextOf(t, px, scale * textScale, quads);
    out.useTexture("");
    // The outline keeps its own colour but fades with the graphic's alpha.
    const Color oc(t.outlineColor.r, t.outlineColor.g, t.outlineColor.b, t.outlineColor.a * c.a);
    for (const GlyphQuad& q : quads)
        emitQuad(out, map, UiRect{q.min / scale, q.max / scale}, q.uv, q.outline ? oc : c);
}

void emitCanvas(DrawList& out, Canvas& canvas, float scale, const Mapper& map) {
    thread_local std::vector<Graphic*> graphics;  // kept: a steady frame allocates nothing
    drawOrder(canvas, graphics);
    for (Graphic* g : graphics) {
        AnchoredRect* rt = g->anchoredRect();
        if (!rt) continue;
        const UiRect r = rt->canvasRect();
        const Color c = g->drawColor();
        if (auto* img = dynamic_cast<Image*>(g)) emitImage(out, map, *img, r, c);
        else if (auto* txt = dynamic_cast<Text*>(g)) {
            // Glyphs have one size for both axes, so an uneven scale uses the smaller: (2, 1)
            // gives 1.
            const Vec2 ls = rt->lossyScale();
            emitText(out, map, *txt, r, scale, std::min(ls.x, ls.y), c);
        }
    }
}

}  // namespace

// Appends to `out` without clearing it. With k = 1.5 the canvas point (100, 40) lands on pixel
// (150, 60); emitText gets the same k, so the mapping undoes its division.
void buildScreenDrawList(Runtime&, Vec2 screen, DrawList& out) {
    thread_local std::vector<Canvas*> canvases;
    screenCanvases(canvases);
    for (Canvas* c : canvases) {
        const float k = c->scaleFactor(screen);
        emitCanvas(out, *c, k, [k](const Vec2& p) { return Vec3(p * k, 0.f); });
    }
}

void buildWorldDrawList(Runtime& rt, const Transform* cam, DrawList& out) {
    thread_local std::vector<Canvas*> canvases;
    worldCanvases(rt, canvases);
    for (Canvas* c : canvases) {
        const Transform& t = c->transform();
        const Vec3 origin = t.position();
        const Vec3 s = t.worldScale();
        // The world steps for one canvas unit; canvas point (0, 0) lies at the transform's
        // position.
        Vec3 right = t.right() * s.x, up = t.up() * s.y;
        // Turning to the camera replaces the directions but keeps the canvas's own scale. Without
        // a camera the canvas keeps its own orientation.
        if (c->faceCamera && cam) {
            right = cam->right() * s.x;
            up = cam->up() * s.y;
        }
        // World canvases are laid out in their own units; drawing scale 1 keeps
        // text crisp enough at the sizes bars use.
        emitCanvas(out, *c, 1.f, [=](const Vec2& p) { return origin + right * p.x + up * p.y; });
    }
}

}  // namespace eng::ui
