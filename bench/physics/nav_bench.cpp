// Navigation layer against raw Recast/Detour doing the same work in the same
// process: full builds of both surfaces, one tile updated after a wreck lands,
// 2,000 path plans and 250 agents steering for one frame.
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "bench_scene.h"
#include "engine/nav/nav_impl.h"

namespace {

using namespace bench;

struct AgentKind {
    const char* name;
    float radius, height, climb, slope, cs;
    int tile;
};
constexpr AgentKind kSoldier{"Humanoid", 0.4f, 1.8f, 0.4f, 45.f, 0.3f, 64};   // 19.2 m tiles
constexpr AgentKind kVehicle{"Vehicle", 1.5f, 2.5f, 0.3f, 30.f, 0.5f, 40};    // 20 m tiles

eng::NavMeshSurface* addSurface(EngineScene& s, const AgentKind& k) {
    eng::SceneObject* g = s.scene->createObject(std::string("Surface") + k.name);
    auto* n = g->addComponent<eng::NavMeshSurface>();
    n->agentType = k.name;
    n->agentRadius = k.radius;
    n->agentHeight = k.height;
    n->agentMaxClimb = k.climb;
    n->agentMaxSlope = k.slope;
    n->cellSize = k.cs;
    n->cellHeight = 0.2f;
    n->tileSize = k.tile;
    // The wreck in BM_TileUpdate_Ours goes on layer 16, so that bit has to stay in the mask.
    n->layerMask = eng::LayerMask((1u << 8) | (1u << 9) | (1u << 16));
    return n;
}

// ---- plain Recast, the comparator ------------------------------------------------

struct RawGeometry {
    std::vector<float> h = heights();
    std::vector<Box> boxes = buildings();
    // Emits two triangles, 18 floats, for each height cell that meets the bounds in x and z. It
    // clears the output first, while box() appends, so terrain has to run before any box.
    void terrain(const float* bmin, const float* bmax, std::vector<float>& out) const {
        out.clear();
        // Samples stand one metre apart, starting at kCorner. The upper limit is kRes - 2 because
        // a cell also reads the samples at x + 1 and z + 1.
        const int x0 = std::max(0, static_cast<int>(std::floor(bmin[0] - kCorner))), x1 = std::min(kRes - 2, static_cast<int>(bmax[0] - kCorner));
        const int z0 = std::max(0, static_cast<int>(std::floor(bmin[2] - kCorner))), z1 = std::min(kRes - 2, static_cast<int>(bmax[2] - kCorner));
        auto put = [&](int i, int j) { out.insert(out.end(), {kCorner + i, h[static_cast<size_t>(j * kRes + i)], kCorner + j}); };
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) {
                // Both triangles are wound so their normals point up. Recast judges slope by the
                // normal's y, so the other winding would leave the ground unwalkable.
                put(x, z), put(x, z + 1), put(x + 1, z);
                put(x + 1, z), put(x, z + 1), put(x + 1, z + 1);
            }
    }
    static void box(const Box& b, std::vector<float>& out) {
        const eng::Vec3 lo = b.centre - b.size * 0.5f, hi = b.centre + b.size * 0.5f;
        // Bit 0 of a corner's index picks high x, bit 1 high y and bit 2 high z, so corner 6 is
        // low x, high y, high z.
        const eng::Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                                {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
        // Outward, counter-clockwise: top faces point up.
        const int t[12][3] = {{0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}};
        for (auto& tri : t)
            for (int k : tri) out.insert(out.end(), {c[k].x, c[k].y, c[k].z});
    }
};

// Turns metres into Recast's cell counts. Height and radius round up and climb rounds down, so
// rounding never grants an agent more room or step than it has. The soldier gets ceil(1.8 / 0.2) =
// 9, ceil(0.4 / 0.3) = 2 and floor(0.4 / 0.2) = 2.
rcConfig rawConfig(const AgentKind& k) {
    rcConfig c{};
    c.cs = k.cs;
    c.ch = 0.2f;
    c.walkableSlopeAngle = k.slope;
    c.walkableHeight = static_cast<int>(std::ceil(k.height / c.ch));
    c.walkableClimb = static_cast<int>(std::floor(k.climb / c.ch));
    c.walkableRadius = static_cast<int>(std::ceil(k.radius / c.cs));
    c.maxEdgeLen = static_cast<int>(12.f / c.cs);
    c.maxSimplificationError = 1.3f;
    // Square metres to cells: with 0.3 m cells, 2 square metres are 22 cells and 20 are 222.
    c.minRegionArea = static_cast<int>(2.f / (c.cs * c.cs));
    c.mergeRegionArea = static_cast<int>(20.f / (c.cs * c.cs));
    c.maxVertsPerPoly = 6;
    c.tileSize = k.tile;
    // The border takes in the neighbours' geometry, so erosion near a tile's edge comes out the
    // same on both sides. It is wider than the erosion radius: the soldier's is 2 + 3 = 5 cells,
    // which makes a grid of 64 + 10 = 74.
    c.borderSize = c.walkableRadius + 3;
    c.width = c.height = c.tileSize + 2 * c.borderSize;
    c.detailSampleDist = c.cs * 6.f;
    c.detailSampleMaxError = c.ch;
    return c;
}

// Triangles to an eroded compact heightfield: the steps every raw build shares.
rcCompactHeightfield* rawCompact(rcContext& ctx, const rcConfig& c, const std::vector<float>& tris) {
    const int nt = static_cast<int>(tris.size() / 9);
    std::vector<int> idx(tris.size() / 3);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *hf, c.width, c.height, c.bmin, c.bmax, c.cs, c.ch);
    rcMarkWalkableTriangles(&ctx, c.walkableSlopeAngle, tris.data(), static_cast<int>(idx.size()), idx.data(), nt, areas.data());
    rcRasterizeTriangles(&ctx, tris.data(), static_cast<int>(idx.size()), idx.data(), areas.data(), nt, *hf, c.walkableClimb);
    // This filter can make spans walkable again, so it comes before the two that take walkability
    // away.
    rcFilterLowHangingWalkableObstacles(&ctx, c.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, c.walkableHeight, c.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, c.walkableHeight, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, c.walkableHeight, c.walkableClimb, *hf, *chf);
    rcFreeHeightField(hf);
    // Pulls the walkable area back by the agent's radius, so later queries can treat the agent as
    // a point.
    rcErodeWalkableArea(&ctx, c.walkableRadius, *chf);
    return chf;
}

