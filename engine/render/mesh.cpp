/*
 * Generates the vertex and index lists of the basic shapes and hands them out as shared meshes.
 * meshFor reduces a description to a key, looks it up in its cache and, on a miss, runs the
 * matching builder in meshes, then hangs versions with fewer sides behind round shapes. Sizes that
 * a plain scale can express stay out of the key; meshLocalMatrix supplies them, so the two
 * functions must agree on which shape is built at unit size. The builders append through
 * addTriangle, addQuad or addRings and finish with computeBounds.
 */
#include "engine/render/mesh.h"

#include <atomic>
#include <cmath>
#include <map>
#include <stdexcept>

namespace eng {

namespace {
constexpr float kPi = 3.14159265358979f;
std::atomic<uint64_t> gNextMeshId{1};
}  // namespace

Mesh::Mesh(MeshData d, std::string key) : data_(std::move(d)), key_(std::move(key)), id_(gNextMeshId++) {}

// Starts from the first vertex rather than from zero, so a shape away from the origin doesn't get
// the origin in its box. Call it again after moving vertices; no vertices give a zero box.
void MeshData::computeBounds() {
    if (positions.empty()) { boundsMin = boundsMax = Vec3(0.f); return; }
    boundsMin = boundsMax = positions[0];
    for (const Vec3& p : positions) {
        boundsMin = glm::min(boundsMin, p);
        boundsMax = glm::max(boundsMax, p);
    }
}

// Every triangle brings its own three vertices, so neighbours share no normals and the edges stay
// hard. Swapping two corners turns the normal round as well as the winding.
void MeshData::addTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 n = math::normalizeSafe(glm::cross(b - a, c - a));
    const auto base = static_cast<uint32_t>(positions.size());
    for (const Vec3& p : {a, b, c}) {
        positions.push_back(p);
        normals.push_back(n);
    }
    uvs.push_back({1.f, 1.f});
    uvs.push_back({0.f, 1.f});
    uvs.push_back({0.5f, 0.f});
    indices.insert(indices.end(), {base, base + 1, base + 2});
}

