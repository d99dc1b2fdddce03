#pragma once
// Inside the navigation layer: Detour meshes, build inputs and agent state. Only
// the nav module's own .cpp files include this.
#include <DetourCommon.h>
#include <DetourLocalBoundary.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourObstacleAvoidance.h>
#include <DetourPathCorridor.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/nav/components.h"
#include "engine/math/hash.h"
#include "engine/physics/collider.h"

struct rcCompactHeightfield;

namespace eng {
class Terrain;
}

namespace eng::nav::detail {

inline void hashBytes(uint64_t& h, const void* data, size_t n) { hash::bytes(h, data, n); }
template <class T>
inline void hashValue(uint64_t& h, const T& v) { hash::value(h, v); }
inline constexpr uint64_t kHashSeed = hash::kSeed;

struct BuildConfig {
    float cs = 0.3f, ch = 0.2f;
    float radius = 0.5f, height = 2.f, climb = 0.4f, slope = 45.f;
    int tileCells = 64;
    int walkableHeight = 0, walkableClimb = 0, walkableRadius = 0, border = 0;
    int minRegionCells = 0, mergeRegionCells = 0;
    int defaultArea = 0;
    float tileWorld() const { return cs * static_cast<float>(tileCells); }
    uint64_t hash() const;
};
BuildConfig configFor(const NavMeshSurface& s);
// A collider on an object with an agent or an obstacle, or of a body on one: no
// ground of any surface, whatever its layer.
bool isMover(const Collider& c);

// One thing a surface is built from, copied out of the scene so that tiles can be
// built without touching it.
struct GeomInput {
    enum Kind { Triangles, TerrainGrid, Cut, Area };
    Kind kind = Triangles;
    uint64_t id = 0;    // kind in the top byte, creation number below: a stable order
    uint64_t hash = 0;  // everything that decides its effect
    Bounds bounds;
    const Collider* collider = nullptr;  // Triangles: filled on demand
    // World x, y, z, nine per triangle, in the update's one list of them
    // (PendingUpdate::tris, from `trisAt`): one list keeps its room from update to
    // update whichever colliders come and go.
    const float* tris = nullptr;
    size_t trisAt = 0, trisLen = 0;  // floats
    bool trisReady = false;
    bool solid = false;                  // a convex shape: its inside is filled, not hollow
    // TerrainGrid
    const std::vector<float>* heights = nullptr;
    std::shared_ptr<const std::vector<float>> ownHeights;  // an update's copy, which `heights` then points at
    int res = 0;
    Vec3 origin{0.f};
    float dx = 1.f, dz = 1.f;
    // Cut and Area: a convex footprint (x, 0, z per point) over a height range,
    // or an upright cylinder when `cylinder`.
    std::vector<float> poly;
    bool cylinder = false;
    Vec3 cylBase{0.f};
    float cylRadius = 0.f, cylHeight = 0.f;
    float hmin = 0.f, hmax = 0.f;
    int area = 0;
};

struct TileOut {
    unsigned char* data = nullptr;
    int size = 0;
    uint64_t hash = 0;
};

// A tile's compact heightfield from its ground alone, before any cut: obstacles
// that come and go rebuild the tile from here instead of rasterizing it again.
struct TileBase {
    uint64_t key = 0;  // the ground inputs it was made from
    rcCompactHeightfield* chf = nullptr;
    std::vector<unsigned char> erodedAreas;  // its areas once eroded by the agent radius, cuts aside
    // How long its last build took (microseconds): only to share an update's
    // work out evenly over the frames before it lands, never for what is built.
    uint32_t lastBuildUs = 0;
    TileBase() = default;
    TileBase(const TileBase&) = delete;
    TileBase& operator=(const TileBase&) = delete;
    ~TileBase();
};

// An update that has read the scene and whose tiles are built beside the game
// (NavMeshSurface::updateNavMeshAsync); the mesh takes them at its landing frame.
struct PendingUpdate {
    struct Job {
        int tx, tz;
        size_t index;
        uint64_t sig;
        std::vector<const GeomInput*> inputs;
        TileOut out;
        uint64_t cost = 1;  // about how much work it is (its last build's time), for slicing
    };
    std::vector<GeomInput> inputs;  // jobs point into it: never resized once made
    std::vector<Job> jobs;
    std::vector<TileBase*> bases;   // each job's ground cache, used by that job alone
    BuildConfig cfg;
    float orig[3] = {0, 0, 0};
    bool full = false;
    std::string name;
    uint64_t frame = 0;   // the frame it was asked for in
    uint64_t landAt = 0;  // the frame whose navigation step puts it in
    // Kept by the builders, under their lock: tiles taken, tiles finished, and
    // whether it waits in their queue.
    size_t claimed = 0, done = 0;
    bool queued = false;
    // The room of the last update's inputs and tile lists, taken again by the
    // next one: a battle asks for an update twice a second, and each would
    // otherwise allocate a few hundred times.
    std::vector<GeomInput> spareInputs;
    std::vector<std::vector<const GeomInput*>> spareLists;
    std::vector<Collider*> colliders;  // the scene's, as read
    std::vector<float> tris;           // the triangles of every input that has some
    void recycle();                    // empty again, its room kept; only once landed or withdrawn
    PendingUpdate() = default;
    PendingUpdate(const PendingUpdate&) = delete;
    PendingUpdate& operator=(const PendingUpdate&) = delete;
    ~PendingUpdate();  // takes it back from the builders and frees tiles never put in
};

// The builders (engine/nav/pool.cpp): threads made once and kept; with none, the
// game thread builds every tile (slices of a pending update each frame).
void setPoolThreads(int n);
int poolThreads();
void submitUpdate(PendingUpdate& pu);            // the workers start on its tiles
void buildSlice(PendingUpdate& pu, uint64_t cost);  // tiles nobody took, here, about `cost` of work
bool completeUpdate(PendingUpdate& pu);          // whole on return; true: it was not yet
void withdrawUpdate(PendingUpdate& pu);          // no more tiles started; waits for the rest
void buildJob(PendingUpdate& pu, size_t i);      // one tile (build.cpp)
// Called on a worker thread before each tile it builds: tests slow the workers with it.
using TileHook = void (*)();
void setWorkerTileHook(TileHook h);

// Where a surface's ground is a terrain and nothing else, for the agents'
// heights: the terrains it was last built or updated from, and the xz bounds of
// every other collider it read, bucketed on a grid. Outside all of those
// bounds the ground under an agent is the terrain's own height.
struct GroundMap {
    static constexpr float kCell = 4.f;
    std::vector<std::pair<Ref<Collider>, Bounds>> terrains;
    std::vector<Bounds> solids;
    Vec2 lo{0.f};
    int gx = 0, gz = 0;
    std::vector<uint32_t> cellStart, items;  // per cell, the solids reaching it