// The standard tiled pipeline for one tile, from the raw geometry.
unsigned char* rawTile(const RawGeometry& g, const AgentKind& k, const std::vector<Box>& extra, int tx, int tz, const float* orig, int& size) {
    rcContext ctx(false);
    rcConfig c = rawConfig(k);
    // The bounds are the tile plus the border on every side. For the soldier that is 19.2 + 2 *
    // 1.5 = 22.2 m, which is the 74 cells that rawConfig set as the grid's width.
    const float tw = k.cs * static_cast<float>(k.tile), pad = static_cast<float>(c.borderSize) * c.cs;
    c.bmin[0] = orig[0] + tx * tw - pad;
    c.bmin[2] = orig[2] + tz * tw - pad;
    c.bmax[0] = orig[0] + (tx + 1) * tw + pad;
    c.bmax[2] = orig[2] + (tz + 1) * tw + pad;
    c.bmin[1] = -5.f;
    c.bmax[1] = 30.f;
    std::vector<float> tris;
    g.terrain(c.bmin, c.bmax, tris);
    // Keeps the boxes whose footprint meets the padded bounds, so a building just over the tile's
    // edge still cuts into it through erosion.
    auto addBoxes = [&](const std::vector<Box>& v) {
        for (const Box& b : v)
            if (b.centre.x + b.size.x / 2 >= c.bmin[0] && b.centre.x - b.size.x / 2 <= c.bmax[0] && b.centre.z + b.size.z / 2 >= c.bmin[2] &&
                b.centre.z - b.size.z / 2 <= c.bmax[2])
                RawGeometry::box(b, tris);
    };
    addBoxes(g.boxes);
    addBoxes(extra);
    rcCompactHeightfield* chf = rawCompact(ctx, c, tris);
    // Layer partitioning needs no distance field, unlike rcBuildRegions in the solo build.
    rcBuildLayerRegions(&ctx, *chf, c.borderSize, c.minRegionArea);
    rcContourSet* cs = rcAllocContourSet();
    rcBuildContours(&ctx, *chf, c.maxSimplificationError, c.maxEdgeLen, *cs);
    rcPolyMesh* pm = rcAllocPolyMesh();
    rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
    unsigned char* data = nullptr;
    size = 0;
    // A tile with no contours or polygons is a normal result: data stays null and size 0, and
    // put() then leaves that place empty.
    if (cs->nconts > 0 && rcBuildPolyMesh(&ctx, *cs, c.maxVertsPerPoly, *pm) && pm->npolys > 0 &&
        rcBuildPolyMeshDetail(&ctx, *pm, *chf, c.detailSampleDist, c.detailSampleMaxError, *dm)) {
        // A default dtQueryFilter skips polygons whose flags are 0, so each one needs a bit set.
        for (int i = 0; i < pm->npolys; ++i) pm->flags[i] = 1;
        dtNavMeshCreateParams p{};
        p.verts = pm->verts, p.vertCount = pm->nverts, p.polys = pm->polys, p.polyAreas = pm->areas, p.polyFlags = pm->flags;
        p.polyCount = pm->npolys, p.nvp = pm->nvp;
        p.detailMeshes = dm->meshes, p.detailVerts = dm->verts, p.detailVertsCount = dm->nverts, p.detailTris = dm->tris,
        p.detailTriCount = dm->ntris;
        p.walkableHeight = k.height, p.walkableRadius = k.radius, p.walkableClimb = k.climb;
        // Detour's tile y runs along the world's z.
        p.tileX = tx, p.tileY = tz;
        rcVcopy(p.bmin, pm->bmin);
        rcVcopy(p.bmax, pm->bmax);
        p.cs = c.cs, p.ch = c.ch, p.buildBvTree = true;
        // The blob holds copies of all the arrays, so the meshes can be freed below. Ownership of
        // the blob goes to the caller.
        if (!dtCreateNavMeshData(&p, &data, &size)) data = nullptr;
    }
    rcFreePolyMeshDetail(dm);
    rcFreePolyMesh(pm);
    rcFreeContourSet(cs);
    rcFreeCompactHeightfield(chf);
    return data;
}

