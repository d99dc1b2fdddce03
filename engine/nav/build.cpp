// Surface builds: the scene's geometry is copied into plain inputs, each tile is
// built from the inputs that reach it (on worker threads when asked), and the
// tiles go into the Detour mesh in tile order.
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <RecastAlloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/core/runtime.h"
#include "engine/nav/nav_impl.h"
#include "engine/physics/physics.h"
#include "engine/services/log.h"

namespace eng::nav::detail {

namespace {

// The top byte of an input id holds its kind (1 collider, 2 obstacle, 3 volume) and the rest its
// creation index, so obstacle 5 becomes 0x0200000000000005. Sorting by id therefore puts colliders
// first, then obstacles, then volumes.
constexpr uint64_t kKindShift = 56;

Vec3 tp(const Mat4& m, const Vec3& p) { return Vec3(m * Vec4(p, 1.f)); }

// Convex hull of points in the xz plane (monotone chain), as x, 0, z triples
// into `out`. Sorts `pts`; `h` is room of its own.
void hullXZ(std::vector<Vec2>& pts, std::vector<Vec2>& h, std::vector<float>& out) {
    out.clear();
    // The chain needs its points ordered by x and then y, and unique() only drops duplicates that
    // lie next to each other.
    std::sort(pts.begin(), pts.end(), [](const Vec2& a, const Vec2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    // With fewer than three distinct points there is no area: `out` stays empty, which collect()
    // takes as the sign to drop the input.
    if (pts.size() < 3) return;
    // Positive for a left turn from o through a to b. Popping on zero as well removes points in
    // the middle of a straight edge.
    auto cross = [](const Vec2& o, const Vec2& a, const Vec2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    h.resize(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    // The way back builds the upper side. t = k + 1 keeps the pops from eating into the finished
    // lower side.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
        h[k++] = pts[i - 1];
    }
    // The way back ends on the starting point again, so the last entry is a repeat. A unit square
    // reaches k = 5 here and leaves its four corners.
    h.resize(k - 1);
    for (const Vec2& p : h) out.insert(out.end(), {p.x, 0.f, p.y});
}

// An empty list means every agent type.
bool appliesTo(const std::vector<std::string>& types, const std::string& agentType) {
    return types.empty() || std::find(types.begin(), types.end(), agentType) != types.end();
}

// Objects that move on their own are not ground: agents and obstacles.
}  // namespace

// A collider without a marker of its own still counts as a mover when the object of the rigidbody
// that owns it has one.
bool isMover(const Collider& c) {
    auto marked = [](const SceneObject& g) { return g.component<NavMeshAgent>() || g.component<NavMeshObstacle>(); };
    if (marked(c.sceneObject())) return true;
    if (Rigidbody* rb = c.owningBody()) return marked(rb->sceneObject());
    return false;
}

namespace {

// Projects all eight corners, so a rotated box gets the hull of its shadow on the ground, standing
// from its lowest corner to its highest. A box with no width seen from above, such as an unrotated
// one with size.x = 0, leaves in.poly empty and the caller must drop it.
void boxFootprint(const Mat4& m, const Vec3& center, const Vec3& size, GeomInput& in) {
    thread_local std::vector<Vec2> pts, hull;  // kept: read twice a second for every obstacle
    pts.clear();
    in.hmin = math::kInf;
    in.hmax = -math::kInf;
    const Vec3 h = size * 0.5f;
    in.bounds = Bounds::empty();
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs: i = 5 is +x, -y, +z.
        const Vec3 w = tp(m, center + Vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
        pts.emplace_back(w.x, w.z);
        in.hmin = std::min(in.hmin, w.y);
        in.hmax = std::max(in.hmax, w.y);
        in.bounds.encapsulate(w);
    }
    hullXZ(pts, hull, in.poly);
}

// Empty again, the room of its lists kept.
void clearInput(GeomInput& in) {
    // A recycled input still carries the last update's values, so a field added to GeomInput must
    // be reset here as well or it leaks into the next build.
    in.kind = GeomInput::Triangles;
    in.id = in.hash = 0;
    in.bounds = Bounds{};
    in.collider = nullptr;
    in.tris = nullptr;
    in.trisAt = in.trisLen = 0;
    in.trisReady = in.solid = false;
    in.heights = nullptr;
    in.ownHeights.reset();
    in.res = 0;
    in.origin = Vec3(0.f);
    in.dx = in.dz = 1.f;
    in.poly.clear();
    in.cylinder = false;
    in.cylBase = Vec3(0.f);
    in.cylRadius = in.cylHeight = in.hmin = in.hmax = 0.f;
    in.area = 0;
}

// The inputs of one surface into pu.inputs (empty), in id order, from the
// room of earlier updates. Triangles are not filled yet.
void collect(const NavMeshSurface& s, const BuildConfig& cfg, PendingUpdate& pu) {
    std::vector<GeomInput>& out = pu.inputs;
    std::vector<GeomInput>& spare = pu.spareInputs;
    // The reference is good only until the next take() or drop(), since `out` may move its
    // elements when it grows.
    auto take = [&]() -> GeomInput& {
        if (spare.empty()) {
            out.emplace_back();
        } else {
            out.push_back(std::move(spare.back()));
            spare.pop_back();
            clearInput(out.back());
        }
        return out.back();
    };
    auto drop = [&] {  // the last one taken, left out after all
        spare.push_back(std::move(out.back()));
        out.pop_back();
    };
    NavSystem* sys = nav::system();
    PhysicsWorld* pw = physics::world();
    if (pw) {
        pw->colliders(pu.colliders);
        for (Collider* c : pu.colliders) {
            // Movers are left out here because they would otherwise become ground themselves;
            // obstacles come in below as cuts.
            if (c->isTrigger() || !s.layerMask.contains(c->sceneObject().layer()) || isMover(*c)) continue;
            GeomInput& in = take();
            in.id = (uint64_t{1} << kKindShift) | c->creationIndex();
            // The hash stands for the collider's shape in the tile signatures and in the ground
            // key of buildTile(): tiles are built again when it changes.
            in.hash = c->geometryHash();
            in.bounds = c->bounds();
            if (c->shapeType() == ColliderShape::Terrain) {
                const Terrain* t = static_cast<const TerrainCollider*>(c)->terrain();
                if (!t) {
                    drop();
                    continue;
                }
                in.kind = GeomInput::TerrainGrid;
                // Only a pointer to the live heights for now; prepareUpdate() swaps it for a copy
                // before the update can leave the game thread.
                in.heights = &t->heights();
                in.res = t->resolution();
                in.origin = c->transform().position();
                in.dx = t->spacingX();
                in.dz = t->spacingZ();
            } else {
                in.kind = GeomInput::Triangles;
                in.collider = c;
                // Only convex shapes may be solid, since fillSolid() treats each triangle as a
                // plane that bounds the whole shape. An open or hollow mesh stays a surface.
                in.solid = c->shapeType() != ColliderShape::Mesh || static_cast<const MeshCollider*>(c)->convex();
            }
        }
        pu.colliders.clear();
    }
    // Cuts and areas reach a little below what they cover, so the floor under
    // them is caught even when they float a step above it.
    const float below = std::max(cfg.climb, 0.5f);
    if (sys) {
        for (NavMeshObstacle* o : sys->impl().obstacles) {
            if (!o->isLive() || !appliesTo(o->agentTypes, s.agentType)) continue;
            GeomInput& in = take();
            in.kind = GeomInput::Cut;
            in.id = (uint64_t{2} << kKindShift) | o->creationIndex();
            const Mat4 m = o->transform().localToWorld();
            uint64_t h = kHashSeed;
            // The whole matrix goes into the hash, so a move, turn or change of scale builds the
            // tiles it reaches again.
            hashBytes(h, &m, sizeof(m));
            hashValue(h, o->shape);
            hashValue(h, o->center);
            if (o->shape == NavMeshObstacle::Shape::Box) {
                hashValue(h, o->size);
                boxFootprint(m, o->center, o->size, in);
                if (in.poly.empty()) {
                    drop();
                    continue;
                }
            } else {
                hashValue(h, o->radius);
                hashValue(h, o->height);
                // The cylinder stays upright whatever the rotation and stays round under uneven
                // scale, by taking the larger side: radius 0.5 with scale (2, 1, 3) gives 1.5. The
                // absolute value keeps a mirrored object's radius positive.
                const Vec3 sc = glm::abs(o->transform().worldScale());
                in.cylinder = true;
                in.cylRadius = o->radius * std::max(sc.x, sc.z);
                in.cylHeight = o->height * sc.y;
                const Vec3 c = tp(m, o->center);
                // Recast marks a cylinder from the centre of its bottom upwards, while the
                // obstacle's centre is its middle.
                in.cylBase = c - Vec3(0.f, in.cylHeight * 0.5f, 0.f);
                in.hmin = in.cylBase.y;
                in.hmax = in.cylBase.y + in.cylHeight;
                in.bounds = Bounds{in.cylBase - Vec3(in.cylRadius, 0.f, in.cylRadius),
                                   in.cylBase + Vec3(in.cylRadius, in.cylHeight, in.cylRadius)};
            }
            // Boxes use hmin and cylinders cylBase, so both go down. Adding the same amount to the
            // height keeps the top in place: base 1 and height 2 with below = 0.5 become 0.5 and
            // 2.5, still ending at 3. The bounds need no change, as reaches() looks at x and z
            // only.
            in.hmin -= below;
            in.cylBase.y -= below;
            in.cylHeight += below;
            in.hash = h;
        }
        for (NavMeshModifierVolume* v : sys->impl().volumes) {
            if (!v->isLive() || !appliesTo(v->agentTypes, s.agentType)) continue;
            const int area = areaFromName(v->area);
            if (area < 0) {
                log::warn(v->objectName() + ": NavMeshModifierVolume.area: no area \"" + v->area + "\"; the volume is left out");
                continue;
            }
            GeomInput& in = take();
            // Area 1 is a hole: such a volume is cut out before erosion like an obstacle, instead
            // of being painted on afterwards.
            in.kind = area == 1 ? GeomInput::Cut : GeomInput::Area;
            in.area = area;
            in.id = (uint64_t{3} << kKindShift) | v->creationIndex();
            const Mat4 m = v->transform().localToWorld();
            boxFootprint(m, v->center, v->size, in);
            if (in.poly.empty()) {
                drop();
                continue;
            }
            in.hmin -= below;
            uint64_t h = kHashSeed;
            hashBytes(h, &m, sizeof(m));
            hashValue(h, v->center);
            hashValue(h, v->size);
            // The area index is hashed, not just the box, so giving the volume another area
            // rebuilds its tiles.
            hashValue(h, area);
            in.hash = h;
        }
    }
    // Signatures hash the inputs in list order, so the order must not depend on how the scene
    // lists its objects. It also has to be final before the jobs take pointers into this list.
    std::sort(out.begin(), out.end(), [](const GeomInput& a, const GeomInput& b) { return a.id < b.id; });
}

// Writes only the terrain quads that the given rectangle touches, so a tile on a large terrain
// pays for its own part alone.
void terrainTriangles(const GeomInput& in, const float* bmin, const float* bmax, std::vector<float>& xyz) {
    xyz.clear();
    const int res = in.res;
    const auto& h = *in.heights;
    const int x0 = std::max(0, static_cast<int>(std::floor((bmin[0] - in.origin.x) / in.dx)));
    // `res` samples on a side make res - 1 quads, so the last quad index is res - 2: 129 samples
    // give quads 0 to 127.
    const int x1 = std::min(res - 2, static_cast<int>(std::floor((bmax[0] - in.origin.x) / in.dx)));
    const int z0 = std::max(0, static_cast<int>(std::floor((bmin[2] - in.origin.z) / in.dz)));
    const int z1 = std::min(res - 2, static_cast<int>(std::floor((bmax[2] - in.origin.z) / in.dz)));
    // The rectangle lies beside the terrain; the list stays empty and buildTile() skips the input.
    if (x0 > x1 || z0 > z1) return;
    // Eighteen floats for each quad: two triangles of three corners with x, y and z.
    xyz.reserve(static_cast<size_t>((x1 - x0 + 1) * (z1 - z0 + 1)) * 18);
    auto put = [&](int i, int j) {
        xyz.push_back(in.origin.x + static_cast<float>(i) * in.dx);
        // The heights are stored row by row along x, one row for each z.
        xyz.push_back(in.origin.y + h[static_cast<size_t>(j) * static_cast<size_t>(res) + static_cast<size_t>(i)]);
        xyz.push_back(in.origin.z + static_cast<float>(j) * in.dz);
    };
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            // This winding makes both normals point up. buildTile() takes only faces with an
            // upward normal as walkable, so swapping two corners would make the terrain
            // unwalkable.
            put(x, z), put(x, z + 1), put(x + 1, z);
            put(x + 1, z), put(x, z + 1), put(x + 1, z + 1);
        }
}

// Tile bounds widened by the border that keeps agents off tile edges.
void tileBounds(const BuildConfig& cfg, const float* orig, int tx, int tz, float* bmin, float* bmax) {
    // Writes x and z only; the caller sets the height range. With tiles 12.8 wide and a pad of 1,
    // tile 1 of a grid starting at 0 spans 11.8 to 26.6, so neighbouring tiles overlap by twice
    // the pad.
    const float tw = cfg.tileWorld(), pad = static_cast<float>(cfg.border) * cfg.cs;
    bmin[0] = orig[0] + static_cast<float>(tx) * tw - pad;
    bmin[2] = orig[2] + static_cast<float>(tz) * tw - pad;
    bmax[0] = orig[0] + static_cast<float>(tx + 1) * tw + pad;
    bmax[2] = orig[2] + static_cast<float>(tz + 1) * tw + pad;
}

// Height is ignored and touching edges count. The signature and the input list of a job both use
// this test, so a tile is signed with exactly the inputs it is built from.
bool reaches(const GeomInput& in, const float* bmin, const float* bmax) {
    return in.bounds.min.x <= bmax[0] && in.bounds.max.x >= bmin[0] && in.bounds.min.z <= bmax[2] && in.bounds.max.z >= bmin[2];
}

// Recast sees triangles, not volumes: a closed box would keep a floor inside it.
// Fill every column of a convex shape from its bottom to its top.
void fillSolid(rcContext& ctx, rcHeightfield& hf, const float* tris, size_t len, int mergeThr) {
    // The half space behind a triangle: a point p is inside where dot(n, p) + d <= 0. The column
    // of a cell is clipped against each of them, and what remains between ylo and yhi is the solid
    // part.
    struct Plane {
        Vec3 n;
        float d;
    };
    thread_local std::vector<Plane> planes;  // each builder keeps its own
    planes.clear();
    Vec3 lo(math::kInf), hi(-math::kInf), mid(0.f);
    const size_t nv = len / 3;
    for (size_t i = 0; i < nv; ++i) {
        const Vec3 v(tris[i * 3], tris[i * 3 + 1], tris[i * 3 + 2]);
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
        mid += v;
    }
    // Leaves before the average below would divide by zero.
    if (nv == 0) return;
    mid /= static_cast<float>(nv);
    for (size_t t = 0; t + 8 < len; t += 9) {
        const Vec3 a(tris[t], tris[t + 1], tris[t + 2]), b(tris[t + 3], tris[t + 4], tris[t + 5]), c(tris[t + 6], tris[t + 7], tris[t + 8]);
        Vec3 n = glm::cross(b - a, c - a);
        const float len = glm::length(n);
        if (len < 1e-9f) continue;
        n /= len;
        // The average of the corners lies inside a convex shape, so a normal facing it points
        // inwards and is turned round. The winding of the source triangles does not matter here.
        if (glm::dot(n, mid - a) > 0.f) n = -n;  // outward
        planes.push_back(Plane{n, -glm::dot(n, a)});
    }
    const float cs = hf.cs, ch = hf.ch;
    // The shape may reach beyond the tile, so its cell range is cut to the field.
    const int x0 = std::max(0, static_cast<int>(std::floor((lo.x - hf.bmin[0]) / cs)));
    const int x1 = std::min(hf.width - 1, static_cast<int>(std::floor((hi.x - hf.bmin[0]) / cs)));
    const int z0 = std::max(0, static_cast<int>(std::floor((lo.z - hf.bmin[2]) / cs)));
    const int z1 = std::min(hf.height - 1, static_cast<int>(std::floor((hi.z - hf.bmin[2]) / cs)));
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            // A column is tested at the centre of its cell, so a cell that the shape only grazes
            // is not filled.
            const float px = hf.bmin[0] + (static_cast<float>(x) + 0.5f) * cs;
            const float pz = hf.bmin[2] + (static_cast<float>(z) + 0.5f) * cs;
            float ylo = lo.y, yhi = hi.y;
            bool inside = true;
            for (const Plane& p : planes) {
                const float rest = p.n.x * px + p.n.z * pz + p.d;  // n.y * y + rest <= 0
                // A vertical face can't limit y and dividing by n.y would blow up, so it only
                // decides whether the column is inside. The small tolerance keeps columns that lie
                // right on the face.
                if (std::fabs(p.n.y) < 1e-6f) {
                    if (rest > 1e-5f) { inside = false; break; }
                } else if (p.n.y > 0.f) {
                    // A face looking up is a ceiling for the solid part and one looking down is a
                    // floor. For a flat top at y = 2, n.y is 1 and rest is -2, so yhi becomes at
                    // most 2.
                    yhi = std::min(yhi, -rest / p.n.y);
                } else {
                    ylo = std::max(ylo, -rest / p.n.y);
                }
            }
            if (!inside || ylo >= yhi) continue;
            // Rounded outwards to whole cells, and at least one cell high. With bmin y at -1 and
            // ch = 0.25, a column from 0 to 2 covers 4 to 12.
            const int smin = math::clamp(static_cast<int>(std::floor((ylo - hf.bmin[1]) / ch)), 0, RC_SPAN_MAX_HEIGHT);
            const int smax = math::clamp(static_cast<int>(std::ceil((yhi - hf.bmin[1]) / ch)), smin + 1, RC_SPAN_MAX_HEIGHT);
            // The fill itself is unwalkable. Where its top is within mergeThr of the span already
            // drawn, rcAddSpan keeps the higher area, so a walkable top face stays walkable.
            rcAddSpan(&ctx, hf, x, z, static_cast<unsigned short>(smin), static_cast<unsigned short>(smax), RC_NULL_AREA, mergeThr);
        }
}

}  // namespace

// Covers the settings from which configFor() derives the rest: the walkable cell counts, the
// border and the merge size follow from these. A new setting that affects tiles must be hashed
// here, or surfaces keep tiles built with its old value.
uint64_t BuildConfig::hash() const {
    uint64_t h = kHashSeed;
    hashValue(h, cs);
    hashValue(h, ch);
    hashValue(h, radius);
    hashValue(h, height);
    hashValue(h, climb);
    hashValue(h, slope);
    hashValue(h, tileCells);
    hashValue(h, minRegionCells);
    hashValue(h, defaultArea);
    return h;
}

// Turns the settings of the surface into cell units and clamps them to ranges the build can work
// with. Called again on each update, so that a changed setting shows up as a changed hash.
BuildConfig configFor(const NavMeshSurface& s) {
    BuildConfig c;
    c.radius = std::max(0.f, s.agentRadius);
    c.height = std::max(0.1f, s.agentHeight);
    c.climb = std::max(0.f, s.agentMaxClimb);
    c.slope = math::clamp(s.agentMaxSlope, 0.f, 89.f);
    // A cell size of zero or less means automatic: a third of the radius, within limits. A radius
    // of 0.9 gives 0.3 cells and, by the next line, 0.15 in height.
    c.cs = s.cellSize > 0.f ? s.cellSize : math::clamp(c.radius / 3.f, 0.1f, 0.5f);
    c.ch = s.cellHeight > 0.f ? s.cellHeight : std::max(0.1f, c.cs * 0.5f);
    c.tileCells = math::clamp(s.tileSize, 16, 1024);
    // Height and radius round up and climb rounds down, so rounding never lets an agent through
    // where it doesn't fit. With ch = 0.125 and cs = 0.25, height 1.8 becomes 15 cells, climb 0.4
    // becomes 3 and radius 0.6 becomes 3.
    c.walkableHeight = static_cast<int>(std::ceil(c.height / c.ch));
    c.walkableClimb = static_cast<int>(std::floor(c.climb / c.ch));
    c.walkableRadius = static_cast<int>(std::ceil(c.radius / c.cs));
    // Erosion treats the edge of the field as a wall. The border must be wider than the radius, so
    // that this false wall is used up outside the tile proper.
    c.border = c.walkableRadius + 3;
    // Areas in world units become cell counts by the area of one cell: with cs = 0.25, a minimum
    // of 2 is 32 cells and the merge size of 20 is 320.
    c.minRegionCells = static_cast<int>(std::max(0.f, s.minRegionArea) / (c.cs * c.cs));
    c.mergeRegionCells = static_cast<int>(20.f / (c.cs * c.cs));
    // Areas stay within 0 to 15 because buildTile() gives each one a bit of the 16-bit polygon
    // flags.
    c.defaultArea = math::clamp(s.defaultArea, 0, 15);
    return c;
}

TileBase::~TileBase() { rcFreeCompactHeightfield(chf); }

namespace {

// A deep copy: the build marks, erodes and partitions the copy in place.
bool copyCompact(const rcCompactHeightfield& s, rcCompactHeightfield& d) {
    d.width = s.width;
    d.height = s.height;
    d.spanCount = s.spanCount;
    d.walkableHeight = s.walkableHeight;
    d.walkableClimb = s.walkableClimb;
    d.borderSize = s.borderSize;
    d.maxDistance = s.maxDistance;
    d.maxRegions = s.maxRegions;
    rcVcopy(d.bmin, s.bmin);
    rcVcopy(d.bmax, s.bmax);
    d.cs = s.cs;
    d.ch = s.ch;
    // Copies one array with Recast's allocator, since rcFreeCompactHeightfield() will release it.
    // A null source stays null, and at least one element is allocated so that an empty array is
    // not mistaken for a failed allocation.
    auto dup = [](const auto* from, size_t n, auto*& to) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(from)>>;
        to = nullptr;
        if (!from) return true;
        to = static_cast<T*>(rcAlloc(sizeof(T) * std::max<size_t>(n, 1), RC_ALLOC_PERM));
        if (!to) return false;
        std::memcpy(to, from, sizeof(T) * n);
        return true;
    };
    const size_t cells = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    const size_t spans = static_cast<size_t>(s.spanCount);
    // A failure leaves `d` partly filled. Each array reached is either null or its own, so the
    // caller frees the whole field and is done.
    return dup(s.cells, cells, d.cells) && dup(s.spans, spans, d.spans) && dup(s.dist, spans, d.dist) &&
           dup(s.areas, spans, d.areas);
}

}  // namespace

SurfaceData::~SurfaceData() { reset(); }

void SurfaceData::reset() {
    // Must come first: a pending update holds raw pointers to the tile bases that are cleared
    // below.
    discardPendingUpdate(*this);
    // The query refers to the mesh, so it goes before it.
    if (query) dtFreeNavMeshQuery(query);
    if (mesh) dtFreeNavMesh(mesh);
    query = nullptr;
    mesh = nullptr;
    // The version is not set back with the rest: version numbers noted by callers of
    // unchangedSince() have to keep counting upwards across a rebuild.
    tilesX = tilesZ = 0;
    tileSig.clear();
    tileHash.clear();
    tileChanged.clear();
    keptHeights.clear();
    inputsHash = 0;
    tileBase.clear();
    samples.reset();  // answers about the mesh just freed
}

// Gives the eroded ground less everything within `radius` cells of a cut, without eroding the
// whole field again. chf.areas must hold the ground before erosion, and erodedGround one area for
// each span of the same field.
void erodeAfterCuts(rcCompactHeightfield& chf, const unsigned char* erodedGround, int radius,
                    const std::function<void(rcCompactHeightfield&)>& markCuts) {
    const int w = chf.width, h = chf.height;
    const size_t spans = static_cast<size_t>(chf.spanCount);
    // Kept by each builder thread.
    thread_local std::vector<unsigned char> ground, cut, dist, nearCell;
    thread_local std::vector<int> run;
    // The ground before the cuts, to tell a cut from what was unwalkable already. Only a span that
    // was walkable and is null after markCuts() counts as cut.
    ground.assign(chf.areas, chf.areas + spans);
    markCuts(chf);
    cut.assign(spans, 0);
    nearCell.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    int x0 = w, x1 = -1, z0 = h, z1 = -1;
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            const rcCompactCell& c = chf.cells[x + z * w];
            for (unsigned i = c.index, ni = c.index + c.count; i < ni; ++i)
                if (ground[i] != RC_NULL_AREA && chf.areas[i] == RC_NULL_AREA) {
                    cut[i] = 1;
                    nearCell[static_cast<size_t>(x + z * w)] = 1;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), z0 = std::min(z0, z), z1 = std::max(z1, z);
                }
        }
    // The kept erosion replaces the marked areas, so the cuts are gone from the field here and are
    // put back by the last loop through `cut`.
    std::memcpy(chf.areas, erodedGround, spans);
    if (x1 < 0) return;  // no cut reaches the field
    // A distance under the threshold is at most `radius` cells from a cut: only
    // the cells that near one are worked through (the cut cells widened by the
    // reach, a row and then a column at a time, by running counts).
    const int reach = radius + 2;
    x0 = std::max(0, x0 - reach), x1 = std::min(w - 1, x1 + reach);
    z0 = std::max(0, z0 - reach), z1 = std::min(h - 1, z1 + reach);
    // run[k] counts the marked cells before k, so a cell is near if the count grows across its
    // window. With n = 6, cell 2 marked and a reach of 1, run is 0 0 0 1 1 1 1 and cells 1 to 3
    // come out marked. The counts of a line are complete before it is written, so it can be
    // changed in place.
    auto widen = [&](int n, int stride, int lines, int lineStride) {
        run.assign(static_cast<size_t>(n) + 1, 0);
        for (int l = 0; l < lines; ++l) {
            unsigned char* v = &nearCell[static_cast<size_t>(l * lineStride)];
            for (int k = 0; k < n; ++k) run[static_cast<size_t>(k) + 1] = run[static_cast<size_t>(k)] + (v[k * stride] != 0);
            for (int k = 0; k < n; ++k) {
                const int a = std::max(0, k - reach), b = std::min(n, k + reach + 1);
                v[k * stride] = run[static_cast<size_t>(b)] > run[static_cast<size_t>(a)];
            }
        }
    };
    widen(w, 1, h, w);  // along x, row by row
    widen(h, w, w, 1);  // along z, column by column
    auto isNear = [&](int x, int z) { return nearCell[static_cast<size_t>(x + z * w)] != 0; };
    // 255 stands for far away. Cells that are not near a cut keep it, so a sweep reading across
    // the edge of the worked region picks up nothing false.
    dist.assign(spans, 0xff);
    auto neighbour = [&](int x, int z, const rcCompactSpan& s, int dir) {
        // The connection is the position of the neighbour's span within its cell, so it is added
        // to that cell's first index. Check for RC_NOT_CONNECTED before calling.
        return static_cast<int>(chf.cells[(x + rcGetDirOffsetX(dir)) + (z + rcGetDirOffsetY(dir)) * w].index) + rcGetCon(s, dir);
    };
    // Where a cut starts: its own spans and those beside them.
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            if (!isNear(x, z)) continue;
            const rcCompactCell& c = chf.cells[x + z * w];
            for (unsigned i = c.index, ni = c.index + c.count; i < ni; ++i) {
                if (cut[i]) {
                    dist[i] = 0;
                    continue;
                }
                const rcCompactSpan& s = chf.spans[i];
                // Spans beside a cut start at zero too, as in Recast's own erosion, where a span
                // with an unwalkable neighbour is already an edge.
                for (int dir = 0; dir < 4; ++dir)
                    if (rcGetCon(s, dir) != RC_NOT_CONNECTED && cut[static_cast<size_t>(neighbour(x, z, s, dir))]) {
                        dist[i] = 0;
                        break;
                    }
            }
        }
    // The two sweeps of the erosion's distance transform, over the reach of the cuts.
    auto relax = [&](unsigned i, int j, int step) {
        // A straight step costs 2 and a diagonal one 3, which approximates true distance in whole
        // numbers. The cap keeps the sum within a byte.
        const int nd = std::min(static_cast<int>(dist[static_cast<size_t>(j)]) + step, 255);
        if (nd < dist[i]) dist[i] = static_cast<unsigned char>(nd);
    };
    // The compact field only links straight neighbours, so the diagonal one is reached through the
    // straight one and counts only if both links exist.
    auto sweep = [&](int x, int z, int straight, int diagonal) {
        const rcCompactCell& c = chf.cells[x + z * w];
        for (unsigned i = c.index, ni = c.index + c.count; i < ni; ++i) {
            if (dist[i] == 0) continue;  // a cut or beside one: nothing is nearer
            const rcCompactSpan& s = chf.spans[i];
            if (rcGetCon(s, straight) != RC_NOT_CONNECTED) {
                const int a = neighbour(x, z, s, straight);
                relax(i, a, 2);
                const rcCompactSpan& as = chf.spans[a];
                const int ax = x + rcGetDirOffsetX(straight), az = z + rcGetDirOffsetY(straight);
                if (rcGetCon(as, diagonal) != RC_NOT_CONNECTED) relax(i, neighbour(ax, az, as, diagonal), 3);
            }
        }
    };
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            if (!isNear(x, z)) continue;
            sweep(x, z, 0, 3);  // (-1, 0), then (-1, -1)
            sweep(x, z, 3, 2);  // (0, -1), then (1, -1)
        }
    // Runs against the order of the first pass, so that distances also spread towards lower x and
    // z from cuts found later in the scan.
    for (int z = z1; z >= z0; --z)
        for (int x = x1; x >= x0; --x) {
            if (!isNear(x, z)) continue;
            sweep(x, z, 2, 1);  // (1, 0), then (1, 1)
            sweep(x, z, 1, 0);  // (0, 1), then (-1, 1)
        }
    // Twice the radius, as a straight step costs 2. With radius 2 the threshold is 4: the cells 1,
    // 2 and 3 steps from a cut have distances 0, 2 and 4, so the first two go and the third stays.
    const int thr = radius * 2;
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            if (!isNear(x, z)) continue;
            const rcCompactCell& c = chf.cells[x + z * w];
            // The test of `cut` matters when the radius is 0: no distance is below a threshold of
            // 0, yet the cut itself must still go.
            for (unsigned i = c.index, ni = c.index + c.count; i < ni; ++i)
                if (cut[i] || dist[i] < thr) chf.areas[i] = RC_NULL_AREA;
        }
}

