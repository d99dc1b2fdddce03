// Rendering without a window: projections, meshes, materials, terrain, and
// SDL events into the input queue.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/render/lod.h"
#include "engine/render/mesh.h"
#include "engine/render/module.h"
#include "engine/render/sdl_window.h"
#include "engine/render/terrain.h"

namespace {

using eng::Vec2;
using eng::Vec3;

// Gives each test its own Runtime holding one empty scene, so objects and screen size set by one
// test do not carry over to the next through the scene or the input.
struct RenderFixture : ::testing::Test {
    // Runs once, before the first fixture is built, so the render components are registered by the
    // time a test adds a Camera, MeshRenderer or TerrainRenderer.
    static void SetUpTestSuite() { eng::render::registerModule(); }
    eng::Runtime rt;
    // Members are initialised in the order they are declared, and this initialiser calls into rt,
    // so rt has to stay above it.
    eng::Scene* scene = &rt.resetEmptyScene("render");
    eng::Camera* camera(const std::string& name, Vec3 pos, Vec3 euler) {
        eng::SceneObject* g = scene->createObject(name);
        g->transform().setPosition(pos);
        g->transform().setEulerAngles(euler);
        return g->addComponent<eng::Camera>();
    }
};

TEST_F(RenderFixture, ScreenAndWorldPointsRoundTrip) {
    // Projection depends on this size, so it is set before the camera is asked for anything.
    rt.input().screenSize = Vec2(1280, 720);
    eng::Camera* cam = camera("Cam", {3, 9, -14}, {16, 20, 0});
    for (bool ortho : {false, true}) {
        cam->orthographic = ortho;
        // The samples are the centre, two opposite corners, a near point inside and one off the
        // screen at (1500, -50). The last must come back unchanged too, so points outside the
        // screen may not be clamped to its edge. The third number is the depth in front of the
        // camera.
        for (Vec3 s : {Vec3(640, 360, 10), Vec3(0, 0, 10), Vec3(1280, 720, 50), Vec3(100, 600, 3.5f), Vec3(1500, -50, 120)}) {
            SCOPED_TRACE(testing::Message() << ortho << " " << s.x << "," << s.y << "," << s.z);
            const Vec3 w = cam->screenToWorld(s);
            const Vec3 back = cam->worldToScreen(w);
            EXPECT_NEAR(back.x, s.x, 1e-2f);
            EXPECT_NEAR(back.y, s.y, 1e-2f);
            EXPECT_NEAR(back.z, s.z, 1e-3f);
            // The ray through the point passes through the world point.
            const eng::Ray ray = cam->screenToRay(Vec2(s));
            const Vec3 off = w - ray.origin;
            // For a direction of length one, the length of the cross product is the distance from
            // the point to the ray's line. The tolerance grows with distance because float error
            // does: a point 120 units away may miss by 1.2, one closer than a unit by 0.01.
            EXPECT_NEAR(glm::length(glm::cross(off, ray.direction)), 0.f, 1e-2f * std::max(1.f, glm::length(off)));
            // The cross product is just as small for a ray pointing the opposite way, so the sign
            // of the dot product has to be tested separately.
            EXPECT_GT(glm::dot(off, ray.direction), 0.f);
        }
    }
}

TEST_F(RenderFixture, ProjectionMatchesTheFieldOfView) {
    rt.input().screenSize = Vec2(1000, 500);
    eng::Camera* cam = camera("Cam", {0, 0, 0}, {0, 0, 0});
    // Half of 90 degrees has a tangent of 1, so at depth 10 the view reaches 10 units up. The 1000
    // by 500 screen has aspect 2, which makes it 20 units to each side. Hence (0, 10, 10) lands on
    // y = 500 and (-20, 0, 10) on x = 0.
    cam->fieldOfView = 90;
    // Straight ahead: the centre. At 45 degrees up: the top edge. Left is left.
    const Vec3 c = cam->worldToScreen({0, 0, 10});
    EXPECT_NEAR(c.x, 500, 1e-3f);
    EXPECT_NEAR(c.y, 250, 1e-3f);
    EXPECT_NEAR(c.z, 10, 1e-5f);
    EXPECT_NEAR(cam->worldToScreen({0, 10, 10}).y, 500, 1e-2f);
    EXPECT_NEAR(cam->worldToScreen({-20, 0, 10}).x, 0, 1e-2f);  // aspect 2
    EXPECT_LT(cam->worldToScreen({0, 0, -5}).z, 0.f);           // behind
    // The GL matrices agree with the same projection.
    const eng::Vec4 clip = cam->viewProjection() * eng::Vec4(-20, 10, 10, 1);
    EXPECT_NEAR(clip.x / clip.w, -1.f, 1e-4f);
    EXPECT_NEAR(clip.y / clip.w, 1.f, 1e-4f);
}

TEST_F(RenderFixture, MainCameraIsTheFirstActiveOneMarkedMain) {
    // Neither camera has isMain set here, so the test also relies on a new camera being marked
    // main. With both eligible, the one created first wins.
    eng::Camera* a = camera("A", {}, {});
    eng::Camera* b = camera("B", {}, {});
    EXPECT_EQ(eng::Camera::main(), a);
    a->sceneObject().setActive(false);
    EXPECT_EQ(eng::Camera::main(), b);
    b->isMain = false;
    // With A inactive and B unmarked no camera qualifies, and the answer is null rather than some
    // fallback, so callers have to check it.
    EXPECT_EQ(eng::Camera::main(), nullptr);
    a->sceneObject().setActive(true);
    EXPECT_EQ(eng::Camera::main(), a);
}

// Every face of the convex unit shapes points away from the centre.
TEST(Meshes, ConvexShapesHaveOutwardFaces) {
    struct Case {
        const char* name;
        eng::MeshData mesh;
    };
    const Case cases[] = {{"box", eng::meshes::box()},         {"cylinder", eng::meshes::cylinder(12)},
                          {"cone", eng::meshes::cone(9)},       {"wedge", eng::meshes::wedge()},
                          {"sphere", eng::meshes::sphere(12)}, {"capsule", eng::meshes::capsule(0.3f, 1.f, 10)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& m = c.mesh;
        ASSERT_EQ(m.indices.size() % 3, 0u);
        ASSERT_EQ(m.normals.size(), m.positions.size());
        // The mean of the vertices is inside any convex shape.
        Vec3 centre(0.f);
        for (const Vec3& p : m.positions) centre += p / static_cast<float>(m.positions.size());
        int bad = 0;
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            const Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], d = m.positions[m.indices[i + 2]];
            // The winding order of the triangle gives this normal. Its length is twice the area,
            // which does not matter below, where only the sign of the dot product counts.
            const Vec3 n = glm::cross(b - a, d - a);
            // Triangles that shrink to a line or point where a round shape closes have no
            // direction. Their dot product would be about 0 and be counted as bad.
            if (glm::length(n) < 1e-7f) continue;  // a pole
            bad += glm::dot(n, (a + b + d) / 3.f - centre) <= 0.f;
            // The stored normal is tested apart from the winding, since either could be flipped
            // while the other is right.
            bad += glm::dot(m.normals[m.indices[i]], (a + b + d) / 3.f - centre) <= 0.f;
        }
        EXPECT_EQ(bad, 0) << c.name;
        // All the shapes are one unit tall, including the capsule, whose height of 1 therefore
        // includes its round ends. Scaling by a matrix depends on this.
        EXPECT_NEAR(m.boundsMax.y - m.boundsMin.y, 1.f, 1e-4f);
    }
}

