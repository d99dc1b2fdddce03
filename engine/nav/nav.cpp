/*
 * Lists the enabled surfaces, obstacles and volumes with the navigation system, answers point and
 * path queries on a surface's Detour mesh, and holds the process-wide table of sixteen areas.
 * Queries pick a surface by agent type, turn the area mask into a Detour filter and search that
 * surface's data. When a mesh is built, lands or goes away, the system is told so that agents get
 * on it or let go of it. Each frame, finished updates go in before the agents step. Versions tie
 * the kept filters and point answers to the data they came from, so a change to either must move
 * its version on.
 */
#include "engine/nav/nav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/runtime.h"
#include "engine/nav/nav_impl.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"

namespace eng {

using namespace nav::detail;

namespace nav::detail {
void setBuildWorkersImpl(int n);
int buildWorkersImpl();
void setUpdateDelayImpl(int frames);
int updateDelayImpl();
UpdateStats& updateStatsImpl();
}  // namespace nav::detail

namespace {

// An empty name marks a number nobody has named; areaFromName passes over it. Detour multiplies
// distance by the cost, so 10 m through an area of cost 2 weighs as much as 20 m of "Walkable".
struct AreaInfo {
    std::string name;
    float cost = 1.f;
};

// Built at first use, so it is ready even for a caller that runs during static initialisation.
// Whoever changes a cost through this reference must also move gAreaVersion on, as setArea does,
// or filterFor keeps handing out the old costs.
std::array<AreaInfo, 16>& areaTable() {
    static std::array<AreaInfo, 16> t = [] {
        std::array<AreaInfo, 16> a;
        a[0].name = "Walkable";
        a[1].name = "Not Walkable";
        a[2].name = "Jump";
        a[2].cost = 2.f;
        return a;
    }();
    return t;
}

// Obstacles and volumes draw from this one counter, so a number is unique across both and the
// first is 1. It is a plain integer, so these components must not be constructed on several
// threads at once.
uint64_t gSeq = 0;

// Keeps a list in creation order whatever order its components are enabled in: 3 enabled into {1,
// 4} gives {1, 3, 4}. It does not look for duplicates; the callers do that first.
template <class T>
void insertSorted(std::vector<T*>& v, T* p) {
    v.insert(std::lower_bound(v.begin(), v.end(), p, [](T* a, T* b) { return a->creationIndex() < b->creationIndex(); }), p);
}
// Keeps the order of the rest and does nothing when `p` is not listed, so a component may be taken
// out twice, by onDisable and then by its destructor.
template <class T>
void erase(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

}  // namespace

const char* toString(RouteStatus s) {
    switch (s) {
    case RouteStatus::Full: return "Full";
    case RouteStatus::Partial: return "Partial";
    case RouteStatus::NotFound: return "NotFound";
    }
    return "NotFound";
}

void NavMeshPath::clearCorners() {
    corners_.clear();
    polys_.clear();
    status_ = RouteStatus::NotFound;
    surface_ = nullptr;
}

// ---- queries ------------------------------------------------------------------

namespace nav::detail {

namespace {
// Starts at 1 because unused filter slots carry version 0: a fresh slot can then never pass for a
// match, not even for mask 0.
uint64_t gAreaVersion = 1;  // moves on with every change of the area table
}

dtQueryFilter filterFor(uint32_t areaMask) {
    // Agents ask for one of a few masks many times a step: the last few are kept
    // until an area's cost changes. Asked on the game thread only.
    struct Kept {
        uint64_t version = 0;
        uint32_t mask = 0;
        dtQueryFilter f;
    };
    static std::array<Kept, 4> kept;
    // The slot comes from the low bits of the mask: mask 1 gives slot 1, all bits set gives slot
    // 0. Masks 1 and 5 both land in slot 1 and replace each other there, which is why the whole
    // mask is compared below.
    Kept& k = kept[(areaMask ^ (areaMask >> 3)) & 3u];
    if (k.version != gAreaVersion || k.mask != areaMask) {
        // Detour's polygon flags have 16 bits, one for each area here, so mask bits from 16 up
        // have no effect. A mask of 0 lets no polygon through.
        k.f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xFFFFu));
        k.f.setExcludeFlags(0);
        // Detour's search estimates the rest of a route by straight-line distance. A cost below 1
        // would make that estimate too high, and the cheapest path could be missed.
        for (int i = 0; i < 16; ++i) k.f.setAreaCost(i, std::max(1.f, areaTable()[static_cast<size_t>(i)].cost));
        k.version = gAreaVersion;
        k.mask = areaMask;
    }
    return k.f;
}

// Finds the mesh point nearest to `p` in three dimensions by measuring every polygon the box query
// turns up. `hit` is reset first, so it holds no stale answer on failure.
bool sampleOn(const SurfaceData& s, const Vec3& p, float maxDistance, uint32_t areaMask, NavMeshHit& hit) {
    hit = NavMeshHit{};
    // Written as a negation so that a NaN distance is refused along with negative ones.
    if (!s.query || !(maxDistance >= 0.f)) return false;
    // A small slack, so a point lying on the mesh is found "within 0".
    const float reach = maxDistance + 1e-3f;
    const float ext[3] = {reach, reach, reach};
    const dtQueryFilter f = filterFor(areaMask);
    struct Collect : dtPolyQuery {
        const dtNavMeshQuery* q;
        const float* pos;
        float best = math::kInf;
        float bestPt[3] = {0, 0, 0};
        dtPolyRef bestRef = 0;
        // Detour hands the polygons over in batches, so the best candidate lives in the members
        // and carries over from call to call.
        void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override {
            for (int i = 0; i < count; ++i) {
                float c[3];
                if (dtStatusFailed(q->closestPointOnPoly(refs[i], pos, c, nullptr))) continue;
                const float d = dtVdist(c, pos);
                // Strictly less: of two equally near polygons the first one visited wins, so the
                // answer depends on the order in which Detour visits them.
                if (d < best) {
                    best = d;
                    dtVcopy(bestPt, c);
                    bestRef = refs[i];
                }
            }
        }
    } collect;
    collect.q = s.query;
    collect.pos = &p.x;
    s.query->queryPolygons(&p.x, ext, &f, &collect);
    // The query searched a box, whose corners lie farther off than its sides: with a distance of 1
    // a polygon about 1.7 away can still turn up. This cuts the box down to a sphere.
    if (!collect.bestRef || collect.best > reach) return false;
    hit.position = Vec3(collect.bestPt[0], collect.bestPt[1], collect.bestPt[2]);
    hit.distance = collect.best;
    unsigned char area = 0;
    s.mesh->getPolyArea(collect.bestRef, &area);
    hit.area = area;
    // Detour area ids go up to 63, and shifting a 32-bit value by 32 or more is undefined.
    hit.mask = area < 32 ? 1u << area : 0u;
    hit.hit = true;
    return true;
}

// `start` must lie on polygon `startRef` of this same surface. True means there is a path to
// follow, which may be a partial one; on false the path has no corners and its status is NotFound,
// though it still names the surface.
bool planOn(const SurfaceData& s, dtPolyRef startRef, const Vec3& start, const Vec3& target, const dtQueryFilter& f,
            const float* endExtents, NavMeshPath& out) {
    out.clearCorners();
    NavAccess::surface(out) = &s;
    if (!s.query || !startRef) return false;
    dtPolyRef endRef = 0;
    float endPos[3];
    s.query->findNearestPoly(&target.x, endExtents, &f, &endRef, endPos);
    if (!endRef) return false;
    constexpr int kMaxPolys = 2048;
    dtPolyRef polys[kMaxPolys];
    int n = 0;
    // A route of more than 2048 polygons is cut short by Detour; its last polygon is then not
    // `endRef`, which makes it partial below.
    const dtStatus st = s.query->findPath(startRef, endRef, &start.x, endPos, &f, polys, &n, kMaxPolys);
    if (dtStatusFailed(st) || n == 0) return false;
    // Complete means it gets there: the target lies on the end polygon, or off it
    // by no more than the agent radius (the margin the surface keeps from walls).
    const float offX = endPos[0] - target.x, offZ = endPos[2] - target.z;
    // With a radius of 0.5 the limit is 0.6: a target 0.5 beside the mesh counts as reached (0.25
    // <= 0.36), one 0.7 beside it does not (0.49). Height is left out of the test.
    const bool reaches = offX * offX + offZ * offZ <= (s.cfg.radius + 0.1f) * (s.cfg.radius + 0.1f);
    const bool partial = (st & DT_PARTIAL_RESULT) != 0 || polys[n - 1] != endRef || !reaches;
    // A partial path ends at the point of its last polygon nearest the target.
    if (partial) s.query->closestPointOnPoly(polys[n - 1], &target.x, endPos, nullptr);
    constexpr int kMaxCorners = 256;
    float pts[kMaxCorners * 3];
    int count = 0;
    s.query->findStraightPath(&start.x, endPos, polys, n, pts, nullptr, nullptr, &count, kMaxCorners);
    if (count == 0) return false;
    auto& corners = NavAccess::corners(out);
    for (int i = 0; i < count; ++i) corners.emplace_back(pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]);
    NavAccess::polys(out).assign(polys, polys + n);
    NavAccess::status(out) = partial ? RouteStatus::Partial : RouteStatus::Full;
    return true;
}

}  // namespace nav::detail

