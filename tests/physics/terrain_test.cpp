/*
 * Checks generated and image-based terrain, the strokes that reshape it, and its collider, by
 * loading small scenes from JSON in a scratch folder. Heights are read through heightAt and
 * compared with sums worked out from the JSON, or with ray hits on the collider. The two macros
 * must stand before the stb include: one brings in the function bodies, the other makes them local
 * to this source so they can't clash with another copy at link time.
 */
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "physics_fixture.h"

using namespace eng;

namespace {

struct TerrainTest : PhysicsFixture {
    // Being a member of the derived fixture, it is made after the runtime and removed before it.
    ScratchAssets files{kTestProject};

    // Loads a one-scene file and wakes it, as a scene load would.
    void load(const std::string& objects) {
        files.write("scenes/t.json", R"({"objects": [)" + objects + "]}");
        assets::loadSceneFile(*scene, "scenes/t.json");
        // Loops over a copy of the roots, since waking an object may add or remove some and would
        // upset a loop over the live list.
        for (Transform* r : std::vector<Transform*>(scene->roots())) rt.wake(r->sceneObject());
    }
    // The path must exist in the loaded scene, as the result of find is used unchecked.
    Terrain* terrain(const std::string& path) { return scene->find(path)->component<Terrain>(); }
};

// 65 points over 64 units put grid points 1 unit apart, so whole local coordinates fall right on
// them. The shared seed gives both terrains the same ground before strokes.
const char* kHills = R"("size": [64, 10, 64], "resolution": 65, "baseHeight": 5, "hillHeight": 3, "hillScale": 20, "seed": 7)";

}  // namespace

// The strokes change the generated ground by what they say, and the collider's
// triangles are exactly the surface that heightAt describes.
TEST_F(TerrainTest, StrokesShapeTheGroundAndTheColliderMatchesHeightAt) {
    load(std::string(R"({"name": "Plain", "position": [-32, 2, -32], "components": [{"component": "Terrain", )") + kHills +
         R"(}]}, {"name": "Shaped", "layer": "Ground", "position": [-32, 2, -32], "components": [{"component": "Terrain", )" +
         kHills + R"(, "strokes": [
            {"kind": "trench", "points": [[10, 40], [54, 40]], "width": 2, "depth": 1.5, "falloff": 4},
            {"kind": "crater", "points": [[16, 16]], "width": 6, "depth": 2},
            {"kind": "road", "points": [[44, 4], [44, 30]], "width": 4, "falloff": 2}]},
          {"component": "TerrainCollider"}]})");
    Terrain* plain = terrain("Plain");
    Terrain* shaped = terrain("Shaped");
    // Takes local coordinates, as the strokes do, and shifts them by the terrain's corner at -32.
    // Both terrains sit at y = 2, which cancels out and leaves just the strokes' effect.
    auto diff = [&](float lx, float lz) { return shaped->heightAt(lx - 32.f, lz - 32.f) - plain->heightAt(lx - 32.f, lz - 32.f); };

    EXPECT_NEAR(diff(30, 40), -1.5f, 1e-4f);  // trench middle: full depth
    EXPECT_NEAR(diff(11, 40), -1.5f * 0.25f, 1e-4f);  // 1 unit from its start, ramp of 4
    // A width of 2 is 1 to each side of z = 40, so 42 lies a unit outside the trench.
    EXPECT_NEAR(diff(30, 42), 0.f, 1e-4f);   // beyond the steep wall
    EXPECT_NEAR(diff(16, 16), -2.f, 1e-4f);  // crater centre
    // The road is level across its width and follows the ground at its ends.
    const float across[] = {shaped->heightAt(42 - 32.f, 17 - 32.f), shaped->heightAt(43 - 32.f, 17 - 32.f),
                            shaped->heightAt(45 - 32.f, 17 - 32.f), shaped->heightAt(46 - 32.f, 17 - 32.f)};
    // The road is 4 wide around x = 44, so the samples at 42 and 46 are its very edges. The check
    // on the plain ground below shows that it slopes there, so the level comes from the road.
    for (float h : across) EXPECT_NEAR(h, across[0], 1e-4f);
    EXPECT_NEAR(diff(44, 4), 0.f, 1e-4f);
    EXPECT_GT(std::fabs(plain->heightAt(42 - 32.f, 17 - 32.f) - plain->heightAt(46 - 32.f, 17 - 32.f)), 0.01f);

    // Rays between the grid points land on the same surface.
    int checked = 0;
    // Steps of 3.7 and 4.3 put most rays between grid points, where the collider's triangles and
    // heightAt must split a cell the same way to agree. Only Shaped has a collider, so Plain, in
    // the same place, can't be hit.
    for (float x = -30.f; x < 30.f; x += 3.7f)
        for (float z = -30.f; z < 30.f; z += 4.3f) {
            RaycastHit hit;
            ASSERT_TRUE(world->raycast(Vec3(x, 50.f, z), Vec3(0, -1, 0), hit, 100.f, kAllLayers)) << x << " " << z;
            EXPECT_NEAR(hit.point.y, shaped->heightAt(x, z), 2e-3f) << x << " " << z;
            EXPECT_EQ(hit.transform(), &shaped->transform());
            EXPECT_GT(hit.normal.y, 0.f);
            ++checked;
        }
    // The loops give 17 by 14, or 238 rays; the count guards against loops that barely run.
    EXPECT_GT(checked, 150);
    EXPECT_EQ(Terrain::active(), plain);  // the first enabled one
    scene->find("Plain")->setActive(false);
    EXPECT_EQ(Terrain::active(), shaped);
}

