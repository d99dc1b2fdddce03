// Nodes that stand for several copies ("spread") and reference lists that
// name numbered objects ("Rus/Wave1_Soldier*").
#include <set>

#include "scene_files.h"
#include "tests/support/asset_message.h"
#include "tests/support/scene_dump.h"

using namespace eng;
using namespace scenefiles;

namespace {

// Lists the direct children only, in sibling order, so a test can check where copies stand as well
// as what they are called. g must not be null.
std::vector<std::string> childNames(const SceneObject* g) {
    std::vector<std::string> out;
    for (Transform* c : g->transform().children()) out.push_back(c->sceneObject().name());
    return out;
}

}  // namespace

// Each case loads a scene of its own and compares the copies' names in sibling order, then their
// local positions.
TEST_F(SceneFiles, ASpreadPlacesItsCopiesInARowAtPointsOrInAWedge) {
    struct Case {
        const char* name;
        const char* node;  // the spread node, under "Group"
        // Runs parallel to positions: names[i] is expected to stand at positions[i].
        std::vector<std::string> names;
        std::vector<Vec3> positions;
    };
    // Copy i, counted from 0, stands at the node's position plus i times the row: copy 3 of the
    // first case is at -10 + 2*4 = -2 and 15 + 2*0.5 = 16. In the wedge, rank r lies r times
    // "back" behind the tip and r times "side" to either hand, the minus side first: S4 and S5 are
    // rank 2, so z is 90 + 2*3 = 96 and x is -4 and 4.
    const Case cases[] = {
        {"row from the node's position", R"({"name": "T", "position": [-10, 0, 15], "spread": {"count": 3, "row": [4, 0, 0.5]}})",
         {"T1", "T2", "T3"}, {{-10, 0, 15}, {-6, 0, 15.5f}, {-2, 0, 16}}},
        {"listed points", R"({"name": "W", "spread": {"points": [[-14, 0, 70], [-10, 1.5, 42]]}})",
         {"W1", "W2"}, {{-14, 0, 70}, {-10, 1.5f, 42}}},
        {"points around the node's position", R"({"name": "W", "position": [100, 0, 0], "spread": {"points": [[1, 0, 2], [-1, 0, 3]]}})",
         {"W1", "W2"}, {{101, 0, 2}, {99, 0, 3}}},
        {"numbered from another first", R"({"name": "Soldier", "spread": {"first": 4, "count": 2, "row": [0, 0, 2]}})",
         {"Soldier4", "Soldier5"}, {{0, 0, 0}, {0, 0, 2}}},
        {"a wedge: the tip, then pairs rank by rank",
         R"({"name": "S", "position": [0, 0, 90], "spread": {"count": 5, "wedge": {"back": [0, 0, 3], "side": [2, 0, 0]}}})",
         {"S1", "S2", "S3", "S4", "S5"}, {{0, 0, 90}, {-2, 0, 93}, {2, 0, 93}, {-4, 0, 96}, {4, 0, 96}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first piece is made a std::string because two plain literals can't be joined with +.
        write("scenes/spread.json", std::string(R"({"objects": [{"name": "Group", "children": [)") + c.node + "]}]}");
        // Every case uses the name "Group", so each starts from an empty scene; otherwise the
        // lookup could meet a group of an earlier case.
        scene = &rt.resetEmptyScene("test");
        assets::loadSceneFile(*scene, "scenes/spread.json");
        SceneObject* group = find("Group");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(childNames(group), c.names);
        // Bounded by both lists, so a table row with fewer positions than names isn't read past
        // its end.
        for (size_t i = 0; i < c.names.size() && i < c.positions.size(); ++i) {
            const Vec3 p = find("Group/" + c.names[i])->transform().localPosition();
            EXPECT_NEAR(glm::length(p - c.positions[i]), 0.f, 1e-5f) << c.names[i];
        }
    }
}

// Every copy gets what the node shares (a template copy, its components and edits), then its own
// edits; the copies stand where the node stood among its siblings, and are what the same objects
// written out one by one would be.
TEST_F(SceneFiles, SpreadCopiesAreTheObjectsWrittenOutOneByOne) {
    // "Turret" is a path from the template's own root, so in each copy it has to lead to that
    // copy's turret. The speed of 1 is there to be replaced by the node's 4.
    write("templates/tank.json", R"({"object": {"name": "Tank", "layer": "UnitUkr",
        "components": [{"component": "Probe", "target": "Turret", "speed": 1}],
        "children": [{"name": "Turret", "components": [{"component": "Probe", "label": "turret"}]}]}})");
    // The three "each" entries go with the three points in order. The empty one leaves Tank1 with
    // just the shared values; the second replaces the rotation and the waypoint list and adds a
    // count; the third turns the object active and adds a label to a Turret that the shared
    // overrides already edit. "Paths/W*" names objects that are themselves made by a spread.
    write("scenes/spread.json", R"({"objects": [
      {"name": "Paths", "children": [{"name": "W", "spread": {"points": [[0, 0, 10], [0, 0, 20]]}}]},
      {"name": "Rus", "children": [
        {"name": "First"},
        {"name": "Tank", "template": "templates/tank.json", "active": false, "rotation": [0, 180, 0],
         "components": [{"component": "Probe", "speed": 4, "mode": "drive", "waypoints": ["Paths/W*"]}],
         "overrides": [{"path": "Turret", "layer": "UnitRus"}],
         "spread": {"points": [[-2, 0, 90], [2, 0, 91], [6, 0, 92]], "each": [
           {},
           {"rotation": [0, 170, 0], "components": [{"component": "Probe", "waypoints": ["Paths/W2"], "count": 2}]},
           {"active": true, "overrides": [{"path": "Turret", "components": [{"component": "Probe", "label": "own"}]}]}]}},
        {"name": "Last"}]}]})");
    // The same scene by hand shows how the edits merge. Tank2's Probe keeps the shared speed 4 and
    // mode "drive", while its waypoints are ["Paths/W2"] alone: a list is replaced whole, not
    // added to. Tank3's Turret has both the shared layer "UnitRus" and its own label. Each point
    // has become the position of its copy.
    write("scenes/written.json", R"({"objects": [
      {"name": "Paths", "children": [{"name": "W1", "position": [0, 0, 10]}, {"name": "W2", "position": [0, 0, 20]}]},
      {"name": "Rus", "children": [
        {"name": "First"},
        {"name": "Tank1", "template": "templates/tank.json", "active": false, "rotation": [0, 180, 0], "position": [-2, 0, 90],
         "components": [{"component": "Probe", "speed": 4, "mode": "drive", "waypoints": ["Paths/W1", "Paths/W2"]}],
         "overrides": [{"path": "Turret", "layer": "UnitRus"}]},
        {"name": "Tank2", "template": "templates/tank.json", "active": false, "rotation": [0, 170, 0], "position": [2, 0, 91],
         "components": [{"component": "Probe", "speed": 4, "mode": "drive", "waypoints": ["Paths/W2"], "count": 2}],
         "overrides": [{"path": "Turret", "layer": "UnitRus"}]},
        {"name": "Tank3", "template": "templates/tank.json", "active": true, "rotation": [0, 180, 0], "position": [6, 0, 92],
         "components": [{"component": "Probe", "speed": 4, "mode": "drive", "waypoints": ["Paths/W1", "Paths/W2"]}],
         "overrides": [{"path": "Turret", "layer": "UnitRus", "components": [{"component": "Probe", "label": "own"}]}]},
        {"name": "Last"}]}]})");
    // Loads a file into an emptied scene and joins the dumps of all roots in order. The scene
    // stays loaded afterwards, so lookups that follow see the file pictured last.
    auto picture = [&](const char* file) {
        scene = &rt.resetEmptyScene("test");
        assets::loadSceneFile(*scene, file);
        std::string out;
        for (Transform* r : scene->roots()) out += testsupport::dumpTree(r->sceneObject());
        return out;
    };
    // Kept as text because the second picture() call empties the scene. The checks down to the
    // final comparison look into the spread scene, so they have to run before that call.
    const std::string spread = picture("scenes/spread.json");
    // The three copies take the node's place between First and Last rather than going to the end
    // of the list.
    EXPECT_EQ(childNames(find("Rus")), (std::vector<std::string>{"First", "Tank1", "Tank2", "Tank3", "Last"}));
    EXPECT_EQ(find("Rus/Tank2")->component<Probe>()->count, 2);
    EXPECT_EQ(find("Rus/Tank1")->component<Probe>()->target.get(), find("Rus/Tank1/Turret"));  // each copy's own
    // The targeted checks above name a likely culprit; this one catches any other difference that
    // the dump shows.
    EXPECT_EQ(spread, picture("scenes/written.json"));
}