// ---- the system -----------------------------------------------------------------

NavSystem::Impl::Impl() {
    avoid = dtAllocObstacleAvoidanceQuery();
    // Room for 6 circles (other agents) and 8 wall segments in one avoidance query; Detour ignores
    // those added beyond that.
    avoid->init(6, 8);
}

NavSystem::Impl::~Impl() {
    dtFreeObstacleAvoidanceQuery(avoid);
    // Components that outlive the system (destroyed with their scene afterwards)
    // must not come back to it.
    for (NavMeshAgent* a : agents) a->state().surface = nullptr;
}

// The first listed surface that matches and has a mesh answers; an empty type matches any surface.
// The list is in order of enabling, so disabling a surface and enabling it again moves it behind
// the others. The pointer belongs to the surface.
SurfaceData* NavSystem::Impl::dataFor(std::string_view agentType) const {
    for (NavMeshSurface* s : surfaces)
        if ((agentType.empty() || s->agentType == agentType) && s->data().mesh) return &s->data();
    return nullptr;
}

// Called after a build, a landed update or an enable. Agents of this type that are still off the
// mesh get another try at being placed.
void NavSystem::Impl::surfaceChanged(SurfaceData& s) {
    for (NavMeshAgent* a : agents) {
        NavMeshAgent::State& st = a->state();
        if (st.surface == &s || (!st.onMesh && a->agentType == s.owner->agentType)) {
            if (!st.onMesh) place(*a);
            // Agents already on it notice the change at their next step.
        }
    }
}