// A Detour mesh over the whole ground, filled tile by tile through put(). It owns the mesh and,
// once added, each tile's data.
struct RawMesh {
    dtNavMesh* mesh = dtAllocNavMesh();
    float orig[3] = {kCorner, 0.f, kCorner};
    int tiles = 0;
    explicit RawMesh(const AgentKind& k) {
        dtNavMeshParams p{};
        rcVcopy(p.orig, orig);
        p.tileWidth = p.tileHeight = k.cs * static_cast<float>(k.tile);
        tiles = static_cast<int>(std::ceil(kSize / p.tileWidth));
        // 256 tiles take 8 bits and 1 << 14 polygons take 14 bits of a polygon reference. With
        // Detour's default 32-bit references that leaves 10 bits for the salt, the fewest init()
        // accepts, so neither limit can grow.
        p.maxTiles = 256;
        p.maxPolys = 1 << 14;
        mesh->init(&p);
    }
    ~RawMesh() { dtFreeNavMesh(mesh); }
    void put(unsigned char* data, int size, int tx, int tz) {
        // addTile refuses a place that is taken, so the old tile goes first. Passing null for its
        // data lets the mesh free the blob, as DT_TILE_FREE_DATA was set when it was added.
        if (dtTileRef r = mesh->getTileRefAt(tx, tz, 0)) mesh->removeTile(r, nullptr, nullptr);
        // The mesh takes ownership only when the add succeeds; after a failure the blob must be
        // freed here.
        if (data && dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) dtFree(data);
    }
};

// ---- full builds ------------------------------------------------------------------

void BM_FullBuild_Ours(benchmark::State& state) {
    EngineScene s(0, true);
    eng::NavMeshSurface* men = addSurface(s, kSoldier);
    eng::NavMeshSurface* cars = addSurface(s, kVehicle);
    // The benchmark's argument is the number of workers beside the game thread. The setting
    // outlives this function, so it goes back to 0 after the loop for the benchmarks that follow.
    eng::nav::setBuildWorkers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        men->buildNavMesh();
        cars->buildNavMesh();
    }
    eng::nav::setBuildWorkers(0);
    state.counters["tiles"] = men->tileCount() + cars->tileCount();
}

void BM_FullBuild_Raw(benchmark::State& state) {
    RawGeometry g;
    int tiles = 0;
    for (auto _ : state) {
        tiles = 0;
        for (const AgentKind* k : {&kSoldier, &kVehicle}) {
            RawMesh m(*k);
            for (int tz = 0; tz < m.tiles; ++tz)
                for (int tx = 0; tx < m.tiles; ++tx) {
                    int size = 0;
                    unsigned char* d = rawTile(g, *k, {}, tx, tz, m.orig, size);
                    tiles += d != nullptr;
                    m.put(d, size, tx, tz);
                }
        }
    }
    state.counters["tiles"] = tiles;
}

