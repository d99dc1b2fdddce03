#pragma once
// Procedural meshes: the low-poly parts every model is built from. Unit-sized
// shapes (box, cylinder, wedge) are shared and scaled per object, so many
// renderers draw from one vertex buffer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/math.h"

namespace eng {

struct MeshData {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<Color> colors;  // optional, per vertex (terrain splat)
    std::vector<uint32_t> indices;
    Vec3 boundsMin{0.f}, boundsMax{0.f};
    void computeBounds();
    // Adds a flat-shaded quad (a, b, c, d counter-clockwise seen from outside).
    void addQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);
    void addTriangle(const Vec3& a, const Vec3& b, const Vec3& c);
};

class Mesh {
public:
    explicit Mesh(MeshData d, std::string key);
    const MeshData& data() const { return data_; }
    const std::string& key() const { return key_; }
    uint64_t id() const { return id_; }  // stable per mesh, for GPU caches
    // The same shape with fewer sides, for far away and for shadows; null
    // when this one is the coarsest.
    const std::shared_ptr<const Mesh>& coarser() const { return coarser_; }
    void setCoarser(std::shared_ptr<const Mesh> m) { coarser_ = std::move(m); }

private:
    MeshData data_;
    std::string key_;
    uint64_t id_;
    std::shared_ptr<const Mesh> coarser_;
};

namespace meshes {
// Unit shapes centred on the origin (wedge: slope rising towards +z).
MeshData box();
MeshData cylinder(int segments);          // radius 0.5, height 1, along y
MeshData cone(int segments);              // base radius 0.5 at y = -0.5, tip at +0.5
MeshData wedge();                         // 1x1x1, full height at z = +0.5
MeshData sphere(int segments);            // radius 0.5
MeshData capsule(float radius, float height, int segments);  // along y, total height
// A polygon outline (x, y) extruded along z by `depth`, centred on z = 0.
MeshData extrusion(const std::vector<Vec2>& outline, float depth);
MeshData quad();                          // 1x1 in the xy plane, normal +z (drawn two-sided)
// A unit streak behind the origin: z from -1 to 0, width 1 in x and y.
MeshData tracer();
}  // namespace meshes

// An authored mesh: a shape and its size. Box, cylinder and wedge are scaled
// copies of one shared unit mesh, so renderers of the same shape batch.
struct MeshDesc {
    std::string shape = "box";  // box cylinder cone wedge sphere capsule extrusion quad tracer
    Vec3 size{1.f};             // box, cylinder, cone, wedge, sphere, quad: extents
    Vec3 center{0.f};           // offset of the shape from the object's origin
    float radius = 0.5f, height = 2.f;  // capsule
    float depth = 1.f;                  // extrusion
    std::vector<Vec2> outline;          // extrusion
    int segments = 10;  // round shapes: sides around (spheres and capsules get half as many rings)
    // Sides of the far and shadow versions of a round shape (0: not round);
    // spheres and capsules keep a ring at the equator.
    static int coarseSegments(const std::string& shape) {
        return shape == "cylinder" || shape == "cone" ? 6 : shape == "sphere" || shape == "capsule" ? 8 : 0;
    }
    static constexpr int kTinySegments = 4;  // a few pixels across
    template <class F>
    static void describe(F& f) {
        f.add("shape", &MeshDesc::shape);
        f.add("size", &MeshDesc::size);
        f.add("center", &MeshDesc::center);
        f.add("radius", &MeshDesc::radius);
        f.add("height", &MeshDesc::height);
        f.add("depth", &MeshDesc::depth);
        f.add("outline", &MeshDesc::outline);
        f.add("segments", &MeshDesc::segments);
    }
};

// The mesh for a description (cached) and the local matrix that sizes it.
// Throws std::invalid_argument for an unknown shape or a bad outline.
std::shared_ptr<const Mesh> meshFor(const MeshDesc& d);
Mat4 meshLocalMatrix(const MeshDesc& d);
bool isKnownShape(const std::string& shape);

}  // namespace eng
