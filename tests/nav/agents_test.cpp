#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "nav_fixture.h"

using namespace eng;

namespace {

struct Agents : NavFixture {
    NavMeshSurface* ground() {
        flatGround();
        wall("Wall", Vec3(-3.f, 1.f, 0.f), Vec3(20.f, 2.f, 0.5f));
        NavMeshSurface* s = surface("Humanoid", 0.4f);
        s->buildNavMesh();
        return s;
    }
    // Frames until the agent stands still (or the limit).
    int settle(NavMeshAgent* a, int limit = 1500) {
        int n = 0;
        frames(5);
        while (glm::length(a->velocity()) > 1e-3f && n < limit) {
            frames(1);
            ++n;
        }
        return n;
    }
};

}  // namespace

TEST_F(Agents, EnablingPlacesOnTheNearestPointAndDisablingTakesItOff) {
    ground();
    NavMeshAgent* a = agent("Soldier", Vec3(2.f, 1.5f, -4.f));
    ASSERT_TRUE(a->isOnNavMesh());
    EXPECT_NEAR(a->transform().position().y, 0.f, 0.13f);  // within a cell height of the ground
    EXPECT_NEAR(a->transform().position().x, 2.f, 1e-3f);
    a->setEnabled(false);
    EXPECT_FALSE(a->isOnNavMesh());
    EXPECT_FALSE(a->setDestination(Vec3(0.f, 0.f, 5.f)));
    NavMeshPath p;
    EXPECT_FALSE(a->calculatePath(Vec3(0.f, 0.f, 5.f), p));
    EXPECT_EQ(p.status(), RouteStatus::NotFound);
    // Off in the air beyond reach: enabled, but not on the mesh.
    a->transform().setPosition(Vec3(2.f, 30.f, -4.f));
    a->setEnabled(true);
    EXPECT_FALSE(a->isOnNavMesh());
    EXPECT_TRUE(a->warp(Vec3(-5.f, 0.f, -6.f)));
    EXPECT_TRUE(a->isOnNavMesh());
    EXPECT_NEAR(a->transform().position().x, -5.f, 1e-3f);
}

// A standing agent follows its transform when something else moves it (a body
// settling on the ground) and leaves it where it was put; once it walks again it
// writes the transform on the surface as before.
TEST_F(Agents, AStandingAgentLeavesAnOutsideMoveWhereItWasPut) {
    ground();
    NavMeshAgent* a = agent("Soldier", Vec3(2.f, 0.f, -4.f));
    ASSERT_TRUE(a->isOnNavMesh());
    frames(2);
    const Vec3 put(2.5f, 0.3f, -4.2f);
    a->transform().setPosition(put);
    frames(3);
    EXPECT_EQ(a->transform().position(), put);
    EXPECT_NEAR(a->nextPosition().x, put.x, 1e-3f);
    EXPECT_NEAR(a->nextPosition().y, 0.f, 0.13f);
    ASSERT_TRUE(a->setDestination(Vec3(2.5f, 0.f, -8.f)));
    frames(10);
    EXPECT_NEAR(a->transform().position().y, 0.f, 0.13f);
    EXPECT_LT(a->transform().position().z, put.z - 0.1f);
}