// The single-mesh build the anchor figure was taken with (soldier surface only).
void BM_SoloAnchor_Raw(benchmark::State& state) {
    RawGeometry g;
    for (auto _ : state) {
        rcContext ctx(false);
        rcConfig c = rawConfig(kSoldier);
        // One mesh has no neighbours, so it needs no border. The tile-sized width and height from
        // rawConfig are replaced by rcCalcGridSize below.
        c.borderSize = 0;
        c.bmin[0] = kCorner, c.bmin[1] = -5.f, c.bmin[2] = kCorner;
        c.bmax[0] = kCorner + kSize, c.bmax[1] = 30.f, c.bmax[2] = kCorner + kSize;
        rcCalcGridSize(c.bmin, c.bmax, c.cs, &c.width, &c.height);
        std::vector<float> tris;
        g.terrain(c.bmin, c.bmax, tris);
        for (const Box& b : g.boxes) RawGeometry::box(b, tris);
        rcCompactHeightfield* chf = rawCompact(ctx, c, tris);
        // rcBuildRegions grows its regions over this field, so it has to be built first.
        rcBuildDistanceField(&ctx, *chf);
        rcBuildRegions(&ctx, *chf, 0, c.minRegionArea, c.mergeRegionArea);
        rcContourSet* cs = rcAllocContourSet();
        rcBuildContours(&ctx, *chf, c.maxSimplificationError, c.maxEdgeLen, *cs);
        rcPolyMesh* pm = rcAllocPolyMesh();
        rcBuildPolyMesh(&ctx, *cs, c.maxVertsPerPoly, *pm);
        rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
        rcBuildPolyMeshDetail(&ctx, *pm, *chf, c.detailSampleDist, c.detailSampleMaxError, *dm);
        benchmark::DoNotOptimize(pm->npolys);
        rcFreePolyMeshDetail(dm);
        rcFreePolyMesh(pm);
        rcFreeContourSet(cs);
        rcFreeCompactHeightfield(chf);
    }
}

// ---- one tile after a wreck lands ----------------------------------------------------

// A wreck in the middle of soldier tile (7, 7), nudged to and fro so each update has work.
eng::Vec3 wreckSpot(int i) {
    // The centre is 7.5 * 19.2 = 144 m from the corner on both axes. The 2.5 by 4 m wreck reaches
    // at most 1.75 m in x and 2 m in z from it, so it stays clear of the 1.5 m border strip the
    // neighbouring tiles read.
    const float tw = kSoldier.cs * kSoldier.tile;
    const float x = kCorner + 7.5f * tw + (i % 2 ? 0.5f : -0.5f), z = kCorner + 7.5f * tw;
    return eng::Vec3(x, groundHeight(x, z) + 0.6f, z);
}

void BM_TileUpdate_Ours(benchmark::State& state) {
    EngineScene s(0, true);
    eng::NavMeshSurface* men = addSurface(s, kSoldier);
    men->buildNavMesh();
    eng::SceneObject* wreck = s.scene->createObject("Wreck");
    wreck->setLayer(16);
    wreck->transform().setPosition(wreckSpot(0));
    wreck->addComponent<eng::BoxCollider>()->setSize(eng::Vec3(2.5f, 1.2f, 4.f));
    // Brings in the wreck before timing, so each timed update handles a move, not a first arrival.
    men->updateNavMesh();
    int i = 0, rebuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        wreck->transform().setPosition(wreckSpot(++i));
        state.ResumeTiming();
        rebuilt += men->updateNavMesh();
    }
    state.counters["tiles_per_update"] = static_cast<double>(rebuilt) / static_cast<double>(std::max(1, i));
}

void BM_TileUpdate_Raw(benchmark::State& state) {
    RawGeometry g;
    RawMesh m(kSoldier);
    for (int tz = 0; tz < m.tiles; ++tz)
        for (int tx = 0; tx < m.tiles; ++tx) {
            int size = 0;
            m.put(rawTile(g, kSoldier, {}, tx, tz, m.orig, size), size, tx, tz);
        }
    int i = 0;
    for (auto _ : state) {
        const Box wreck{wreckSpot(++i), eng::Vec3(2.5f, 1.2f, 4.f)};
        int size = 0;
        // The tile is built again from the base geometry plus the wreck's new place, so its old
        // place needs no clearing.
        unsigned char* d = rawTile(g, kSoldier, {wreck}, 7, 7, m.orig, size);
        m.put(d, size, 7, 7);
    }
}

// ---- path plans ---------------------------------------------------------------------