// Runs the Recast steps for one tile and returns Detour tile data, which the caller then owns. The
// result holds no data when a step fails or nothing walkable is left, and applyUpdate() then
// leaves that place in the mesh empty. `base` is the tile's ground cache and may be null.
TileOut buildTile(const BuildConfig& cfg, const float* orig, int tx, int tz, const std::vector<const GeomInput*>& inputs,
                  TileBase* base) {
    TileOut out;
    rcContext ctx(false);
    rcConfig c{};
    c.cs = cfg.cs;
    c.ch = cfg.ch;
    c.walkableSlopeAngle = cfg.slope;
    c.walkableHeight = cfg.walkableHeight;
    c.walkableClimb = cfg.walkableClimb;
    c.walkableRadius = cfg.walkableRadius;
    c.maxEdgeLen = static_cast<int>(12.f / cfg.cs);
    c.maxSimplificationError = 1.3f;
    c.minRegionArea = cfg.minRegionCells;
    c.mergeRegionArea = cfg.mergeRegionCells;
    c.maxVertsPerPoly = 6;
    c.tileSize = cfg.tileCells;
    c.borderSize = cfg.border;
    // The field is the tile plus a border on both sides: 64 cells with a border of 6 make 76.
    c.width = c.tileSize + 2 * c.borderSize;
    c.height = c.tileSize + 2 * c.borderSize;
    c.detailSampleDist = cfg.cs * 6.f;
    c.detailSampleMaxError = cfg.ch;
    tileBounds(cfg, orig, tx, tz, c.bmin, c.bmax);
    float ylo = math::kInf, yhi = -math::kInf;
    for (const GeomInput* in : inputs)
        if (in->kind == GeomInput::Triangles || in->kind == GeomInput::TerrainGrid) {
            ylo = std::min(ylo, in->bounds.min.y);
            yhi = std::max(yhi, in->bounds.max.y);
        }
    // Without ground the range is still infinity to minus infinity, so there is nothing to build.
    // Cuts and areas alone never make a tile.
    if (!(ylo <= yhi)) return out;
    c.bmin[1] = ylo - 1.f;
    // Leaves room for an agent standing on the highest ground.
    c.bmax[1] = yhi + cfg.height + 1.f;

    // Cuts and areas are left out, so an obstacle that moves does not change the key and the
    // rasterized ground is used again. The settings are not part of it either: prepareUpdate()
    // makes new bases whenever they change.
    uint64_t groundKey = kHashSeed;
    for (const GeomInput* in : inputs)
        if (in->kind == GeomInput::Triangles || in->kind == GeomInput::TerrainGrid) {
            hashValue(groundKey, in->id);
            hashValue(groundKey, in->hash);
        }
    rcCompactHeightfield* chf = nullptr;
    if (base && base->chf && base->key == groundKey) {
        // The cached field stays as it is; this build marks and erodes its own copy.
        chf = rcAllocCompactHeightfield();
        if (!chf || !copyCompact(*base->chf, *chf)) {
            rcFreeCompactHeightfield(chf);
            return out;
        }
    } else {
        rcHeightfield* solid = rcAllocHeightfield();
        if (!solid || !rcCreateHeightfield(&ctx, *solid, c.width, c.height, c.bmin, c.bmax, c.cs, c.ch)) {
            rcFreeHeightField(solid);
            return out;
        }
        // The least upward part of a unit normal that is still walkable: a slope limit of 60
        // degrees gives 0.5.
        const float walkY = std::cos(cfg.slope * math::kDeg2Rad);
        // Zero is Recast's null area, so areas are stored one higher inside the build and lowered
        // again before Detour sees them.
        const unsigned char walkArea = static_cast<unsigned char>(cfg.defaultArea + 1);
        // Kept by each builder thread: a tile build allocates nothing of its own once warm.
        thread_local std::vector<float> scratch;
        thread_local std::vector<unsigned char> areas;
        for (const GeomInput* in : inputs) {
            const float* v = nullptr;
            size_t floats = 0;
            if (in->kind == GeomInput::TerrainGrid) {
                terrainTriangles(*in, c.bmin, c.bmax, scratch);
                v = scratch.data();
                floats = scratch.size();
            } else if (in->kind == GeomInput::Triangles) {
                v = in->tris;
                floats = in->trisLen;
            } else {
                continue;
            }
            const int nt = static_cast<int>(floats / 9);
            if (nt == 0) continue;
            areas.assign(static_cast<size_t>(nt), RC_NULL_AREA);
            for (int t = 0; t < nt; ++t) {
                const float* a = v + t * 9;
                const Vec3 e0(a[3] - a[0], a[4] - a[1], a[5] - a[2]), e1(a[6] - a[0], a[7] - a[1], a[8] - a[2]);
                const Vec3 n = glm::cross(e0, e1);
                const float len = glm::length(n);
                // A triangle without area has no direction and is left unwalkable. Faces looking
                // down have a negative n.y and fail as well.
                if (len > 0.f && n.y / len >= walkY) areas[static_cast<size_t>(t)] = walkArea;
            }
            rcRasterizeTriangles(&ctx, v, areas.data(), nt, *solid, c.walkableClimb);
            if (in->solid) fillSolid(ctx, *solid, v, floats, c.walkableClimb);
        }
        // The order matters: low steps are first made walkable by the climb height, then ledges
        // and places without headroom are taken out, also among those just added.
        rcFilterLowHangingWalkableObstacles(&ctx, c.walkableClimb, *solid);
        rcFilterLedgeSpans(&ctx, c.walkableHeight, c.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&ctx, c.walkableHeight, *solid);

        chf = rcAllocCompactHeightfield();
        const bool compact = chf && rcBuildCompactHeightfield(&ctx, c.walkableHeight, c.walkableClimb, *solid, *chf);
        rcFreeHeightField(solid);
        if (!compact) {
            rcFreeCompactHeightfield(chf);
            return out;
        }
        // Cached before any cut or erosion, so that it depends on the ground alone. The old
        // erosion belongs to the old ground and is cleared with it.
        if (base) {
            rcFreeCompactHeightfield(base->chf);
            base->chf = rcAllocCompactHeightfield();
            base->key = groundKey;
            base->erodedAreas.clear();
            // Failing to fill the cache doesn't fail the tile: `chf` is still whole, and the next
            // build rasterizes the ground again.
            if (base->chf && !copyCompact(*chf, *base->chf)) {
                rcFreeCompactHeightfield(base->chf);
                base->chf = nullptr;
            }
        }
    }
    // Cuts before erosion, so the agent radius keeps agents clear of them too.
    auto mark = [&](const GeomInput& in, unsigned char area, rcCompactHeightfield& field) {
        if (in.cylinder) rcMarkCylinderArea(&ctx, &in.cylBase.x, in.cylRadius, in.cylHeight, area, field);
        else rcMarkConvexPolyArea(&ctx, in.poly.data(), static_cast<int>(in.poly.size() / 3), in.hmin, in.hmax, area, field);
    };
    auto markCuts = [&](rcCompactHeightfield& field) {
        for (const GeomInput* in : inputs)
            if (in->kind == GeomInput::Cut) mark(*in, RC_NULL_AREA, field);
    };
    const size_t spans = static_cast<size_t>(chf->spanCount);
    // True only when the cache holds this very ground, so its eroded areas line up span for span
    // with `chf`.
    if (base && base->chf && base->key == groundKey && static_cast<size_t>(base->chf->spanCount) == spans) {
        // The ground's own erosion is done once and kept: obstacles that come and
        // go erode only the cells within the agent radius of them.
        if (base->erodedAreas.size() != spans) {
            // First build of this ground: erode once, keep the result, then put the ground back,
            // because erodeAfterCuts() needs the areas from before erosion.
            thread_local std::vector<unsigned char> ground;
            ground.assign(chf->areas, chf->areas + spans);
            rcErodeWalkableArea(&ctx, c.walkableRadius, *chf);
            base->erodedAreas.assign(chf->areas, chf->areas + spans);
            std::memcpy(chf->areas, ground.data(), spans);
        }
        erodeAfterCuts(*chf, base->erodedAreas.data(), c.walkableRadius, markCuts);
    } else {
        markCuts(*chf);
        rcErodeWalkableArea(&ctx, c.walkableRadius, *chf);
    }
    thread_local std::vector<const GeomInput*> marks;
    marks.clear();
    for (const GeomInput* in : inputs)
        if (in->kind == GeomInput::Area) marks.push_back(in);
    // By area, then in input order (by id): the higher area wins, and no sort buffer is taken.
    std::sort(marks.begin(), marks.end(),
              [](const GeomInput* a, const GeomInput* b) { return a->area != b->area ? a->area < b->area : a->id < b->id; });
    // Painted after erosion, so an area's border costs no walkable width. Later marks overwrite
    // earlier ones: where volumes of area 3 and 5 overlap, 5 wins and is stored as 6. Recast skips
    // null spans, so a volume never makes blocked ground walkable.
    for (const GeomInput* in : marks) mark(*in, static_cast<unsigned char>(in->area + 1), *chf);

    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    // Layer partitioning is much quicker than watershed and, on tiles this size,
    // has none of monotone partitioning's long thin polygons; but it keeps only
    // one area per region, so tiles with modifier volumes use watershed.
    bool ok = marks.empty() ? rcBuildLayerRegions(&ctx, *chf, c.borderSize, c.minRegionArea)
                            : rcBuildDistanceField(&ctx, *chf) &&
                                  rcBuildRegions(&ctx, *chf, c.borderSize, c.minRegionArea, c.mergeRegionArea);
    // Each stage runs only if the one before it gave something. No contours or no polygons ends
    // the build without a tile, and all stages meet again at the frees below.
    if (ok) {
        cset = rcAllocContourSet();
        ok = cset && rcBuildContours(&ctx, *chf, c.maxSimplificationError, c.maxEdgeLen, *cset) && cset->nconts > 0;
    }
    if (ok) {
        pmesh = rcAllocPolyMesh();
        ok = pmesh && rcBuildPolyMesh(&ctx, *cset, c.maxVertsPerPoly, *pmesh) && pmesh->npolys > 0;
    }
    if (ok) {
        dmesh = rcAllocPolyMeshDetail();
        ok = dmesh && rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, c.detailSampleDist, c.detailSampleMaxError, *dmesh);
    }
    if (ok) {
        // Takes back the one added during the build and gives each area its own flag bit, for
        // filters to include or exclude: stored area 4 becomes area 3 with flag 8.
        for (int i = 0; i < pmesh->npolys; ++i) {
            const int area = pmesh->areas[i] > 0 ? pmesh->areas[i] - 1 : 0;
            pmesh->areas[i] = static_cast<unsigned char>(area);
            pmesh->flags[i] = static_cast<unsigned short>(area < 16 ? 1u << area : 0u);
        }
        dtNavMeshCreateParams p{};
        p.verts = pmesh->verts;
        p.vertCount = pmesh->nverts;
        p.polys = pmesh->polys;
        p.polyAreas = pmesh->areas;
        p.polyFlags = pmesh->flags;
        p.polyCount = pmesh->npolys;
        p.nvp = pmesh->nvp;
        p.detailMeshes = dmesh->meshes;
        p.detailVerts = dmesh->verts;
        p.detailVertsCount = dmesh->nverts;
        p.detailTris = dmesh->tris;
        p.detailTriCount = dmesh->ntris;
        // Detour takes these three in world units, unlike the cell counts given to Recast.
        p.walkableHeight = cfg.height;
        p.walkableRadius = cfg.radius;
        p.walkableClimb = cfg.climb;
        p.tileX = tx;
        // Detour's tile y is the z of the grid; unchangedSince() reads it back from the header the
        // same way.
        p.tileY = tz;
        p.tileLayer = 0;
        rcVcopy(p.bmin, pmesh->bmin);
        rcVcopy(p.bmax, pmesh->bmax);
        p.cs = c.cs;
        p.ch = c.ch;
        p.buildBvTree = true;
        // On success the data is Detour's own allocation: it must end in dtFree() or be handed to
        // a mesh that frees it.
        if (dtCreateNavMeshData(&p, &out.data, &out.size)) {
            uint64_t h = kHashSeed;
            hashBytes(h, out.data, static_cast<size_t>(out.size));
            out.hash = h;
        } else {
            out.data = nullptr;
            out.size = 0;
        }
    }
    // Stages that were not reached are still null, which the free functions accept.
    rcFreePolyMeshDetail(dmesh);
    rcFreePolyMesh(pmesh);
    rcFreeContourSet(cset);
    rcFreeCompactHeightfield(chf);
    return out;
}

