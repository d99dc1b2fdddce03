/*
 * Writes small JSON scenes and templates, loads them and checks either the objects that come out
 * or the error text. A load builds objects from the scene, its base and its templates, lays the
 * overrides on them and then turns reference paths into pointers, which is why a path may name an
 * object that comes later or was replaced. The error tests hand a scene text to errorOf and
 * compare the message, which starts with the file at fault and goes on to the object or key. Files
 * must be written before the load that names them.
 */
#include <filesystem>
#include <fstream>

#include "engine/scene/assets.h"
#include "scene_files.h"
#include "tests/support/asset_message.h"

using namespace eng;
using namespace scenefiles;
namespace fs = std::filesystem;


// Brask's target, buddy and waypoints name Rus and T72, which stand later in the file, so these
// paths can only be resolved once those objects exist too.
TEST_F(SceneFiles, EveryFieldKindLoads) {
    write("scenes/good.json", R"({"objects": [
      {"name": "Ukr", "children": [{"name": "Brask", "tag": "Player", "layer": 10, "components": [
        {"component": "Probe", "speed": 2.5, "count": 7, "armed": true, "label": "howitzer",
         "offset": [1, 2, 3], "tint": "#ff000080", "curve": [[0, 1], [1, 0]],
         "mask": ["UnitRus", 0], "mode": "drive", "target": "Rus/T72",
         "buddy": "Rus/T72", "waypoints": ["Rus", "Rus/T72"], "tmpl": "templates/mine.json",
         "payloads": [{"weight": 1.5, "label": "he"}]}]}]},
      {"name": "Rus", "active": false, "children": [
        {"name": "T72", "tag": "Vehicle", "rotation": [0, 90, 0], "components": [{"component": "Probe", "enabled": false}]}]}
    ]})");
    assets::loadSceneFile(*scene, "scenes/good.json");
    auto* p = find("Ukr/Brask")->component<Probe>();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->speed, 2.5f);
    EXPECT_EQ(p->count, 7);
    EXPECT_TRUE(p->armed);
    EXPECT_EQ(p->label, "howitzer");
    EXPECT_EQ(p->offset, Vec3(1, 2, 3));
    // The last two hex digits are the alpha: 80 is 128, so the field holds 128/255, about 0.502.
    EXPECT_NEAR(p->tint.a, 128.f / 255.f, 1e-6f);
    EXPECT_FLOAT_EQ(p->curve.evaluate(0.25f), 0.75f);
    // A mask entry may be a layer name or a number: UnitRus sets bit 11 (2048) and 0 sets bit 0
    // (1), which gives 2049.
    EXPECT_EQ(p->mask.value, (1u << 11) | 1u);
    EXPECT_EQ(p->mode, Mode::Drive);
    EXPECT_EQ(p->target.get(), find("Rus/T72"));
    EXPECT_EQ(p->buddy.get(), find("Rus/T72")->component<Probe>());
    ASSERT_EQ(p->waypoints.size(), 2u);
    EXPECT_EQ(p->waypoints[1].get(), find("Rus/T72"));
    EXPECT_TRUE(p->tmpl);
    ASSERT_EQ(p->payloads.size(), 1u);
    EXPECT_EQ(p->payloads[0].label, "he");
    SceneObject* t72 = find("Rus/T72");
    // T72 has no active key of its own; it counts as inactive because its parent Rus is switched
    // off. The Probe's enabled flag is separate and set on the component.
    EXPECT_FALSE(t72->activeWithParents());
    EXPECT_FALSE(t72->component<Probe>()->enabled());
    EXPECT_NEAR(t72->transform().eulerAngles().y, 90.f, 1e-3f);
    EXPECT_EQ(find("Ukr/Brask")->layer(), 10);
    EXPECT_TRUE(find("Ukr/Brask")->hasTag("Player"));
}