TEST(Meshes, ExtrusionOfAConcaveOutlineHasCapsOfItsArea) {
    // An L shape: area 3.
    const std::vector<Vec2> l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const auto m = eng::meshes::extrusion(l, 0.5f);
    double front = 0;
    for (size_t i = 0; i < m.indices.size(); i += 3) {
        const Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], c = m.positions[m.indices[i + 2]];
        // Only triangles with all three corners near the front are counted; a side triangle has a
        // corner at the back and drops out. The limit of -0.2 suits a depth of 0.5 centred on z =
        // 0, with the front cap at -0.25.
        if (a.z < -0.2f && b.z < -0.2f && c.z < -0.2f) front += glm::length(glm::cross(b - a, c - a)) * 0.5;
    }
    // Areas are added without sign, so triangles that spill into the notch show up. A plain fan
    // from the corner (2, 0) would give 0.5 + 0.5 + 1 + 2 = 4 instead of 3.
    EXPECT_NEAR(front, 3.0, 1e-4);
    // A cap with 6 corners takes 4 triangles, so two caps take 8. Each of the 6 sides is a quad of
    // 2 triangles, which adds 12, for 20 in all.
    EXPECT_EQ(m.indices.size() / 3, (l.size() - 2) * 2 + l.size() * 2);
    // Clockwise outlines work the same; crossing or flat ones are refused.
    EXPECT_NO_THROW(eng::meshes::extrusion({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1.f));
    // A bow tie: the edges (0, 0)-(1, 1) and (1, 0)-(0, 1) cross at (0.5, 0.5), and its two halves
    // cancel to a signed area of 0. The next two outlines have too few points and no area.
    EXPECT_THROW(eng::meshes::extrusion({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1.f), std::invalid_argument);
    EXPECT_THROW(eng::meshes::extrusion({{0, 0}, {1, 1}}, 1.f), std::invalid_argument);
    EXPECT_THROW(eng::meshes::extrusion({{0, 0}, {1, 1}, {2, 2}}, 1.f), std::invalid_argument);
}

TEST(Meshes, UnitShapesAreSharedAndSizedByTheirMatrix) {
    eng::MeshDesc a, b;
    a.size = {2, 1, 3};
    b.size = {5, 5, 5};
    // This compares the pointers, not the contents: descriptions that differ only in size must get
    // the very same mesh.
    EXPECT_EQ(eng::meshFor(a), eng::meshFor(b));
    // The size comes in through the matrix: the corner at 0.5 goes to 0.5 * 2 = 1 in x and 0.5 * 3
    // = 1.5 in z.
    const eng::Vec4 corner = eng::meshLocalMatrix(a) * eng::Vec4(0.5f, 0.5f, 0.5f, 1);
    EXPECT_NEAR(corner.x, 1.f, 1e-6f);
    EXPECT_NEAR(corner.z, 1.5f, 1e-6f);
    eng::MeshDesc bad;
    bad.shape = "teapot";
    EXPECT_THROW(eng::meshFor(bad), std::invalid_argument);
}

TEST(Meshes, RoundShapesHaveCoarserVersionsOfTheSameSize) {
    for (const char* shape : {"cylinder", "cone", "sphere", "capsule"}) {
        SCOPED_TRACE(shape);
        eng::MeshDesc d;
        d.shape = shape;
        d.segments = 12;
        const auto fine = eng::meshFor(d);
        // These are bare pointers that keep nothing alive. The fine mesh has to stay in scope, and
        // each mesh must itself hold on to its coarser one. The limit of 5 in the loop below ends
        // a chain that never stops, which then fails the count.
        std::vector<const eng::Mesh*> levels{fine.get()};
        while (levels.back()->coarser() && levels.size() < 5) levels.push_back(levels.back()->coarser().get());
        // The mesh itself and two coarser ones, matching detail levels 0, 1 and 2 in the level
        // test below.
        ASSERT_EQ(levels.size(), 3u);
        const auto& f = fine->data();
        auto extent = [](const eng::MeshData& m, int k) { return m.boundsMax[k] - m.boundsMin[k]; };
        for (size_t i = 1; i < levels.size(); ++i) {
            const auto& c = levels[i]->data();
            EXPECT_LT(c.indices.size(), levels[i - 1]->data().indices.size());
            // Scaled by the same matrix, so as tall, as centred and about as wide
            // (the four-sided one within a third).
            EXPECT_NEAR(extent(c, 1), extent(f, 1), 1e-4f);
            // The sum of the two bounds is twice the middle of the box, so 0.05 here lets the
            // centre move by 0.025.
            EXPECT_NEAR(glm::length(c.boundsMax + c.boundsMin), glm::length(f.boundsMax + f.boundsMin), 0.05f);
            // Only x and z are given slack, 10 percent for the first coarser level and 30 percent
            // for the second, because fewer sides cut the circle shorter. Height has no such
            // excuse and is held tightly above.
            for (int k : {0, 2}) EXPECT_NEAR(extent(c, k), extent(f, k), (i == 1 ? 0.1f : 0.3f) * extent(f, k) + 1e-4f);
        }
    }
    eng::MeshDesc low;
    low.shape = "cylinder";
    // A shape already at the lowest segment count ends the chain, and so does one without round
    // sides: coarser() is then empty.
    low.segments = eng::MeshDesc::kTinySegments;
    EXPECT_FALSE(eng::meshFor(low)->coarser());
    EXPECT_FALSE(eng::meshFor(eng::MeshDesc{})->coarser());  // a box
}

// Detail by size on screen: full, then coarse, then coarsest; one step coarser
// in the shadow map; the smallest parts neither drawn nor casting.
TEST(Meshes, DetailFollowsTheSizeOnScreen) {
    namespace lod = eng::lod;
    static_assert(lod::kDropPixels < lod::kTinyPixels && lod::kTinyPixels < lod::kShadowPixels &&
                  lod::kShadowPixels < lod::kCoarsePixels);  // the order the table is written in
    struct Case {
        float pixels;
        int level, shadowLevel;
        bool drawn, casts;
    };
    // Thresholds are probed from 1 percent above or below, so the table survives new values as
    // long as their order holds. The shadow level is one more than the drawn level but stops at 2.
    // Casting ends below kShadowPixels, while drawing goes on down to kDropPixels.
    const Case cases[] = {
        {200.f, 0, 1, true, true},
        {lod::kCoarsePixels * 1.01f, 0, 1, true, true},
        {lod::kCoarsePixels * 0.99f, 1, 2, true, true},
        {lod::kShadowPixels * 0.99f, 1, 2, true, false},
        {lod::kTinyPixels * 0.99f, 2, 2, true, false},
        {lod::kDropPixels * 1.01f, 2, 2, true, false},
        {lod::kDropPixels * 0.99f, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(lod::level(c.pixels), c.level);
        EXPECT_EQ(lod::shadowLevel(c.pixels), c.shadowLevel);
        EXPECT_EQ(lod::drawn(c.pixels), c.drawn);
        // A size of 1 is well over the texel of 0.3, so here the size in pixels alone decides
        // about the shadow.
        EXPECT_EQ(lod::castsShadow(c.pixels, 1.f, 0.3f), c.casts);
    }
    // Large on screen but under a shadow-map texel: no shadow.
    EXPECT_FALSE(lod::castsShadow(200.f, 0.2f, 0.3f));
}

TEST_F(RenderFixture, SharedMaterialsOverridesAndOwnCopies) {
    auto* r1 = scene->createObject("A")->addComponent<eng::MeshRenderer>();
    auto* r2 = scene->createObject("B")->addComponent<eng::MeshRenderer>();
    EXPECT_EQ(r1->sharedMaterial(), r2->sharedMaterial());
    // Names resolve to ids, and the ready-made ids must agree with the lookup. The block below is
    // filled by name and read back by id.
    EXPECT_EQ(eng::shaderPropertyId("_Color"), eng::prop::color());

    // A block changes what one renderer draws and leaves the material alone.
    eng::MaterialOverrides block;
    block.setColor("_Color", eng::Color(1, 0, 0, 0.5f));
    block.setFloat("_AlphaCutoff", 0.25f);
    r1->setMaterialOverrides(block);
    EXPECT_EQ(r1->effectiveColor(), eng::Color(1, 0, 0, 0.5f));
    EXPECT_EQ(r2->effectiveColor(), eng::Color(1, 1, 1, 1));
    EXPECT_EQ(r1->sharedMaterial()->color(), eng::Color(1, 1, 1, 1));
    eng::MaterialOverrides read;
    r1->getMaterialOverrides(read);
    EXPECT_FLOAT_EQ(read.getFloat(eng::prop::alphaCutoff()), 0.25f);

    // An own copy: later changes touch only this renderer.
    r2->instanceMaterial().setColor(eng::Color(0, 1, 0, 1));
    EXPECT_NE(r1->sharedMaterial(), r2->sharedMaterial());
    EXPECT_EQ(r2->effectiveColor(), eng::Color(0, 1, 0, 1));
    // A renderer created after the change still starts out white, which shows that the green went
    // into r2's copy and not into the shared default.
    auto* r3 = scene->createObject("C")->addComponent<eng::MeshRenderer>();
    EXPECT_EQ(r3->effectiveColor(), eng::Color(1, 1, 1, 1));

    // The wreck swap: one material for many renderers.
    eng::MaterialDesc burnt;
    burnt.color = eng::Color(0.1f, 0.1f, 0.1f, 1);
    // materialFor is called once per renderer, and equal descriptions must give the same material.
    // Setting it also replaces the own copy r2 had until now.
    for (auto* r : {r1, r2, r3}) r->setSharedMaterial(eng::materialFor(burnt));
    EXPECT_EQ(r2->sharedMaterial(), r3->sharedMaterial());
    eng::MaterialDesc wrong;
    wrong.shader = "Glass";
    EXPECT_THROW(eng::materialFor(wrong), std::invalid_argument);
}

TEST_F(RenderFixture, TerrainHeightsFromHillsOrFromAnotherSource) {
    auto* t = scene->createObject("Terrain")->addComponent<eng::TerrainRenderer>();
    // Without noise the heights come from the hill alone and can be worked out by hand.
    t->noiseHeight = 0;
    t->hills = {{{10, 30}, 20, 6}};
    t->rebuild();
    EXPECT_NEAR(t->heightAt({10, 0, 30}), 6.f, 0.05f);
    // The hill falls off as half a cosine wave over its radius of 20. At 15 units from the centre
    // that is 3 * (1 + cos(135 degrees)), about 0.88. The point checked next is 50 units away,
    // outside the hill, and is flat.
    EXPECT_NEAR(t->heightAt({10, 0, 45}), 6.f * 0.5f * (1 + std::cos(3.14159265f * 15 / 20)), 0.1f);
    EXPECT_NEAR(t->heightAt({60, 0, 30}), 0.f, 1e-4f);
    EXPECT_EQ(t->mesh()->data().positions.size(), static_cast<size_t>(t->resolution * t->resolution));

    // A physics terrain can hand its own grid over.
    eng::setHeightGridSource([](const eng::SceneObject& g, eng::HeightGrid& out) {
        if (g.name() != "Physics") return false;
        out.columns = out.rows = 3;
        out.size = {20, 0, 20};
        out.heights = {0, 0, 0, 0, 4, 0, 0, 0, 0};
        return true;
    });
    auto* p = scene->createObject("Physics")->addComponent<eng::TerrainRenderer>();
    // Three points over 20 units are 10 apart, so (10, 10) is the middle point with height 4. At x
    // = 5, halfway to a neighbour of height 0, interpolation gives 2. No rebuild() has been called
    // on this terrain.
    EXPECT_NEAR(p->heightAt({10, 0, 10}), 4.f, 1e-4f);
    EXPECT_NEAR(p->heightAt({5, 0, 10}), 2.f, 1e-4f);
    // The source outlives this test's scene, so it is taken out again before other terrains are
    // built.
    eng::setHeightGridSource(nullptr);
}

// A road is authored once, where the ground is shaped for it: the renderer paints
// the roads its height source hands over as well as any of its own.
TEST_F(RenderFixture, TerrainPaintsTheRoadsOfItsHeightSource) {
    eng::setHeightGridSource([](const eng::SceneObject& g, eng::HeightGrid& out) {
        if (g.name() != "Physics") return false;
        // 41 points over 40 units put a vertex on every whole unit, so the colour lookup below can
        // use x and z directly as grid indices.
        out.columns = out.rows = 41;
        out.size = {40, 0, 40};
        out.heights.assign(41 * 41, 0.f);
        out.roads = {eng::TerrainRoad{{{20, 0}, {20, 40}}, 4}};
        return true;
    });
    auto* t = scene->createObject("Physics")->addComponent<eng::TerrainRenderer>();
    t->noiseSeed = 3;
    t->roads = {eng::TerrainRoad{{{0, 10}, {40, 10}}, 2}};
    t->rebuild();
    const std::vector<eng::TerrainRoad> painted = t->paintedRoads();
    ASSERT_EQ(painted.size(), 2u);
    // The terrain's own roads come first and those of the source are appended after them.
    EXPECT_EQ(painted[0], t->roads[0]);
    EXPECT_EQ(painted[1].points, (std::vector<eng::Vec2>{{20, 0}, {20, 40}}));
    // The vertex colours: road on both roads, grass or dirt away from them.
    const auto& m = t->mesh()->data();
    // The distance from the pure road colour, added up over three channels: 0 means fully road,
    // larger means more ground.
    auto roadness = [&](int x, int z) {
        const eng::Color c = m.colors[static_cast<size_t>(z * 41 + x)], r = t->roadColor;
        return std::abs(c.r - r.r) + std::abs(c.g - r.g) + std::abs(c.b - r.b);
    };
    // (20, 30) lies only on the source's road and (5, 10) only on the terrain's own, so each road
    // is proved separately. (5, 30) is 15 units from one and 20 from the other, far beyond their
    // widths.
    EXPECT_LT(roadness(20, 30), 1e-4f);
    EXPECT_LT(roadness(5, 10), 1e-4f);
    EXPECT_GT(roadness(5, 30), 0.05f);
    eng::setHeightGridSource(nullptr);
}

// Both versions of every chunk cover the same ground, face up, and have the
// same outline edge for edge: so neighbours of any detail meet without cracks.
TEST_F(RenderFixture, TerrainChunksCoarseAndFineMeetWithoutCracks) {
    struct Case {
        int resolution;
        size_t chunks;
    };
    // Chunks are 8 cells wide, and a resolution of n points has n - 1 cells. 97 gives 96 cells and
    // 12 * 12 chunks, 65 gives 8 * 8. 40 gives 39 cells, which are four chunks of 8 and one of 7
    // per side, so 5 * 5.
    for (const Case& c : {Case{97, 144}, Case{65, 64}, Case{40, 25}}) {
        SCOPED_TRACE(c.resolution);
        auto* t = scene->createObject("Terrain")->addComponent<eng::TerrainRenderer>();
        t->resolution = c.resolution;
        t->size = {120, 20, 90};
        t->hills = {{{10, 30}, 20, 6}};
        t->rebuild();
        const auto& m = t->mesh()->data();
        const auto& chunks = t->chunks();
        ASSERT_EQ(chunks.size(), c.chunks);
        using Edge = std::pair<uint32_t, uint32_t>;
        // Returns the rim of a run of triangles as directed edges between vertex indices, and its
        // area on the ground through the last argument.
        auto outline = [&](uint32_t first, uint32_t count, double& area) {
            std::map<Edge, int> edges;  // directed; an inner edge appears both ways
            area = 0;
            for (uint32_t i = first; i < first + count; i += 3) {
                const uint32_t v[3] = {m.indices[i], m.indices[i + 1], m.indices[i + 2]};
                const Vec3 a = m.positions[v[0]], b = m.positions[v[1]], d = m.positions[v[2]];
                // The y part of the cross product is twice the triangle's area seen from above. It
                // ignores the hills, so the sum can be compared with the flat 120 by 90 size, and
                // it is positive only when the face points up.
                const float up = glm::cross(b - a, d - a).y;
                EXPECT_GT(up, 0.f);
                area += up * 0.5;
                for (int k = 0; k < 3; ++k) ++edges[{v[k], v[(k + 1) % 3]}];
            }
            // Two neighbouring triangles with the same winding run along their common edge in
            // opposite directions. An edge whose reverse is absent therefore has a triangle on one
            // side only and belongs to the rim.
            std::set<Edge> border;
            for (const auto& [e, n] : edges)
                if (!edges.count({e.second, e.first})) border.insert(e);
            return border;
        };
        size_t coarse = 0;
        double total = 0;
        for (const eng::TerrainChunk& ch : chunks) {
            double fineArea = 0, coarseArea = 0;
            const auto fineBorder = outline(ch.fineFirst, ch.fineCount, fineArea);
            // Only the fine versions are added up. The coarse ones cover the same ground again and
            // would count it twice.
            total += fineArea;
            if (ch.coarseCount == 0) continue;
            ++coarse;
            EXPECT_LT(ch.coarseCount, ch.fineCount);
            // The edges are compared by vertex index, so the coarse version must keep every rim
            // vertex of the fine one. Dropping one would leave a gap beside a neighbour that still
            // uses it.
            EXPECT_EQ(outline(ch.coarseFirst, ch.coarseCount, coarseArea), fineBorder);
            EXPECT_NEAR(coarseArea, fineArea, 1e-3 * fineArea);
        }
        EXPECT_NEAR(total, 120.0 * 90.0, 0.5);
        // An odd number of cells leaves the last chunks without a coarse twin.
        EXPECT_EQ(coarse, c.resolution == 40 ? 16u : c.chunks);
    }
}

// ---- SDL events -----------------------------------------------------------

SDL_Event mouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, so the coordinates must go into the member that belongs to the event
    // type.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.which = which;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.which = which;
    }
    return e;
}
// SDL gives finger positions as fractions of the window from 0 to 1, with y counted from the top,
// not as pixels.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
SDL_Event key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    return e;
}

