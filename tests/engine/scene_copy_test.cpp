// Copies of objects that stand in a scene (the survival waves' templates).
#include <stdexcept>

#include "engine/scene/assets.h"
#include "engine/scene/copy.h"
#include "scene_files.h"

using namespace eng;
using namespace scenefiles;

namespace {

// Not registered: its fields are unknown, so an object holding it can't be copied.
struct Unlisted : Component {};

// Holds a switched-off original with two Probes and a Doors/Left, Doors/Right hierarchy. Its
// references point both into itself and at objects outside it, so a copy has to tell the two kinds
// apart. Rus is an empty root that serves as the copies' parent.
struct SceneCopies : SceneFiles {
    void SetUp() override {
        SceneFiles::SetUp();
        write("scenes/copies.json", R"({"objects": [
          {"name": "Environment", "children": [{"name": "W1", "position": [0, 0, 40]}, {"name": "W2", "position": [0, 0, 20]}]},
          {"name": "Rus"},
          {"name": "Templates", "children": [
            {"name": "BMP-2 Add", "active": false, "tag": "Vehicle", "layer": "UnitRus", "position": [10, 0, 90],
             "rotation": [0, 20, 0], "components": [
              {"component": "Probe", "speed": 4, "count": 3, "label": "carrier", "mode": "drive", "offset": [1, 2, 3],
               "mask": ["UnitRus"], "curve": [[0, 1], [1, 0]], "tmpl": "templates/mine.json",
               "target": "Templates/BMP-2 Add/Doors/Left", "buddy": "Templates/BMP-2 Add",
               "waypoints": ["Environment/W1", "Environment/W2", "Templates/BMP-2 Add/Doors"],
               "squad": ["Templates/BMP-2 Add", "Templates/Other"], "payloads": [{"weight": 2, "label": "troops"}]},
              {"component": "Probe", "enabled": false, "label": "second"}],
             "children": [{"name": "Doors", "position": [0, 1, -2], "children": [
               {"name": "Left", "active": false, "position": [-1, 0, 0], "rotation": [0, 45, 0]}, {"name": "Right"}]}]},
            {"name": "Other", "components": [{"component": "Probe", "label": "other"}]}]}
        ]})");
        // The file has to be written before this load, and original can only be looked up after
        // it.
        assets::loadSceneFile(*scene, "scenes/copies.json");
        original = find("Templates/BMP-2 Add");
    }
    SceneObject* original = nullptr;
    // Copies the original under Rus. Rus is given no position in the file, so checks made through
    // this helper don't show whether a position is taken in the world or relative to the parent.
    // The default rotation is the identity, with w first.
    SceneObject* copyAt(const Vec3& p, const Quat& q = Quat(1, 0, 0, 0)) {
        return instantiate(*original, &find("Rus")->transform(), p, q);
    }
};

}  // namespace

TEST_F(SceneCopies, ACopyKeepsNamesFlagsPosesAndEveryAuthoredField) {
    SceneObject* copy = copyAt(Vec3(3, 0, 95));
    EXPECT_EQ(copy->name(), "BMP-2 Add");
    EXPECT_EQ(copy->transform().parent(), &find("Rus")->transform());
    EXPECT_TRUE(copy->hasTag("Vehicle"));
    EXPECT_EQ(copy->layer(), 11);
    EXPECT_FALSE(copy->switchedOn());  // as the original stands
    // The pose comes from the call and takes the place of the authored [10, 0, 90].
    EXPECT_EQ(copy->transform().position(), Vec3(3, 0, 95));
    Transform* left = copy->transform().find("Doors/Left");
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->sceneObject().switchedOn());
    EXPECT_EQ(left->localPosition(), Vec3(-1, 0, 0));
    EXPECT_NEAR(left->localEulerAngles().y, 45.f, 1e-3f);
    EXPECT_NE(copy->transform().find("Doors/Right"), nullptr);

    auto probes = copy->componentsOf<Probe>();
    // Both elements are indexed below, so the test has to stop here if one is missing.
    ASSERT_EQ(probes.size(), 2u);
    const Probe& p = *probes[0];
    EXPECT_FLOAT_EQ(p.speed, 4.f);
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.label, "carrier");
    EXPECT_EQ(p.mode, Mode::Drive);
    EXPECT_EQ(p.offset, Vec3(1, 2, 3));
    EXPECT_EQ(p.mask.value, 1u << 11);
    // The keys (0, 1) and (1, 0) make a straight fall, so a quarter of the way along gives 1 -
    // 0.25 = 0.75.
    EXPECT_FLOAT_EQ(p.curve.evaluate(0.25f), 0.75f);
    EXPECT_TRUE(p.tmpl);
    ASSERT_EQ(p.payloads.size(), 1u);
    EXPECT_FLOAT_EQ(p.payloads[0].weight, 2.f);
    EXPECT_EQ(p.payloads[0].label, "troops");
    EXPECT_TRUE(p.enabled());
    EXPECT_FALSE(probes[1]->enabled());
    EXPECT_EQ(probes[1]->label, "second");
}