// Each case breaks one thing. The message gives the object's path from the scene's root and then
// the component and field; a fault at the top level of the file has no object to name.
TEST_F(SceneFiles, BrokenFilesGiveOneClearMessage) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {R"({"objects": [{"name": "Ukr", "children": [{"name": "Brask", "components": [{"component": "Probe", "speed": "fast"}]}]}]})",
         "assets/scenes/broken.json: Ukr/Brask: Probe.speed: expected number"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Nope"}]}]})",
         "assets/scenes/broken.json: A: unknown component type \"Nope\""},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "sped": 1}]}]})",
         "assets/scenes/broken.json: A: Probe.sped: unknown field"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "target": "B/C"}]}]})",
         "assets/scenes/broken.json: A: Probe.target: no object at \"B/C\""},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "buddy": "B"}]}, {"name": "B"}]})",
         "assets/scenes/broken.json: A: Probe.buddy: no Probe on \"B\""},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "mode": "fly"}]}]})",
         "assets/scenes/broken.json: A: Probe.mode: expected one of walk, drive"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "count": 1.5}]}]})",
         "assets/scenes/broken.json: A: Probe.count: expected integer"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "count": 99999999999}]}]})",
         "assets/scenes/broken.json: A: Probe.count: integer out of range"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "offset": [1, 2]}]}]})",
         "assets/scenes/broken.json: A: Probe.offset: expected vector of 3 numbers"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "mask": ["Water"]}]}]})",
         "assets/scenes/broken.json: A: Probe.mask: unknown layer \"Water\""},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "payloads": [{"weight": 1, "size": 2}]}]}]})",
         "assets/scenes/broken.json: A: Probe.payloads[0].size: unknown field"},
        {R"({"objects": [{"name": "A", "components": [{"component": "Probe", "tmpl": "templates/none.json"}]}]})",
         "assets/scenes/broken.json: A: Probe.tmpl: no template file \"templates/none.json\""},
        {R"({"objects": [{"name": "A", "tag": "Hero"}]})",
         "assets/scenes/broken.json: A: tag: unknown tag \"Hero\""},
        {R"({"objects": [{"name": "A", "layer": 40}]})", "assets/scenes/broken.json: A: layer: layer 40 is outside 0..31"},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "assets/scenes/broken.json: A: unknown key \"colour\""},
        {R"({"objects": [{"name": "A/B"}]})", "assets/scenes/broken.json: name: a name can't hold '/'"},
        {R"({"things": []})", "assets/scenes/broken.json: unknown key \"things\""},
        {"{\"objects\": [\n  {\"name\": \"A\",}\n]}", "assets/scenes/broken.json: line 2, column 16: syntax error"},
    };
    for (const Case& c : cases) {
        const std::string got = errorOf(c.text);
        const std::string want = testsupport::inAssetFolder(c.message);
        // Searching backwards from position 0 can only match at the start, so the message may go
        // on after the wanted text. The other error tests here compare the whole message.
        EXPECT_EQ(got.rfind(want, 0), 0u) << "got: " << got << "\nwant: " << want;
    }
}

// The number given to armed is a fault of the template, so the message names bad.json and its root
// Bad, not the scene's file or the object A that uses the template.
TEST_F(SceneFiles, ABrokenTemplateIsBlamedOnItsOwnFile) {
    write("templates/bad.json", R"({"object": {"name": "Bad", "components": [{"component": "Probe", "armed": 1}]}})");
    const std::string got = errorOf(R"({"objects": [{"name": "A", "template": "templates/bad.json"}]})");
    EXPECT_EQ(got, testsupport::inAssetFolder("assets/templates/bad.json: Bad: Probe.armed: expected bool"));
}

TEST_F(SceneFiles, TemplateCopyIsPlacedBeforeItsCreationStepAndKeepsItsOwnReferences) {
    TemplateRef mine = assets::loadTemplate("templates/mine.json");
    SceneObject* holder = scene->createObject("Environment");
    SceneObject* a = instantiate(mine, &holder->transform(), Vec3(5, 0, 7), Quat(1, 0, 0, 0));
    // A second copy shows that target is looked up inside each copy: both have a child Sign, and
    // each Probe must hold its own.
    SceneObject* b = instantiate(mine, &holder->transform(), Vec3(-5, 0, 7), Quat(1, 0, 0, 0));
    auto* pa = a->component<Probe>();
    auto* pb = b->component<Probe>();
    EXPECT_EQ(pa->creations, 1);  // ran inside the copy call
    // Creation ran inside the call, so a copy that was made elsewhere and moved afterwards would
    // have recorded another position here.
    EXPECT_EQ(pa->positionAtCreation, Vec3(5, 0, 7));
    EXPECT_EQ(pa->target.get(), &a->transform().find("Sign")->sceneObject());
    EXPECT_EQ(pb->target.get(), &b->transform().find("Sign")->sceneObject());
    EXPECT_EQ(pa->buddy.get(), pa);
    EXPECT_FLOAT_EQ(pa->speed, 3.f);
    EXPECT_EQ(a->transform().parent(), &holder->transform());
    EXPECT_EQ(a->layer(), 11);
}