// F11 and Alt+Enter ask the window to toggle fullscreen; Alt+Enter is not the
// game's Return, a bare Return is.
TEST(SdlEvents, F11AndAltEnterToggleFullscreen) {
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        bool toggles;
        eng::Key reaches;  // the key the game sees, Unknown for none
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, true, eng::Key::F11},
        {SDLK_RETURN, KMOD_LALT, true, eng::Key::Unknown},
        {SDLK_RETURN, KMOD_RALT, true, eng::Key::Unknown},
        {SDLK_RETURN, KMOD_NONE, false, eng::Key::Return},
        {SDLK_RETURN, KMOD_LCTRL, false, eng::Key::Return},
        {SDLK_SPACE, KMOD_LALT, false, eng::Key::Space},
        {SDLK_F3, KMOD_NONE, false, eng::Key::F3},  // the frame-time overlay's, not the window's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " mod " << c.mod);
        // A fresh queue and touch map for each case, so that no key stays held from the case
        // before.
        eng::Input in;
        eng::TouchMap map;
        SDL_Event down = key(SDL_KEYDOWN, c.key), up = key(SDL_KEYUP, c.key);
        down.key.keysym.mod = up.key.keysym.mod = c.mod;
        EXPECT_EQ(eng::translateEvent(down, in, map, Vec2(640, 360), Vec2(640, 360)).toggleFullscreen, c.toggles);
        // Translated events wait in the queue until beginFrame() makes them this frame's input, so
        // it has to come before the key checks.
        in.beginFrame();
        // All four keys are checked in each case. For Unknown this proves that none of them came
        // through.
        for (eng::Key k : {eng::Key::F11, eng::Key::Return, eng::Key::Space, eng::Key::F3})
            EXPECT_EQ(in.keyPressedThisFrame(k), k == c.reaches);
        // Only the press may toggle; if the release did too, one keystroke would switch fullscreen
        // on and off again.
        EXPECT_FALSE(eng::translateEvent(up, in, map, Vec2(640, 360), Vec2(640, 360)).toggleFullscreen);
    }
}