// The normal comes from a, b and c alone, so d should lie in their plane. The quad is split along
// the diagonal a to c.
void MeshData::addQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    const Vec3 n = math::normalizeSafe(glm::cross(b - a, c - a));
    const auto base = static_cast<uint32_t>(positions.size());
    for (const Vec3& p : {a, b, c, d}) {
        positions.push_back(p);
        normals.push_back(n);
    }
    // Images load top row first (v = 0 at the top), and a, b run right to left
    // seen from outside in this left-handed world: so a is the bottom right.
    uvs.insert(uvs.end(), {{1.f, 1.f}, {0.f, 1.f}, {0.f, 0.f}, {1.f, 0.f}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// Winding: every face is (a, b, c) with cross(b - a, c - a) pointing outwards.
// The renderer flips z into GL's eye space, so it culls with that in mind.
namespace meshes {

MeshData box() {
    MeshData m;
    const float h = 0.5f;
    // Each face: outward normal axis, counter-clockwise when looked at from outside.
    const Vec3 p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                       {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    m.addQuad(p[4], p[5], p[6], p[7]);  // +z
    m.addQuad(p[1], p[0], p[3], p[2]);  // -z
    m.addQuad(p[5], p[1], p[2], p[6]);  // +x
    m.addQuad(p[0], p[4], p[7], p[3]);  // -x
    m.addQuad(p[7], p[6], p[2], p[3]);  // +y
    m.addQuad(p[0], p[1], p[5], p[4]);  // -y
    m.computeBounds();
    return m;
}

// Builds the side from segments + 1 columns of a bottom and a top vertex. The last column repeats
// the first in place but has u = 1, so the texture runs on to the seam instead of wrapping back.
MeshData cylinder(int segments) {
    segments = std::max(3, segments);
    MeshData m;
    const float r = 0.5f, y0 = -0.5f, y1 = 0.5f;
    auto at = [&](int i, float y) {
        const float a = 2.f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        return Vec3(r * std::cos(a), y, r * std::sin(a));
    };
    // Smooth sides: shared normals per column.
    for (int i = 0; i <= segments; ++i) {
        const Vec3 b = at(i, y0), t = at(i, y1);
        const Vec3 n = math::normalizeSafe(Vec3(b.x, 0.f, b.z));
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        m.positions.push_back(b);
        m.normals.push_back(n);
        m.uvs.push_back({u, 0.f});
        m.positions.push_back(t);
        m.normals.push_back(n);
        m.uvs.push_back({u, 1.f});
    }
    for (int i = 0; i < segments; ++i) {
        // Column i holds vertices 2i (bottom) and 2i + 1 (top). For i = 1 that gives b0 = 2, t0 =
        // 3, b1 = 4, t1 = 5, and the triangles (2, 3, 5) and (2, 5, 4).
        const auto b0 = static_cast<uint32_t>(2 * i), t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        m.indices.insert(m.indices.end(), {b0, t0, t1, b0, t1, b1});
    }
    // Both caps are fans from rim point 0 with segments - 2 triangles each. They get their own
    // vertices for flat normals, and the top one runs the other way round so that it faces up.
    for (int i = 1; i + 1 < segments; ++i) {
        m.addTriangle(at(0, y1), at(i + 1, y1), at(i, y1));
        m.addTriangle(at(0, y0), at(i, y0), at(i + 1, y0));
    }
    m.computeBounds();
    return m;
}

MeshData cone(int segments) {
    segments = std::max(3, segments);
    MeshData m;
    const Vec3 tip(0.f, 0.5f, 0.f);
    auto at = [&](int i) {
        const float a = 2.f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        return Vec3(0.5f * std::cos(a), -0.5f, 0.5f * std::sin(a));
    };
    for (int i = 0; i < segments; ++i) {
        m.addTriangle(at(i), tip, at(i + 1));
        // The base is a fan from rim point 0. The first and last steps are skipped because two of
        // their corners would coincide: 6 segments give 6 sides and 4 base triangles.
        if (i > 0 && i + 1 < segments) m.addTriangle(at(0), at(i), at(i + 1));
    }
    m.computeBounds();
    return m;
}

// Five faces are enough: the slope meets the bottom along the front edge, so there is no front
// face.
MeshData wedge() {
    MeshData m;
    const float h = 0.5f;
    // Bottom face full; the slope rises from the front edge (z = -h, y = -h) to the back top edge.
    const Vec3 a(-h, -h, -h), b(h, -h, -h), c(h, -h, h), d(-h, -h, h), e(h, h, h), f(-h, h, h);
    m.addQuad(a, b, c, d);   // bottom
    m.addQuad(d, c, e, f);   // back (+z), full height
    m.addQuad(b, a, f, e);   // slope
    m.addTriangle(b, e, c);  // +x side
    m.addTriangle(a, d, f);  // -x side
    m.computeBounds();
    return m;
}

namespace {
// Quads between rows of segments + 1 vertices, row 0 and the last one a pole:
// the triangles that would have no area there are left out.
void addRings(MeshData& m, int segments, int bands) {
    // A row has one vertex more than there are segments, for the repeated seam. With 8 segments a
    // row is 9 long, so r = 1, s = 2 gives i0 = 11, i1 = 12, i2 = 20, i3 = 21.
    const auto row = static_cast<uint32_t>(segments + 1);
    // Needs at least one band, as 0 would wrap to a huge unsigned number; both callers pass 2 or
    // more.
    const auto last = static_cast<uint32_t>(bands - 1);
    for (uint32_t r = 0; r <= last; ++r)
        for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
            const uint32_t i0 = r * row + s, i1 = i0 + 1, i2 = i0 + row, i3 = i2 + 1;
            // In the last band i2 and i3 both sit on the upper pole, and in the first one i0 and
            // i1 both sit on the lower pole, so each of those bands keeps one triangle per
            // segment.
            if (r != last) m.indices.insert(m.indices.end(), {i0, i2, i3});
            if (r != 0) m.indices.insert(m.indices.end(), {i0, i3, i1});
        }
}
}  // namespace

// Rows run from the bottom pole (v = 0) to the top one. On a unit sphere the direction is also the
// normal, so positions are just the normals scaled to radius 0.5.
MeshData sphere(int segments) {
    segments = std::max(4, segments);
    const int rings = std::max(2, segments / 2);
    MeshData m;
    for (int r = 0; r <= rings; ++r) {
        const float v = static_cast<float>(r) / static_cast<float>(rings);
        const float phi = v * kPi;
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float th = u * 2.f * kPi;
            const Vec3 n(std::sin(phi) * std::cos(th), -std::cos(phi), std::sin(phi) * std::sin(th));
            m.positions.push_back(n * 0.5f);
            m.normals.push_back(n);
            m.uvs.push_back({u, v});
        }
    }
    addRings(m, segments, rings);
    m.computeBounds();
    return m;
}

MeshData capsule(float radius, float height, int segments) {
    segments = std::max(4, segments);
    radius = std::max(radius, 1e-3f);
    // Half the length of the straight part: radius 0.25 and height 1 give 0.25. A height below
    // twice the radius gives 0, so the result is a sphere of that radius.
    const float half = std::max(height * 0.5f - radius, 0.f);
    const int rings = (std::max(2, segments / 2) + 1) & ~1;  // even: a row exactly at the equator
    MeshData m;
    for (int r = 0; r <= rings + 1; ++r) {
        // Rows 0..rings/2 are the lower cap, the rest the upper; the equator row repeats.
        const int lower = rings / 2;
        // With 4 rings the rows 0 to 5 take the angles of steps 0, 1, 2, 2, 3, 4. Rows 2 and 3 are
        // both the equator, one shifted down and one up, and the band between them is the straight
        // side.
        const int rr = r <= lower ? r : r - 1;
        const float phi = static_cast<float>(rr) / static_cast<float>(rings) * kPi;
        const float yOff = r <= lower ? -half : half;
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float th = u * 2.f * kPi;
            const Vec3 n(std::sin(phi) * std::cos(th), -std::cos(phi), std::sin(phi) * std::sin(th));
            m.positions.push_back(n * radius + Vec3(0.f, yOff, 0.f));
            m.normals.push_back(n);
            m.uvs.push_back({u, static_cast<float>(r) / static_cast<float>(rings + 1)});
        }
    }
    // The repeated equator makes rings + 2 rows, hence rings + 1 bands.
    addRings(m, segments, rings + 1);
    m.computeBounds();
    return m;
}

namespace {
// Shoelace formula: positive for a counter-clockwise outline, negative for a clockwise one. The
// unit square starting at (0, 0) and going to (1, 0) sums to 2 and returns 1.
float signedArea(const std::vector<Vec2>& p) {
    float a = 0.f;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vec2& u = p[i];
        const Vec2& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a * 0.5f;
}
// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a.
float cross2(const Vec2& o, const Vec2& a, const Vec2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
// Expects a, b, c counter-clockwise. Points on an edge count as inside, so an ear that touches
// another corner is not cut.
bool inTriangle(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c) {
    return cross2(a, b, p) >= 0.f && cross2(b, c, p) >= 0.f && cross2(c, a, p) >= 0.f;
}
// Ear clipping of a simple counter-clockwise polygon; indices into `p`.
std::vector<uint32_t> triangulate(const std::vector<Vec2>& p) {
    std::vector<uint32_t> idx(p.size()), out;
    for (size_t i = 0; i < p.size(); ++i) idx[i] = static_cast<uint32_t>(i);
    size_t guard = 0;
    while (idx.size() > 3 && guard++ < p.size() * p.size()) {
        bool clipped = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            const uint32_t a = idx[(i + idx.size() - 1) % idx.size()], b = idx[i], c = idx[(i + 1) % idx.size()];
            // Zero is skipped too: three corners in a line would make a triangle without area.
            if (cross2(p[a], p[b], p[c]) <= 0.f) continue;  // reflex
            bool empty = true;
            for (uint32_t k : idx)
                if (k != a && k != b && k != c && inTriangle(p[k], p[a], p[b], p[c])) { empty = false; break; }
            if (!empty) continue;
            out.insert(out.end(), {a, b, c});
            idx.erase(idx.begin() + static_cast<long>(i));
            clipped = true;
            break;
        }
        // No ear was found in a full pass, so another would change nothing. The result is then
        // short, which extrusion detects by its length.
        if (!clipped) break;
    }
    if (idx.size() == 3) out.insert(out.end(), {idx[0], idx[1], idx[2]});
    return out;
}
}  // namespace

MeshData extrusion(const std::vector<Vec2>& outlineIn, float depth) {
    if (outlineIn.size() < 3) throw std::invalid_argument("an extrusion needs an outline of at least 3 points");
    std::vector<Vec2> outline = outlineIn;
    const float area = signedArea(outline);
    if (std::fabs(area) < 1e-6f) throw std::invalid_argument("the extrusion outline has no area");
    // The ear test, the cap winding and the outward side normals below all count on
    // counter-clockwise order, so a clockwise outline is turned round in the copy.
    if (area < 0.f) std::reverse(outline.begin(), outline.end());
    const auto tris = triangulate(outline);
    // A polygon of n corners splits into n - 2 triangles: 6 corners must give 12 indices. Fewer
    // means triangulate gave up.
    if (tris.size() != (outline.size() - 2) * 3)
        throw std::invalid_argument("the extrusion outline crosses itself");
    MeshData m;
    const float z0 = -depth * 0.5f, z1 = depth * 0.5f;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const Vec2 &a = outline[tris[i]], &b = outline[tris[i + 1]], &c = outline[tris[i + 2]];
        m.addTriangle(Vec3(a, z0), Vec3(c, z0), Vec3(b, z0));  // front (-z)
        m.addTriangle(Vec3(a, z1), Vec3(b, z1), Vec3(c, z1));  // back (+z)
    }
    for (size_t i = 0; i < outline.size(); ++i) {
        const Vec2& a = outline[i];
        const Vec2& b = outline[(i + 1) % outline.size()];
        m.addQuad(Vec3(a, z1), Vec3(a, z0), Vec3(b, z0), Vec3(b, z1));
    }
    m.computeBounds();
    return m;
}