    void fill(const std::vector<GeomInput>& inputs);
    // The terrain under p when no other collider's bounds reach p, else null.
    const Terrain* terrainOnlyAt(const Vec3& p) const;
};

struct SurfaceData {
    NavMeshSurface* owner = nullptr;
    GroundMap ground;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    BuildConfig cfg;
    uint64_t cfgHash = 0;
    float orig[3] = {0, 0, 0};
    int tilesX = 0, tilesZ = 0;
    std::vector<uint64_t> tileSig;   // per tile (z * tilesX + x); 0: no tile
    std::vector<uint64_t> tileHash;  // hash of each tile's data
    std::vector<uint64_t> tileChanged;  // the version that last rebuilt each tile
    uint64_t inputsHash = 0;  // of every input the last update read, with their bounds
    std::vector<std::unique_ptr<TileBase>> tileBase;  // per tile, made on its first build
    uint64_t version = 0;     // moves on with each change of the data
    uint64_t generation = 0;  // moves on when the mesh object is replaced
    int tilesBuiltLast = 0;
    // Recent nearest-point answers: units ask about the same few points every frame
    // (their destinations), and an answer holds until the data changes.
    struct Sample {
        bool used = false;
        uint64_t version = 0, generation = 0;
        float key[4] = {};  // point, then distance
        uint32_t areaMask = 0;
        bool ok = false;
        NavMeshHit hit;
    };
    std::unique_ptr<PendingUpdate> pending;  // at most one update under way
    std::unique_ptr<PendingUpdate> spare;    // the last one landed, its room kept for the next
    // The terrains' heights as the last update copied them, shared by the updates
    // while the terrain keeps them: a copy per update is most of its time.
    struct KeptHeights {
        uint64_t id = 0, hash = 0;
        std::shared_ptr<const std::vector<float>> heights;
    };
    std::vector<KeptHeights> keptHeights;
    static constexpr size_t kSamples = 1024;  // a few hundred units, each asking about its own destination
    std::unique_ptr<Sample[]> samples;