// The node's own component entry edits the copy: speed and waypoints go into the Probe the
// template already has, and the fields it leaves out keep the template's values.
TEST_F(SceneFiles, ATemplateInstanceInASceneTakesOverrides) {
    write("scenes/mines.json", R"({"objects": [{"name": "Field", "children": [
        {"name": "M1", "template": "templates/mine.json", "position": [1, 0, 2],
         "components": [{"component": "Probe", "speed": 9, "waypoints": ["Field"]}]}]}]})");
    assets::loadSceneFile(*scene, "scenes/mines.json");
    SceneObject* m = find("Field/M1");
    ASSERT_NE(m, nullptr);
    auto* p = m->component<Probe>();
    EXPECT_FLOAT_EQ(p->speed, 9.f);
    // Two starting points for paths meet in this Probe: the template's reference is found inside
    // the copy, while the scene's Field is a path from the scene's root.
    EXPECT_EQ(p->target.get(), find("Field/M1/Sign"));  // the template's own reference
    ASSERT_EQ(p->waypoints.size(), 1u);
    EXPECT_EQ(p->waypoints[0].get(), find("Field"));  // the scene's override
    // One Probe and not two: the entry was merged into the existing component.
    EXPECT_EQ(m->componentsOf<Probe>().size(), 1u);
}

namespace {
// A copy with a reference to a child an override replaces, two components of one type and a nested copy.
constexpr const char* kTank = R"({"object": {"name": "Tank", "layer": "UnitUkr",
    "components": [{"component": "Probe", "target": "Sign", "waypoints": ["Turret/Barrel"]}],
    "children": [
      {"name": "Hull", "components": [{"component": "Probe", "speed": 1}, {"component": "Probe", "speed": 2}]},
      {"name": "Turret", "children": [{"name": "Barrel", "components": [{"component": "Probe", "speed": 3}]}]},
      {"name": "Sign", "position": [0, 3, 0], "components": [{"component": "Probe", "label": "old"}]},
      {"name": "Mine", "template": "templates/mine.json"},
      {"name": "Tail"}]}})";

// Gives the direct children's names in sibling order. The tests compare whole lists, so a child in
// the wrong place fails as well as a missing one.
std::vector<std::string> childNames(const SceneObject* g) {
    std::vector<std::string> out;
    for (Transform* c : g->transform().children()) out.push_back(c->sceneObject().name());
    return out;
}
}  // namespace

TEST_F(SceneFiles, OverridesEditReplaceAndRemoveObjectsInsideACopy) {
    write("templates/tank.json", kTank);
    // Whether a component entry edits or adds depends on the object: Barrel has a Probe, so its
    // speed goes from 3 to 7, while Turret has none and gets a new one.
    write("scenes/tanks.json", R"({"objects": [{"name": "T", "template": "templates/tank.json", "overrides": [
        {"path": "Turret/Barrel", "components": [{"component": "Probe", "speed": 7}]},
        {"path": "Hull", "components": [{"component": "Probe", "index": 1, "count": 4}]},
        {"path": "Sign", "replace": {"position": [0, 5, 0], "components": [{"component": "Probe", "label": "new"}]}},
        {"path": "Mine", "remove": true},
        {"path": "Turret", "layer": "UnitRus", "components": [{"component": "Probe", "label": "added"}],
         "children": [{"name": "Hatch"}]}]}]})");
    assets::loadSceneFile(*scene, "scenes/tanks.json");
    SceneObject* t = find("T");
    ASSERT_NE(t, nullptr);
    // Mine is gone, and Sign still stands between Turret and Tail, so a replacement takes over the
    // old object's place among its siblings.
    EXPECT_EQ(childNames(t), (std::vector<std::string>{"Hull", "Turret", "Sign", "Tail"}));

    SceneObject* barrel = find("T/Turret/Barrel");
    ASSERT_EQ(barrel->componentsOf<Probe>().size(), 1u);
    EXPECT_FLOAT_EQ(barrel->component<Probe>()->speed, 7.f);

    // The index counts the object's Probes from 0, so index 1 is the second. Its speed 2 from the
    // template stays beside the new count 4, and the first Probe keeps its count of 0.
    const auto hull = find("T/Hull")->componentsOf<Probe>();
    ASSERT_EQ(hull.size(), 2u);
    EXPECT_EQ(hull[0]->count, 0);
    EXPECT_EQ(hull[1]->count, 4);
    EXPECT_FLOAT_EQ(hull[1]->speed, 2.f);

    SceneObject* sign = find("T/Sign");
    // A replacement starts afresh: the template's Probe with the label "old" must not remain
    // beside the new one.
    ASSERT_EQ(sign->componentsOf<Probe>().size(), 1u);
    EXPECT_EQ(sign->component<Probe>()->label, "new");
    EXPECT_FLOAT_EQ(sign->transform().localPosition().y, 5.f);
    EXPECT_EQ(t->component<Probe>()->target.get(), sign);  // the template's reference follows the replacement

    SceneObject* turret = find("T/Turret");
    // A layer edit stays on the object it names: Turret moves to 11 (UnitRus), while the tank's
    // root, checked last, keeps 10 (UnitUkr).
    EXPECT_EQ(turret->layer(), 11);
    ASSERT_NE(turret->component<Probe>(), nullptr);
    EXPECT_EQ(turret->component<Probe>()->label, "added");
    EXPECT_EQ(childNames(turret), (std::vector<std::string>{"Barrel", "Hatch"}));
    EXPECT_EQ(t->layer(), 10);
}

