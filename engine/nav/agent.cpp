// Agents: a Detour path corridor each, steered towards its next corner, with
// Detour's velocity-obstacle sampler for avoidance and a separation pass, all
// in creation order on the game thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/runtime.h"
#include "engine/nav/nav_impl.h"
#include "engine/physics/physics.h"
#include "engine/physics/terrain.h"

namespace eng {

using namespace nav::detail;

namespace {

uint64_t gAgentSeq = 0;
int gReplansPerStep = 16;
int gWallsPerStep = 16;
constexpr int kMaxCorners = 4;  // as the crowd looks ahead: enough to steer and to brake
// The nearest six limit both the velocity sampling and the later separation pass, since both use
// the same neighbour list.
constexpr int kMaxNeighbours = 6;

Vec3 v3(const float* p) { return Vec3(p[0], p[1], p[2]); }
Vec3 flat(Vec3 v) {
    v.y = 0.f;
    return v;
}

// How far an agent looks for neighbours and walls to avoid.
float boundaryRange(const NavMeshAgent& a) { return a.radius * 12.f; }

// Half-sizes of the box searched when an agent is put on the mesh. They are never below 2: a
// radius of 0.5 still searches 2 units each way in x and z, a radius of 1.5 searches 3.
void placeExtents(const NavMeshAgent& a, float* ext) {
    ext[0] = ext[2] = std::max(2.f, 2.f * a.radius);
    ext[1] = std::max(2.f, a.height);
}

void endExtents(const NavMeshAgent& a, float* ext) {
    ext[0] = ext[2] = 2.f * a.radius + 1.5f;
    ext[1] = a.height + 2.f;
}

dtQueryFilter filterOf(const NavMeshAgent& a) { return filterFor(static_cast<uint32_t>(a.areaMask)); }

// Plans from the agent's place to `target` and follows the result.
bool replan(NavMeshAgent& a, const Vec3& target) {
    NavMeshAgent::State& st = a.state();
    st.replanQueued = false;  // whatever comes of it, this is the plan it waited for
    // Kept for its room: a replan only reads the plan into the corridor, and plans do not nest.
    thread_local NavMeshPath p;
    float ext[3];
    endExtents(a, ext);
    const dtQueryFilter f = filterOf(a);
    const bool ok = planOn(*st.surface, st.corridor.getFirstPoly(), v3(st.corridor.getPos()), target, f, ext, p);
    st.status = p.status();
    if (!ok) {
        st.hasPath = false;
        st.destination = target;
        st.corridor.reset(st.corridor.getFirstPoly(), st.corridor.getPos());
        return false;
    }
    const auto& polys = NavAccess::polys(p);
    st.corridor.setCorridor(&p.corners().back().x, polys.data(), static_cast<int>(polys.size()));
    st.destination = p.corners().back();
    st.hasPath = true;
    return true;
}

void queueReplan(NavMeshAgent& a) {
    if (a.state().replanQueued) return;
    if (NavSystem* sys = nav::system()) sys->impl().queueReplan(a);
}

// Its walls to be found again in a step with room for it (the avoidance pass finds
// a few a step); until then the ones found before are avoided.
void staleWalls(NavMeshAgent::State& st) {
    if (std::isfinite(st.boundaryCentre.x)) st.wallsStale = true;
}

// How an agent put on the mesh again goes on with its path: dropped, planned again
// at once, or followed as far as its new polygon and planned again in its turn.
enum class Keep { None, Plan, Later };

// Puts the agent on its mesh at the point nearest `p`; keeps its path when asked.
bool putOnMesh(NavMeshAgent& a, const Vec3& p, Keep keep) {
    NavMeshAgent::State& st = a.state();
    SurfaceData* d = st.surface;
    if (!d || !d->query) {
        st.onMesh = false;
        return false;
    }
    float ext[3];
    placeExtents(a, ext);
    const dtQueryFilter f = filterOf(a);
    dtPolyRef ref = 0;
    float nearest[3];
    d->query->findNearestPoly(&p.x, ext, &f, &ref, nearest);
    st.generation = d->generation;
    st.version = d->version;
    if (keep == Keep::Later && ref) {
        staleWalls(st);
    } else {
        st.boundary.reset();
        st.boundaryCentre = Vec3(math::kInf);
        st.wallsStale = false;
    }
    if (!ref) {
        st.onMesh = false;
        st.hasPath = false;
        return false;
    }
    st.corridor.reset(ref, nearest);
    st.onMesh = true;
    st.held = false;
    if (keep == Keep::Plan && st.hasPath) {
        replan(a, st.destination);
    } else if (keep == Keep::Later && st.hasPath) {
        // Towards the destination as far as the polygon it stands on, for now.
        float target[3];
        d->query->closestPointOnPolyBoundary(ref, &st.destination.x, target);
        st.corridor.setCorridor(target, &ref, 1);
        queueReplan(a);
    } else {
        st.hasPath = false;
    }
    return true;
}

// The height of the ground under a point of the mesh. The mesh's own heights
// stand off the ground by up to a cell height or two (Recast rounds a span's top
// up to the next cell, and the detail mesh keeps within a cell height of that,
// more across a hill's curve), which put soldiers 0.25 m and vehicles up to
// 0.7 m in the air. Where the surface's ground is a terrain alone, its height
// is read from the terrain (the collider's own triangles); elsewhere a short
// ray straight down through the point, on the layers the surface is built from,
// finds the collider the mesh was made of. Nothing within reach (or no physics)
// leaves the mesh's height.
float groundUnder(NavMeshAgent::State& st, const Vec3& p) {
    const SurfaceData& d = *st.surface;
    if (p == st.groundFor && st.groundVersion == d.version && st.groundGeneration == d.generation) return st.groundY;
    st.groundFor = p;
    st.groundVersion = d.version;
    st.groundGeneration = d.generation;
    st.groundY = p.y;
    PhysicsWorld* world = physics::world();
    if (!world || !d.owner) return st.groundY;
    const float above = d.cfg.climb + d.cfg.ch, below = d.cfg.climb + 2.f * d.cfg.ch;
    if (const Terrain* t = d.ground.terrainOnlyAt(p)) {
        const float y = t->heightAt(p.x, p.z);
        if (y <= p.y + above && y >= p.y - below) st.groundY = y;
        return st.groundY;
    }
    const Vec3 from = p + Vec3(0.f, above, 0.f), down(0.f, -1.f, 0.f);
    RaycastHit hit;
    if (!world->raycast(from, down, hit, above + below, d.owner->layerMask, TriggerHits::Skip)) return st.groundY;
    // What the surfaces leave out is no ground either: the agent's own body or
    // another unit on a ground layer. Seldom, so only then all hits.
    if (const Collider* c = hit.collider.get(); c && isMover(*c)) {
        for (const RaycastHit& h : world->raycastAll(from, down, above + below, d.owner->layerMask, TriggerHits::Skip))
            if (const Collider* hc = h.collider.get(); hc && !isMover(*hc)) {
                st.groundY = h.point.y;
                break;
            }
        return st.groundY;
    }
    st.groundY = hit.point.y;
    return st.groundY;
}

void writeTransform(NavMeshAgent& a) {
    NavMeshAgent::State& st = a.state();
    if (!a.updatePosition) return;
    Transform& t = a.transform();
    Vec3 p = v3(st.corridor.getPos());
    if (st.surface) p.y = groundUnder(st, p);
    t.setPosition(p + Vec3(0.f, a.baseOffset, 0.f));
    st.written = t.position();
}

// Brings the agent up to date with its surface after builds and updates.
void keepCurrent(NavMeshAgent& a) {
    NavMeshAgent::State& st = a.state();
    SurfaceData* d = st.surface;
    if (!d || !st.onMesh) return;
    if (st.generation != d->generation) {
        putOnMesh(a, v3(st.corridor.getPos()), Keep::Plan);
        return;
    }
    if (st.version == d->version) return;
    const uint64_t since = st.version;
    st.version = d->version;
    const dtQueryFilter f = filterOf(a);
    if (!d->query->isValidPolyRef(st.corridor.getFirstPoly(), &f)) {
        putOnMesh(a, v3(st.corridor.getPos()), Keep::Later);
        return;
    }
    // The walls found before stay while no rebuilt tile reaches them: an update
    // rebuilds a few tiles, and most agents are far from them.
    if (tilesChangedNear(*d, since, st.boundaryCentre, boundaryRange(a))) staleWalls(st);
    if (st.hasPath && !st.corridor.isValid(st.corridor.getPathCount(), d->query, &f)) {
        // What is left of the corridor up to the first polygon the update took
        // away is followed until the agent's turn to plan again.
        st.corridor.trimInvalidPath(st.corridor.getFirstPoly(), st.corridor.getPos(), d->query, &f);
        queueReplan(a);
    }
}

// Moves the corridor's position along the surface. A move that leaves the path for a
// polygon it did not hold (along a tile's edge or through its corner) starts the path
// with the way back over the edge just crossed: the agent would steer to and fro
// across it for good. A local search, as Detour's crowd makes now and then, finds
// the way on from the new polygon.
void moveAlong(NavMeshAgent::State& st, const Vec3& to, const dtQueryFilter& f) {
    const int before = st.corridor.getPathCount();
    const dtPolyRef first = st.corridor.getFirstPoly();
    st.corridor.movePosition(&to.x, st.surface->query, &f);
    if (st.hasPath && st.corridor.getFirstPoly() != first && st.corridor.getPathCount() > before)
        st.corridor.optimizePathTopology(st.surface->query, &f);
}

struct Corners {
    float pts[kMaxCorners * 3];
    unsigned char flags[kMaxCorners];
    dtPolyRef refs[kMaxCorners];
    int n = 0;
    // Only when the last corner found is the end of the path do the corners cover the whole way.
    // With more bends than fit in the array this is false, and their summed length must not be
    // taken as the distance left.
    bool endKnown() const { return n > 0 && (flags[n - 1] & DT_STRAIGHTPATH_END); }
};

// findCorners fills the cached arrays with up to kMaxCorners entries and copies them into a
// Corners, so the two capacities must agree.
static_assert(kMaxCorners == NavMeshAgent::State::kCachedCorners);

void findCorners(NavMeshAgent& a, Corners& c) {
    NavMeshAgent::State& st = a.state();
    if (!st.hasPath) {
        c.n = 0;
        return;
    }
    const dtPathCorridor& cor = st.corridor;
    const nav::detail::SurfaceData* d = st.surface;
    NavMeshAgent::State::Corners& k = st.corners;
    const size_t np = static_cast<size_t>(cor.getPathCount());
    // The mesh, the target and the polygons compared bit for bit. The position may
    // have moved a little (a quarter of the radius) along the same polygons: the
    // corners a step away are the same wall ends, except close to the first one,
    // where they are found afresh every time.
    const float slack = 0.25f * std::max(a.radius, 0.f);
    const Vec3 pos = v3(cor.getPos());
    const bool near = k.known && glm::length(pos - v3(k.from)) <= slack &&
                      (k.n == 0 || glm::length(flat(v3(k.pts) - pos)) > 2.f * slack);
    bool same = near && k.surface == d && k.generation == d->generation && k.areaMask == a.areaMask &&
                std::memcmp(k.from + 3, cor.getTarget(), sizeof(float) * 3) == 0 && k.path.size() == np &&
                (np == 0 || std::memcmp(k.path.data(), cor.getPath(), np * sizeof(dtPolyRef)) == 0);
    // Corners are found from the corridor's polygons and the portals between them
    // alone: an update that rebuilt none of their tiles leaves them as they were.
    if (same && k.version != d->version) {
        same = unchangedSince(*d, k.version, cor.getPath(), static_cast<int>(np));
        if (same) k.version = d->version;
    }
    if (!same) {
        const dtQueryFilter f = filterOf(a);
        k.n = st.corridor.findCorners(k.pts, k.flags, k.refs, kMaxCorners, d->query, &f);
        k.known = true;
        k.surface = d;
        k.generation = d->generation;
        k.version = d->version;
        k.areaMask = a.areaMask;
        std::memcpy(k.from, cor.getPos(), sizeof(float) * 3);
        std::memcpy(k.from + 3, cor.getTarget(), sizeof(float) * 3);
        k.path.assign(cor.getPath(), cor.getPath() + np);
    }
    c.n = k.n;
    std::memcpy(c.pts, k.pts, sizeof(float) * 3 * static_cast<size_t>(k.n));
    std::memcpy(c.flags, k.flags, static_cast<size_t>(k.n));
    std::memcpy(c.refs, k.refs, sizeof(dtPolyRef) * static_cast<size_t>(k.n));
}

float distanceAlong(const Vec3& from, const Corners& c) {
    float d = 0.f;
    Vec3 prev = from;
    for (int i = 0; i < c.n; ++i) {
        const Vec3 p = v3(c.pts + i * 3);
        d += glm::length(p - prev);
        prev = p;
    }
    return d;
}

}  // namespace

// ---- the component --------------------------------------------------------------

NavMeshAgent::NavMeshAgent() : seq_(++gAgentSeq), state_(std::make_unique<State>()) {}

NavMeshAgent::~NavMeshAgent() {
    if (NavSystem* sys = Runtime::exists() ? Runtime::current().system<NavSystem>() : nullptr) {
        auto& v = sys->impl().agents;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        sys->impl().dropReplan(*this);
    }
}

void NavMeshAgent::onEnable() {
    NavSystem* sys = nav::system();
    if (!sys) return;
    auto& v = sys->impl().agents;
    // Insertion follows creation order, not the order of enabling: switching agent 2 off and on
    // puts it back between 1 and 3. The step walks this list, so its results depend on that order.
    if (std::find(v.begin(), v.end(), this) == v.end())
        v.insert(std::lower_bound(v.begin(), v.end(), this,
                                  [](NavMeshAgent* x, NavMeshAgent* y) { return x->creationIndex() < y->creationIndex(); }),
                 this);
    sys->impl().place(*this);
}

void NavMeshAgent::onDisable() {
    if (NavSystem* sys = nav::system()) {
        auto& v = sys->impl().agents;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        sys->impl().dropReplan(*this);
    }
    State& st = *state_;
    st.onMesh = false;
    st.hasPath = false;
    st.surface = nullptr;
    st.vel = st.dvel = st.nvel = st.moved = Vec3(0.f);
}

void NavSystem::Impl::queueReplan(NavMeshAgent& a) {
    a.state().replanQueued = true;
    replans.push_back(&a);
}

void NavSystem::Impl::dropReplan(NavMeshAgent& a) {
    a.state().replanQueued = false;
    replans.erase(std::remove(replans.begin(), replans.end(), &a), replans.end());
}

void NavSystem::Impl::serveReplans() {
    int left = gReplansPerStep;
    size_t keep = 0;
    for (size_t i = 0; i < replans.size(); ++i) {
        NavMeshAgent& a = *replans[i];
        NavMeshAgent::State& st = a.state();
        // Planned meanwhile (a new destination, a path set, put on the mesh again), or gone off it.
        if (!st.replanQueued || !st.hasPath || !a.isOnNavMesh() || !st.surface) {
            st.replanQueued = false;
            continue;
        }
        if (left > 0) {
            --left;
            replan(a, st.destination);
            continue;
        }
        replans[keep++] = &a;
    }
    replans.resize(keep);
}

void NavSystem::Impl::place(NavMeshAgent& a) {
    NavMeshAgent::State& st = a.state();
    st.replanQueued = false;
    st.surface = dataFor(a.agentType);
    st.hasPath = false;
    st.vel = st.dvel = st.nvel = st.moved = Vec3(0.f);
    if (putOnMesh(a, a.transform().position() - Vec3(0.f, a.baseOffset, 0.f), Keep::None)) writeTransform(a);
}

bool NavMeshAgent::isOnNavMesh() const { return state_->onMesh && isLive(); }

bool NavMeshAgent::setDestination(const Vec3& target) {
    State& st = *state_;
    if (!isOnNavMesh()) return false;
    // Catching up with a changed surface can take the agent off the mesh, so onMesh has to be
    // tested again afterwards.
    keepCurrent(*this);
    if (!st.onMesh) return false;
    return replan(*this, target);
}

Vec3 NavMeshAgent::destination() const { return state_->destination; }

bool NavMeshAgent::calculatePath(const Vec3& target, NavMeshPath& path) const {
    path.clearCorners();
    if (!isOnNavMesh()) return false;
    // Although the method is const, catching up may place the agent again and replan its own path.
    // The path calculated for the caller goes only into the argument and is not followed.
    auto* self = const_cast<NavMeshAgent*>(this);
    keepCurrent(*self);
    const State& st = *state_;
    if (!st.onMesh) return false;
    float ext[3];
    endExtents(*this, ext);
    return planOn(*st.surface, st.corridor.getFirstPoly(), v3(st.corridor.getPos()), target, filterOf(*this), ext, path);
}

bool NavMeshAgent::setPath(const NavMeshPath& path) {
    State& st = *state_;
    if (!isOnNavMesh()) return false;
    keepCurrent(*this);
    const auto& polys = NavAccess::polys(path);
    if (!st.onMesh || path.status() == RouteStatus::NotFound || polys.empty() || path.corners().empty() ||
        NavAccess::surface(path) != st.surface)
        return false;
    const Vec3 end = path.corners().back();
    // Planned before the surface changed under it: plan the same way again.
    for (uint32_t ref : polys)
        if (!st.surface->mesh->isValidPolyRef(ref)) return replan(*this, end);
    // The path starts where the agent stands, or it is cut to start there, or planned again.
    const auto here = std::find(polys.begin(), polys.end(), st.corridor.getFirstPoly());
    if (here == polys.end()) return replan(*this, end);
    st.corridor.setCorridor(&end.x, &*here, static_cast<int>(polys.end() - here));
    st.destination = end;
    st.status = path.status();
    st.hasPath = true;
    st.replanQueued = false;
    return true;
}

void NavMeshAgent::resetPath() {
    State& st = *state_;
    st.hasPath = false;
    st.replanQueued = false;
    if (st.onMesh) st.corridor.reset(st.corridor.getFirstPoly(), st.corridor.getPos());
}

bool NavMeshAgent::hasPath() const { return state_->hasPath && isOnNavMesh(); }
RouteStatus NavMeshAgent::pathStatus() const { return state_->status; }

NavMeshPath NavMeshAgent::path() const {
    NavMeshPath out;
    const State& st = *state_;
    if (!hasPath()) return out;
    auto* self = const_cast<NavMeshAgent*>(this);
    // The steering cache holds only the next few corners, so the whole path is found afresh here.
    // A path with more than 256 corners is cut at that number.
    constexpr int kMax = 256;
    float pts[kMax * 3];
    unsigned char flags[kMax];
    dtPolyRef refs[kMax];
    const dtQueryFilter f = filterOf(*this);
    const int n = self->state_->corridor.findCorners(pts, flags, refs, kMax, st.surface->query, &f);
    auto& corners = NavAccess::corners(out);
    corners.push_back(v3(st.corridor.getPos()));
    for (int i = 0; i < n; ++i) corners.push_back(v3(pts + i * 3));
    // Standing at the end: the path is still the way from here to there.
    if (n == 0) corners.push_back(v3(st.corridor.getTarget()));
    NavAccess::polys(out).assign(st.corridor.getPath(), st.corridor.getPath() + st.corridor.getPathCount());
    NavAccess::status(out) = st.status;
    NavAccess::surface(out) = st.surface;
    return out;
}

Vec3 NavMeshAgent::steeringTarget() const {
    const State& st = *state_;
    // Without a corner to steer to, the answer is the agent's own place: its transform when off
    // the mesh, otherwise its corridor position.
    if (!st.onMesh) return transform().position();
    if (!hasPath()) return v3(st.corridor.getPos());
    Corners c;
    findCorners(*const_cast<NavMeshAgent*>(this), c);
    return c.n > 0 ? v3(c.pts) : v3(st.corridor.getPos());
}

Vec3 NavMeshAgent::velocity() const { return state_->moved; }

void NavMeshAgent::setVelocity(const Vec3& v) {
    // Steering works in the horizontal plane, so y is dropped here, while velocity() returns v in
    // full until a step measures the real movement. The next step accelerates from this value.
    state_->vel = flat(v);
    state_->moved = v;
}

Vec3 NavMeshAgent::desiredVelocity() const { return state_->dvel; }

float NavMeshAgent::remainingDistance() const {
    const State& st = *state_;
    // Zero is returned for an agent without a path as well as for one at its end, so a caller
    // testing for arrival should also ask hasPath().
    if (!hasPath()) return 0.f;
    constexpr int kMax = 256;
    float pts[kMax * 3];
    unsigned char flags[kMax];
    dtPolyRef refs[kMax];
    const dtQueryFilter f = filterOf(*this);
    const int n = const_cast<State&>(st).corridor.findCorners(pts, flags, refs, kMax, st.surface->query, &f);
    float d = 0.f;
    Vec3 prev = v3(st.corridor.getPos());
    for (int i = 0; i < n; ++i) {
        d += glm::length(v3(pts + i * 3) - prev);
        prev = v3(pts + i * 3);
    }
    return d;
}

bool NavMeshAgent::warp(const Vec3& p) {
    State& st = *state_;
    if (!isLive()) return false;
    if (NavSystem* sys = nav::system()) st.surface = sys->impl().dataFor(agentType);
    st.vel = st.dvel = st.nvel = st.moved = Vec3(0.f);
    if (!putOnMesh(*this, p, Keep::None)) return false;
    writeTransform(*this);
    return true;
}

Vec3 NavMeshAgent::nextPosition() const { return state_->onMesh ? v3(state_->corridor.getPos()) : transform().position(); }

// ---- the step ------------------------------------------------------------------

void NavSystem::stepAgents(float dt) {
    if (!(dt > 0.f)) return;
    std::vector<NavMeshAgent*>& live = impl_->live;
    live.clear();
    for (NavMeshAgent* a : impl_->agents)
        if (a->isOnNavMesh() && a->state().surface) live.push_back(a);

    // 1. Follow outside moves, catch up with surface changes (a few of the
    // agents whose corridor an update cut plan again), want a velocity.
    for (NavMeshAgent* a : live) {
        NavMeshAgent::State& st = a->state();
        if (a->updatePosition) {
            const Vec3 tp = a->transform().position();
            if (glm::length(tp - st.written) > 1e-3f) {
                const dtQueryFilter f = filterOf(*a);
                const Vec3 want = tp - Vec3(0.f, a->baseOffset, 0.f);
                moveAlong(st, want, f);
                st.written = tp;
                st.held = true;
            }
        }
        keepCurrent(*a);
    }
    impl_->serveReplans();
    for (NavMeshAgent* a : live) {
        NavMeshAgent::State& st = a->state();
        st.dvel = Vec3(0.f);
        if (!st.onMesh || !st.hasPath || a->isStopped) continue;
        Corners c;
        findCorners(*a, c);
        if (c.n == 0) continue;
        const Vec3 pos = v3(st.corridor.getPos());
        const Vec3 dir = flat(v3(c.pts) - pos);
        const float len = glm::length(dir);
        const float remaining = distanceAlong(pos, c);
        // The end of a cut corridor waiting for its plan is not where it stops.
        const bool endKnown = c.endKnown() && !st.replanQueued;
        if (endKnown && (remaining <= a->stoppingDistance || remaining < 1e-3f)) continue;
        if (len < 1e-5f) continue;
        float want = a->speed;
        // Brake to stand still at the end, so the stop lands inside the stopping distance.
        if (a->autoBraking && endKnown) want = std::min(want, std::sqrt(2.f * std::max(a->acceleration, 0.01f) * remaining));
        st.dvel = dir * (want / len);
        // A shortcut to the corner after next when it is in sight, as the crowd
        // takes it: from the corners found for steering, before the move.
        const dtQueryFilter f = filterOf(*a);
        st.corridor.optimizePathVisibility(c.pts + std::min(1, c.n - 1) * 3, a->radius * 30.f, st.surface->query, &f);
    }

    // 2. Avoidance against every agent near, whatever its surface.
    dtObstacleAvoidanceParams params{};
    params.velBias = 0.4f;
    params.weightDesVel = 2.f;
    params.weightCurVel = 0.75f;
    params.weightSide = 0.75f;
    params.weightToi = 2.5f;
    params.horizTime = 2.5f;
    params.gridSize = 33;
    params.adaptiveDivs = 7;
    params.adaptiveRings = 2;
    params.adaptiveDepth = 3;  // 45 samples, not the crowd's 75: its "good" quality
    using Near = Impl::Near;
    // Agents bucketed on a grid in xz, so each finds its neighbours among the few
    // near it; the ones found and their order are those of a scan of all of them.
    const size_t n = live.size();
    std::vector<Vec3>& livePos = impl_->livePos;
    livePos.resize(n);
    Vec2 lo(math::kInf), hi(-math::kInf);
    for (size_t i = 0; i < n; ++i) {
        livePos[i] = v3(live[i]->state().corridor.getPos());
        lo = glm::min(lo, Vec2(livePos[i].x, livePos[i].z));
        hi = glm::max(hi, Vec2(livePos[i].x, livePos[i].z));
    }
    // Cells about a soldier's range: each looks through a few cells, not a few
    // dozen agents it then throws away.
    float cell = 4.f;
    int gx = 1, gz = 1;
    if (n > 0) {
        const Vec2 span = hi - lo;
        while (true) {
            gx = static_cast<int>(span.x / cell) + 1;
            gz = static_cast<int>(span.y / cell) + 1;
            if (static_cast<int64_t>(gx) * gz <= static_cast<int64_t>(4 * n + 64)) break;
            cell *= 2.f;
        }
    }
    auto cellX = [&](float x) { return math::clamp(static_cast<int>((x - lo.x) / cell), 0, gx - 1); };
    auto cellZ = [&](float z) { return math::clamp(static_cast<int>((z - lo.y) / cell), 0, gz - 1); };
    std::vector<uint32_t>& cellOf = impl_->cellOf;
    std::vector<uint32_t>& cellAt = impl_->cellAt;
    std::vector<uint32_t>& inCell = impl_->inCell;
    cellOf.resize(n);
    cellAt.assign(static_cast<size_t>(gx) * static_cast<size_t>(gz) + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        cellOf[i] = static_cast<uint32_t>(cellZ(livePos[i].z) * gx + cellX(livePos[i].x));
        ++cellAt[cellOf[i] + 1];
    }
    for (size_t c = 1; c < cellAt.size(); ++c) cellAt[c] += cellAt[c - 1];
    inCell.resize(n);
    {
        std::vector<uint32_t>& fill = impl_->nbrAt;  // as a cursor per cell for now
        fill.assign(cellAt.begin(), cellAt.end());
        for (size_t i = 0; i < n; ++i) inCell[fill[cellOf[i]]++] = static_cast<uint32_t>(i);
    }
    std::vector<uint32_t>& nbrAt = impl_->nbrAt;
    std::vector<uint32_t>& nbrs = impl_->nbrs;
    nbrAt.assign(n + 1, 0);
    nbrs.clear();
    std::vector<Near>& near = impl_->near;
    int wallsLeft = gWallsPerStep;
    for (size_t i = 0; i < n; ++i) {
        NavMeshAgent& a = *live[i];
        NavMeshAgent::State& st = a.state();
        st.nvel = st.dvel;
        nbrAt[i] = static_cast<uint32_t>(nbrs.size());
        if (!a.obstacleAvoidance) continue;
        const Vec3 pos = livePos[i];
        const float range = boundaryRange(a);
        near.clear();
        // A centimetre more each way than the range reaches, far above rounding:
        // every agent within range is in the cells looked through. (Which cells
        // and in what order does not matter: those found are sorted.)
        const float reach = range + 0.01f;
        const int x0 = cellX(pos.x - reach), x1 = cellX(pos.x + reach);
        const int z0 = cellZ(pos.z - reach), z1 = cellZ(pos.z + reach);
        for (int cz = std::max(0, z0); cz <= std::min(gz - 1, z1); ++cz)
            for (int cx = std::max(0, x0); cx <= std::min(gx - 1, x1); ++cx) {
                const size_t c = static_cast<size_t>(cz) * static_cast<size_t>(gx) + static_cast<size_t>(cx);
                for (uint32_t k = cellAt[c]; k < cellAt[c + 1]; ++k) {
                    const uint32_t j = inCell[k];
                    if (j == i) continue;
                    const Vec3 d = livePos[j] - pos;
                    if (std::fabs(d.y) > (a.height + live[j]->height) * 0.5f) continue;
                    const float d2 = d.x * d.x + d.z * d.z;
                    if (d2 < range * range) near.push_back(Near{d2, j});
                }
            }
        // The nearest few only, in order: in a crowd most of those in range are left out.
        const auto closer = [](const Near& x, const Near& y) { return x.d2 != y.d2 ? x.d2 < y.d2 : x.i < y.i; };
        if (near.size() > kMaxNeighbours) {
            std::partial_sort(near.begin(), near.begin() + kMaxNeighbours, near.end(), closer);
            near.resize(kMaxNeighbours);
        } else {
            std::sort(near.begin(), near.end(), closer);
        }
        for (const Near& nb : near) nbrs.push_back(nb.i);
        if (st.dvel == Vec3(0.f)) continue;
        const dtQueryFilter f = filterOf(a);
        // Walls an update made stale are found again a few a step, in agent order;
        // the others when the agent has moved on. (Their polygons need no check:
        // catching up with an update made them stale if it rebuilt a tile in reach.)
        bool findWalls = false;
        if (st.wallsStale) findWalls = wallsLeft > 0 && (--wallsLeft, true);
        else findWalls = glm::length(flat(pos - st.boundaryCentre)) > range * 0.25f ||
                         (st.wallsMask != a.areaMask && !st.boundary.isValid(st.surface->query, &f));
        if (findWalls) {
            st.boundary.update(st.corridor.getFirstPoly(), &pos.x, range, st.surface->query, &f);
            st.boundaryCentre = pos;
            st.wallsMask = a.areaMask;
            st.wallsStale = false;
        }
        impl_->avoid->reset();
        for (const Near& nb : near) {
            NavMeshAgent& o = *live[nb.i];
            const NavMeshAgent::State& os = o.state();
            impl_->avoid->addCircle(os.corridor.getPos(), o.radius, &os.vel.x, &os.dvel.x);
        }
        for (int s = 0; s < st.boundary.getSegmentCount(); ++s) {
            const float* seg = st.boundary.getSegment(s);
            if (dtTriArea2D(&pos.x, seg, seg + 3) < 0.f) continue;
            impl_->avoid->addSegment(seg, seg + 3);
        }
        // Nobody near and no wall ahead: nothing to avoid, the way is the wanted one.
        if (impl_->avoid->getObstacleCircleCount() == 0 && impl_->avoid->getObstacleSegmentCount() == 0) continue;
        float out[3];
        impl_->avoid->sampleVelocityAdaptive(&pos.x, a.radius, a.speed, &st.vel.x, &st.dvel.x, out, &params, nullptr);
        st.nvel = Vec3(out[0], 0.f, out[2]);
    }
    nbrAt[n] = static_cast<uint32_t>(nbrs.size());

    // 3. Velocities change no faster than the acceleration allows.
    for (NavMeshAgent* a : live) {
        NavMeshAgent::State& st = a->state();
        const Vec3 dv = st.nvel - st.vel;
        const float ds = glm::length(dv);
        const float maxDelta = std::max(a->acceleration, 0.f) * dt;
        st.vel = ds > maxDelta ? st.vel + dv * (maxDelta / ds) : st.nvel;
        st.disp = Vec3(0.f);
    }

    // 4. Moving agents that overlap are pushed apart (a few rounds, as the crowd does).
    for (int iter = 0; iter < 4; ++iter) {
        for (size_t i = 0; i < live.size(); ++i) {
            NavMeshAgent& a = *live[i];
            NavMeshAgent::State& st = a.state();
            if (!a.obstacleAvoidance || st.dvel == Vec3(0.f)) continue;
            const Vec3 pos = v3(st.corridor.getPos()) + st.disp;
            Vec3 push(0.f);
            float w = 0.f;
            for (uint32_t k = nbrAt[i]; k < nbrAt[i + 1]; ++k) {
                NavMeshAgent& o = *live[nbrs[k]];
                const Vec3 diff = flat(pos - (v3(o.state().corridor.getPos()) + o.state().disp));
                const float r = a.radius + o.radius;
                const float d2 = glm::dot(diff, diff);
                if (d2 > r * r || d2 < 1e-8f) continue;
                const float dist = std::sqrt(d2);
                push += diff * ((r - dist) * 0.5f * 0.7f / dist);
                w += 1.f;
            }
            if (w > 0.f) st.disp += push / w;
        }
    }

    // 5. Move along the surface and write the transforms.
    for (NavMeshAgent* a : live) {
        NavMeshAgent::State& st = a->state();
        if (!st.onMesh) continue;
        const Vec3 old = v3(st.corridor.getPos());
        const Vec3 step = st.vel * dt + st.disp;
        if (glm::dot(step, step) > 0.f) {
            const dtQueryFilter f = filterOf(*a);
            moveAlong(st, old + step, f);
        }
        const Vec3 now = v3(st.corridor.getPos());
        st.moved = (now - old) / dt;
        // Held back by a wall: the speed is what it managed.
        const Vec3 along = flat(st.moved);
        if (glm::length(along) < glm::length(st.vel) * 0.9f) st.vel = along;
        if (st.dvel == Vec3(0.f) && glm::length(st.vel) < 1e-4f) st.vel = Vec3(0.f);
        // Moved from outside and standing still itself since: the transform stays
        // where it was put. Written back, it would be pulled onto the surface's
        // height every step, and a body resting on the ground there never settles.
        if (now != old) st.held = false;
        if (!st.held) writeTransform(*a);
        if (a->updateRotation && glm::length(along) > 1e-2f) {
            Transform& t = a->transform();
            t.setRotation(math::rotateTowards(t.rotation(), math::lookRotation(along), a->angularSpeed * dt));
        }
    }
}

namespace nav {
void setReplansPerStep(int n) { gReplansPerStep = std::max(1, n); }
int replansPerStep() { return gReplansPerStep; }
void setWallsPerStep(int n) { gWallsPerStep = std::max(1, n); }
int wallsPerStep() { return gWallsPerStep; }
}  // namespace nav

}  // namespace eng
