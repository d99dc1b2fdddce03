#pragma once
// A heightmap terrain. The object's position is the terrain's corner; it spans
// size.x along x and size.z along z, with heights from 0 to size.y above the
// object. Heights come from a grey image under assets/ ("heightmap") or from a
// generator (gentle hills) and authored strokes that shape roads, trenches,
// craters and mounds. TerrainCollider on the same object makes it solid.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/physics/collider.h"

namespace eng {

// One authored shape on the terrain. Points are (x, z) in the terrain's own
// units (from its corner). Kinds:
//   "road"   - a band `width` wide along the points, levelled across and smoothed
//              along its length, blending into the ground over `falloff`;
//   "trench" - a cut `depth` deep and `width` wide along the points with steep
//              walls; it rises to the surface over `falloff` at both ends;
//   "crater" - a bowl of diameter `width` and `depth` at the first point, with a rim;
//   "mound"  - a rounded hill of diameter `width` and height `depth` at the first point;
//   "flatten"- levels a disc of diameter `width` at the first point to its height.
struct TerrainStroke {
    std::string kind = "road";
    std::vector<Vec2> points;
    float width = 4.f;
    float depth = 1.f;
    float falloff = 2.f;

    template <class F>
    static void describe(F& f) {
        f.add("kind", &TerrainStroke::kind);
        f.add("points", &TerrainStroke::points);
        f.add("width", &TerrainStroke::width);
        f.add("depth", &TerrainStroke::depth);
        f.add("falloff", &TerrainStroke::falloff);
    }
};

class Terrain final : public Component {
public:
    Terrain();
    ~Terrain() override;

    // Height of the surface at world (x, z), in world y; the edge value outside.
    float heightAt(float x, float z) const;
    float sampleHeight(const Vec3& worldPos) const { return heightAt(worldPos.x, worldPos.z); }
    // Smooth surface normal at world (x, z).
    Vec3 normalAt(float x, float z) const;

    // The grid: resolution x resolution samples, row by row along z, each row
    // along x, in world units above the object's y.
    int resolution() const;
    const std::vector<float>& heights() const;
    Vec3 size() const { return size_; }
    float spacingX() const;
    float spacingZ() const;
    float minHeight() const;
    float maxHeight() const;
    const std::vector<TerrainStroke>& strokes() const { return strokes_; }
    // Moves on whenever the heights change.
    uint64_t version() const { return version_; }

    // Replaces the heights (code-built terrains, tools). Throws std::invalid_argument
    // unless there are resolution^2 values and resolution >= 2.
    void setHeights(int resolution, std::vector<float> heights);
    void setSize(const Vec3& s);

    // The first enabled terrain of the current runtime, or null.
    static Terrain* active();

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("size", &Terrain::size_);
        f.add("resolution", &Terrain::resolution_);
        f.add("heightmap", &Terrain::heightmap_);
        f.add("baseHeight", &Terrain::baseHeight_);
        f.add("hillHeight", &Terrain::hillHeight_);
        f.add("hillScale", &Terrain::hillScale_);
        f.add("seed", &Terrain::seed_);
        f.add("octaves", &Terrain::octaves_);
        f.add("strokes", &Terrain::strokes_);
    }

private:
    void ensureHeights() const;
    void generate() const;  // throws AssetError on a bad field or image
    Vec3 size_{100.f, 20.f, 100.f};
    int resolution_ = 129;
    std::string heightmap_;
    float baseHeight_ = 0.f;
    float hillHeight_ = 0.f;
    float hillScale_ = 40.f;
    int seed_ = 1;
    int octaves_ = 3;
    std::vector<TerrainStroke> strokes_;

    mutable std::vector<float> heights_;
    mutable int gridRes_ = 0;
    mutable float minH_ = 0.f, maxH_ = 0.f;
    mutable uint64_t version_ = 0;
};

// Makes the Terrain on the same object solid (a Bullet heightfield).
class TerrainCollider final : public Collider {
public:
    ColliderShape shapeType() const override { return ColliderShape::Terrain; }
    Terrain* terrain() const;
    bool contains(const Vec3&) const override { return false; }
    void appendTriangles(std::vector<float>& xyz, const Bounds* region = nullptr) const override;

    template <class F>
    static void describe(F& f) { Collider::describe(f); }

protected:
    void hashFields(uint64_t& h) const override;
};

}  // namespace eng