    SurfaceData() = default;
    SurfaceData(const SurfaceData&) = delete;
    SurfaceData& operator=(const SurfaceData&) = delete;
    ~SurfaceData();
    void reset();
};

// Builds and updates.
void buildSurface(NavMeshSurface& s, bool full);  // finishes a pending update first
// Reads the scene now and hands the changed tiles to the builders; they go in at
// frame + the update delay (landPendingUpdate), or sooner when the surface is
// built or updated again before.
void startSurfaceUpdate(NavMeshSurface& s, uint64_t frame);
// A pending update's share of the frame's work on the game thread (when there is
// no builder thread), then the update put in once `frame` is its landing frame.
// True when it went in.
bool landPendingUpdate(SurfaceData& d, uint64_t frame);
bool finishPendingUpdate(SurfaceData& d);  // puts it in now; false: none was pending
void discardPendingUpdate(SurfaceData& d);
TileOut buildTile(const BuildConfig& cfg, const float* orig, int tx, int tz, const std::vector<const GeomInput*>& inputs,
                  TileBase* base = nullptr);
// Erosion by `radius` cells of a field whose ground was eroded before: `chf`
// holds the ground's areas before erosion, `erodedGround` the same eroded;
// `markCuts` marks the cuts (RC_NULL_AREA). The areas come out as marking the
// cuts and eroding the whole field would leave them, but only the cells within
// reach of a cut are worked through. (Distances to the cuts and to the ground's
// edges combine by their minimum, so the ground's part is the one kept.)
void erodeAfterCuts(rcCompactHeightfield& chf, const unsigned char* erodedGround, int radius,
                    const std::function<void(rcCompactHeightfield&)>& markCuts);

// What an update left alone: the polygons all still there, in tiles not rebuilt
// since version v; and whether a tile rebuilt since v lies within `reach` of p.
bool unchangedSince(const SurfaceData& d, uint64_t v, const dtPolyRef* polys, int n);
bool tilesChangedNear(const SurfaceData& d, uint64_t v, const Vec3& p, float reach);

// Queries shared by agents and the free functions.
dtQueryFilter filterFor(uint32_t areaMask);
bool sampleOn(const SurfaceData& s, const Vec3& p, float maxDistance, uint32_t areaMask, NavMeshHit& hit);
bool planOn(const SurfaceData& s, dtPolyRef startRef, const Vec3& start, const Vec3& target, const dtQueryFilter& f,
            const float* endExtents, NavMeshPath& out);

struct NavAccess {
    static RouteStatus& status(NavMeshPath& p) { return p.status_; }
    static std::vector<Vec3>& corners(NavMeshPath& p) { return p.corners_; }
    static std::vector<uint32_t>& polys(NavMeshPath& p) { return p.polys_; }
    static const std::vector<uint32_t>& polys(const NavMeshPath& p) { return p.polys_; }
    static const SurfaceData*& surface(NavMeshPath& p) { return p.surface_; }
    static const SurfaceData* surface(const NavMeshPath& p) { return p.surface_; }
};

}  // namespace eng::nav::detail