TEST_F(SceneFiles, ScatteredCopiesComeFromTheirSeedAndKeepTheirSpacing) {
    // Writes the scene with the given seed, loads it and returns the copies' local positions in
    // number order. If a copy is missing it returns the shorter list, which the size check on the
    // first result turns into a failure.
    auto scatter = [&](int seed) {
        write("scenes/scatter.json", R"({"objects": [{"name": "Squad", "position": [10, 0, 90], "spread": {"count": 12,
            "scatter": {"radius": 8, "spacing": 1.5, "seed": )" + std::to_string(seed) + "}}}]}");
        scene = &rt.resetEmptyScene("test");
        assets::loadSceneFile(*scene, "scenes/scatter.json");
        std::vector<Vec3> out;
        // A spread without "first" numbers its copies from 1, so the names run from Squad1 to
        // Squad12.
        for (int i = 1; i <= 12; ++i) {
            SceneObject* g = find("Squad" + std::to_string(i));
            if (!g) return out;
            out.push_back(g->transform().localPosition());
        }
        return out;
    };
    const std::vector<Vec3> a = scatter(7);
    ASSERT_EQ(a.size(), 12u);
    std::set<std::pair<float, float>> distinct;
    for (size_t i = 0; i < a.size(); ++i) {
        // The radius is measured on the ground, in x and z, around the node's own position (10,
        // 90): a copy at x 18, z 90 would be right on the edge. The small allowance covers float
        // rounding.
        EXPECT_LE(glm::length(Vec2(a[i].x - 10, a[i].z - 90)), 8.f + 1e-4f);
        EXPECT_FLOAT_EQ(a[i].y, 0.f);
        // Takes each pair once, 66 pairs for 12 copies. The height is left out, as it is for the
        // radius.
        for (size_t j = 0; j < i; ++j) EXPECT_GE(glm::length(Vec2(a[i].x - a[j].x, a[i].z - a[j].z)), 1.5f - 1e-4f);
        distinct.insert({a[i].x, a[i].z});
    }
    EXPECT_EQ(distinct.size(), 12u);
    // Compared exactly, with no allowance: the positions have to come out the same to the last
    // bit.
    EXPECT_EQ(scatter(7), a);  // the same seed, the same squad, whatever the game's own random stream does
    // Without this, a scatter that ignored its seed would pass the line before.
    EXPECT_NE(scatter(8), a);
}