// Sorts the ground into terrains and the bounds of all other colliders, and puts those bounds into
// a flat grid over x and z. terrainOnlyAt() uses both to tell where the terrain alone decides the
// ground height.
void GroundMap::fill(const std::vector<GeomInput>& inputs) {
    terrains.clear();
    solids.clear();
    for (const GeomInput& in : inputs) {
        if (in.kind == GeomInput::Triangles) solids.push_back(in.bounds);
        if (in.kind == GeomInput::TerrainGrid)
            for (Collider* c : physics::world() ? physics::world()->colliders() : std::vector<Collider*>{})
                if ((static_cast<uint64_t>(c->creationIndex()) | (uint64_t{1} << kKindShift)) == in.id) {
                    terrains.emplace_back(c, in.bounds);
                    break;
                }
    }
    Bounds all = Bounds::empty();
    for (const Bounds& b : solids) all.encapsulate(b);
    cellStart.clear();
    items.clear();
    gx = gz = 0;
    // With no solids gx stays 0, by which terrainOnlyAt() knows to skip the grid.
    if (all.isEmpty()) return;
    lo = Vec2(all.min.x, all.min.z);
    gx = std::max(1, static_cast<int>(std::ceil((all.max.x - all.min.x) / kCell)));
    gz = std::max(1, static_cast<int>(std::ceil((all.max.z - all.min.z) / kCell)));
    // The clamp puts bounds that end exactly on the far edge into the last cell. lo.y holds a
    // world z.
    auto cellRange = [&](const Bounds& b, int& x0, int& x1, int& z0, int& z1) {
        x0 = math::clamp(static_cast<int>((b.min.x - lo.x) / kCell), 0, gx - 1);
        x1 = math::clamp(static_cast<int>((b.max.x - lo.x) / kCell), 0, gx - 1);
        z0 = math::clamp(static_cast<int>((b.min.z - lo.y) / kCell), 0, gz - 1);
        z1 = math::clamp(static_cast<int>((b.max.z - lo.y) / kCell), 0, gz - 1);
    };
    // Two passes over the solids: the first counts into the slot after each cell, so that the
    // running sum turns counts into starts. Counts of 2, 0 and 1 give 0 2 2 3, and cell c owns the
    // items from cellStart[c] up to cellStart[c + 1].
    cellStart.assign(static_cast<size_t>(gx) * static_cast<size_t>(gz) + 1, 0);
    int x0, x1, z0, z1;
    for (const Bounds& b : solids) {
        cellRange(b, x0, x1, z0, z1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) ++cellStart[static_cast<size_t>(z * gx + x) + 1];
    }
    for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    items.resize(cellStart.back());
    // The next free slot of each cell, kept apart so that filling does not move the starts.
    std::vector<uint32_t> fillAt(cellStart.begin(), cellStart.end() - 1);
    for (size_t i = 0; i < solids.size(); ++i) {
        cellRange(solids[i], x0, x1, z0, z1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) items[fillAt[static_cast<size_t>(z * gx + x)]++] = static_cast<uint32_t>(i);
    }
}