namespace eng {

struct NavMeshAgent::State {
    nav::detail::SurfaceData* surface = nullptr;
    uint64_t generation = 0, version = 0;
    bool onMesh = false;
    dtPathCorridor corridor;
    dtLocalBoundary boundary;
    Vec3 boundaryCentre{math::kInf};
    bool hasPath = false;
    RouteStatus status = RouteStatus::NotFound;
    Vec3 destination{0.f};
    Vec3 vel{0.f};      // steering velocity (horizontal)
    Vec3 dvel{0.f};     // desired velocity
    Vec3 nvel{0.f};     // after avoidance
    Vec3 moved{0.f};    // actual velocity over the last step
    Vec3 disp{0.f};     // separation push of this step
    Vec3 written{math::kInf};  // transform position we last set or followed
    // The ground's height under the corridor position, found by a ray, and the
    // point and mesh data it was found for: an agent standing still asks once.
    float groundY = 0.f;
    Vec3 groundFor{math::kInf};
    uint64_t groundVersion = 0, groundGeneration = 0;
    bool held = false;  // moved from outside and standing since: the transform is left alone
    // An update cut its corridor: it follows the part still there until its turn
    // to plan again comes (NavSystem::Impl::replans).
    bool replanQueued = false;
    bool wallsStale = false;  // an update rebuilt a tile within reach of its walls
    int wallsMask = -1;       // the area mask its walls were found with
    // The corners last found and what they were found from: the same corridor
    // (target, polygons, about the same position) on the same mesh data keeps
    // them, so an agent asked every step, or by a bot between steps, seldom
    // searches again.
    static constexpr int kCachedCorners = 4;
    struct Corners {
        bool known = false;
        const nav::detail::SurfaceData* surface = nullptr;
        uint64_t generation = 0, version = 0;
        int areaMask = 0;
        float from[6] = {};  // corridor position, then target
        std::vector<dtPolyRef> path;
        int n = 0;
        float pts[kCachedCorners * 3];
        unsigned char flags[kCachedCorners];
        dtPolyRef refs[kCachedCorners];
    } corners;
    State() { corridor.init(256); }
};

struct NavSystem::Impl {
    std::vector<NavMeshSurface*> surfaces;
    std::vector<NavMeshAgent*> agents;  // creation order
    std::vector<NavMeshObstacle*> obstacles;
    std::vector<NavMeshModifierVolume*> volumes;
    dtObstacleAvoidanceQuery* avoid = nullptr;
    // The step's working lists, kept between frames so a frame allocates nothing.
    struct Near {
        float d2;
        uint32_t i;
    };
    std::vector<NavMeshAgent*> live;
    std::vector<Vec3> livePos;
    std::vector<uint32_t> nbrAt, nbrs;  // agent i's neighbours: nbrs[nbrAt[i] .. nbrAt[i + 1])
    std::vector<Near> near;
    std::vector<uint32_t> cellOf, cellAt, inCell;  // agents bucketed by grid cell (counting sort)
    // Agents whose corridor an update cut, in the order they noticed it (creation
    // order within a step): a few plan again each step, so a landing update does
    // not plan for a whole battle in one frame.
    std::vector<NavMeshAgent*> replans;
    void queueReplan(NavMeshAgent& a);
    void dropReplan(NavMeshAgent& a);
    void serveReplans();

    Impl();
    ~Impl();
    void place(NavMeshAgent& a);               // on the nearest mesh point, or off the mesh
    void surfaceChanged(nav::detail::SurfaceData& s);
    void surfaceGone(nav::detail::SurfaceData& s);
    nav::detail::SurfaceData* dataFor(std::string_view agentType) const;
};

}  // namespace eng