TEST_F(SceneFiles, AReferenceListNamesNumberedObjectsInNumberOrder) {
    // Soldier10 stands before Soldier3 to tell number order from file order, and from text order
    // too, where "Soldier10" would come before "Soldier2". SoldierX and the bare Soldier have no
    // number after the name, so the pattern must pass them by. They also carry no Probe, so
    // matching them would break "squad", which needs one on every object.
    write("scenes/numbered.json", R"({"objects": [
      {"name": "Rus", "children": [
        {"name": "Soldier", "components": [{"component": "Probe"}], "spread": {"points": [[0, 0, 1], [0, 0, 2]]}},
        {"name": "Soldier10", "components": [{"component": "Probe"}]},
        {"name": "Soldier3", "components": [{"component": "Probe"}]},
        {"name": "SoldierX"}, {"name": "Soldier"}, {"name": "Officer1"}]},
      {"name": "Script", "components": [{"component": "Probe",
        "waypoints": ["Rus/Officer1", "Rus/Soldier*", null], "squad": ["Rus/Soldier*"]}]}]})");
    assets::loadSceneFile(*scene, "scenes/numbered.json");
    auto* p = find("Script")->component<Probe>();
    std::vector<std::string> names;
    // An authored null stays in the list as an empty reference, so it is tested before its name is
    // read.
    for (auto& w : p->waypoints) names.push_back(w ? w->name() : "null");
    // The pattern unfolds where it stands in the list: one officer, four soldiers, then the null,
    // six entries in all.
    EXPECT_EQ(names, (std::vector<std::string>{"Officer1", "Soldier1", "Soldier2", "Soldier3", "Soldier10", "null"}));
    // Stops the test here if the size is wrong, since the next line reads index 3.
    ASSERT_EQ(p->squad.size(), 4u);
    EXPECT_EQ(p->squad[3].get(), find("Rus/Soldier10")->component<Probe>());
}