// Text from the keyboard or an input method comes as typed text; a held
// Backspace repeats (it erases on), other keys count once.
TEST(SdlEvents, TypedTextAndBackspaceRepeatsReachTheQueue) {
    eng::Input in;
    eng::TouchMap map;
    // Text input is switched on before the events are sent, as a text field would do while it has
    // the focus.
    in.setTextInput(true);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Щука");
    eng::translateEvent(text, in, map, Vec2(640, 360), Vec2(640, 360));
    SDL_Event bs = key(SDL_KEYDOWN, SDLK_BACKSPACE), ret = key(SDL_KEYDOWN, SDLK_KP_ENTER);
    eng::translateEvent(bs, in, map, Vec2(640, 360), Vec2(640, 360));
    bs.key.repeat = 1;
    eng::translateEvent(bs, in, map, Vec2(640, 360), Vec2(640, 360));
    ret.key.repeat = 1;
    eng::translateEvent(ret, in, map, Vec2(640, 360), Vec2(640, 360));  // a held Return submits once
    in.beginFrame();
    const auto& e = in.textEditsThisFrame();
    // One piece of text, the first Backspace and its repeat make three. The repeated Enter adds
    // nothing.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].text, "Щука");
    EXPECT_EQ(e[1].kind, eng::TextEdit::Kind::Erase);
    EXPECT_EQ(e[2].kind, eng::TextEdit::Kind::Erase);
}