// Must run before the surface's data is freed, since agents hold a plain pointer to it. They lose
// their path and stand still, and are not moved to another surface here.
void NavSystem::Impl::surfaceGone(SurfaceData& s) {
    for (NavMeshAgent* a : agents) {
        NavMeshAgent::State& st = a->state();
        if (st.surface != &s) continue;
        st.surface = nullptr;
        st.onMesh = false;
        st.hasPath = false;
        st.vel = st.dvel = st.nvel = st.moved = Vec3(0.f);
    }
}

NavSystem::NavSystem() : impl_(std::make_unique<Impl>()) {}
NavSystem::~NavSystem() = default;

NavMeshSurface* NavSystem::surfaceFor(std::string_view agentType) const {
    SurfaceData* d = impl_->dataFor(agentType);
    return d ? d->owner : nullptr;
}

const std::vector<NavMeshAgent*>& NavSystem::agents() const { return impl_->agents; }

// At a delta time of 0 the agents stand still, but pending updates still land, since those go by
// the frame count.
void NavSystem::afterRoutines() {
    // Updates whose landing frame this is go in before the agents step.
    const uint64_t frame = Runtime::exists() ? Runtime::current().time().frameCount : 0;
    for (NavMeshSurface* s : impl_->surfaces) {
        SurfaceData& d = s->data();
        if (landPendingUpdate(d, frame)) impl_->surfaceChanged(d);
    }
    const float dt = Runtime::exists() ? Runtime::current().time().deltaTime : 0.f;
    if (dt > 0.f) stepAgents(dt);
}

// ---- surfaces, obstacles, volumes ---------------------------------------------------

NavMeshSurface::NavMeshSurface() : data_(std::make_unique<SurfaceData>()) { data_->owner = this; }