// Gives the terrain under p if no other collider's bounds cover that spot. Null means the terrain
// can't answer alone, or there is none; height is not looked at, so a bridge high above counts
// too.
const Terrain* GroundMap::terrainOnlyAt(const Vec3& p) const {
    if (gx > 0) {
        const int x = static_cast<int>(std::floor((p.x - lo.x) / kCell));
        const int z = static_cast<int>(std::floor((p.z - lo.y) / kCell));
        if (x >= 0 && x < gx && z >= 0 && z < gz) {
            const size_t c = static_cast<size_t>(z * gx + x);
            // A little more than the bounds: a ray there would meet the collider's edge.
            constexpr float kMargin = 0.05f;
            for (uint32_t k = cellStart[c]; k < cellStart[c + 1]; ++k) {
                const Bounds& b = solids[items[k]];
                if (p.x >= b.min.x - kMargin && p.x <= b.max.x + kMargin && p.z >= b.min.z - kMargin &&
                    p.z <= b.max.z + kMargin)
                    return nullptr;
            }
        }
    }
    // The terrain may have gone or been switched off since fill(), so the reference is checked on
    // each call.
    for (const auto& [ref, b] : terrains)
        if (const Collider* c = ref.get(); c && c->enabled() && b.containsXZ(p))
            return static_cast<const TerrainCollider*>(c)->terrain();
    return nullptr;
}