MeshData quad() {
    MeshData m;
    m.addQuad({-0.5f, -0.5f, 0.f}, {0.5f, -0.5f, 0.f}, {0.5f, 0.5f, 0.f}, {-0.5f, 0.5f, 0.f});
    m.computeBounds();
    return m;
}

MeshData tracer() {
    // A thin double cross (two quads at right angles) reads as a streak from any side.
    MeshData m;
    const float h = 0.5f;
    m.addQuad({-h, 0.f, -1.f}, {h, 0.f, -1.f}, {h, 0.f, 0.f}, {-h, 0.f, 0.f});
    m.addQuad({0.f, -h, -1.f}, {0.f, h, -1.f}, {0.f, h, 0.f}, {0.f, -h, 0.f});
    // Replaces v with the position along the streak, from 0 at the tail (z = -1) to 1 at the head
    // (z = 0). This works because uvs and positions are filled in step.
    for (size_t i = 0; i < m.uvs.size(); ++i) m.uvs[i] = Vec2(m.uvs[i].x, (m.positions[i].z + 1.f));
    m.computeBounds();
    return m;
}

}  // namespace meshes

// Keep this list in step with the chain of shapes in meshFor.
bool isKnownShape(const std::string& s) {
    for (const char* k : {"box", "cylinder", "cone", "wedge", "sphere", "capsule", "extrusion", "quad", "tracer"})
        if (s == k) return true;
    return false;
}