// A template may spread its own children and name them: every copy made at run time holds its own.
TEST_F(SceneFiles, ATemplatesSpreadAndNumberedNamesBelongToEachCopy) {
    // "Man*" is looked up from the template's own root, so the names carry no "Patrol/" in front.
    // The list has to include children that the spread makes.
    write("templates/patrol.json", R"({"object": {"name": "Patrol",
        "children": [{"name": "Man", "components": [{"component": "Probe"}], "spread": {"count": 3, "row": [2, 0, 0]}}],
        "components": [{"component": "Probe", "waypoints": ["Man*"], "squad": ["Man*"]}]}})");
    const TemplateRef patrol = assets::loadTemplate("templates/patrol.json");
    // Two copies from one loaded template, 30 apart in z, both at the top level and unturned. With
    // a single copy, references shared between copies would go unnoticed.
    SceneObject* a = instantiate(patrol, nullptr, Vec3(0, 0, 50), Quat(1, 0, 0, 0));
    SceneObject* b = instantiate(patrol, nullptr, Vec3(0, 0, 80), Quat(1, 0, 0, 0));
    for (SceneObject* p : {a, b}) {
        EXPECT_EQ(childNames(p), (std::vector<std::string>{"Man1", "Man2", "Man3"}));
        auto* probe = p->component<Probe>();
        ASSERT_EQ(probe->waypoints.size(), 3u);
        ASSERT_EQ(probe->squad.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // Compares addresses, not names: both patrols have a Man1, so a name alone wouldn't
            // show that b refers to a's men.
            EXPECT_EQ(probe->waypoints[i].get(), &p->transform().children()[i]->sceneObject());
            EXPECT_EQ(probe->squad[i]->sceneObject().transform().parent(), &p->transform());
        }
    }
    // The third man is two steps of 2 along the row, and the patrol itself is at x 0, so 0 + 2*2 =
    // 4.
    EXPECT_FLOAT_EQ(b->transform().find("Man3")->position().x, 4.f);
}

