/*
 * Makes a terrain's height grid and turns it into a coloured mesh split into chunks. Heights come
 * from an installed source if it supplies a valid grid, else from the component's own hills, noise
 * and roads. Both results are cached: grid() only fills in a missing grid, while mesh() also
 * compares the source's version and, on a change, has rebuild() renew grid and mesh together.
 * Height queries therefore see new source data only after mesh() has run. The source and its
 * version function are shared by all terrains.
 */
#include "engine/render/terrain.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"

namespace eng {

namespace {
// A static inside a function is built on first use, so the source can be installed during start-up
// whatever the order in which other globals are built.
HeightGridSource& source() {
    static HeightGridSource s;
    return s;
}
HeightGridVersion& sourceVersion() {
    static HeightGridVersion v;
    return v;
}

// Smooth value noise from an integer hash: the same field on every machine.
float hashf(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and large products give the
    // same bits everywhere. The low 24 bits fit a float exactly, and the result runs from 0 to 1
    // inclusive.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFFu) / static_cast<float>(0xFFFFFF);
}
float valueNoise(float x, float y, int seed) {
    // floor rather than a plain cast keeps cells even across zero: -0.25 falls in cell -1 with
    // fraction 0.75. The smoothed weights are level at cell borders, which hides creases there; a
    // fraction of 0.25 becomes about 0.156.
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    const float u = fx * fx * (3.f - 2.f * fx), v = fy * fy * (3.f - 2.f * fy);
    const float a = hashf(xi, yi, seed), b = hashf(xi + 1, yi, seed);
    const float c = hashf(xi, yi + 1, seed), d = hashf(xi + 1, yi + 1, seed);
    return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}
// Three octaves, each at twice the frequency and half the weight of the last. Dividing by the
// summed weights (1 + 0.5 + 0.25 = 1.75) keeps the result within 0..1.
float fractal(float x, float y, int seed) {
    float sum = 0.f, amp = 1.f, norm = 0.f;
    for (int o = 0; o < 3; ++o) {
        sum += valueNoise(x, y, seed + o * 31) * amp;
        norm += amp;
        amp *= 0.5f;
        x *= 2.f;
        y *= 2.f;
    }
    return sum / norm;
}
float distanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    // The clamp keeps the nearest point on the segment: from (0,0) to (4,0), the point (6,0) gives
    // t = 1.5, clamped to 1, and distance 2. A segment of zero length is treated as its point a.
    const float t = len2 > 0.f ? math::clamp01(glm::dot(p - a, ab) / len2) : 0.f;
    return glm::length(p - (a + ab * t));
}
Color mix(const Color& a, const Color& b, float t) { return Color::lerp(a, b, t); }
}  // namespace

// Replaces both together but touches no terrain that is already built. An empty source leaves
// terrains to their own heights; an empty version function turns off the check in mesh().
void setHeightGridSource(HeightGridSource s, HeightGridVersion v) {
    source() = std::move(s);
    sourceVersion() = std::move(v);
}

float HeightGrid::at(int col, int row) const {
    if (!valid()) return 0.f;
    // Indices beyond the edge repeat the border sample.
    col = std::clamp(col, 0, columns - 1);
    row = std::clamp(row, 0, rows - 1);
    return heights[static_cast<size_t>(row * columns + col)];
}

float HeightGrid::sample(float x, float z) const {
    if (!valid() || size.x <= 0.f || size.z <= 0.f) return 0.f;
    // Position to fractional column: with 5 columns over a size of 8 from origin 0, x = 3 gives
    // 1.5, halfway between columns 1 and 2. Positions outside take the height of the edge.
    const float fx = math::clamp((x - origin.x) / size.x, 0.f, 1.f) * static_cast<float>(columns - 1);
    const float fz = math::clamp((z - origin.z) / size.z, 0.f, 1.f) * static_cast<float>(rows - 1);
    // Stops at the last cell, so on the far edge the fraction becomes 1 instead of the cell
    // reaching past the grid.
    const int c = std::min(static_cast<int>(fx), columns - 2), r = std::min(static_cast<int>(fz), rows - 2);
    const float tx = fx - static_cast<float>(c), tz = fz - static_cast<float>(r);
    const float h0 = at(c, r) + (at(c + 1, r) - at(c, r)) * tx;
    const float h1 = at(c, r + 1) + (at(c + 1, r + 1) - at(c, r + 1)) * tx;
    return h0 + (h1 - h0) * tz;
}

// Central differences over one cell to each side. Ground that rises by 1 per unit of x gives (-1,
// 1, 0) before normalizing.
Vec3 HeightGrid::normal(float x, float z) const {
    if (!valid()) return math::kUp;
    const float dx = size.x / static_cast<float>(columns - 1), dz = size.z / static_cast<float>(rows - 1);
    const float hl = sample(x - dx, z), hr = sample(x + dx, z), hd = sample(x, z - dz), hu = sample(x, z + dz);
    return math::normalizeSafe(Vec3((hl - hr) / (2.f * dx), 1.f, (hd - hu) / (2.f * dz)));
}