std::shared_ptr<const Mesh> meshFor(const MeshDesc& d) {
    static std::map<std::string, std::shared_ptr<const Mesh>> cache;
    // Clamped before it enters the key, so 64 and 100 segments share one mesh.
    const int seg = std::clamp(d.segments, 3, 64);
    std::string key = d.shape;
    if (d.shape == "cylinder" || d.shape == "cone" || d.shape == "sphere") key += ":" + std::to_string(seg);
    if (d.shape == "capsule") {
        // Shape depends on the radius-to-height ratio only; the rest is scale.
        const float ratio = d.height > 0.f ? std::round(d.radius / d.height * 100.f) / 100.f : 0.5f;
        // Radius 0.3 with height 2 gives 0.15. Ratios that round to the same hundredth share the
        // mesh of whichever was asked for first.
        key += ":" + std::to_string(seg) + ":" + std::to_string(ratio);
    }
    if (d.shape == "extrusion") {
        // An extrusion is built at its real measures, so depth and every outline point belong in
        // the key.
        key += ":" + std::to_string(d.depth);
        for (const Vec2& p : d.outline) key += ":" + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    MeshData data;
    if (d.shape == "box") data = meshes::box();
    else if (d.shape == "cylinder") data = meshes::cylinder(seg);
    else if (d.shape == "cone") data = meshes::cone(seg);
    else if (d.shape == "wedge") data = meshes::wedge();
    else if (d.shape == "sphere") data = meshes::sphere(seg);
    else if (d.shape == "capsule") {
        // Built at height 1 and scaled by the real height in meshLocalMatrix: radius 0.5 and
        // height 2 give 0.25 here and 0.5 again after scaling. From 0.5 upwards, or without a
        // height, it is a sphere.
        const float r = d.height > 0.f ? std::clamp(d.radius / d.height, 0.01f, 0.5f) : 0.5f;
        data = meshes::capsule(r, 1.f, seg);
    } else if (d.shape == "extrusion") data = meshes::extrusion(d.outline, d.depth);
    else if (d.shape == "quad") data = meshes::quad();
    else if (d.shape == "tracer") data = meshes::tracer();
    else throw std::invalid_argument("unknown mesh shape \"" + d.shape + "\"");
    auto mesh = std::make_shared<Mesh>(std::move(data), key);
    // Round shapes get versions with fewer sides for far away and for shadows,
    // pushed out to the same area across so that switching doesn't shrink them.
    Mesh* finer = mesh.get();
    int current = seg;
    for (const int sides : {MeshDesc::coarseSegments(d.shape), MeshDesc::kTinySegments}) {
        // Skips shapes that are not round and steps that would not reduce the sides. A cylinder of
        // 10 goes to 6 and then 4, one of 5 straight to 4, and one of 4 gets no coarser version.
        if (MeshDesc::coarseSegments(d.shape) == 0 || sides >= current) continue;
        current = sides;
        MeshData c;
        if (d.shape == "cylinder") c = meshes::cylinder(sides);
        else if (d.shape == "cone") c = meshes::cone(sides);
        else if (d.shape == "sphere") c = meshes::sphere(sides);
        else c = meshes::capsule(std::clamp(d.height > 0.f ? d.radius / d.height : 0.5f, 0.01f, 0.5f), 1.f, sides);
        // Square root of the circle's area over that of the inscribed polygon with n sides: about
        // 1.10 for 6 sides and 1.25 for 4.
        const float n = static_cast<float>(sides), k = std::sqrt(2.f * kPi / (n * std::sin(2.f * kPi / n)));
        // Widens x and z but not y, so the height stays; the bounds then have to be computed
        // again.
        for (Vec3& p : c.positions) p = Vec3(p.x * k, p.y, p.z * k);
        c.computeBounds();
        auto coarse = std::make_shared<Mesh>(std::move(c), key + ":" + std::to_string(sides));
        // The finer mesh takes shared ownership here, which keeps the raw pointer on the next line
        // valid after coarse goes out of scope.
        finer->setCoarser(coarse);
        finer = coarse.get();
    }
    // Stored last, so a description that throws while being built leaves no entry behind.
    cache[key] = mesh;
    return mesh;
}

// The scale applies before the translation, so center is in the object's units and is not
// stretched by size. Capsules ignore size and use their height, or twice the radius without one;
// extrusions and tracers are moved but not scaled.
Mat4 meshLocalMatrix(const MeshDesc& d) {
    Mat4 m = glm::translate(Mat4(1.f), d.center);
    if (d.shape == "capsule") {
        const float h = d.height > 0.f ? d.height : 2.f * d.radius;
        return glm::scale(m, Vec3(h, h, h));
    }
    if (d.shape == "extrusion" || d.shape == "tracer") return m;
    return glm::scale(m, d.size);
}

}  // namespace eng