TEST_F(TerrainTest, HeightmapImageScalesToSize) {
    // Two equal rows of five pixels: the height changes along x and stays constant along z.
    const unsigned char px[10] = {0, 64, 128, 191, 255, 0, 64, 128, 191, 255};
    ASSERT_NE(stbi_write_png((files.dir / "ramp.png").string().c_str(), 5, 2, 1, px, 5), 0);
    load(R"({"name": "Ramp", "position": [0, 1, 0], "components": [{"component": "Terrain", "size": [40, 8, 10],
            "resolution": 5, "heightmap": "ramp.png"}, {"component": "TerrainCollider"}]})");
    Terrain* t = terrain("Ramp");
    EXPECT_NEAR(t->heightAt(0, 5), 1.f, 1e-3f);
    // Five columns over 40 units are 10 apart, so x = 20 is the third pixel, 128. Its share of the
    // height 8, added to the base y of 1, gives about 5.02; the full 255 gives 1 + 8 = 9.
    EXPECT_NEAR(t->heightAt(20, 5), 1.f + 8.f * 128.f / 255.f, 1e-2f);
    EXPECT_NEAR(t->heightAt(40, 5), 9.f, 1e-3f);
    EXPECT_NEAR(t->heightAt(55, 5), 9.f, 1e-3f);  // the edge value beyond the border
    const Vec3 n = t->normalAt(20, 5);
    // The ground climbs 8 over 40, a slope of 0.2, which tilts the normal to about -0.2 in x.
    EXPECT_LT(n.x, -0.1f);  // rising towards +x
    EXPECT_NEAR(n.z, 0.f, 1e-4f);
}

TEST_F(TerrainTest, BrokenFieldsNameTheObjectAndField) {
    struct Case {
        const char* fields;
        const char* message;
    } cases[] = {
        {R"("resolution": 1)", "Bad: Terrain.resolution: expected 2..4097"},
        {R"("size": [0, 5, 10])", "Bad: Terrain.size: x and z must be above 0"},
        {R"("strokes": [{"kind": "canal", "points": [[1, 1]]}])", "Bad: Terrain.strokes[0].kind: \"canal\" is not one of"},
        {R"("strokes": [{"kind": "road", "points": []}])", "Bad: Terrain.strokes[0].points: needs at least one point"},
        {R"("strokes": [{"kind": "crater", "points": [[1, 1]], "width": 0}])", "Bad: Terrain.strokes[0].width: must be above 0"},
        {R"("heightmap": "nothere.png")", "Bad: Terrain.heightmap: assets/nothere.png can't be read as an image"},
        {R"("heightmap": "../secret.png")", "Bad: Terrain.heightmap: \"../secret.png\": asset paths stay inside"},
        {R"("heightmap": "/etc/passwd")", "Bad: Terrain.heightmap: \"/etc/passwd\": asset paths stay inside"},
    };
    for (const Case& c : cases) {
        std::string msg = "no error";
        try {
            // The fields are spliced in after the component's name, so each case must be valid
            // JSON members. The object's name, Bad, is what the messages have to begin with.
            load(std::string(R"({"name": "Bad", "components": [{"component": "Terrain", )") + c.fields + "}]}");
        } catch (const AssetError& e) {
            msg = e.what();
        }
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.fields << " -> " << msg;
        // Clears whatever the failed load left behind. The pointer must be renewed too, because
        // load() fills the scene it points to.
        scene = &rt.resetEmptyScene("test");
    }
}