struct PlanSetup {
    // The surface is made from the scene, so s must stay declared before men.
    EngineScene s{0, true};
    eng::NavMeshSurface* men = addSurface(s, kSoldier);
    std::vector<std::pair<eng::Vec3, eng::Vec3>> pairs;
    PlanSetup() {
        men->buildNavMesh();
        dtNavMeshQuery* q = men->data().query;
        dtQueryFilter f;
        Lcg r(21);
        // Pairs are drawn until 2,000 have both ends near the mesh. The points found on the mesh
        // are what is kept, so neither planner starts from a spot off it.
        while (pairs.size() < 2000) {
            eng::Vec3 a(r.range(-120.f, 120.f), 0.f, r.range(-120.f, 120.f)), b(r.range(-120.f, 120.f), 0.f, r.range(-120.f, 120.f));
            a.y = groundHeight(a.x, a.z);
            b.y = groundHeight(b.x, b.z);
            const float ext[3] = {1.f, 3.f, 1.f};
            dtPolyRef ra = 0, rb = 0;
            float pa[3], pb[3];
            q->findNearestPoly(&a.x, ext, &f, &ra, pa);
            q->findNearestPoly(&b.x, ext, &f, &rb, pb);
            if (ra && rb) pairs.emplace_back(eng::Vec3(pa[0], pa[1], pa[2]), eng::Vec3(pb[0], pb[1], pb[2]));
        }
    }
};

// Made on first use and closed by main before it returns: a runtime left to the
// end of the process would close after the thread's own storage it still uses.
std::unique_ptr<PlanSetup> gPlanSetup;
PlanSetup& planSetup() {
    if (!gPlanSetup) gPlanSetup = std::make_unique<PlanSetup>();
    return *gPlanSetup;
}

void BM_Paths2000_Ours(benchmark::State& state) {
    PlanSetup& p = planSetup();
    int complete = 0;
    for (auto _ : state) {
        complete = 0;
        eng::NavMeshPath path;
        for (auto& [a, b] : p.pairs) {
            // The name picks the surface: it is kSoldier's name, which addSurface stored as the
            // agent type.
            eng::nav::calculatePath(a, b, eng::kAllAreas, path, "Humanoid");
            complete += path.status() == eng::RouteStatus::Full;
        }
        benchmark::DoNotOptimize(complete);
    }
    state.counters["complete"] = complete;
}

void BM_Paths2000_Raw(benchmark::State& state) {
    PlanSetup& p = planSetup();
    dtNavMeshQuery* q = dtAllocNavMeshQuery();
    // Runs on the mesh the engine built, so both planners search the same polygons.
    q->init(p.men->data().mesh, 4096);
    dtQueryFilter f;
    const float r = kSoldier.radius, h = kSoldier.height;
    const float ext[3] = {2.f * r + 1.5f, h + 2.f, 2.f * r + 1.5f};
    static dtPolyRef polys[2048];
    static float pts[256 * 3];
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (auto& [a, b] : p.pairs) {
            dtPolyRef sa = 0, sb = 0;
            float pa[3], pb[3];
            q->findNearestPoly(&a.x, ext, &f, &sa, pa);
            q->findNearestPoly(&b.x, ext, &f, &sb, pb);
            int n = 0, count = 0;
            q->findPath(sa, sb, pa, pb, &f, polys, &n, 2048);
            // A failed search leaves n at 0, and there is then no corridor to straighten.
            if (n) q->findStraightPath(pa, pb, polys, n, pts, nullptr, nullptr, &count, 256);
            // findPath also hands back a partial corridor when the goal can't be reached, so this
            // count can be higher than the engine's, which takes only full routes.
            found += count > 0;
        }
        benchmark::DoNotOptimize(found);
    }
    dtFreeNavMeshQuery(q);
    state.counters["found"] = found;
}

// ---- 250 agents, one frame -------------------------------------------------------------

std::vector<std::pair<eng::Vec3, eng::Vec3>> crowdPlan() {
    std::vector<std::pair<eng::Vec3, eng::Vec3>> v;
    for (int i = 0; i < 250; ++i) {
        const float x = -30.f + (i % 25) * 2.5f, z = -40.f + (i / 25) * 2.5f;
        // Targets lie 60 m ahead with a sideways shift from -5 to 5: agent 3 gets 21 % 11 - 5 = 5.
        // The uneven shifts make routes cross.
        const float tx = x + ((i * 7) % 11) - 5.f, tz = z + 60.f;
        v.emplace_back(eng::Vec3(x, groundHeight(x, z), z), eng::Vec3(tx, groundHeight(tx, tz), tz));
    }
    return v;
}

