/*
 * Builds a square grid of ground heights from authored fields, answers height and normal queries
 * on it, and turns it into triangles for collision. The grid is cached: creation or the first
 * accessor call runs generate(), which layers base height, heightmap, hills and strokes in that
 * order, while setHeights() puts a ready grid in its place. Heights are stored relative to the
 * object's position; its rotation and scale are not used. Changes to the grid or the size raise a
 * version number, which the collider mixes into its hash together with size and position.
 */
#include "engine/physics/terrain.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "engine/core/scene_object.h"
#include "engine/core/ref_list.h"
#include "engine/core/runtime.h"
#include "engine/physics/geometry.h"
#include "engine/scene/assets.h"

namespace eng {

using namespace physics::detail;

namespace {

// The enabled terrains of one runtime, in enable order.
struct TerrainList {
    RefList<Terrain> enabled;
};

// An object that is in no scene falls back to the current runtime.
Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}

// Value noise from an integer hash: a function of (x, z, seed), not a random source.
float lattice(int x, int z, int seed) {
    // Unsigned arithmetic wraps, so negative cell coordinates and overflowing products are well
    // defined and give the same value on every run.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits fit a float exactly, so the result covers 0 to 1 with both ends included.
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

float valueNoise(float x, float z, int seed) {
    // Floor, not a plain cast, keeps cells even below zero: x = -0.25 lies in cell -1 at tx =
    // 0.75.
    const float fx = std::floor(x), fz = std::floor(z);
    const int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
    float tx = x - fx, tz = z - fz;
    // The eased weight has zero slope at 0 and 1, so neighbouring cells join without a crease;
    // 0.25 becomes 0.15625.
    tx = tx * tx * (3.f - 2.f * tx);
    tz = tz * tz * (3.f - 2.f * tz);
    const float a = lattice(ix, iz, seed), b = lattice(ix + 1, iz, seed);
    const float c = lattice(ix, iz + 1, seed), d = lattice(ix + 1, iz + 1, seed);
    return math::lerpUnclamped(math::lerpUnclamped(a, b, tx), math::lerpUnclamped(c, d, tx), tz);
}

float smooth01(float t) {
    t = math::clamp01(t);
    return t * t * (3.f - 2.f * t);
}

// Distance from p to a polyline, with the distance along the line of the nearest point.
void nearestOnPolyline(const std::vector<Vec2>& pts, Vec2 p, float& dist, float& along, float& total, size_t& seg, float& segT) {
    // With no points these starting values are the result: an infinite distance and nothing along
    // the line.
    dist = math::kInf;
    along = 0.f;
    total = 0.f;
    seg = 0;
    segT = 0.f;
    // A single point has no segment, so the loop below would leave the distance infinite.
    if (pts.size() == 1) {
        dist = glm::length(p - pts[0]);
        return;
    }
    float run = 0.f;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const Vec2 a = pts[i], b = pts[i + 1];
        const Vec2 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        // Repeated points make a segment of zero length; t = 0 avoids dividing by zero.
        const float t = len2 > 0.f ? math::clamp01(glm::dot(p - a, ab) / len2) : 0.f;
        const float d = glm::length(p - (a + ab * t));
        const float len = std::sqrt(len2);
        // On a tie the earlier segment wins, so a shared corner is reported as its end (t = 1).
        // For points (0,0), (10,0), (10,10) and p = (12,4), the second segment wins with dist 2, t
        // 0.4, along 14 and total 20.
        if (d < dist) {
            dist = d;
            along = run + len * t;
            seg = i;
            segT = t;
        }
        run += len;
    }
    total = run;
}

}  // namespace

Terrain::Terrain() = default;

Terrain::~Terrain() = default;

// Building here makes bad authored values throw at creation and not in the middle of a later
// query.
void Terrain::onCreate() { ensureHeights(); }

void Terrain::onEnable() { ownerRuntime(*this).state<TerrainList>().enabled.add(this); }

void Terrain::onDisable() { ownerRuntime(*this).state<TerrainList>().enabled.remove(this); }

// Looks only at the current runtime's list and returns the live terrain that was enabled first, or
// null. The walk has no early exit, so the test on `found` is what keeps the first match.
Terrain* Terrain::active() {
    if (!Runtime::exists()) return nullptr;
    Terrain* found = nullptr;
    rt().state<TerrainList>().enabled.forEach([&](Terrain* t) {
        if (!found && t->isLive()) found = t;
    });
    return found;
}