TEST(SdlEvents, MouseIsTouchZeroInDrawablePixelsFromTheBottomLeft) {
    eng::Input in;
    eng::TouchMap map;
    // A high-DPI window: 640x360 units, 1280x720 pixels.
    const Vec2 px(1280, 720), win(640, 360);
    eng::translateEvent(mouse(SDL_MOUSEBUTTONDOWN, 100, 60), in, map, px, win);
    in.beginFrame();
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).fingerId, 0);
    EXPECT_EQ(in.touch(0).phase, eng::TouchPhase::Began);
    // Each window unit is two pixels, so (100, 60) from the top left becomes (200, 120), and y is
    // then turned over to 720 - 120 = 600.
    EXPECT_EQ(in.touch(0).position, Vec2(200, 720 - 120));
    EXPECT_TRUE(in.buttonPressedThisFrame("Fire1"));
    eng::translateEvent(mouse(SDL_MOUSEMOTION, 110, 60), in, map, px, win);
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, eng::TouchPhase::Moved);
    EXPECT_EQ(in.touch(0).deltaPosition, Vec2(20, 0));
    // Mouse events that SDL makes from touches are not a second pointer.
    eng::translateEvent(mouse(SDL_MOUSEBUTTONUP, 5, 5, SDL_TOUCH_MOUSEID), in, map, px, win);
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, eng::TouchPhase::Stationary);
    eng::translateEvent(mouse(SDL_MOUSEBUTTONUP, 110, 60), in, map, px, win);
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, eng::TouchPhase::Ended);
    // A finished touch is reported as Ended for one frame and is gone in the next.
    in.beginFrame();
    EXPECT_EQ(in.touchCount(), 0);
    // Moving without a button held is no touch.
    eng::translateEvent(mouse(SDL_MOUSEMOTION, 10, 10), in, map, px, win);
    in.beginFrame();
    EXPECT_EQ(in.touchCount(), 0);
}