// Covers a surface destroyed without being disabled. The agents let go here, while data_ is still
// alive: members are destroyed only after this body. A surface that outlives the runtime finds no
// system and skips this.
NavMeshSurface::~NavMeshSurface() {
    if (NavSystem* sys = Runtime::exists() ? Runtime::current().system<NavSystem>() : nullptr) {
        erase(sys->impl().surfaces, this);
        sys->impl().surfaceGone(*data_);
    }
}

// A second enable must not list the surface twice. Data built earlier survives a disable, so
// agents can get back on without a new build.
void NavMeshSurface::onEnable() {
    if (NavSystem* sys = nav::system()) {
        auto& v = sys->impl().surfaces;
        if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
        if (data_->mesh) sys->impl().surfaceChanged(*data_);
    }
}

void NavMeshSurface::onDisable() {
    if (NavSystem* sys = nav::system()) {
        erase(sys->impl().surfaces, this);
        sys->impl().surfaceGone(*data_);
    }
}

void NavMeshSurface::buildNavMesh() {
    buildSurface(*this, true);
    if (NavSystem* sys = nav::system()) sys->impl().surfaceChanged(*data_);
}

int NavMeshSurface::updateNavMesh() {
    buildSurface(*this, false);
    if (NavSystem* sys = nav::system()) sys->impl().surfaceChanged(*data_);
    return data_->tilesBuiltLast;
}

void NavMeshSurface::updateNavMeshAsync() {
    // Read before the call, which may create the mesh. When there was a mesh already, the agents
    // are told by afterRoutines once the update lands.
    const bool had = data_->mesh != nullptr;
    startSurfaceUpdate(*this, Runtime::exists() ? Runtime::current().time().frameCount : 0);
    // Built in full at once (no data before): the agents may get on now.
    if (!had && data_->mesh)
        if (NavSystem* sys = nav::system()) sys->impl().surfaceChanged(*data_);
}

bool NavMeshSurface::updatePending() const { return data_->pending != nullptr; }

bool NavMeshSurface::hasData() const { return data_->mesh != nullptr; }

// A hash of 0 marks a tile without navigation data: hashes {7, 0, 9} count as 2 tiles.
int NavMeshSurface::tileCount() const {
    int n = 0;
    for (uint64_t h : data_->tileHash) n += h != 0;
    return n;
}

int NavMeshSurface::tilesBuiltLast() const { return data_->tilesBuiltLast; }
uint64_t NavMeshSurface::version() const { return data_->version; }
float NavMeshSurface::effectiveCellSize() const { return configFor(*this).cs; }

// Empty tiles are hashed in as well, so the result depends on where the tiles lie and not just on
// their contents. Without tiles it is the bare seed.
uint64_t NavMeshSurface::dataHash() const {
    uint64_t h = kHashSeed;
    for (uint64_t t : data_->tileHash) hashValue(h, t);
    return h;
}

NavMeshObstacle::NavMeshObstacle() : seq_(++gSeq) {}

void NavMeshObstacle::onEnable() {
    if (NavSystem* sys = nav::system()) {
        auto& v = sys->impl().obstacles;
        if (std::find(v.begin(), v.end(), this) == v.end()) insertSorted(v, this);
    }
}

void NavMeshObstacle::onDisable() {
    if (NavSystem* sys = nav::system()) erase(sys->impl().obstacles, this);
}

NavMeshModifierVolume::NavMeshModifierVolume() : seq_(++gSeq) {}

void NavMeshModifierVolume::onEnable() {
    if (NavSystem* sys = nav::system()) {
        auto& v = sys->impl().volumes;
        if (std::find(v.begin(), v.end(), this) == v.end()) insertSorted(v, this);
    }
}

void NavMeshModifierVolume::onDisable() {
    if (NavSystem* sys = nav::system()) erase(sys->impl().volumes, this);
}

// ---- free functions -----------------------------------------------------------------