// Three files set the Barrel's speed: 3 in the tank, 5 in the column and 9 in the scene. The edits
// are laid on from the inside out, field by field, so the scene's 9 wins while the column's count
// 2, which the scene doesn't set, remains.
TEST_F(SceneFiles, OverridesReachIntoNestedCopiesAndTheOutermostWins) {
    write("templates/tank.json", kTank);
    write("templates/column.json", R"({"object": {"name": "Column", "template": "templates/tank.json", "overrides": [
        {"path": "Turret/Barrel", "components": [{"component": "Probe", "speed": 5, "count": 2}]},
        {"path": "Mine/Sign", "position": [0, 2, 0]}]}})");
    write("scenes/column.json", R"({"objects": [{"name": "C", "template": "templates/column.json", "overrides": [
        {"path": "Turret/Barrel", "components": [{"component": "Probe", "speed": 9}]},
        {"path": "Mine", "components": [{"component": "Probe", "speed": 6}]}]}]})");
    assets::loadSceneFile(*scene, "scenes/column.json");
    auto* barrel = find("C/Turret/Barrel")->component<Probe>();
    EXPECT_FLOAT_EQ(barrel->speed, 9.f);
    EXPECT_EQ(barrel->count, 2);
    // Mine is itself a template copy inside the tank, and an override's path runs straight through
    // it to its Sign.
    EXPECT_FLOAT_EQ(find("C/Mine/Sign")->transform().localPosition().y, 2.f);
    auto* mine = find("C/Mine")->component<Probe>();
    EXPECT_FLOAT_EQ(mine->speed, 6.f);
    EXPECT_EQ(mine->target.get(), find("C/Mine/Sign"));
    // A copy made at run time gets the same edits.
    SceneObject* copy = instantiate(assets::loadTemplate("templates/column.json"), nullptr);
    // The speed is 5 here and not 9, since the 9 belongs to the scene file and this copy is made
    // from column.json alone.
    EXPECT_FLOAT_EQ(copy->transform().find("Turret/Barrel")->sceneObject().component<Probe>()->speed, 5.f);
    EXPECT_FLOAT_EQ(copy->transform().find("Mine/Sign")->localPosition().y, 2.f);
}