// A grid resolution of 0 means nothing is built yet. If generate() throws, it stays 0 and the next
// access tries again.
void Terrain::ensureHeights() const {
    if (gridRes_ == 0) generate();
}

// The resolution of the grid in use, which after setHeights() can differ from the authored one.
int Terrain::resolution() const {
    ensureHeights();
    return gridRes_;
}

const std::vector<float>& Terrain::heights() const {
    ensureHeights();
    return heights_;
}

// There is one gap fewer than there are samples: 101 samples over 100 units lie 1 apart. Both ways
// of filling the grid demand at least 2 samples, so the divisor is never zero.
float Terrain::spacingX() const { return size_.x / static_cast<float>(resolution() - 1); }
float Terrain::spacingZ() const { return size_.z / static_cast<float>(resolution() - 1); }

float Terrain::minHeight() const {
    ensureHeights();
    return minH_;
}

float Terrain::maxHeight() const {
    ensureHeights();
    return maxH_;
}

void Terrain::setSize(const Vec3& s) {
    // Written as a negated test so that NaN is refused too.
    if (!(s.x > 0.f && s.z > 0.f)) throw std::invalid_argument("terrain size must be positive along x and z");
    // A grid that is already built keeps its heights and is only stretched over the new x and z
    // extent.
    size_ = s;
    ++version_;
}

void Terrain::setHeights(int res, std::vector<float> h) {
    if (res < 2 || h.size() != static_cast<size_t>(res) * static_cast<size_t>(res))
        throw std::invalid_argument("terrain heights: expected resolution >= 2 and resolution^2 values");
    heights_ = std::move(h);
    gridRes_ = res;
    minH_ = *std::min_element(heights_.begin(), heights_.end());
    maxH_ = *std::max_element(heights_.begin(), heights_.end());
    ++version_;
}