HeightGrid TerrainRenderer::makeGrid(const TerrainRenderer& t) {
    HeightGrid g;
    // At least 2 samples per side, because positions are divided by n - 1.
    const int n = std::clamp(t.resolution, 2, 1025);
    g.columns = g.rows = n;
    g.size = t.size;
    g.origin = t.origin;
    g.heights.resize(static_cast<size_t>(n * n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float x = t.origin.x + t.size.x * static_cast<float>(c) / static_cast<float>(n - 1);
            const float z = t.origin.z + t.size.z * static_cast<float>(r) / static_cast<float>(n - 1);
            float h = t.origin.y;
            // Each hill is a cosine bump, and overlapping hills add up. With height 4 and radius
            // 10 it adds 4 at the centre, 2 at distance 5 and nothing at the rim, where it also
            // ends level.
            for (const TerrainHill& hill : t.hills) {
                const float d = glm::length(Vec2(x, z) - hill.center);
                if (hill.radius > 0.f && d < hill.radius)
                    h += hill.height * 0.5f * (1.f + std::cos(3.14159265f * d / hill.radius));
            }
            // Recentred from 0..1 to plus or minus noiseHeight: noise of 0.75 with a noiseHeight
            // of 2 raises the ground by 1.
            h += (fractal(x * t.noiseScale, z * t.noiseScale, t.noiseSeed) - 0.5f) * 2.f * t.noiseHeight;
            // Roads are levelled a little into the ground around them.
            for (const TerrainRoad& road : t.roads)
                for (size_t i = 0; i + 1 < road.points.size(); ++i) {
                    const float d = distanceToSegment(Vec2(x, z), road.points[i], road.points[i + 1]);
                    if (d < road.width * 0.5f) h -= 0.05f;
                }
            g.heights[static_cast<size_t>(r * n + c)] = h;
        }
    return g;
}

void TerrainRenderer::onCreate() {
    Renderable::onCreate();
    grid();
    mesh();
}

const HeightGrid& TerrainRenderer::grid() {
    if (!grid_.valid()) {
        HeightGrid g;
        // The source may decline by returning false, and an invalid grid counts as declining too;
        // the terrain then makes its own.
        if (source() && source()(sceneObject(), g) && g.valid()) grid_ = std::move(g);
        else grid_ = makeGrid(*this);
    }
    return grid_;
}

// The component's roads plus those that came with the grid. A grid from makeGrid() carries none,
// since its roads are the component's own.
std::vector<TerrainRoad> TerrainRenderer::paintedRoads() {
    std::vector<TerrainRoad> out = roads;
    const HeightGrid& g = grid();
    out.insert(out.end(), g.roads.begin(), g.roads.end());
    return out;
}

float TerrainRenderer::heightAt(const Vec3& world) {
    // Sampling happens in local space, and the point found is transformed back so that the
    // terrain's position and scale count in the height returned.
    const Vec3 local = transform().inverseTransformPoint(world);
    return transform().transformPoint(Vec3(local.x, grid().sample(local.x, local.z), local.z)).y;
}

const std::shared_ptr<const Mesh>& TerrainRenderer::mesh() {
    if (sourceVersion()) {
        const uint64_t v = sourceVersion()(sceneObject());
        if (v != sourceVersion_) {
            // Dropping the mesh is enough, as rebuild() discards the grid as well. Anyone who
            // copied the old shared pointer keeps a usable mesh.
            sourceVersion_ = v;
            mesh_.reset();
        }
    }
    if (!mesh_) rebuild();
    return mesh_;
}

void TerrainRenderer::rebuild() {
    grid_ = HeightGrid{};  // the heights may have changed too: ask again
    const HeightGrid& g = grid();
    const std::vector<TerrainRoad> painted = paintedRoads();
    MeshData m;
    const int cols = g.columns, rows = g.rows;
    m.positions.reserve(static_cast<size_t>(cols * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float x = g.origin.x + g.size.x * static_cast<float>(c) / static_cast<float>(cols - 1);
            const float z = g.origin.z + g.size.z * static_cast<float>(r) / static_cast<float>(rows - 1);
            const Vec3 p(x, g.at(c, r), z);
            const Vec3 n = g.normal(x, z);
            m.positions.push_back(p);
            m.normals.push_back(n);
            m.uvs.push_back(Vec2(x, z) * 0.25f);
            // Splat: dry patches by noise, dirt on slopes and in patches, roads on top.
            const float patch = fractal(x * 0.08f, z * 0.08f, noiseSeed + 101);
            // Grass begins to dry at noise 0.45 and is fully dry at 0.7. The seed offsets give
            // dryness and dirt patterns unlike that of the heights.
            Color col = mix(grassColor, dryGrassColor, math::clamp01((patch - 0.45f) * 4.f));
            // Tangent of the slope angle, from the unit normal: 45 degrees gives 1. The two limits
            // guard against rounding under the root and division by zero on a vertical face.
            const float slope = std::sqrt(std::max(0.f, 1.f - n.y * n.y)) / std::max(n.y, 1e-3f);
            float dirt = math::clamp01((slope - dirtSlope) * 6.f);
            dirt = std::max(dirt, math::clamp01((fractal(x * 0.15f, z * 0.15f, noiseSeed + 202) - 0.68f) * 6.f));
            col = mix(col, dirtColor, dirt);
            float road = 0.f;
            for (const TerrainRoad& rd : painted)
                for (size_t i = 0; i + 1 < rd.points.size(); ++i) {
                    const float d = distanceToSegment(Vec2(x, z), rd.points[i], rd.points[i + 1]);
                    // Soft edge around half the width: a road 4 wide is solid up to distance 1.5,
                    // half blended at 2 and gone at 2.5. Taking the maximum keeps joints between
                    // segments from counting twice.
                    road = std::max(road, math::clamp01((rd.width * 0.5f - d) / std::max(rd.width * 0.25f, 0.1f) + 0.5f));
                }
            col = mix(col, roadColor, road);
            m.colors.push_back(col);
        }
    // Chunk by chunk: the full-detail cells, then (for chunks with an even
    // number of cells each way) quads of 2x2 cells. A coarse quad on the chunk's
    // border is a fan around its middle sample that takes in the border
    // samples, so it meets any neighbour without a T-junction.
    auto at = [cols](int c, int r) { return static_cast<uint32_t>(r * cols + c); };
    chunks_.clear();
    const int K = kChunkCells;
    // Neighbouring chunks share their border samples. The r0 + 1 test avoids an empty chunk when
    // the cells divide evenly: with 65 rows and chunks of 32 they start at 0 and 32, not at 64.
    for (int r0 = 0; r0 + 1 < rows; r0 += K)
        for (int c0 = 0; c0 + 1 < cols; c0 += K) {
            const int r1 = std::min(r0 + K, rows - 1), c1 = std::min(c0 + K, cols - 1);
            TerrainChunk ch;
            // Starts inside out, so the first sample sets both corners.
            ch.boundsMin = Vec3(1e30f);
            ch.boundsMax = Vec3(-1e30f);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    ch.boundsMin = glm::min(ch.boundsMin, m.positions[at(c, r)]);
                    ch.boundsMax = glm::max(ch.boundsMax, m.positions[at(c, r)]);
                }
            // All chunks share one index list, and each remembers where its ranges start and how
            // long they are.
            ch.fineFirst = static_cast<uint32_t>(m.indices.size());
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    // Outward (up) winding: cross(b - a, c - a) points to +y.
                    m.indices.insert(m.indices.end(), {at(c, r), at(c, r + 1), at(c + 1, r + 1), at(c, r), at(c + 1, r + 1), at(c + 1, r)});
            ch.fineCount = static_cast<uint32_t>(m.indices.size()) - ch.fineFirst;
            // Chunks cut short by the grid's edge can have an odd number of cells, say 3, which
            // quads of 2x2 can't cover; they get no coarse range.
            if ((r1 - r0) % 2 == 0 && (c1 - c0) % 2 == 0 && r1 - r0 >= 2 && c1 - c0 >= 2) {
                ch.coarseFirst = static_cast<uint32_t>(m.indices.size());
                for (int r = r0; r < r1; r += 2)
                    for (int c = c0; c < c1; c += 2) {
                        const bool south = r == r0, north = r + 2 == r1, west = c == c0, east = c + 2 == c1;
                        // Quads inside the chunk need only their corners, since the quads beside
                        // them skip the middle of the shared edge too.
                        if (!south && !north && !west && !east) {
                            m.indices.insert(m.indices.end(), {at(c, r), at(c, r + 2), at(c + 2, r + 2), at(c, r), at(c + 2, r + 2), at(c + 2, r)});
                            continue;
                        }
                        // The quad's outline counter-clockwise seen from below
                        // (the winding above), with the middles of border edges.
                        std::vector<uint32_t> ring;
                        ring.push_back(at(c, r));
                        if (west) ring.push_back(at(c, r + 1));
                        ring.push_back(at(c, r + 2));
                        if (north) ring.push_back(at(c + 1, r + 2));
                        ring.push_back(at(c + 2, r + 2));
                        if (east) ring.push_back(at(c + 2, r + 1));
                        ring.push_back(at(c + 2, r));
                        if (south) ring.push_back(at(c + 1, r));
                        const uint32_t mid = at(c + 1, r + 1);
                        // One triangle per outline edge, with the modulo closing the fan. A quad
                        // on one border has 5 outline points and so 5 triangles; one in a corner
                        // of a larger chunk has 6.
                        for (size_t i = 0; i < ring.size(); ++i)
                            m.indices.insert(m.indices.end(), {mid, ring[i], ring[(i + 1) % ring.size()]});
                    }
                ch.coarseCount = static_cast<uint32_t>(m.indices.size()) - ch.coarseFirst;
            }
            chunks_.push_back(ch);
        }
    m.computeBounds();
    // The chunk ranges index into this very mesh, so the two must be replaced together.
    mesh_ = std::make_shared<const Mesh>(std::move(m), "terrain");
}

}  // namespace eng
