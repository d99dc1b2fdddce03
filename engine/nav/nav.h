#pragma once
// Navigation over Recast/Detour: one surface per agent type, built in tiles from
// the scene's colliders, obstacles and modifier volumes; nearest-point sampling;
// path objects; areas by name. The components are in engine/nav/components.h.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/system.h"
#include "engine/math/math.h"

namespace eng {

class NavMeshSurface;
class NavMeshAgent;
class NavMeshObstacle;
class NavMeshModifierVolume;
namespace nav::detail {
struct NavAccess;
struct SurfaceData;
}  // namespace nav::detail

inline constexpr uint32_t kAllAreas = 0xFFFFFFFFu;

enum class RouteStatus { Full, Partial, NotFound };
// "Full", "Partial", "NotFound".
const char* toString(RouteStatus s);

// A planned path: its status and its corners, corner 0 being the start.
class NavMeshPath {
public:
    RouteStatus status() const { return status_; }
    const std::vector<Vec3>& corners() const { return corners_; }
    void clearCorners();

private:
    friend struct nav::detail::NavAccess;
    RouteStatus status_ = RouteStatus::NotFound;
    std::vector<Vec3> corners_;
    std::vector<uint32_t> polys_;  // the polygon corridor, for adopting the path
    const nav::detail::SurfaceData* surface_ = nullptr;
};

struct NavMeshHit {
    Vec3 position{0.f};
    float distance = math::kInf;
    int area = -1;
    uint32_t mask = 0;  // 1 << area
    bool hit = false;
};

// The navigation system: knows the surfaces, agents, obstacles and volumes of a
// runtime and moves the agents once a frame (after routines).
class NavSystem final : public System {
public:
    NavSystem();
    ~NavSystem() override;
    const char* systemName() const override { return "navigation"; }
    int order() const override { return 200; }
    void afterRoutines() override;

    // The first enabled surface with data for an agent type ("" = the first of any).
    NavMeshSurface* surfaceFor(std::string_view agentType) const;
    const std::vector<NavMeshAgent*>& agents() const;
    // Moves every agent by dt seconds (what afterRoutines does with the frame delta).
    void stepAgents(float dt);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

namespace nav {

NavSystem* system();  // of the current runtime, or null

// Nearest point of the agent type's surface within maxDistance of p (3D distance,
// with a 1e-3 slack so "within 0" finds a point that lies on the mesh), on areas
// in areaMask. Ties go to the polygon found first in tile order.
bool nearestPoint(const Vec3& p, NavMeshHit& hit, float maxDistance, uint32_t areaMask, std::string_view agentType);
// Plans from `from` to `to` on the agent type's surface into `path`; false when invalid.
bool calculatePath(const Vec3& from, const Vec3& to, uint32_t areaMask, NavMeshPath& path, std::string_view agentType);

// Areas 0..15 by name. Built in: 0 "Walkable", 1 "Not Walkable" (never part of a
// surface), 2 "Jump". A project adds more under "navigation" -> "areas".
int areaFromName(std::string_view name);  // -1 when unknown
const std::string& areaName(int area);
float areaCost(int area);
void setArea(int area, std::string name, float cost = 1.f);  // throws std::out_of_range outside 0..15
// Reads {"navigation": {"areas": {"3": "Road", "4": {"name": "Advance", "cost": 2}}}} from a
// project file's text. Throws AssetError naming `file` and the key.
void loadAreas(const std::string& projectText, const std::string& file = "project.json");

// Threads that build navigation tiles beside the game, made once and kept. A
// build or an update that is waited for also builds on the calling thread, and
// tiles go into the mesh in tile order, so the data does not depend on the
// count. 0, the default, builds every tile on the game thread (an update not
// waited for then builds a slice each frame until it lands), for platforms
// without threads.
void setBuildWorkers(int n);
int buildWorkers();

// An update not waited for (NavMeshSurface::updateNavMeshAsync) goes into the
// mesh at the navigation step of the frame this many frames after the one it was
// asked in (1: the next frame), however fast its tiles were built: the same frame
// in every run of a seed, on any machine, with any number of builders, headless
// or in a window. At least 1.
void setUpdateDelay(int frames);
int updateDelay();

// How many agents whose corridor an update cut plan again in one step (the rest
// follow what is left of theirs and plan in the next steps, in the order they
// were cut, the same in every run). At least 1.
void setReplansPerStep(int n);
int replansPerStep();
// How many agents find their walls again in one step after an update rebuilt a
// tile within their reach (the rest avoid the walls found before until their
// turn, in agent order). At least 1.
void setWallsPerStep(int n);
int wallsPerStep();

// What the updates not waited for cost the game thread: how many went in, how many
// of them still had tiles unbuilt at their landing frame (the game thread then
// built or waited for the rest) and the time that took.
struct UpdateStats {
    uint64_t landed = 0;
    uint64_t waits = 0;
    double waitedMs = 0.0;
};
UpdateStats updateStats();
void resetUpdateStats();

// Registers the navigation components and an installer that adds a NavSystem
// (areas from project.json "navigation") to every runtime.
void registerModule();

}  // namespace nav
}  // namespace eng