namespace nav {

// Null when there is no runtime or it has no navigation system. Callers must check; the components
// here then simply do nothing.
NavSystem* system() { return Runtime::exists() ? Runtime::current().system<NavSystem>() : nullptr; }

// Looks in a per-surface table of earlier answers before it searches. Each key has one slot, and a
// newer question that falls into the same slot overwrites the older one. Failures are kept as well
// as hits. Area costs are not part of the key because they do not affect which point is nearest.
bool nearestPoint(const Vec3& p, NavMeshHit& hit, float maxDistance, uint32_t areaMask, std::string_view agentType) {
    hit = NavMeshHit{};
    NavSystem* sys = system();
    SurfaceData* d = sys ? sys->impl().dataFor(agentType) : nullptr;
    if (!d) return false;
    // The answer is a function of the point, the distance, the mask and the data: kept by their bits.
    const float key[4] = {p.x, p.y, p.z, maxDistance};
    // The hash only picks the slot; the comparison below checks the key itself, so a collision
    // costs a new search and never gives a wrong answer.
    uint64_t h = hash::kSeed;
    hash::bytes(h, key, sizeof key);
    hash::value(h, areaMask);
    // Allocated at the first question, so a surface nobody queries does not pay for the table.
    if (!d->samples) d->samples = std::make_unique<SurfaceData::Sample[]>(SurfaceData::kSamples);
    SurfaceData::Sample& e = d->samples[h % SurfaceData::kSamples];
    // The generation has to match outright, while an older version may still be good. The reach
    // passed below must stay the same as in sampleOn, slack included. For an entry from version 5
    // with the data at 7 and no changed tile near, the entry is moved on to 7, and the next call
    // needs only the plain comparison.
    if (e.used && e.generation == d->generation && e.areaMask == areaMask && std::memcmp(e.key, key, sizeof key) == 0) {
        // An update that rebuilt no tile within reach of the point leaves the
        // answer as it was: the query sees the same polygons in the same order.
        if (e.version != d->version && std::isfinite(maxDistance) && !tilesChangedNear(*d, e.version, p, maxDistance + 1e-3f))
            e.version = d->version;
        if (e.version == d->version) {
            hit = e.hit;
            return e.ok;
        }
    }
    e.ok = sampleOn(*d, p, maxDistance, areaMask, hit);
    e.hit = hit;
    e.used = true;
    e.version = d->version;
    e.generation = d->generation;
    e.areaMask = areaMask;
    std::memcpy(e.key, key, sizeof key);
    return e.ok;
}

// Snaps `from` to the mesh and plans from there, so the first corner can differ from `from`. False
// when there is no mesh for the type, or nothing lies near enough to either end.
bool calculatePath(const Vec3& from, const Vec3& to, uint32_t areaMask, NavMeshPath& path, std::string_view agentType) {
    path.clearCorners();
    NavSystem* sys = system();
    const SurfaceData* d = sys ? sys->impl().dataFor(agentType) : nullptr;
    if (!d) return false;
    const dtQueryFilter f = filterFor(areaMask);
    const float r = d->cfg.radius, h = d->cfg.height;
    // Half sizes of the search box: a radius of 0.5 and a height of 2 look 2.5 to each side and 4
    // up and down. The same box is used for both ends.
    const float ext[3] = {2.f * r + 1.5f, h + 2.f, 2.f * r + 1.5f};
    dtPolyRef startRef = 0;
    float start[3];
    d->query->findNearestPoly(&from.x, ext, &f, &startRef, start);
    return planOn(*d, startRef, Vec3(start[0], start[1], start[2]), to, f, ext, path);
}

// Case matters. Where two areas share a name the lower number wins; an unknown or empty name gives
// -1.
int areaFromName(std::string_view name) {
    const auto& t = areaTable();
    for (size_t i = 0; i < t.size(); ++i)
        if (!t[i].name.empty() && t[i].name == name) return static_cast<int>(i);
    return -1;
}

// The reference points into the table, so a later setArea for that number changes the text behind
// it. Copy the name to keep it.
const std::string& areaName(int area) {
    static const std::string none;
    return area >= 0 && area < 16 ? areaTable()[static_cast<size_t>(area)].name : none;
}

float areaCost(int area) { return area >= 0 && area < 16 ? areaTable()[static_cast<size_t>(area)].cost : 1.f; }

// Replaces name and cost together. Costs below 1, and NaN, become 1. Moving the version on makes
// filterFor refill its slots at their next use; meshes need no rebuild for a new cost.
void setArea(int area, std::string name, float cost) {
    if (area < 0 || area >= 16) throw std::out_of_range("navigation area " + std::to_string(area) + " is outside 0..15");
    areaTable()[static_cast<size_t>(area)] = AreaInfo{std::move(name), std::max(1.f, cost)};
    ++gAreaVersion;
}

// A missing "navigation" section is fine and leaves the table alone; anything malformed throws an
// AssetError naming the key. Entries are applied one by one, so those read before a bad one stay
// in force.
void loadAreas(const std::string& text, const std::string& file) {
    using json = nlohmann::json;
    // With exceptions turned off, bad JSON comes back as a discarded value, which is reported
    // below as an AssetError with the file's name.
    const json j = json::parse(text, nullptr, false);
    auto fail = [&](const std::string& key, const std::string& what) -> void {
        throw AssetError(assets::display(file) + ": " + key + ": " + what);
    };
    if (j.is_discarded()) fail("navigation", "the file is not valid JSON");
    if (!j.is_object() || !j.contains("navigation")) return;
    const json& n = j["navigation"];
    if (!n.is_object()) fail("navigation", "expected an object");
    for (auto& [k, v] : n.items()) {
        // Keys that start with an underscore are passed over instead of being reported as unknown.
        if (k.rfind("_", 0) == 0) continue;
        if (k != "areas") fail("navigation." + k, "unknown key");
        if (!v.is_object()) fail("navigation.areas", "expected an object of area number -> name");
        for (auto& [num, val] : v.items()) {
            const std::string key = "navigation.areas." + num;
            int i = -1;
            // std::stoi throws on text without a number and on overflow; `i` then stays -1 and the
            // range check reports the key.
            try {
                i = std::stoi(num);
            } catch (...) {
            }
            // Turning the number back into text catches what std::stoi lets through: "07" and "3x"
            // parse as 7 and 3 but do not read the same. Each area thus has one spelling.
            if (i < 0 || i > 15 || std::to_string(i) != num) fail(key, "area numbers are 0..15");
            if (i <= 2) fail(key, "areas 0, 1 and 2 are built in");
            if (val.is_string()) {
                setArea(i, val.get<std::string>());
            } else if (val.is_object() && val.contains("name") && val["name"].is_string()) {
                float cost = 1.f;
                if (val.contains("cost")) {
                    // At most float's largest: beyond it the conversion is undefined.
                    const json& c = val["cost"];
                    // A cost that is not a number becomes 0 and fails the range test below, so one
                    // message covers both cases.
                    const double d = c.is_number() ? c.get<double>() : 0.0;
                    if (!(d >= 1.0 && d <= std::numeric_limits<float>::max()))
                        fail(key + ".cost", "expected a number of at least 1");
                    cost = static_cast<float>(d);
                }
                setArea(i, val["name"].get<std::string>(), cost);
            } else {
                fail(key, "expected a name or {\"name\": ..., \"cost\": ...}");
            }
        }
    }
}

void setBuildWorkers(int n) { detail::setBuildWorkersImpl(n); }
int buildWorkers() { return detail::buildWorkersImpl(); }
void setUpdateDelay(int frames) { detail::setUpdateDelayImpl(frames); }
int updateDelay() { return detail::updateDelayImpl(); }
// Hands out a copy, so a caller's figures do not change under it or vanish on a reset.
UpdateStats updateStats() { return detail::updateStatsImpl(); }
void resetUpdateStats() { detail::updateStatsImpl() = UpdateStats{}; }

// Repeated calls do nothing, so the types, the project check and the installer are registered
// once.
void registerModule() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& r = componentRegistry();
    registerEnum<NavMeshObstacle::Shape>("NavMeshObstacleShape",
                                         {{"box", NavMeshObstacle::Shape::Box}, {"capsule", NavMeshObstacle::Shape::Capsule}});
    r.add<NavMeshSurface>("NavMeshSurface");
    r.add<NavMeshAgent>("NavMeshAgent");
    r.add<NavMeshObstacle>("NavMeshObstacle");
    r.add<NavMeshModifierVolume>("NavMeshModifierVolume");
    // --check-assets reads the section as a runtime would (the table it fills is the one a runtime gets).
    assets::addProjectCheck("navigation", [](const std::string& text) { loadAreas(text); });
    // The project's areas are read before the system is added, so it starts with their names and
    // costs. Without a project.json the table stays as it is. The table is shared by the whole
    // process, so areas set for one runtime are still there for the next.
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup&) {
        if (std::filesystem::exists(assets::resolve("project.json"))) loadAreas(assets::readText("project.json"));
        rt.addSystem(std::make_shared<NavSystem>());
    });
}

}  // namespace nav
}  // namespace eng