TEST_F(SceneFiles, BrokenSpreadsNameTheFileAndThePlace) {
    // The spread sits on the template's root object, where there is no list to hold several
    // copies. One of the cases below uses this file.
    write("templates/spread.json", R"({"object": {"name": "S", "spread": {"count": 2, "row": [1, 0, 0]}}})");
    // Wraps the text as the children of "Rus", which is why most messages start their path there.
    // The text may hold several nodes separated by commas, as the last case does.
    auto group = [](const std::string& node) { return R"({"objects": [{"name": "Rus", "children": [)" + node + "]}]}"; };
    struct Case { std::string text; const char* message; };
    // The path tells which stage objects. Faults in the spread itself name the node, Rus/S, while
    // overrides without a template are noticed on the copy, Rus/S1. In the range case copy 2 would
    // be at 3e38 + 1e38 = 4e38, over the float limit of about 3.4e38, though copy 1 fits. The
    // scatter case can't be met by any seed: 40 discs of radius 1.5 have more area than a circle
    // of radius 6.5, which would have to hold them.
    const Case cases[] = {
        {group(R"({"name": "S", "spread": {"count": 0, "row": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread.count: expected an integer from 1 to 1000"},
        {group(R"({"name": "S", "spread": {"count": 100000, "row": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread.count: expected an integer from 1 to 1000"},
        {group(R"({"name": "S", "spread": {"count": 2.5, "row": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread.count: expected an integer from 1 to 1000"},
        {group(R"({"name": "S", "spread": {"row": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread.count: expected the number of copies"},
        {group(R"({"name": "S", "spread": {"count": 3}})"),
         "assets/scenes/broken.json: Rus/S: spread: expected one of \"row\", \"points\", \"wedge\", \"scatter\""},
        {group(R"({"name": "S", "spread": {"count": 3, "row": [1, 0, 0], "wedge": {}}})"),
         "assets/scenes/broken.json: Rus/S: spread: \"row\" can't go with \"wedge\""},
        {group(R"({"name": "S", "spread": {"points": []}})"),
         "assets/scenes/broken.json: Rus/S: spread.points: expected a list of positions [x, y, z]"},
        {group(R"({"name": "S", "spread": {"count": 3, "points": [[0, 0, 0], [1, 0, 0]]}})"),
         "assets/scenes/broken.json: Rus/S: spread.count: the points give 2 copies"},
        {group(R"({"name": "S", "spread": {"points": [[0, 0, 0], [1, 0]]}})"),
         "assets/scenes/broken.json: Rus/S: spread.points[1]: expected vector of 3 numbers"},
        {group(R"({"name": "S", "spread": {"count": 2, "row": [1, "x", 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread.row: expected vector of 3 numbers"},
        {group(R"({"name": "S", "spread": {"count": 2, "row": [1e38, 0, 0]}, "position": [3e38, 0, 0]})"),
         "assets/scenes/broken.json: Rus/S: spread.row: copy 2 stands beyond the range of numbers"},
        {group(R"({"name": "S", "spread": {"count": 2, "wedge": {"back": [0, 0, 2]}}})"),
         "assets/scenes/broken.json: Rus/S: spread.wedge: expected both \"back\" and \"side\""},
        {group(R"({"name": "S", "spread": {"count": 2, "scatter": {"radius": 0, "seed": 1}}})"),
         "assets/scenes/broken.json: Rus/S: spread.scatter.radius: expected a radius above 0 and up to 10000"},
        {group(R"({"name": "S", "spread": {"count": 2, "scatter": {"radius": 5}}})"),
         "assets/scenes/broken.json: Rus/S: spread.scatter: expected \"seed\" (the same seed gives the same points)"},
        {group(R"({"name": "S", "spread": {"count": 40, "scatter": {"radius": 5, "seed": 1, "spacing": 3}}})"),
         "assets/scenes/broken.json: Rus/S: spread.scatter: can't place 40 copies 3 apart within radius 5"},
        {group(R"({"name": "S", "spread": {"count": 2, "row": [1, 0, 0], "each": [{}]}})"),
         "assets/scenes/broken.json: Rus/S: spread.each: 1 edits for 2 copies"},
        {group(R"({"name": "S", "spread": {"count": 1, "row": [1, 0, 0], "each": [{"name": "X"}]}})"),
         "assets/scenes/broken.json: Rus/S: spread.each[0]: unknown key \"name\""},
        {group(R"({"name": "S", "spread": {"count": 1, "row": [1, 0, 0], "each": [{"overrides": []}]}})"),
         "assets/scenes/broken.json: Rus/S1: overrides: only on a template copy (a node with \"template\")"},
        {group(R"({"name": "S", "spread": {"count": 2, "first": -1, "row": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread.first: expected an integer from 0 to 1000000"},
        {group(R"({"name": "S", "spread": {"count": 2, "rows": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus/S: spread: unknown key \"rows\""},
        {group(R"({"spread": {"count": 2, "row": [1, 0, 0]}})"),
         "assets/scenes/broken.json: Rus: spread: needs a \"name\" to number the copies from"},
        {group(R"({"name": "S", "spread": 3})"), "assets/scenes/broken.json: Rus/S: spread: expected object"},
        {R"({"objects": [{"name": "A", "template": "templates/spread.json"}]})",
         "assets/templates/spread.json: S: spread: only in a list of objects (\"children\" or \"objects\")"},
        {R"({"objects": [{"name": "A", "template": "templates/mine.json",
            "overrides": [{"path": "Sign", "replace": {"name": "S", "spread": {"count": 2, "row": [1, 0, 0]}}}]}]})",
         "assets/scenes/broken.json: A/S: spread: only in a list of objects (\"children\" or \"objects\")"},
        {group(R"({"name": "S", "components": [{"component": "Probe", "target": "Rus/T*"}]})"),
         "assets/scenes/broken.json: Rus/S: Probe.target: a name ending in \"*\" names several objects: only in a list"},
        {group(R"({"name": "S", "components": [{"component": "Probe", "waypoints": ["Rus/T*"]}]})"),
         "assets/scenes/broken.json: Rus/S: Probe.waypoints[0]: no object matches \"Rus/T*\""},
        {group(R"({"name": "S", "components": [{"component": "Probe", "waypoints": ["Blue/S*"]}]})"),
         "assets/scenes/broken.json: Rus/S: Probe.waypoints[0]: no object at \"Blue\""},
        {group(R"({"name": "S1"}, {"name": "S", "components": [{"component": "Probe", "squad": ["Rus/S*"]}]})"),
         "assets/scenes/broken.json: Rus/S: Probe.squad[0]: no Probe on \"Rus/S1\""},
    };
    for (const Case& c : cases) {
        const std::string got = errorOf(c.text), want = testsupport::inAssetFolder(c.message);
        // rfind with position 0 tests whether got begins with want, so a message may go on after
        // the expected part. EXPECT lets the remaining cases run after a mismatch.
        EXPECT_EQ(got.rfind(want, 0), 0u) << c.text << "\ngot:  " << got << "\nwant: " << want;
    }
}