// A fault in an override is blamed on the file that holds the override. An entry whose keys or
// path are wrong is named by its index on the copy, as in "M: overrides[0]"; once its object is
// found, the message goes by that object's path, as in "M/Sign".
TEST_F(SceneFiles, BrokenOverridesNameTheFileTheObjectAndTheField) {
    // The fault sits in this template's own override, so the message names badover.json and B/Sign
    // although the scene reaches it through A.
    write("templates/badover.json", R"({"object": {"name": "B", "template": "templates/mine.json",
        "overrides": [{"path": "Sign", "active": 1}]}})");
    // Wraps a JSON list of overrides in a scene with a single object M, a copy of mine.json.
    auto mine = [](const char* overrides) {
        return std::string(R"({"objects": [{"name": "M", "template": "templates/mine.json", "overrides": )") +
               overrides + "}]}";
    };
    // The text is held as a std::string because mine returns a temporary; a const char* into it
    // would dangle once the table is built.
    struct Case { std::string text; const char* message; };
    // M has a single Probe, so index 1 is past the end. Sign can't be removed because the
    // template's own Probe.target still refers to it, and the message names the holder of that
    // reference and its file.
    const Case cases[] = {
        {mine(R"([{"path": "Sign/Nope", "remove": true}])"),
         "assets/scenes/broken.json: M: overrides[0].path: no object at \"Sign/Nope\""},
        {mine(R"([{"path": ""}])"),
         "assets/scenes/broken.json: M: overrides[0].path: expected the path of an object in the copy (\".\" for its root)"},
        {mine(R"([{"path": "Sign", "components": [{"component": "Nope"}]}])"),
         "assets/scenes/broken.json: M/Sign: unknown component type \"Nope\""},
        {mine(R"([{"path": "Sign", "components": [{"component": "Probe", "speed": "fast"}]}])"),
         "assets/scenes/broken.json: M/Sign: Probe.speed: expected number"},
        {R"({"objects": [{"name": "M", "template": "templates/mine.json",
            "components": [{"component": "Probe", "index": 1}]}]})",
         "assets/scenes/broken.json: M: Probe.index: no Probe with index 1 (the object has 1)"},
        {mine(R"([{"path": "Sign", "remove": true}])"),
         "assets/scenes/broken.json: M/Sign: overrides[0].remove: still referred to "
         "(assets/templates/mine.json: Mine: Probe.target)"},
        {mine(R"([{"path": "Sign", "remove": true, "position": [0, 0, 0]}])"),
         "assets/scenes/broken.json: M: overrides[0]: \"position\" can't go with \"remove\""},
        {mine(R"([{"path": "Sign", "name": "X"}])"),
         "assets/scenes/broken.json: M: overrides[0]: unknown key \"name\""},
        {R"({"objects": [{"name": "A", "overrides": []}]})",
         "assets/scenes/broken.json: A: overrides: only on a template copy (a node with \"template\")"},
        {R"({"objects": [{"name": "A", "template": "templates/badover.json"}]})",
         "assets/templates/badover.json: B/Sign: active: expected bool"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), testsupport::inAssetFolder(c.message)) << c.text;
}

// A scene built on a base scene: the base's objects first, then the scene's edits of
// them by scene path, then its own objects; references resolve once all are in place.
TEST_F(SceneFiles, ASceneOnABaseEditsTheBaseByScenePathAndAddsItsOwnObjects) {
    write("scenes/base.json", R"({"objects": [
        {"name": "Ground", "components": [{"component": "Probe", "speed": 2, "count": 3, "target": "Group/Mark"}]},
        {"name": "Group", "children": [{"name": "Mark"}, {"name": "Old"}]},
        {"name": "Holder"}]})");
    // References cross the two files in both directions: Unit, added by the level, points at the
    // base's Ground, and the base's Holder is given a target, Extra, which comes from the level's
    // own object list.
    write("scenes/level.json", R"({"base": "scenes/base.json", "overrides": [
        {"path": "Ground", "position": [4, 0, 0], "components": [{"component": "Probe", "speed": 9}]},
        {"path": "Group", "children": [{"name": "Unit", "components": [{"component": "Probe", "buddy": "Ground"}]}]},
        {"path": "Group/Mark", "replace": {"components": [{"component": "Probe", "label": "new"}]}},
        {"path": "Group/Old", "remove": true},
        {"path": "Holder", "components": [{"component": "Probe", "target": "Extra"}]}],
        "objects": [{"name": "Extra"}]})");
    assets::loadSceneFile(*scene, "scenes/level.json");
    std::vector<std::string> roots;
    for (Transform* r : scene->roots()) roots.push_back(r->sceneObject().name());
    EXPECT_EQ(roots, (std::vector<std::string>{"Ground", "Group", "Holder", "Extra"}));
    // Old is removed, Mark keeps its first place though it was replaced, and the added Unit goes
    // to the end.
    EXPECT_EQ(childNames(find("Group")), (std::vector<std::string>{"Mark", "Unit"}));

    auto* ground = find("Ground")->component<Probe>();
    // The override sets speed alone, so 9 takes the place of the base's 2 while the base's count 3
    // stays.
    EXPECT_FLOAT_EQ(ground->speed, 9.f);
    EXPECT_EQ(ground->count, 3);
    EXPECT_FLOAT_EQ(find("Ground")->transform().localPosition().x, 4.f);
    EXPECT_EQ(ground->target.get(), find("Group/Mark"));  // the base's reference finds the replacement
    EXPECT_EQ(find("Group/Mark")->component<Probe>()->label, "new");
    EXPECT_EQ(find("Group/Unit")->component<Probe>()->buddy.get(), ground);
    EXPECT_EQ(find("Holder")->component<Probe>()->target.get(), find("Extra"));
}