// The mesh's heights stand up to a cell height or two off the ground; the agent's
// transform goes on the collider itself: over rolling terrain of coarse cells, up
// onto a low platform and standing there, with its base offset on top.
TEST_F(Agents, AnAgentWalksAndStandsOnTheCollidersNotOnTheMeshsHeight) {
    const auto hills = [](float x, float z) { return 2.f + 1.5f * std::sin(x * 0.21f) * std::cos(z * 0.17f); };
    Terrain* t = terrain(-24.f, -24.f, 48.f, 17, hills);  // 3 m cells, like a battlefield's
    // A low platform on the way, within the climb.
    wall("Platform", Vec3(0.f, t->heightAt(0.f, 8.f) + 0.05f, 8.f), Vec3(4.f, 0.6f, 4.f));
    NavMeshSurface* s = surface("Vehicle", 0.8f, 0.5f, 45.f, 0.7f);  // cell height 0.35
    s->buildNavMesh();
    NavMeshAgent* a = agent("Walker", Vec3(-14.f, 0.f, -10.f), "Vehicle", 0.8f);
    ASSERT_TRUE(a->isOnNavMesh());
    a->baseOffset = 0.2f;
    a->speed = 4.f;
    const float top = t->heightAt(0.f, 8.f) + 0.35f;
    auto groundAt = [&](Vec3 p) { return std::fabs(p.x) < 2.f && std::fabs(p.z - 8.f) < 2.f ? top : t->heightAt(p.x, p.z); };
    ASSERT_TRUE(a->setDestination(Vec3(0.f, top, 8.f)));
    float worst = 0.f, meshOff = 0.f;
    bool onPlatform = false;
    for (int i = 0; i < 600; ++i) {
        frames(1);
        const Vec3 p = a->transform().position();
        worst = std::max(worst, std::fabs(p.y - a->baseOffset - groundAt(p)));
        meshOff = std::max(meshOff, std::fabs(a->nextPosition().y - groundAt(p)));
        onPlatform = onPlatform || (std::fabs(p.x) < 1.f && std::fabs(p.z - 8.f) < 1.f);
    }
    EXPECT_TRUE(onPlatform);
    EXPECT_LT(glm::length(a->velocity()), 1e-3f);  // and stood there
    EXPECT_LT(worst, 0.01f);
    EXPECT_GT(meshOff, 0.1f);  // what the mesh alone would have given
}

// The ground under an agent is what the surfaces are built from: its own body on
// a ground layer (a thin plate at its knees here) is not.
TEST_F(Agents, AnAgentsOwnColliderOnAGroundLayerIsNoGroundForIt) {
    ground();
    NavMeshAgent* a = agent("Plated", Vec3(2.f, 0.f, -4.f));
    a->sceneObject().setLayer(8);
    auto* plate = a->sceneObject().addComponent<BoxCollider>();
    plate->setCenter(Vec3(0.f, 0.2f, 0.f));
    plate->setSize(Vec3(0.6f, 0.1f, 0.6f));
    ASSERT_TRUE(a->setDestination(Vec3(2.f, 0.f, -9.f)));
    float worst = 0.f;
    for (int i = 0; i < 150; ++i) {
        frames(1);
        worst = std::max(worst, std::fabs(a->transform().position().y));
    }
    EXPECT_LT(a->transform().position().z, -8.f);
    EXPECT_LT(worst, 0.01f);
}

TEST_F(Agents, AgentBuiltBeforeItsSurfaceGetsOnOnceItExists) {
    flatGround();
    NavMeshAgent* a = agent("Early", Vec3(1.f, 0.f, 1.f));
    EXPECT_FALSE(a->isOnNavMesh());
    surface("Humanoid", 0.4f)->buildNavMesh();
    EXPECT_TRUE(a->isOnNavMesh());
}

TEST_F(Agents, PlannedPathIsAdoptedWalkedAndEndsWithinTheStoppingDistance) {
    ground();
    NavMeshAgent* a = agent("Soldier", Vec3(0.f, 0.f, -5.f));
    a->stoppingDistance = 1.f;
    a->isStopped = true;
    NavMeshPath p;
    ASSERT_TRUE(a->calculatePath(Vec3(0.f, 0.f, 5.f), p));
    EXPECT_FALSE(a->hasPath());  // planning alone leaves the agent as it was
    ASSERT_TRUE(a->setPath(p));
    EXPECT_TRUE(a->hasPath());
    EXPECT_FALSE(a->pathPending());
    EXPECT_LT(glm::length(a->destination() - p.corners().back()), 1e-4f);
    EXPECT_LT(glm::length(a->steeringTarget() - p.corners()[1]), 1e-3f);
    const NavMeshPath current = a->path();
    // Corner 0 is where it stands: its place on the mesh, under its feet.
    EXPECT_LT(glm::length(current.corners()[0] - a->nextPosition()), 1e-3f);
    EXPECT_LT(glm::length(Vec2(current.corners()[0].x, current.corners()[0].z) -
                          Vec2(a->transform().position().x, a->transform().position().z)),
              1e-3f);
    const Vec3 start = a->transform().position();
    frames(30);
    EXPECT_EQ(a->transform().position(), start);  // stopped: stays put
    a->release();
    frames(10);
    EXPECT_GT(glm::length(a->velocity()), 1.f);
    EXPECT_GT(glm::length(a->desiredVelocity()), 1.f);
    settle(a);
    const float left = glm::length(a->transform().position() - a->destination());
    EXPECT_LT(left, 1.f);
    EXPECT_GT(left, 0.1f);  // it did not run on to the end
    EXPECT_LT(glm::dot(a->velocity(), a->velocity()), 0.1f);
    EXPECT_GT(a->transform().position().z, 3.f);
}