// A reference to the original or to something below it is redirected to the matching part of the
// copy; one to something outside keeps its target. The waypoints mix both: W1 and W2 stay shared,
// while Doors becomes the copy's own Doors.
TEST_F(SceneCopies, ReferencesIntoTheOriginalPointIntoTheCopyAndOthersStay) {
    SceneObject* copy = copyAt(Vec3(0, 0, 90));
    const Probe& p = *copy->component<Probe>();
    EXPECT_EQ(p.target.get(), &copy->transform().find("Doors/Left")->sceneObject());
    EXPECT_EQ(p.buddy.get(), &p);
    ASSERT_EQ(p.waypoints.size(), 3u);
    EXPECT_EQ(p.waypoints[0].get(), find("Environment/W1"));
    EXPECT_EQ(p.waypoints[1].get(), find("Environment/W2"));
    EXPECT_EQ(p.waypoints[2].get(), &copy->transform().find("Doors")->sceneObject());
    ASSERT_EQ(p.squad.size(), 2u);
    // Lists follow the same rule entry by entry: BMP-2 Add turns into the copy's first Probe,
    // while Other, a sibling of the original, does not change.
    EXPECT_EQ(p.squad[0].get(), &p);
    EXPECT_EQ(p.squad[1].get(), find("Templates/Other")->component<Probe>());
    // The original is left as it was.
    const Probe& o = *original->component<Probe>();
    EXPECT_EQ(o.target.get(), find("Templates/BMP-2 Add/Doors/Left"));
    EXPECT_EQ(o.buddy.get(), &o);
}

TEST_F(SceneCopies, ACopyWakesWhenSwitchedOnAtItsPlaceAndCopiesAreIndependent) {
    SceneObject* a = copyAt(Vec3(5, 0, 100));
    SceneObject* b = copyAt(Vec3(-5, 0, 100));
    Probe& pa = *a->component<Probe>();
    EXPECT_EQ(pa.creations, 0);  // switched off, like the original
    a->setActive(true);
    // Creation waits for the switch-on. By then the object already stands at its place, so the
    // recorded position is the one given to copyAt and not the authored one.
    EXPECT_EQ(pa.creations, 1);
    EXPECT_EQ(pa.positionAtCreation, Vec3(5, 0, 100));
    EXPECT_EQ(original->component<Probe>()->creations, 0);
    pa.label = "changed";
    // The other copy and the original must still have three entries each, which fails if the list
    // is shared.
    pa.waypoints.clear();
    EXPECT_EQ(b->component<Probe>()->label, "carrier");
    EXPECT_EQ(b->component<Probe>()->waypoints.size(), 3u);
    EXPECT_EQ(original->component<Probe>()->waypoints.size(), 3u);

    // A switched-on original gives a copy that runs its creation inside the call.
    SceneObject* other = find("Templates/Other");
    SceneObject* c = instantiate(*other, nullptr, Vec3(1, 2, 3), Quat(1, 0, 0, 0));
    EXPECT_EQ(c->component<Probe>()->creations, 1);
    EXPECT_EQ(c->component<Probe>()->positionAtCreation, Vec3(1, 2, 3));
    EXPECT_EQ(c->transform().parent(), nullptr);
}

// The unregistered component sits on a child, so the refusal has to look below the copied object
// and not just at it.
TEST_F(SceneCopies, AnObjectWithAnUnregisteredComponentIsRefusedByName) {
    SceneObject* odd = scene->createObject("Odd", &original->transform());
    odd->addComponent<Unlisted>();
    // Counted after Odd was added, so an equal count at the end means the failed copy added
    // nothing.
    const size_t before = scene->objectCount();
    try {
        copyAt(Vec3(0));
        FAIL() << "copied an object it can't describe";
    } catch (const std::invalid_argument& e) {
        // The text is searched for both names and not compared whole, so its wording may change
        // but the object and the component type must stay in it.
        EXPECT_NE(std::string(e.what()).find("Odd"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Unlisted"), std::string::npos) << e.what();
    }
    EXPECT_EQ(scene->objectCount(), before);  // nothing half made is left behind
}
