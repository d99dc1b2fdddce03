/*
 * Checks how a project's "physics" section becomes PhysicsSettings. One test takes the whole path,
 * from a project file to an installed world, and reads the values back from that world. The other
 * hands text straight to the parser and matches the error raised for each broken section. Both
 * build their text with the same helper, so layer names resolve against one fixed table.
 */
#include "physics_fixture.h"
#include "tests/support/asset_message.h"

using namespace eng;

namespace {

// The argument is pasted in unquoted, so it must be a JSON value of its own; it need not be an
// object, which lets a case pass an array.
std::string project(const std::string& physics) {
    return R"({"layers": {"2": "RayTransparent", "8": "Ground", "13": "Detector", "16": "Wreck", "17": "Mine"}, "tags": [],
               "physics": )" + physics + "}";
}

}  // namespace

// The installer reads the project's "physics" section into the world it adds.
TEST(PhysicsSettingsTest, InstalledWorldTakesTheProjectSection) {
    ScratchAssets files(project(R"({"gravity": [0, -5, 0], "defaultRayMask": {"except": ["RayTransparent", "Detector"]},
        "queriesHitTriggers": true, "ignoreCollisions": [["Detector", "Detector"], ["Wreck", 17]], "sleepTime": 0.5,
        "solverIterations": 4, "_note": "comments are fine"})"));
    assets::loadProject();
    // Project and module both have to be in place before installSystems, which adds the world with
    // its settings.
    physics::registerModule();
    Runtime rt;
    installSystems(rt, RuntimeSetup{});
    PhysicsWorld* w = rt.system<PhysicsWorld>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->gravity(), Vec3(0, -5, 0));
    // "except" starts from all 32 layers and clears those named: bits 2 and 13 here, leaving
    // 0xFFFFDFFB.
    EXPECT_EQ(w->settings().defaultRayMask, ~((1u << 2) | (1u << 13)));
    EXPECT_FALSE(w->layersCollide(13, 13));
    // Asked in the opposite order to the file's ["Wreck", 17], since an ignored pair holds both
    // ways.
    EXPECT_FALSE(w->layersCollide(17, 16));
    EXPECT_TRUE(w->layersCollide(16, 16));
    EXPECT_FLOAT_EQ(w->settings().sleepTime, 0.5f);
    EXPECT_EQ(w->settings().solverIterations, 4);
    EXPECT_EQ(physics::gravity(), Vec3(0, -5, 0));
}

TEST(PhysicsSettingsTest, BrokenSectionsNameTheKey) {
    // Messages are matched as fragments, so a case may leave out the file name. The two huge
    // layers are 2^32 + 8 and -2^32 + 8: cut to 32 bits, both would pass as layer 8, "Ground".
    struct Case {
        const char* physics;
        const char* message;
    } cases[] = {
        {R"([1, 2])", "assets/project.json: physics: expected an object"},
        {R"({"gravity": [0, -9.8]})", "assets/project.json: physics.gravity: expected [x, y, z]"},
        {R"({"defaultRayMask": ["Ground", "Sky"]})", "physics.defaultRayMask: unknown layer \"Sky\""},
        {R"({"defaultRayMask": {"only": ["Ground"]}})", "physics.defaultRayMask: expected {\"except\": [layers]}"},
        {R"({"ignoreCollisions": [["Ground"]]})", "physics.ignoreCollisions[0]: expected [layer, layer]"},
        {R"({"ignoreCollisions": [["Ground", 40]]})", "physics.ignoreCollisions[0]: layer 40 is outside 0..31"},
        {R"({"queriesHitTriggers": "yes"})", "physics.queriesHitTriggers: expected true or false"},
        {R"({"sleepTime": 0})", "physics.sleepTime: expected a number of seconds above 0"},
        {R"({"gravityy": [0, -9.8, 0]})", "physics.gravityy: unknown key"},
        {R"({"solverIterations": 0})", "physics.solverIterations: expected a whole number from 1 to 100"},
        {R"({"solverIterations": 2.5})", "physics.solverIterations: expected a whole number from 1 to 100"},
        // Beyond float range, and layers that would wrap into 0..31 as an int.
        {R"({"gravity": [0, -1e300, 0]})", "physics.gravity: expected [x, y, z]"},
        {R"({"sleepTime": 1e39})", "physics.sleepTime: expected a number of seconds above 0"},
        {R"({"ignoreCollisions": [["Ground", 4294967304]]})", "layer 4294967304 is outside 0..31"},
        {R"({"defaultRayMask": [-4294967288]})", "layer -4294967288 is outside 0..31"},
    };
    ScratchAssets files(project("{}"));
    assets::loadProject();
    for (const Case& c : cases) {
        // Stays as it is if nothing is thrown, so an accepted section fails the match below and
        // says why.
        std::string msg = "no error";
        try {
            PhysicsSettings::fromProjectText(project(c.physics));
        } catch (const AssetError& e) {
            msg = e.what();
        }
        EXPECT_NE(msg.find(testsupport::inAssetFolder(c.message)), std::string::npos) << c.physics << " -> " << msg;
    }
    // No section at all: the defaults, which let everything collide.
    const PhysicsSettings d = PhysicsSettings::fromProjectText(R"({"layers": {}})");
    // Row 5 has all 32 bits set: layer 5 meets every layer, itself included.
    EXPECT_EQ(d.collisionMatrix[5], 0xFFFFFFFFu);
    EXPECT_TRUE(d.queriesHitTriggers);
}