TEST(SdlEvents, FingersTakeTheSmallestFreeIds) {
    eng::Input in;
    eng::TouchMap map;
    const Vec2 px(1000, 500);
    eng::translateEvent(finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f), in, map, px, px);
    eng::translateEvent(finger(SDL_FINGERDOWN, 12, 0.1f, 0.9f), in, map, px, px);
    in.beginFrame();
    ASSERT_EQ(in.touchCount(), 2);
    EXPECT_EQ(in.touch(0).fingerId, 0);
    // x is 0.5 * 1000 = 500; y is 0.25 * 500 = 125 from the top, so 375 from the bottom. Ids go by
    // order of arrival, so finger 77 gets 0 and finger 12 gets 1.
    EXPECT_EQ(in.touch(0).position, Vec2(500, 375));
    EXPECT_EQ(in.touch(1).fingerId, 1);
    EXPECT_NEAR(in.touch(1).position.x, 100, 1e-3f);
    EXPECT_NEAR(in.touch(1).position.y, 50, 1e-3f);
    eng::translateEvent(finger(SDL_FINGERUP, 77, 0.5f, 0.25f), in, map, px, px);
    // The first frame reports finger 77 as ended and the second drops it, before its id is handed
    // out again.
    in.beginFrame();
    in.beginFrame();
    // Finger 0 is free again; while the mouse is down, 0 stays the mouse's.
    eng::translateEvent(finger(SDL_FINGERDOWN, 5, 0.2f, 0.2f), in, map, px, px);
    EXPECT_EQ(map.fingers.at(5), 0);
    map.mouseDown = true;
    eng::translateEvent(finger(SDL_FINGERDOWN, 6, 0.2f, 0.2f), in, map, px, px);
    // Finger 5 holds 0 and finger 12 still holds 1, so the next id is 2.
    EXPECT_EQ(map.fingers.at(6), 2);
    // Motion of an unknown finger is ignored.
    eng::translateEvent(finger(SDL_FINGERMOTION, 999, 0.3f, 0.3f), in, map, px, px);
}