// Works on a local array and stores it in the members at the very end, so a throw on the way
// leaves the cached state as it was.
void Terrain::generate() const {
    const std::string where = authoredPlace(sceneObject()) + ": Terrain.";
    if (!(size_.x > 0.f && size_.z > 0.f)) throw AssetError(where + "size: x and z must be above 0");
    if (resolution_ < 2 || resolution_ > 4097) throw AssetError(where + "resolution: expected 2..4097");
    const int res = resolution_;
    std::vector<float> h(static_cast<size_t>(res) * static_cast<size_t>(res), baseHeight_);
    // Computed here because spacingX() and spacingZ() call ensureHeights(), which would enter
    // generate() again while the grid resolution is still 0.
    const float dx = size_.x / static_cast<float>(res - 1), dz = size_.z / static_cast<float>(res - 1);
    // Row by row along z: sample (x, z) sits at z * res + x, the layout setHeights() callers must
    // follow as well.
    auto at = [&](int x, int z) -> float& { return h[static_cast<size_t>(z) * static_cast<size_t>(res) + static_cast<size_t>(x)]; };

    if (!heightmap_.empty()) {
        if (const auto problem = assets::pathProblem(heightmap_))
            throw AssetError(where + "heightmap: \"" + heightmap_ + "\": " + *problem);
        // A FIFO or a device would block or grow the load without end.
        std::error_code ec;
        // The error code overload does not throw, and a missing file passes the next test, to be
        // reported by the failed image load.
        const auto st = std::filesystem::status(assets::resolve(heightmap_), ec);
        if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
            throw AssetError(where + "heightmap: " + assets::display(heightmap_) + " is not a regular file");
        const std::string path = assets::resolve(heightmap_).string();
        int w = 0, hh = 0, n = 0;
        // One 16-bit channel is requested; 8-bit images are widened, so white is 65535 for them
        // too.
        stbi_us* img = stbi_load_16(path.c_str(), &w, &hh, &n, 1);
        if (!img) {
            throw AssetError(where + "heightmap: " + assets::display(heightmap_) + " can't be read as an image (" +
                             std::string(stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")");
        }
        // The resampling reads a pixel and its neighbour on both axes, so one row or column is not
        // enough. The image must be freed by hand before the throw.
        if (w < 2 || hh < 2) {
            stbi_image_free(img);
            throw AssetError(where + "heightmap: " + assets::display(heightmap_) + " must be at least 2 x 2 pixels");
        }
        // Bilinear resample of the image onto the grid; white is size.y.
        for (int z = 0; z < res; ++z)
            for (int x = 0; x < res; ++x) {
                // Grid edges land on the outermost pixels. With res = 5 and w = 3, x = 1 gives u =
                // 0.5, halfway between pixels 0 and 1.
                const float u = static_cast<float>(x) / static_cast<float>(res - 1) * static_cast<float>(w - 1);
                const float v = static_cast<float>(z) / static_cast<float>(res - 1) * static_cast<float>(hh - 1);
                // At the far edge u equals w - 1; holding x0 at w - 2 gives tu = 1 and keeps x0 +
                // 1 inside the image.
                const int x0 = std::min(static_cast<int>(u), w - 2), z0 = std::min(static_cast<int>(v), hh - 2);
                const float tu = u - static_cast<float>(x0), tv = v - static_cast<float>(z0);
                auto px = [&](int i, int j) { return static_cast<float>(img[j * w + i]) / 65535.f; };
                const float val = math::lerpUnclamped(math::lerpUnclamped(px(x0, z0), px(x0 + 1, z0), tu),
                                                      math::lerpUnclamped(px(x0, z0 + 1), px(x0 + 1, z0 + 1), tu), tv);
                at(x, z) += val * size_.y;
            }
        stbi_image_free(img);
    }

    if (hillHeight_ != 0.f) {
        if (!(hillScale_ > 0.f)) throw AssetError(where + "hillScale: must be above 0");
        const int oct = math::clamp(octaves_, 1, 8);
        float norm = 0.f;
        // The sum of the octave amplitudes, 1.75 for three octaves. Dividing by it keeps the noise
        // within 0 to 1, so the hills add between nothing and hillHeight_.
        for (int o = 0; o < oct; ++o) norm += std::pow(0.5f, static_cast<float>(o));
        for (int z = 0; z < res; ++z)
            for (int x = 0; x < res; ++x) {
                float sum = 0.f, amp = 1.f, freq = 1.f / hillScale_;
                for (int o = 0; o < oct; ++o) {
                    // Sampling by distance, not by grid index, keeps the hills in place when the
                    // resolution changes. The seed shift gives each octave its own lattice values.
                    sum += amp * valueNoise(static_cast<float>(x) * dx * freq, static_cast<float>(z) * dz * freq, seed_ + o * 101);
                    amp *= 0.5f;
                    freq *= 2.f;
                }
                at(x, z) += hillHeight_ * sum / norm;
            }
    }

    // Strokes apply in list order, so a later one works on ground already shaped by the earlier
    // ones.
    for (size_t si = 0; si < strokes_.size(); ++si) {
        const TerrainStroke& s = strokes_[si];
        const std::string sw = where + "strokes[" + std::to_string(si) + "].";
        if (s.points.empty()) throw AssetError(sw + "points: needs at least one point");
        if (!(s.width > 0.f)) throw AssetError(sw + "width: must be above 0");
        if (s.falloff < 0.f) throw AssetError(sw + "falloff: must not be negative");
        const float half = s.width * 0.5f;
        const float reach = half + s.falloff + 1e-3f;
        // Heights at the points before this stroke, for roads and flats.
        std::vector<float> ref;
        for (const Vec2& p : s.points) {
            // Stroke points are measured from the terrain's origin corner, with the vector's y
            // meaning z. Points off the grid take the nearest edge sample.
            const int x = math::clamp(static_cast<int>(std::lround(p.x / dx)), 0, res - 1);
            const int z = math::clamp(static_cast<int>(std::lround(p.y / dz)), 0, res - 1);
            ref.push_back(at(x, z));
        }
        Vec2 lo(s.points[0]), hi(s.points[0]);
        for (const Vec2& p : s.points) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        // Only samples in the box around the stroke are visited. With dx = 2, lowest x 10, width 4
        // and falloff 1, it starts at sample 3. A stroke wholly off the grid leaves an empty
        // range.
        const int x0 = std::max(0, static_cast<int>(std::floor((lo.x - reach) / dx)));
        const int x1 = std::min(res - 1, static_cast<int>(std::ceil((hi.x + reach) / dx)));
        const int z0 = std::max(0, static_cast<int>(std::floor((lo.y - reach) / dz)));
        const int z1 = std::min(res - 1, static_cast<int>(std::ceil((hi.y + reach) / dz)));
        const bool known = s.kind == "road" || s.kind == "trench" || s.kind == "crater" || s.kind == "mound" || s.kind == "flatten";
        // Checked ahead of the loops, so an unknown kind fails even when the stroke touches no
        // sample.
        if (!known) throw AssetError(sw + "kind: \"" + s.kind + "\" is not one of road, trench, crater, mound, flatten");
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) {
                const Vec2 p(static_cast<float>(x) * dx, static_cast<float>(z) * dz);
                float& cell = at(x, z);
                if (s.kind == "road" || s.kind == "trench") {
                    float d, along, total, segT;
                    size_t seg;
                    nearestOnPolyline(s.points, p, d, along, total, seg, segT);
                    if (s.kind == "road") {
                        // The road surface runs straight between the old ground heights at its
                        // points: from 4 to 8, a quarter of the way along, it is 5.
                        const float target = s.points.size() > 1 ? math::lerpUnclamped(ref[seg], ref[seg + 1], segT) : ref[0];
                        // Full weight on the road, easing to none across the falloff. With width 4
                        // and falloff 2, a sample 3 from the line moves halfway to the target.
                        const float w = d <= half ? 1.f : (s.falloff > 0.f ? 1.f - smooth01((d - half) / s.falloff) : 0.f);
                        cell = math::lerpUnclamped(cell, target, w);
                    } else {
                        // Steep walls: full depth inside the width, gone within a tenth of it outside.
                        const float wall = std::max(0.05f, s.width * 0.1f);
                        const float across = d <= half ? 1.f : 1.f - math::clamp01((d - half) / wall);
                        // For trenches the falloff works lengthwise: the depth ramps up from both
                        // ends, so with falloff 2 a spot 0.5 from an end gets a quarter of it.
                        const float ends = s.falloff > 0.f ? math::clamp01(std::min(along, total - along) / s.falloff) : 1.f;
                        cell -= s.depth * across * ends;
                    }
                } else {
                    // The round kinds are centred on the first point; further points only enlarge
                    // the visited box.
                    const float d = glm::length(p - s.points[0]);
                    if (s.kind == "crater") {
                        // A parabolic bowl: full depth at the centre, three quarters at half the
                        // radius, zero at the edge. Outside it a half sine raises a rim that peaks
                        // at a fifth of the depth midway through the falloff.
                        if (d < half) cell -= s.depth * (1.f - (d / half) * (d / half));
                        else if (s.falloff > 0.f && d < half + s.falloff)
                            cell += s.depth * 0.2f * std::sin(3.14159265f * (d - half) / s.falloff);
                    } else if (s.kind == "mound") {
                        // A cosine bell: full height at the centre, half of it at half the radius,
                        // level with the ground at the edge.
                        if (d < half) cell += s.depth * 0.5f * (1.f + std::cos(3.14159265f * d / half));
                    } else {  // flatten
                        // Blends like a road, but toward one level: the ground height at the first
                        // point before this stroke.
                        const float w = d <= half ? 1.f : (s.falloff > 0.f ? 1.f - smooth01((d - half) / s.falloff) : 0.f);
                        cell = math::lerpUnclamped(cell, ref[0], w);
                    }
                }
            }
    }

    heights_ = std::move(h);
    gridRes_ = res;
    minH_ = *std::min_element(heights_.begin(), heights_.end());
    maxH_ = *std::max_element(heights_.begin(), heights_.end());
    ++version_;
}