void BM_Agents250_Ours(benchmark::State& state) {
    PlanSetup& p = planSetup();
    std::vector<eng::NavMeshAgent*> agents;
    int i = 0;
    for (auto& [from, to] : crowdPlan()) {
        eng::SceneObject* g = p.s.scene->createObject("Agent" + std::to_string(i++));
        g->transform().setPosition(from);
        auto* a = g->addComponent<eng::NavMeshAgent>();
        a->radius = kSoldier.radius;
        a->height = kSoldier.height;
        a->setDestination(to);
        agents.push_back(a);
    }
    // Ten untimed steps let the agents get going, so the timed ones measure steady steering. The
    // raw crowd gets the same ten.
    for (int k = 0; k < 10; ++k) p.s.nav->stepAgents(0.02f);
    for (auto _ : state) p.s.nav->stepAgents(0.02f);
    int moving = 0;
    for (auto* a : agents) moving += glm::length(a->velocity()) > 0.1f;
    state.counters["moving"] = moving;
    // The scene is shared and the benchmark library may call this function several times, so these
    // agents must go or they would pile up in later runs.
    for (auto* a : agents) eng::destroy(&a->sceneObject());
    p.s.rt.step(0.f);
}

void BM_Agents250_Raw(benchmark::State& state) {
    PlanSetup& p = planSetup();
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(250, kSoldier.radius, p.men->data().mesh);
    dtNavMeshQuery* q = dtAllocNavMeshQuery();
    q->init(p.men->data().mesh, 2048);
    dtQueryFilter f;
    const float ext[3] = {2.f, 4.f, 2.f};
    for (auto& [from, to] : crowdPlan()) {
        dtCrowdAgentParams ap{};
        ap.radius = kSoldier.radius;
        ap.height = kSoldier.height;
        ap.maxAcceleration = 8.f;
        ap.maxSpeed = 3.5f;
        ap.collisionQueryRange = ap.radius * 12.f;
        ap.pathOptimizationRange = ap.radius * 30.f;
        ap.updateFlags = DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        ap.obstacleAvoidanceType = 0;
        ap.separationWeight = 2.f;
        const int id = crowd->addAgent(&from.x, &ap);
        dtPolyRef ref = 0;
        float pt[3];
        q->findNearestPoly(&to.x, ext, &f, &ref, pt);
        // addAgent gives -1 when the crowd has no room, and ref is 0 when no polygon is near the
        // target; in either case no move is requested.
        if (id >= 0 && ref) crowd->requestMoveTarget(id, ref, pt);
    }
    for (int k = 0; k < 10; ++k) crowd->update(0.02f, nullptr);
    for (auto _ : state) crowd->update(0.02f, nullptr);
    int moving = 0;
    for (int i = 0; i < crowd->getAgentCount(); ++i) moving += dtVlen(crowd->getAgent(i)->vel) > 0.1f;
    state.counters["moving"] = moving;
    dtFreeNavMeshQuery(q);
    dtFreeCrowd(crowd);
}

}  // namespace

BENCHMARK(BM_FullBuild_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullBuild_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoloAnchor_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TileUpdate_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileUpdate_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paths2000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paths2000_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Agents250_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Agents250_Raw)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    eng::physics::registerModule();
    eng::nav::registerModule();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nRatios (same work, same process):\n");
    // The strings repeat the registered benchmark names, with the argument after the slash, so
    // renaming a benchmark means changing it here as well.
    rep.ratio("full build, both surfaces, game thread", "BM_FullBuild_Ours/0", "BM_FullBuild_Raw", "target: both < 300 ms");
    rep.ratio("full build, game thread + 1 worker", "BM_FullBuild_Ours/1", "BM_FullBuild_Raw", "on all cores");
    rep.ratio("one tile after a wreck lands", "BM_TileUpdate_Ours", "BM_TileUpdate_Raw", "target < 2 ms per tile");
    rep.ratio("2,000 path plans", "BM_Paths2000_Ours", "BM_Paths2000_Raw", "target <= 1.2");
    rep.ratio("250 agents, one frame", "BM_Agents250_Ours", "BM_Agents250_Raw", "anchor: DetourCrowd ~1.1 ms");
    std::fflush(stdout);  // a pipe is fully buffered: the ratios go out before the scene closes
    gPlanSetup.reset();
    benchmark::Shutdown();
    return 0;
}