namespace {

// Everything an update needs once it has read the scene: its own copy of the
// inputs and the tiles to build, so that the tiles can be built away from the
// game thread while the battle goes on.
std::unique_ptr<PendingUpdate> prepareUpdate(NavMeshSurface& s, bool full) {
    // Runs on the game thread and reads all it needs from the scene. Returns null only when the
    // mesh can't be made; an update with no jobs is a valid result.
    SurfaceData& d = s.data();
    const BuildConfig cfg = configFor(s);
    // Tiles built with other settings don't fit together, so a changed configuration turns a
    // partial update into a full one.
    if (!d.mesh || cfg.hash() != d.cfgHash) full = true;
    std::unique_ptr<PendingUpdate> pu = d.spare ? std::move(d.spare) : std::make_unique<PendingUpdate>();
    pu->full = full;
    pu->name = s.objectName();
    collect(s, cfg, *pu);
    std::vector<GeomInput>& inputs = pu->inputs;
    d.ground.fill(inputs);

    if (full) {
        d.reset();
        d.cfg = cfg;
        d.cfgHash = cfg.hash();
        Bounds all = Bounds::empty();
        for (const GeomInput& in : inputs)
            if (in.kind == GeomInput::Triangles || in.kind == GeomInput::TerrainGrid) all.encapsulate(in.bounds);
        // A surface without ground still gets a mesh, of one empty tile at the origin, so later
        // updates have something to work on.
        if (all.isEmpty()) all = Bounds{Vec3(0.f), Vec3(0.f)};
        const float tw = cfg.tileWorld();
        d.orig[0] = all.min.x;
        d.orig[1] = all.min.y;
        d.orig[2] = all.min.z;
        // Rounded up so the far edge is covered: ground 100 long with tiles of 16 takes 7.
        d.tilesX = std::max(1, static_cast<int>(std::ceil((all.max.x - all.min.x) / tw)));
        d.tilesZ = std::max(1, static_cast<int>(std::ceil((all.max.z - all.min.z) / tw)));
        const int tiles = d.tilesX * d.tilesZ;
        // The smallest power of two that holds all tiles, with at least one bit: 7 tiles need 3
        // bits.
        int tileBits = 1;
        while ((1 << tileBits) < tiles) ++tileBits;
        if (tileBits > 14) {
            log::error(s.objectName() + ": NavMeshSurface: " + std::to_string(tiles) +
                       " tiles are too many; use a larger cellSize or tileSize");
            tileBits = 14;
        }
        dtNavMeshParams params{};
        rcVcopy(params.orig, d.orig);
        params.tileWidth = tw;
        params.tileHeight = tw;
        params.maxTiles = 1 << tileBits;
        // Tile and polygon numbers share 22 bits of a 32-bit Detour reference, the rest being its
        // salt. With 3 bits for tiles, 19 are left for the polygons of each.
        params.maxPolys = 1 << (22 - tileBits);
        d.mesh = dtAllocNavMesh();
        d.query = dtAllocNavMeshQuery();
        if (!d.mesh || dtStatusFailed(d.mesh->init(&params)) || !d.query || dtStatusFailed(d.query->init(d.mesh, 4096))) {
            log::error(s.objectName() + ": NavMeshSurface: can't make the navigation mesh");
            d.reset();
            return nullptr;
        }
        d.tileSig.assign(static_cast<size_t>(tiles), 0);
        d.tileChanged.assign(static_cast<size_t>(tiles), 0);
        d.tileHash.assign(static_cast<size_t>(tiles), 0);
        // New bases, not the old ones cleared: their ground was rasterized on another grid or with
        // other settings.
        d.tileBase.clear();
        d.tileBase.resize(static_cast<size_t>(tiles));
        for (auto& b : d.tileBase) b = std::make_unique<TileBase>();
        ++d.generation;
    }

    // Nothing the surface is built from has changed since the last update read
    // the scene: no tile's signature can have moved, and none is looked at.
    uint64_t all = d.cfgHash;
    // Seeded with the configuration and taken over the sorted inputs, so the same scene always
    // gives the same value.
    for (const GeomInput& in : inputs) {
        hashValue(all, in.id);
        hashValue(all, in.hash);
        hashValue(all, in.bounds);
    }
    const bool untouched = !full && all == d.inputsHash;
    d.inputsHash = all;
    // Returned without jobs: applying it changes no tile and leaves the version alone.
    if (untouched) {
        pu->cfg = cfg;
        std::copy(d.orig, d.orig + 3, pu->orig);
        return pu;
    }

    // Which tiles changed: each tile's signature is the inputs that reach it. The
    // inputs of a job are listed only for the tiles that are built again.
    std::vector<PendingUpdate::Job>& jobs = pu->jobs;
    for (int tz = 0; tz < d.tilesZ; ++tz)
        for (int tx = 0; tx < d.tilesX; ++tx) {
            float bmin[3] = {0, 0, 0}, bmax[3] = {0, 0, 0};
            tileBounds(cfg, d.orig, tx, tz, bmin, bmax);
            const size_t index = static_cast<size_t>(tz * d.tilesX + tx);
            uint64_t sig = d.cfgHash;
            bool ground = false;
            for (const GeomInput& in : inputs)
                if (reaches(in, bmin, bmax)) {
                    hashValue(sig, in.id);
                    hashValue(sig, in.hash);
                    ground |= in.kind == GeomInput::Triangles || in.kind == GeomInput::TerrainGrid;
                }
            // Zero is kept for tiles without ground, so a real hash of 0 becomes 1. A tile that
            // loses its ground goes from a hash to 0, which makes a job that builds nothing and
            // removes the tile.
            sig = ground ? (sig == 0 ? 1 : sig) : 0;
            if (!full && sig == d.tileSig[index]) continue;
            PendingUpdate::Job& job = jobs.emplace_back(PendingUpdate::Job{tx, tz, index, sig, {}, {}});
            if (!pu->spareLists.empty()) {
                job.inputs = std::move(pu->spareLists.back());
                pu->spareLists.pop_back();
            }
            // Points into pu->inputs, which must not grow or be sorted again while the jobs exist.
            for (const GeomInput& in : inputs)
                if (reaches(in, bmin, bmax)) job.inputs.push_back(&in);
        }
    // Triangles of the colliders the jobs need, read from the scene here, once.
    pu->tris.clear();
    // A collider that reaches several tiles is read once; trisReady marks it and the jobs share
    // its triangles.
    for (PendingUpdate::Job& j : jobs)
        for (const GeomInput* in : j.inputs)
            if (in->kind == GeomInput::Triangles && !in->trisReady) {
                auto* m = const_cast<GeomInput*>(in);
                // Only an offset is kept while the list grows, since growing may move it. The
                // pointers are set in the loop below.
                m->trisAt = pu->tris.size();
                m->collider->appendTriangles(pu->tris);
                m->trisLen = pu->tris.size() - m->trisAt;
                m->trisReady = true;
            }
    for (GeomInput& in : inputs) {
        // The collider may be gone by the time a worker builds, so no input keeps a pointer to it.
        in.collider = nullptr;
        if (in.trisReady) in.tris = pu->tris.data() + in.trisAt;  // the list is whole now
        // The terrain's heights as they are now: the tiles may be built after it
        // changes or goes. The same heights as the last update's are its copy.
        if (in.kind == GeomInput::TerrainGrid && in.heights) {
            auto kept = std::find_if(d.keptHeights.begin(), d.keptHeights.end(),
                                     [&](const SurfaceData::KeptHeights& k) { return k.id == in.id; });
            if (kept == d.keptHeights.end()) kept = d.keptHeights.insert(d.keptHeights.end(), SurfaceData::KeptHeights{in.id, 0, {}});
            if (!kept->heights || kept->hash != in.hash) {
                kept->hash = in.hash;
                // A new copy instead of writing into the old one, which another holder may still
                // be reading.
                kept->heights = std::make_shared<const std::vector<float>>(*in.heights);
            }
            in.ownHeights = kept->heights;
            in.heights = in.ownHeights.get();
        }
    }
    pu->cfg = cfg;
    std::copy(d.orig, d.orig + 3, pu->orig);
    pu->bases.reserve(jobs.size());
    // A tile's work is about what its last build took; one never built counts as
    // the longest known.
    uint64_t longest = 1;
    for (const auto& b : d.tileBase)
        if (b) longest = std::max<uint64_t>(longest, b->lastBuildUs);
    for (PendingUpdate::Job& j : jobs) {
        TileBase* b = d.tileBase[j.index].get();
        pu->bases.push_back(b);
        // Zero in lastBuildUs means never built. The cost only serves to share out the work and
        // does not affect the result.
        j.cost = b && b->lastBuildUs > 0 ? b->lastBuildUs : longest;
    }
    return pu;
}

// Puts the built tiles into the mesh, in tile order: the same data however they were built.
void applyUpdate(SurfaceData& d, PendingUpdate& pu) {
    std::vector<PendingUpdate::Job>& jobs = pu.jobs;
    int built = 0;
    bool changed = false;
    for (PendingUpdate::Job& j : jobs) {
        d.tileSig[j.index] = j.sig;
        const dtTileRef ref = d.mesh->getTileRefAt(j.tx, j.tz, 0);
        // Built again as it was (an input moved without changing the mesh): the tile
        // stays, and with it every polygon reference into it. Compared by the hash
        // of the data as built, since the mesh writes its links into the tile it holds.
        if (ref && j.out.data) {
            const dtMeshTile* old = d.mesh->getTileByRef(ref);
            if (old && old->dataSize == j.out.size && d.tileHash[j.index] == j.out.hash) {
                dtFree(j.out.data);
                j.out.data = nullptr;
                ++built;
                continue;
            }
        }
        changed = true;
        // The version is raised once at the end, so every tile changed by this update is marked
        // with the number it will then have.
        d.tileChanged[j.index] = d.version + 1;
        // Detour refuses a tile where one already stands, so the old one goes first. If no new
        // data was built, the place stays empty.
        if (ref) d.mesh->removeTile(ref, nullptr, nullptr);
        d.tileHash[j.index] = 0;
        if (j.out.data) {
            // The mesh frees the data only if it took the tile; after a failure it still belongs
            // to the job.
            if (dtStatusFailed(d.mesh->addTile(j.out.data, j.out.size, DT_TILE_FREE_DATA, 0, nullptr))) {
                dtFree(j.out.data);
                j.out.data = nullptr;
                log::error(pu.name + ": NavMeshSurface: tile " + std::to_string(j.tx) + "," + std::to_string(j.tz) +
                           " did not fit the mesh");
                continue;
            }
            j.out.data = nullptr;  // the mesh owns it now
            d.tileHash[j.index] = j.out.hash;
        }
        ++built;
    }
    d.tilesBuiltLast = built;
    // A full rebuild counts as a change even if it made no tile, because the old mesh and its
    // references are gone.
    if (changed || pu.full) ++d.version;
}

}  // namespace