float Terrain::heightAt(float wx, float wz) const {
    ensureHeights();
    const Vec3 o = transform().position();
    const int res = gridRes_;
    // Positions outside the terrain are clamped, so they get the height of the nearest edge.
    const float fx = math::clamp((wx - o.x) / spacingX(), 0.f, static_cast<float>(res - 1));
    const float fz = math::clamp((wz - o.z) / spacingZ(), 0.f, static_cast<float>(res - 1));
    // Stopping at res - 2 makes the far edge the end of the last cell, so the reads at x + 1 and z
    // + 1 stay in the grid.
    const int x = std::min(static_cast<int>(fx), res - 2), z = std::min(static_cast<int>(fz), res - 2);
    const float tx = fx - static_cast<float>(x), tz = fz - static_cast<float>(z);
    auto H = [&](int i, int j) { return heights_[static_cast<size_t>(j) * static_cast<size_t>(res) + static_cast<size_t>(i)]; };
    // The same split as the collider's cells: the diagonal runs from (x+1, z) to (x, z+1).
    float h;
    // Each half is a plane through its three corners. With corners 0 at (x, z), 2 at (x+1, z), 4
    // at (x, z+1) and 10 opposite, tx = 0.25, tz = 0.5 gives 2.5 and tx = 0.75, tz = 0.5 gives
    // 4.5. On the diagonal both formulas agree.
    if (tx + tz <= 1.f) h = H(x, z) + (H(x + 1, z) - H(x, z)) * tx + (H(x, z + 1) - H(x, z)) * tz;
    else h = H(x + 1, z + 1) + (H(x, z + 1) - H(x + 1, z + 1)) * (1.f - tx) + (H(x + 1, z) - H(x + 1, z + 1)) * (1.f - tz);
    return o.y + h;
}