TEST(SdlEvents, KeysAndWindowEvents) {
    eng::Input in;
    eng::TouchMap map;
    const Vec2 px(800, 600);
    // Keys go into the input queue, while requests to the window come back in the result. Escape
    // is an ordinary key and asks the window for nothing.
    EXPECT_FALSE(eng::translateEvent(key(SDL_KEYDOWN, SDLK_ESCAPE), in, map, px, px).toggleFullscreen);
    EXPECT_TRUE(eng::translateEvent(key(SDL_KEYDOWN, SDLK_F11), in, map, px, px).toggleFullscreen);
    eng::translateEvent(key(SDL_KEYDOWN, SDLK_AC_BACK), in, map, px, px);
    in.beginFrame();
    EXPECT_TRUE(in.keyPressedThisFrame(eng::Key::Escape));
    EXPECT_TRUE(in.keyPressedThisFrame(eng::Key::Back));
    SDL_Event q{};
    q.type = SDL_QUIT;
    EXPECT_TRUE(eng::translateEvent(q, in, map, px, px).quit);
    SDL_Event r{};
    r.type = SDL_WINDOWEVENT;
    // SDL sends this event for every change of size, including those made by the program itself,
    // such as a switch to fullscreen.
    r.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    EXPECT_TRUE(eng::translateEvent(r, in, map, px, px).resized);
}

}  // namespace
