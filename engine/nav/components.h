#pragma once
// Scene components of the navigation layer: surfaces, agents, obstacles and
// modifier volumes.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/nav/nav.h"
#include "engine/scene/fields.h"

namespace eng {

// A navigation surface for one agent type, built in square tiles from the enabled,
// solid colliders on `layerMask` (terrain included), leaving out objects that carry
// an agent or an obstacle. Obstacles cut their footprint out (widened by the agent
// radius); modifier volumes give what they cover another area.
class NavMeshSurface final : public Component {
public:
    NavMeshSurface();
    ~NavMeshSurface() override;

    std::string agentType = "Humanoid";
    float agentRadius = 0.5f;
    float agentHeight = 2.f;
    float agentMaxSlope = 45.f;  // degrees
    float agentMaxClimb = 0.4f;  // step height
    LayerMask layerMask{0xFFFFFFFFu};
    int defaultArea = 0;
    float cellSize = 0.f;    // 0: a third of the agent radius, kept within [0.1, 0.5]
    float cellHeight = 0.f;  // 0: half the cell size, at least 0.1
    int tileSize = 64;       // cells per tile side
    float minRegionArea = 2.f;  // square metres; smaller islands are dropped

    // Builds every tile from the present geometry (synchronous).
    void buildNavMesh();
    // Rebuilds only the tiles whose geometry changed since they were built (also
    // synchronous). Builds in full when there is no data yet. Returns the tiles rebuilt.
    int updateNavMesh();
    // The same update without waiting for it: the scene is read now, the tiles are
    // built beside the game, and the mesh takes them at the navigation step of the
    // frame nav::updateDelay() frames on (so a seeded run is the same run however
    // fast they were built; the game thread waits only for tiles still unbuilt then).
    void updateNavMeshAsync();
    bool updatePending() const;
    bool hasData() const;
    int tileCount() const;
    int tilesBuiltLast() const;
    // Moves on with every build or update that changed something.
    uint64_t version() const;
    // Hash of every tile's navigation data, for comparing builds.
    uint64_t dataHash() const;
    float effectiveCellSize() const;

    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("agentType", &NavMeshSurface::agentType);
        f.add("agentRadius", &NavMeshSurface::agentRadius);
        f.add("agentHeight", &NavMeshSurface::agentHeight);
        f.add("agentMaxSlope", &NavMeshSurface::agentMaxSlope);
        f.add("agentMaxClimb", &NavMeshSurface::agentMaxClimb);
        f.add("layerMask", &NavMeshSurface::layerMask);
        f.add("defaultArea", &NavMeshSurface::defaultArea);
        f.add("cellSize", &NavMeshSurface::cellSize);
        f.add("cellHeight", &NavMeshSurface::cellHeight);
        f.add("tileSize", &NavMeshSurface::tileSize);
        f.add("minRegionArea", &NavMeshSurface::minRegionArea);
    }

    nav::detail::SurfaceData& data() { return *data_; }
    const nav::detail::SurfaceData& data() const { return *data_; }

private:
    std::unique_ptr<nav::detail::SurfaceData> data_;
};

// Something the surfaces cut out of their mesh while it is enabled and active
// (a standing vehicle). Its footprint is a box or an upright cylinder in the
// object's frame. Takes effect at the next build or update of a surface.
class NavMeshObstacle final : public Component {
public:
    NavMeshObstacle();
    enum class Shape { Box, Capsule };
    Shape shape = Shape::Box;
    Vec3 center{0.f};
    Vec3 size{1.f};       // box
    float radius = 0.5f;  // capsule
    float height = 2.f;   // capsule
    std::vector<std::string> agentTypes;  // surfaces it cuts; empty: all

    uint64_t creationIndex() const { return seq_; }
    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("shape", &NavMeshObstacle::shape);
        f.add("center", &NavMeshObstacle::center);
        f.add("size", &NavMeshObstacle::size);
        f.add("radius", &NavMeshObstacle::radius);
        f.add("height", &NavMeshObstacle::height);
        f.add("agentTypes", &NavMeshObstacle::agentTypes);
    }