TEST_F(SceneFiles, BrokenBasesNameTheFileAndThePlace) {
    write("scenes/base.json", R"({"objects": [{"name": "Ground"}]})");
    write("scenes/badbase.json",
          R"({"objects": [{"name": "Ground", "components": [{"component": "Probe", "speed": "x"}]}]})");
    // A case whose base is this file closes a ring of two: broken.json, loop.json, broken.json.
    // The error goes to loop.json, since its base key is the one that leads back.
    write("scenes/loop.json", R"({"base": "scenes/broken.json"})");
    struct Case { const char* text; const char* message; };
    // A scene's overrides belong to no object, so a path that isn't found is reported as
    // overrides[0] with nothing before it. Once the object is found the message uses its scene
    // path, as in "Ground: Probe.count". A fault in the base itself is blamed on the base's file.
    const Case cases[] = {
        {R"({"base": "scenes/nope.json"})", "assets/scenes/broken.json: base: no scene file \"scenes/nope.json\""},
        {R"({"base": 3})", "assets/scenes/broken.json: base: expected scene file path"},
        {R"({"base": "scenes/broken.json"})",
         "assets/scenes/broken.json: base: \"scenes/broken.json\" is built on this file"},
        {R"({"base": "scenes/loop.json"})",
         "assets/scenes/loop.json: base: \"scenes/broken.json\" is built on this file"},
        {R"({"objects": [], "overrides": []})",
         "assets/scenes/broken.json: overrides: only on a scene with a \"base\""},
        {R"({"base": "scenes/base.json", "overrides": [{"path": "Ground/Nope", "active": false}]})",
         "assets/scenes/broken.json: overrides[0].path: no object at \"Ground/Nope\""},
        {R"({"base": "scenes/base.json",
             "overrides": [{"path": "Ground", "components": [{"component": "Probe", "count": 0.5}]}]})",
         "assets/scenes/broken.json: Ground: Probe.count: expected integer"},
        {R"({"base": "scenes/badbase.json"})", "assets/scenes/badbase.json: Ground: Probe.speed: expected number"},
        {R"({"base": "scenes/base.json",
             "objects": [{"name": "A", "components": [{"component": "Probe", "target": "Nope"}]}]})",
         "assets/scenes/broken.json: A: Probe.target: no object at \"Nope\""},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), testsupport::inAssetFolder(c.message)) << c.text;
}

// One entry for several objects, an entry for the copy's root, and the edits of another template
// made on an object: a side variant repaints its base and takes its side's marker this way.
TEST_F(SceneFiles, OverridesEditSeveralObjectsTheRootAndApplyAnotherTemplatesEdits) {
    write("templates/tank.json", kTank);
    write("templates/marker.json", R"({"object": {"name": "Marker", "layer": "UnitRus",
        "components": [{"component": "Probe", "label": "enemy", "buddy": "."}],
        "children": [{"name": "Flag", "position": [0, 1, 0]}]}})");
    // Paint is a copy of the same tank with a tag on its root and an edit for two objects.
    // Applying it to T brings over the tag and the edits without adding the tank's components
    // again, which the count of two Probes on Hull checks below.
    write("templates/paint.json", R"({"object": {"name": "Paint", "template": "templates/tank.json", "tag": "Vehicle",
        "overrides": [{"paths": ["Hull", "Turret/Barrel"], "components": [{"component": "Probe", "label": "painted"}]}]}})");
    // Several entries may name the same object: the first applies the paint to the root and the
    // last sets count on the root's Probe. An entry with paths makes the same edit on each object
    // in its list.
    write("scenes/tanks.json", R"({"objects": [{"name": "T", "template": "templates/tank.json", "overrides": [
        {"path": ".", "apply": "templates/paint.json"},
        {"paths": ["Turret", "Tail"], "layer": "UnitRus"},
        {"path": "Sign", "apply": "templates/marker.json", "position": [0, 4, 0]},
        {"path": ".", "components": [{"component": "Probe", "count": 5}]}]}]})");
    assets::loadSceneFile(*scene, "scenes/tanks.json");
    SceneObject* t = find("T");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->hasTag("Vehicle"));
    // The applied template's name is not taken over, so T doesn't turn into Paint.
    EXPECT_EQ(t->name(), "T");
    EXPECT_EQ(t->component<Probe>()->count, 5);
    EXPECT_EQ(find("T/Hull")->componentsOf<Probe>().size(), 2u);
    // The paint's entry has no index and so edits the first Probe, the one with speed 1.
    EXPECT_EQ(find("T/Hull")->component<Probe>()->label, "painted");
    EXPECT_EQ(find("T/Turret/Barrel")->component<Probe>()->label, "painted");
    EXPECT_EQ(find("T/Turret")->layer(), 11);
    EXPECT_EQ(find("T/Tail")->layer(), 11);
    // Hull isn't in the paths list, so its layer isn't edited, and the UnitUkr set on the tank's
    // root isn't passed down to it either.
    EXPECT_EQ(find("T/Hull")->layer(), 0);

    SceneObject* sign = find("T/Sign");
    // The marker's Probe was merged into the one Sign already had, so there is still one, and its
    // label went from "old" to "enemy".
    ASSERT_EQ(sign->componentsOf<Probe>().size(), 1u);
    auto* mark = sign->component<Probe>();
    EXPECT_EQ(mark->label, "enemy");
    EXPECT_EQ(mark->buddy.get(), mark);  // the applied template's references start at the object it edits
    EXPECT_EQ(sign->layer(), 11);
    EXPECT_EQ(childNames(sign), (std::vector<std::string>{"Flag"}));
    EXPECT_FLOAT_EQ(sign->transform().localPosition().y, 4.f);  // the entry's own keys come after
    EXPECT_EQ(t->component<Probe>()->target.get(), sign);
}