TEST_F(Agents, StoppingBrakesWithTheAccelerationAndHolds) {
    ground();
    NavMeshAgent* a = agent("Runner", Vec3(10.f, 0.f, -15.f));
    a->acceleration = 8.f;
    ASSERT_TRUE(a->setDestination(Vec3(10.f, 0.f, 15.f)));
    frames(60);
    ASSERT_NEAR(glm::length(a->velocity()), a->speed, 0.1f);
    a->stop();
    frames(10);  // 0.2 s at 8 m/s^2 takes 1.6 m/s off
    EXPECT_NEAR(glm::length(a->velocity()), a->speed - 1.6f, 0.15f);
    const int n = settle(a);
    EXPECT_LT(n, 40);
    const Vec3 held = a->transform().position();
    frames(20);
    EXPECT_EQ(a->transform().position(), held);
    EXPECT_TRUE(a->hasPath());
    a->release();
    frames(20);  // half of 8 m/s^2 times 0.4 s squared
    EXPECT_NEAR(a->transform().position().z, held.z + 0.64f, 0.05f);
}

TEST_F(Agents, TurnsTowardsItsWayUnlessTurningIsLeftToItsOwner) {
    ground();
    NavMeshAgent* wheeled = agent("Truck", Vec3(10.f, 0.f, -10.f));
    NavMeshAgent* tracked = agent("Tank", Vec3(15.f, 0.f, -10.f));
    tracked->updateRotation = false;
    ASSERT_TRUE(wheeled->setDestination(Vec3(15.f, 0.f, 5.f)));
    ASSERT_TRUE(tracked->setDestination(Vec3(20.f, 0.f, 5.f)));
    frames(60);
    const Vec3 heading = wheeled->transform().forward();
    EXPECT_GT(glm::dot(heading, glm::normalize(Vec3(5.f, 0.f, 15.f))), 0.98f);
    EXPECT_NEAR(tracked->transform().forward().z, 1.f, 1e-5f);  // untouched: the tank turns itself
    EXPECT_GT(tracked->transform().position().z, -8.f);
}

namespace {

// Two agents walking at each other along one line; returns their closest approach
// and writes their end positions. `standers` more stand far off at the ground's corners.
float headOn(std::vector<float>& ends, float half = 20.f, int standers = 0) {
    struct Run : NavFixture {
        void TestBody() override {}
    } run;
    run.flatGround(half);
    run.surface("Humanoid", 0.4f)->buildNavMesh();
    NavMeshAgent* a = run.agent("A", Vec3(-8.f, 0.f, 0.f));
    NavMeshAgent* b = run.agent("B", Vec3(8.f, 0.f, 0.f));
    for (int i = 0; i < standers; ++i) {
        const float c = half - 3.f;
        run.agent("S" + std::to_string(i), Vec3(i & 1 ? c : -c, 0.f, i & 2 ? c : -c));
    }
    a->setDestination(Vec3(8.f, 0.f, 0.f));
    b->setDestination(Vec3(-8.f, 0.f, 0.f));
    float closest = math::kInf;
    for (int i = 0; i < 400; ++i) {
        run.frames(1);
        closest = std::min(closest, glm::length(a->transform().position() - b->transform().position()));
    }
    for (NavMeshAgent* g : {a, b}) {
        const Vec3 p = g->transform().position();
        ends.insert(ends.end(), {p.x, p.y, p.z});
    }
    return closest;
}

}  // namespace