// One tile: touches nothing but the update and the tile's ground cache.
void buildJob(PendingUpdate& pu, size_t i) {
    PendingUpdate::Job& j = pu.jobs[i];
    // No ground reaches this tile; leaving `out` empty makes applyUpdate() remove what was there.
    if (j.sig == 0) return;
    const auto t0 = std::chrono::steady_clock::now();
    j.out = buildTile(pu.cfg, pu.orig, j.tx, j.tz, j.inputs, pu.bases[i]);
    if (TileBase* b = pu.bases[i]) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        // At least 1, because 0 means never built, and at most one second, so that a single stall
        // doesn't distort the shares of later slices.
        b->lastBuildUs = static_cast<uint32_t>(std::clamp<int64_t>(us, 1, 1000000));
    }
}

PendingUpdate::~PendingUpdate() {
    // The update is withdrawn before its results are freed, as it may have been submitted to the
    // pool.
    withdrawUpdate(*this);
    for (Job& j : jobs) dtFree(j.out.data);
}

void PendingUpdate::recycle() {
    // Last first here too: the list of the first job ends on top and goes back to the first job of
    // the next update.
    for (auto j = jobs.rbegin(); j != jobs.rend(); ++j) {
        dtFree(j->out.data);
        j->out.data = nullptr;
        j->inputs.clear();
        spareLists.push_back(std::move(j->inputs));
    }
    jobs.clear();
    // Last first, so the next update, reading the scene in the same order, takes
    // each one back for the same collider and finds its triangles' room as large.
    for (auto in = inputs.rbegin(); in != inputs.rend(); ++in) {
        in->ownHeights.reset();  // no terrain copy held for the next update
        spareInputs.push_back(std::move(*in));
    }
    inputs.clear();
    // Raw pointers to the surface's tile bases, which may be replaced before the next use.
    bases.clear();
    full = false;
    frame = landAt = 0;
    claimed = done = 0;
    queued = false;
}

