#pragma once
// The battlefield ground: one mesh from a height grid (drawn by chunks), coloured by a splat of
// grass, dirt (slopes and patches) and roads.
#include <functional>
#include <memory>
#include <vector>

#include "engine/render/components.h"

namespace eng {

struct TerrainRoad {
    std::vector<Vec2> points;  // local x, z
    float width = 6.f;
    template <class F>
    static void describe(F& f) {
        f.add("points", &TerrainRoad::points);
        f.add("width", &TerrainRoad::width);
    }
    bool operator==(const TerrainRoad&) const = default;
};

// Heights sampled on a regular grid over the terrain's local x-z extent.
struct HeightGrid {
    int columns = 0, rows = 0;   // samples along x and along z
    Vec3 size{0.f};              // extent in x and z; y unused here
    Vec3 origin{0.f};            // local position of sample (0, 0)
    std::vector<float> heights;  // rows * columns world heights, row by row (z)
    std::vector<TerrainRoad> roads;  // the roads the source shaped: painted as well as the renderer's own
    bool valid() const { return columns >= 2 && rows >= 2 && heights.size() == static_cast<size_t>(columns * rows); }
    float at(int col, int row) const;  // clamped to the grid
    float sample(float localX, float localZ) const;  // bilinear
    Vec3 normal(float localX, float localZ) const;
};

// Who else knows the heights of an object (the physics terrain): fills the
// grid (and the roads it shaped, so a road is authored once) and returns true,
// or returns false to let the renderer use its own.
// `version` (optional) tells when those heights changed (a crater), so the
// mesh is rebuilt on the next draw.
using HeightGridSource = std::function<bool(const SceneObject&, HeightGrid&)>;
using HeightGridVersion = std::function<uint64_t(const SceneObject&)>;
void setHeightGridSource(HeightGridSource source, HeightGridVersion version = nullptr);

struct TerrainHill {
    Vec2 center{0.f};
    float radius = 10.f;
    float height = 3.f;  // negative for a hollow
    template <class F>
    static void describe(F& f) {
        f.add("center", &TerrainHill::center);
        f.add("radius", &TerrainHill::radius);
        f.add("height", &TerrainHill::height);
    }
};

// A square of the terrain mesh that is culled and simplified on its own: two
// index ranges of the mesh, full detail and one with half the samples each
// way. The coarse version keeps every sample along the chunk's border, so
// neighbours of either detail meet without cracks.
struct TerrainChunk {
    Vec3 boundsMin{0.f}, boundsMax{0.f};  // local
    uint32_t fineFirst = 0, fineCount = 0;
    uint32_t coarseFirst = 0, coarseCount = 0;  // count 0: no coarse version
};

class TerrainRenderer final : public Renderable {
public:
    Vec3 size{200.f, 20.f, 200.f};
    Vec3 origin{-100.f, 0.f, -20.f};  // local position of the grid's first corner
    int resolution = 129;             // samples per side when the renderer makes its own
    std::vector<TerrainHill> hills;
    float noiseHeight = 0.6f;
    float noiseScale = 0.05f;
    int noiseSeed = 7;
    std::vector<TerrainRoad> roads;
    Color grassColor{0.36f, 0.5f, 0.22f, 1.f};
    Color dryGrassColor{0.55f, 0.56f, 0.3f, 1.f};
    Color dirtColor{0.45f, 0.36f, 0.25f, 1.f};
    Color roadColor{0.52f, 0.47f, 0.4f, 1.f};
    float dirtSlope = 0.3f;  // slopes steeper than this (rise over run) turn to dirt

    TerrainRenderer() : Renderable(RenderKind::Terrain) { castShadows = false; }
    template <class F>
    static void describe(F& f) {
        Renderable::describe(f);
        f.add("size", &TerrainRenderer::size);
        f.add("origin", &TerrainRenderer::origin);
        f.add("resolution", &TerrainRenderer::resolution);
        f.add("hills", &TerrainRenderer::hills);
        f.add("noiseHeight", &TerrainRenderer::noiseHeight);
        f.add("noiseScale", &TerrainRenderer::noiseScale);
        f.add("noiseSeed", &TerrainRenderer::noiseSeed);
        f.add("roads", &TerrainRenderer::roads);
        f.add("grassColor", &TerrainRenderer::grassColor);
        f.add("dryGrassColor", &TerrainRenderer::dryGrassColor);
        f.add("dirtColor", &TerrainRenderer::dirtColor);
        f.add("roadColor", &TerrainRenderer::roadColor);
        f.add("dirtSlope", &TerrainRenderer::dirtSlope);
    }
    std::string typeName() const override { return "TerrainRenderer"; }

    void onCreate() override;
    const HeightGrid& grid();
    // World height of the ground under a world point (x, z).
    float heightAt(const Vec3& world);
    // Its indices hold every chunk twice (full and coarse): draw by chunk.
    const std::shared_ptr<const Mesh>& mesh();
    const std::vector<TerrainChunk>& chunks() { mesh(); return chunks_; }
    // What is painted as road: the renderer's own roads, then the source's.
    std::vector<TerrainRoad> paintedRoads();
    float cellSize() { const HeightGrid& g = grid(); return g.valid() ? g.size.x / static_cast<float>(g.columns - 1) : 1.f; }
    static constexpr int kChunkCells = 8;
    // Rebuilds the mesh from the grid (after the heights changed).
    void rebuild();

    // The renderer's own heights from hills and noise (no source involved).
    static HeightGrid makeGrid(const TerrainRenderer& t);

private:
    HeightGrid grid_;
    std::shared_ptr<const Mesh> mesh_;
    std::vector<TerrainChunk> chunks_;
    uint64_t sourceVersion_ = 0;
};

}  // namespace eng