TEST(AgentAvoidance, AgentsMeetingHeadOnPassEachOtherTheSameWayEachRun) {
    std::vector<float> first, second;
    const float closest = headOn(first);
    EXPECT_GT(closest, 0.7f);  // two radii of 0.4, give or take the push
    EXPECT_LT(std::fabs(first[0] - 8.f), 0.2f);   // A arrived
    EXPECT_LT(std::fabs(first[3] + 8.f), 0.2f);   // B arrived
    headOn(second);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST(AgentAvoidance, AgentsFarOffChangeNothingForAPairThatMeets) {
    // Standers spread wide make the neighbour search cover a large field; the pair
    // must still find each other, and pass exactly as when alone on that ground.
    std::vector<float> alone, withField;
    const float closestAlone = headOn(alone, 50.f);
    const float closest = headOn(withField, 50.f, 4);
    EXPECT_GT(closest, 0.7f);
    EXPECT_EQ(closest, closestAlone);
    ASSERT_EQ(withField.size(), 6u);
    EXPECT_EQ(std::memcmp(alone.data(), withField.data(), alone.size() * sizeof(float)), 0);
}

// A step reuses the corners it found while the corridor and the mesh data stay
// as they were. At every frame of a walk, across a mesh update that moves the
// corner it heads for, the way it steers is the way a fresh search gives.
TEST_F(Agents, SteeringMatchesAFreshSearchThroughAMeshUpdate) {
    NavMeshSurface* s = ground();
    NavMeshAgent* a = agent("Soldier", Vec3(0.f, 0.f, -5.f));
    ASSERT_TRUE(a->setDestination(Vec3(0.f, 0.f, 5.f)));
    const float wallEnd = 7.f;
    bool moved = false;
    for (int f = 0; f < 200 && a->hasPath(); ++f) {
        if (f == 20) {
            // The wall grows past the corner the agent heads for.
            wall("Block", Vec3(wallEnd + 2.f, 1.f, 0.f), Vec3(4.f, 2.f, 0.5f));
            ASSERT_GT(s->updateNavMesh(), 0);
        }
        const NavMeshPath fresh = a->path();
        ASSERT_GE(fresh.corners().size(), 2u);
        ASSERT_LT(glm::length(a->steeringTarget() - fresh.corners()[1]), 1e-5f) << "frame " << f;
        if (f > 20 && fresh.corners()[1].x > wallEnd + 3.f) moved = true;
        frames(1);
    }
    EXPECT_TRUE(moved) << "the update never moved the corner";
}

// An update that rebuilds tiles far from an agent leaves it alone: its corners
// and walls are kept, and it takes exactly the steps it takes with no update.
TEST(AgentUpdates, AnUpdateFarAwayChangesNothingForAnAgentWalking) {
    auto walk = [](bool update) {
        struct Run : NavFixture {
            void TestBody() override {}
        } run;
        run.terrain(-40.f, -40.f, 80.f, 41, [](float, float) { return 0.f; });
        run.wall("Wall", Vec3(-25.f, 1.f, -25.f), Vec3(8.f, 2.f, 0.5f));
        // Walls beside the way, so the walkers have walls of their own to avoid.
        run.wall("Left", Vec3(17.5f, 1.f, 20.f), Vec3(0.5f, 2.f, 24.f));
        run.wall("Right", Vec3(27.f, 1.f, 20.f), Vec3(0.5f, 2.f, 24.f));
        run.wall("Post", Vec3(21.f, 1.f, 19.f), Vec3(1.f, 2.f, 1.f));
        NavMeshSurface* s = run.surface("Humanoid", 0.4f);
        s->buildNavMesh();
        NavMeshAgent* a = run.agent("Walker", Vec3(20.f, 0.f, 10.f));
        NavMeshAgent* b = run.agent("Other", Vec3(24.f, 0.f, 14.f));
        a->setDestination(Vec3(26.f, 0.f, 30.f));
        b->setDestination(Vec3(16.f, 0.f, 28.f));
        std::vector<Vec3> steps;
        for (int f = 0; f < 120; ++f) {
            if (update && f == 30) {
                run.wall("FarBlock", Vec3(-25.f, 1.f, -20.f), Vec3(4.f, 2.f, 4.f));
                run.wall("Ahead", Vec3(23.f, 1.f, 36.f), Vec3(4.f, 2.f, 1.f));  // beyond the walkers' ends
                EXPECT_GT(s->updateNavMesh(), 0);
            }
            run.frames(1);
            // Corners kept across the update are the ones a fresh search finds.
            const NavMeshPath fresh = a->path();
            EXPECT_TRUE(fresh.corners().size() < 2 || glm::length(a->steeringTarget() - fresh.corners()[1]) < 1e-5f) << f;
            steps.push_back(a->transform().position());
            steps.push_back(b->transform().position());
        }
        return steps;
    };
    const std::vector<Vec3> plain = walk(false);
    EXPECT_GT(glm::length(plain.back() - plain.front()), 3.f);
    EXPECT_EQ(walk(true), plain);
}

// Agents whose corridor an update cuts plan again a few a step, in creation
// order, and follow what is left of their corridor meanwhile: six walkers on
// their way through a gap that an obstacle then closes learn it two a step with
// a budget of two (their status turns partial), all in the first step with room
// for them all, and the same way in every run.
TEST_F(Agents, AgentsCutByAnUpdatePlanAgainAFewAStepInTheirOrder) {
    struct Case {
        int budget;
        std::vector<int> partialAfter;  // walkers planned again after steps 1, 2, 3
    };
    const Case cases[] = {{2, {2, 4, 6}}, {4, {4, 6, 6}}, {16, {6, 6, 6}}};
    const int keep = nav::replansPerStep();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.budget);
        nav::setReplansPerStep(c.budget);
        auto run = [&] {
            scene = &rt.resetEmptyScene("cut");
            flatGround();
            wall("WestWall", Vec3(-11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
            wall("EastWall", Vec3(11.f, 1.f, 0.f), Vec3(19.f, 2.f, 0.5f));
            NavMeshSurface* s = surface("Humanoid", 0.4f);
            s->buildNavMesh();
            std::vector<NavMeshAgent*> walkers;
            for (int i = 0; i < 6; ++i) {
                NavMeshAgent* w = agent("Walker" + std::to_string(i), Vec3(-10.f + 4.f * static_cast<float>(i), 0.f, -12.f));
                EXPECT_TRUE(w->setDestination(Vec3(10.f - 4.f * static_cast<float>(i), 0.f, 12.f)));
                EXPECT_EQ(w->pathStatus(), RouteStatus::Full);
                walkers.push_back(w);
            }
            frames(3);
            SceneObject* gate = object("GateObstacle", Vec3(0.f, 1.f, 0.f));
            gate->addComponent<NavMeshObstacle>()->size = Vec3(3.5f, 2.f, 2.f);
            EXPECT_GT(s->updateNavMesh(), 0);
            std::vector<int> partial;
            std::vector<Vec3> steps;
            for (int f = 0; f < 3; ++f) {
                frames(1);
                std::vector<bool> cut;
                for (NavMeshAgent* w : walkers) {
                    cut.push_back(w->pathStatus() == RouteStatus::Partial);
                    EXPECT_TRUE(w->hasPath());
                    steps.push_back(w->transform().position());
                }
                // In creation order: no walker planned again before one made earlier.
                EXPECT_TRUE(std::is_sorted(cut.begin(), cut.end(), std::greater<bool>())) << "step " << f + 1;
                partial.push_back(static_cast<int>(std::count(cut.begin(), cut.end(), true)));
            }
            EXPECT_EQ(partial, c.partialAfter);
            return steps;
        };
        const std::vector<Vec3> first = run();
        EXPECT_EQ(run(), first);
    }
    nav::setReplansPerStep(keep);
}