TEST_F(SceneFiles, BrokenPathsAndAppliedTemplatesNameTheFileAndThePlace) {
    // The template applies itself to its own root, so each application brings the same entry
    // again. The load has to end with an error at the limit of 64 levels instead of recursing
    // without end.
    write("templates/self.json", R"({"object": {"name": "Self", "template": "templates/mine.json",
        "overrides": [{"path": ".", "apply": "templates/self.json"}]}})");
    write("templates/deep.json", R"({"object": {"name": "Deep", "overrides": [{"path": "Nope", "active": false}]}})");
    write("scenes/base.json", R"({"objects": [{"name": "Ground"}]})");
    // The list mixes a plain path with a pattern: B* stands for the objects whose names begin with
    // B, here B1.
    write("templates/listed.json", R"({"object": {"name": "L", "children": [{"name": "A"}, {"name": "B1"}],
        "components": [{"component": "Probe", "waypoints": ["A", "B*"]}]}})");
    auto mine = [](const char* overrides) {
        return std::string(R"({"objects": [{"name": "M", "template": "templates/mine.json", "overrides": )") +
               overrides + "}]}";
    };
    struct Case { std::string text; const char* message; };
    // Removing A is refused at the entry, because the list names it outright. Removing B1 passes
    // that check, as only the pattern covers it, and fails when the pattern finds nothing; that
    // message points at listed.json and at waypoints[1], the pattern's place in the list. The path
    // "." works in a template copy, though not with remove, and is refused in a scene's overrides,
    // since a scene may have several roots.
    const Case cases[] = {
        {R"({"objects": [{"name": "M", "template": "templates/listed.json", "overrides": [{"path": "A", "remove": true}]}]})",
         "assets/scenes/broken.json: M/A: overrides[0].remove: still referred to (assets/templates/listed.json: L: Probe.waypoints)"},
        {R"({"objects": [{"name": "M", "template": "templates/listed.json", "overrides": [{"path": "B1", "remove": true}]}]})",
         "assets/templates/listed.json: L: Probe.waypoints[1]: no object matches \"B*\""},
        {mine(R"([{"path": "Sign", "paths": ["Sign"], "active": false}])"),
         "assets/scenes/broken.json: M: overrides[0]: \"path\" can't go with \"paths\""},
        {mine(R"([{"paths": ["Sign", "Nope"], "active": false}])"),
         "assets/scenes/broken.json: M: overrides[0].paths[1]: no object at \"Nope\""},
        {mine(R"([{"paths": [], "active": false}])"), "assets/scenes/broken.json: M: overrides[0].paths: expected a list of object paths"},
        {mine(R"([{"path": ".", "remove": true}])"),
         "assets/scenes/broken.json: M: overrides[0].path: the copy's root can't be removed or replaced"},
        {mine(R"([{"path": "Sign", "apply": "templates/nope.json"}])"),
         "assets/scenes/broken.json: M/Sign: overrides[0].apply: no template file \"templates/nope.json\""},
        {mine(R"([{"path": "Sign", "apply": 3}])"), "assets/scenes/broken.json: M/Sign: overrides[0].apply: expected template path"},
        {mine(R"([{"path": "Sign", "apply": "templates/mine.json", "remove": true}])"),
         "assets/scenes/broken.json: M: overrides[0]: \"apply\" can't go with \"remove\""},
        {R"({"objects": [{"name": "M", "template": "templates/self.json"}]})",
         "assets/templates/self.json: Self: overrides: edits nested deeper than 64 levels (a template applied to itself?)"},
        {R"({"base": "scenes/base.json", "overrides": [{"path": ".", "active": false}]})",
         "assets/scenes/broken.json: overrides[0].path: a scene has no root object: name one"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), testsupport::inAssetFolder(c.message)) << c.text;
}