namespace {

// Frames from the start of an update to its landing, at least 1.
int gDelay = 12;
UpdateStats gStats;

// Puts a pending update in now, building or waiting for what is not yet built.
void land(SurfaceData& d) {
    // Taken out of the surface first, so nothing called from here finds it pending any more.
    std::unique_ptr<PendingUpdate> pu = std::move(d.pending);
    const auto t0 = std::chrono::steady_clock::now();
    if (completeUpdate(*pu)) {
        ++gStats.waits;
        gStats.waitedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    ++gStats.landed;
    applyUpdate(d, *pu);
    pu->recycle();
    // Kept as the spare, so the next update starts with the lists and their room instead of
    // allocating them again.
    d.spare = std::move(pu);
}

}  // namespace

void buildSurface(NavMeshSurface& s, bool full) {
    SurfaceData& d = s.data();
    // An older update landing later would put outdated tiles over the new ones, so it goes in
    // first.
    finishPendingUpdate(d);
    std::unique_ptr<PendingUpdate> pu = prepareUpdate(s, full);
    if (!pu) return;
    // Waited for: the workers and this thread build it together.
    submitUpdate(*pu);
    completeUpdate(*pu);
    applyUpdate(d, *pu);
    pu->recycle();
    d.spare = std::move(pu);
}

void startSurfaceUpdate(NavMeshSurface& s, uint64_t frame) {
    SurfaceData& d = s.data();
    // A surface has at most one update pending; an earlier one is landed now, ready or not.
    finishPendingUpdate(d);
    if (!d.mesh || configFor(s).hash() != d.cfgHash) {
        buildSurface(s, true);  // nothing to update yet: built in full at once
        return;
    }
    std::unique_ptr<PendingUpdate> pu = prepareUpdate(s, false);
    if (!pu) return;
    pu->frame = frame;
    // The landing frame is fixed at the start and doesn't depend on how fast the workers are:
    // started in frame 100 with a delay of 12, it lands in 112.
    pu->landAt = frame + static_cast<uint64_t>(gDelay);
    d.pending = std::move(pu);
    // Without workers the jobs are built slice by slice in landPendingUpdate().
    if (poolThreads() > 0) submitUpdate(*d.pending);
}

bool landPendingUpdate(SurfaceData& d, uint64_t frame) {
    if (!d.pending) return false;
    PendingUpdate& pu = *d.pending;
    if (poolThreads() == 0 && frame >= pu.frame) {
        // No thread to build on: this frame's even share of what is left, the
        // last slice in the frame before the landing one, which has the agents'
        // catching up to do.
        uint64_t left = 0;
        for (size_t i = std::min(pu.claimed, pu.jobs.size()); i < pu.jobs.size(); ++i) left += pu.jobs[i].cost;
        const uint64_t frames = pu.landAt > frame ? pu.landAt - frame : 1;
        // The share is rounded up: 1000 left in frame 100 with landing in 112 gives 84. The last
        // slice takes whatever remains, however the estimates turned out.
        buildSlice(pu, frames == 1 ? ~uint64_t{0} : (left + frames - 1) / frames);
    }
    if (frame < pu.landAt) return false;
    land(d);
    return true;
}

bool finishPendingUpdate(SurfaceData& d) {
    if (!d.pending) return false;
    land(d);
    return true;
}

// Throws the update away unapplied; the destructor withdraws it and frees the tiles already built.
void discardPendingUpdate(SurfaceData& d) { d.pending.reset(); }

// Tells whether polygons noted at version v can still be used: each must exist, and its tile must
// not have changed after v. An empty list is unchanged as long as there is a mesh.
bool unchangedSince(const SurfaceData& d, uint64_t v, const dtPolyRef* polys, int n) {
    if (!d.mesh) return false;
    for (int i = 0; i < n; ++i) {
        // Has to come before the unsafe lookup below, which does not check the reference.
        if (!d.mesh->isValidPolyRef(polys[i])) return false;
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        d.mesh->getTileAndPolyByRefUnsafe(polys[i], &tile, &poly);
        const int tx = tile->header->x, tz = tile->header->y;
        if (tx < 0 || tz < 0 || tx >= d.tilesX || tz >= d.tilesZ) return false;
        // A tile changed in version 8 fails a caller who noted 7 and passes one who noted 8.
        if (d.tileChanged[static_cast<size_t>(tz * d.tilesX + tx)] > v) return false;
    }
    return true;
}

bool tilesChangedNear(const SurfaceData& d, uint64_t v, const Vec3& p, float reach) {
    // Without a mesh or with a position that is not finite nothing can be ruled out, so the answer
    // is that it changed.
    if (!d.mesh || !std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(reach)) return true;
    const float tw = d.cfg.tileWorld();
    // A tile's edges count as its own: the links across them are made again with it.
    const float r = reach + 0.01f;
    // Clamped to the grid before the cast: a far point or a long reach must not overflow it.
    auto tile = [&](float w, float o, int n) {
        // The range runs from -1 to n, one beyond the grid on each side, so a circle wholly
        // outside gives an empty loop: left of the grid, x1 is -1 and x0 is 0.
        return static_cast<int>(std::clamp(std::floor((w - o) / tw), -1.f, static_cast<float>(n)));
    };
    const int x0 = std::max(0, tile(p.x - r, d.orig[0], d.tilesX));
    const int x1 = std::min(d.tilesX - 1, tile(p.x + r, d.orig[0], d.tilesX));
    const int z0 = std::max(0, tile(p.z - r, d.orig[2], d.tilesZ));
    const int z1 = std::min(d.tilesZ - 1, tile(p.z + r, d.orig[2], d.tilesZ));
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (d.tileChanged[static_cast<size_t>(z * d.tilesX + x)] > v) return true;
    return false;
}

// Zero workers is allowed and moves the building onto the calling thread.
void setBuildWorkersImpl(int n) { setPoolThreads(std::clamp(n, 0, 64)); }
int buildWorkersImpl() { return poolThreads(); }
// At least one frame, so that an update never lands in the frame that started it.
void setUpdateDelayImpl(int frames) { gDelay = std::max(1, frames); }
int updateDelayImpl() { return gDelay; }
UpdateStats& updateStatsImpl() { return gStats; }

}  // namespace eng::nav::detail