// Takes the slope from the heights one sample to either side. Ground rising 1 per unit along x
// gives (-1, 1, 0) before normalizing, leaning away from the rise.
Vec3 Terrain::normalAt(float x, float z) const {
    const float ex = spacingX(), ez = spacingZ();
    const float hx = heightAt(x - ex, z) - heightAt(x + ex, z);
    const float hz = heightAt(x, z - ez) - heightAt(x, z + ez);
    return glm::normalize(Vec3(hx / (2.f * ex), 1.f, hz / (2.f * ez)));
}

// ---- TerrainCollider ----------------------------------------------------------

Terrain* TerrainCollider::terrain() const { return sceneObject().component<Terrain>(); }

// Appends to `xyz` without clearing it, and adds nothing when the object has no Terrain or the
// region misses the grid. The region limits cells by x and z only; its height range is ignored.
void TerrainCollider::appendTriangles(std::vector<float>& xyz, const Bounds* region) const {
    const Terrain* t = terrain();
    if (!t) return;
    const auto& h = t->heights();
    const int res = t->resolution();
    const Vec3 o = transform().position();
    const float dx = t->spacingX(), dz = t->spacingZ();
    // Cells are numbered by their low corner, so the last one is res - 2.
    int x0 = 0, x1 = res - 2, z0 = 0, z1 = res - 2;
    if (region) {
        x0 = std::max(0, static_cast<int>(std::floor((region->min.x - o.x) / dx)));
        x1 = std::min(res - 2, static_cast<int>(std::floor((region->max.x - o.x) / dx)));
        z0 = std::max(0, static_cast<int>(std::floor((region->min.z - o.z) / dz)));
        z1 = std::min(res - 2, static_cast<int>(std::floor((region->max.z - o.z) / dz)));
    }
    if (x0 > x1 || z0 > z1) return;
    // Two triangles of three points with three floats each make 18 per cell.
    xyz.reserve(xyz.size() + static_cast<size_t>((x1 - x0 + 1) * (z1 - z0 + 1)) * 18);
    auto put = [&](int i, int j) {
        xyz.push_back(o.x + static_cast<float>(i) * dx);
        xyz.push_back(o.y + h[static_cast<size_t>(j) * static_cast<size_t>(res) + static_cast<size_t>(i)]);
        xyz.push_back(o.z + static_cast<float>(j) * dz);
    };
    // Counter-clockwise seen from above, so the normals point up.
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            // Both triangles share the diagonal that heightAt() splits on; changing one without
            // the other would make queried heights differ from the collision surface.
            put(x, z), put(x, z + 1), put(x + 1, z);
            put(x + 1, z), put(x, z + 1), put(x + 1, z + 1);
        }
}

void TerrainCollider::hashFields(uint64_t& h) const {
    const Terrain* t = terrain();
    // The version stands in for the whole grid, which spares hashing every height. Position is
    // added because appendTriangles() bakes it into the points.
    hashValue(h, t ? t->version() : 0ull);
    hashValue(h, t ? t->size() : Vec3(0.f));
    const Vec3 p = transform().position();
    hashValue(h, p);
}

}  // namespace eng