private:
    uint64_t seq_;
};

// A box that gives the surface it covers another area ("Road"), or removes it
// ("Not Walkable"). Where volumes overlap, the higher area index wins.
class NavMeshModifierVolume final : public Component {
public:
    NavMeshModifierVolume();
    Vec3 center{0.f};
    Vec3 size{1.f};
    std::string area = "Walkable";
    std::vector<std::string> agentTypes;  // empty: all

    uint64_t creationIndex() const { return seq_; }
    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("center", &NavMeshModifierVolume::center);
        f.add("size", &NavMeshModifierVolume::size);
        f.add("area", &NavMeshModifierVolume::area);
        f.add("agentTypes", &NavMeshModifierVolume::agentTypes);
    }

private:
    uint64_t seq_;
};

// An agent on the surface of its type. Enabling it places it on the nearest mesh
// point; a disabled agent is not on the mesh. Paths are planned at once (nothing
// is ever pending). Agents avoid each other across surfaces with Detour's
// velocity-obstacle sampler and steer along a Detour path corridor.
class NavMeshAgent final : public Component {
public:
    NavMeshAgent();
    ~NavMeshAgent() override;

    std::string agentType = "Humanoid";
    float speed = 3.5f;
    float angularSpeed = 120.f;  // degrees per second
    float acceleration = 8.f;
    float stoppingDistance = 0.f;
    bool autoBraking = true;
    float radius = 0.5f;
    float height = 2.f;
    float baseOffset = 0.f;
    int areaMask = -1;  // all areas
    bool updatePosition = true;
    bool updateRotation = true;
    bool obstacleAvoidance = true;
    bool isStopped = false;

    void stop() { isStopped = true; }
    void release() { isStopped = false; }

    // Plans to `target` and follows the result. The destination becomes the path's
    // last corner (for a partial path, the nearest reachable point). False when invalid.
    bool setDestination(const Vec3& target);
    Vec3 destination() const;
    // Plans from the agent's position into `path`, leaving the agent's own path alone.
    bool calculatePath(const Vec3& target, NavMeshPath& path) const;
    // Follows a planned path; false when it is invalid or from another surface.
    bool setPath(const NavMeshPath& path);
    void resetPath();
    bool hasPath() const;
    bool pathPending() const { return false; }
    RouteStatus pathStatus() const;
    NavMeshPath path() const;  // the current path from where the agent is now

    Vec3 steeringTarget() const;
    Vec3 velocity() const;
    void setVelocity(const Vec3& v);
    Vec3 desiredVelocity() const;
    float remainingDistance() const;
    bool isOnNavMesh() const;
    // Moves to the nearest mesh point to `p` and drops the path; false when none is near.
    bool warp(const Vec3& p);
    Vec3 nextPosition() const;  // where the agent is on the mesh

    uint64_t creationIndex() const { return seq_; }
    void onEnable() override;
    void onDisable() override;

    template <class F>
    static void describe(F& f) {
        f.add("agentType", &NavMeshAgent::agentType);
        f.add("speed", &NavMeshAgent::speed);
        f.add("angularSpeed", &NavMeshAgent::angularSpeed);
        f.add("acceleration", &NavMeshAgent::acceleration);
        f.add("stoppingDistance", &NavMeshAgent::stoppingDistance);
        f.add("autoBraking", &NavMeshAgent::autoBraking);
        f.add("radius", &NavMeshAgent::radius);
        f.add("height", &NavMeshAgent::height);
        f.add("baseOffset", &NavMeshAgent::baseOffset);
        f.add("areaMask", &NavMeshAgent::areaMask);
        f.add("updatePosition", &NavMeshAgent::updatePosition);
        f.add("updateRotation", &NavMeshAgent::updateRotation);
        f.add("obstacleAvoidance", &NavMeshAgent::obstacleAvoidance);
        f.add("isStopped", &NavMeshAgent::isStopped);
    }

    struct State;
    State& state() { return *state_; }
    const State& state() const { return *state_; }

private:
    uint64_t seq_;
    std::unique_ptr<State> state_;
};

}  // namespace eng