TEST_F(SceneFiles, ColourFieldsMayNameTheProjectsColours) {
    // A project colour may be written as a list of numbers or as a hex string, and fields refer to
    // both kinds by name.
    write("project.json", R"({"layers": {"10": "UnitUkr"}, "tags": [],
        "colours": {"rusMarker": [0.92, 0.14, 0.1, 1], "ukrMarker": "#3380ff"}})");
    assets::setRoot(dir);  // read the project afresh
    write("scenes/colours.json", R"({"objects": [
        {"name": "A", "components": [{"component": "Probe", "tint": "rusMarker"}]},
        {"name": "B", "components": [{"component": "Probe", "tint": "ukrMarker"}]},
        {"name": "C", "components": [{"component": "Probe", "tint": "#ff000080"}]}]})");
    assets::loadSceneFile(*scene, "scenes/colours.json");
    EXPECT_EQ(find("A")->component<Probe>()->tint, Color(0.92f, 0.14f, 0.1f, 1.f));
    // The colour #3380ff ends in ff, so blue is 255/255 = 1.
    EXPECT_NEAR(find("B")->component<Probe>()->tint.b, 1.f, 1e-6f);
    EXPECT_NEAR(find("C")->component<Probe>()->tint.a, 128.f / 255.f, 1e-6f);
    // A word that is not among the project's colours is an error and doesn't fall back to some
    // default colour.
    EXPECT_EQ(errorOf(R"({"objects": [{"name": "A", "components": [{"component": "Probe", "tint": "rusMarkr"}]}]})"),
              testsupport::inAssetFolder(
                  "assets/scenes/broken.json: A: Probe.tint: unknown colour \"rusMarkr\" (name it in project.json's colours)"));

    // A tint that starts with '#' is read as hex digits, so a name like this one could be confused
    // with a colour value. The name is refused when the project is loaded, before a field uses it.
    write("project.json", R"({"colours": {"#red": [1, 0, 0]}})");
    assets::setRoot(dir);
    try {
        assets::loadProject();
        ADD_FAILURE() << "a colour name starting with '#' was taken";
    } catch (const AssetError& e) {
        EXPECT_EQ(e.what(), testsupport::inAssetFolder(
                                "assets/project.json: colours.#red: a colour name can't be empty or start with '#'"));
    }
}

// A copy that sets a reference or a list its template set: only the copy's value stays.
TEST_F(SceneFiles, AValueSetAgainReplacesTheReferencesStillWaiting) {
    write("templates/guide.json", R"({"object": {"name": "Guide", "children": [{"name": "A"}, {"name": "B"}],
        "components": [{"component": "Probe", "target": "A", "waypoints": ["A"], "squad": ["."]}]}})");
    // The template leaves a target, a waypoint and a squad entry waiting to be resolved. The node
    // sets all three again, so the waiting ones have to be dropped; otherwise A would be written
    // into target after the null. The scene's paths start with G because they are read from the
    // scene's root.
    write("scenes/guides.json", R"({"objects": [
        {"name": "G", "template": "templates/guide.json",
         "components": [{"component": "Probe", "target": null, "waypoints": ["G/B", "G/A", "G/B", "G/A", "G/B", "G/A", "G/B"],
                         "squad": []}]}]})");
    assets::loadSceneFile(*scene, "scenes/guides.json");
    auto* p = find("G")->component<Probe>();
    EXPECT_EQ(p->target.get(), nullptr);
    ASSERT_EQ(p->waypoints.size(), 7u);
    // Even places hold B and odd ones A. A leftover from the template would show at index 0, where
    // its A would stand in the place of B.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(p->waypoints[i].get(), find(i % 2 ? "G/A" : "G/B")) << i;
    // An empty list is a value too: it clears the template's entry and doesn't leave it in place.
    EXPECT_TRUE(p->squad.empty());
}
