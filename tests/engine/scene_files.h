/*
 * Gives scene tests a scratch asset folder and types of their own to author in it. SetUp registers
 * the types once per process, fills a folder named after the process and the test, and points the
 * asset root there; TearDown sets the root back before it deletes the folder. In between, a test
 * puts JSON in place with write() and loads it, or hands faulty text to errorOf() to get the
 * message back.
 */
#pragma once
// Scene and template files in a scratch asset folder, with a component that
// has a field of every authored kind.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/scene/assets.h"
#include "fixture.h"

namespace scenefiles {

using namespace eng;
namespace fs = std::filesystem;

enum class Mode { Walk, Drive };

struct Payload {
    float weight = 0;
    std::string label;
    template <class F>
    static void describe(F& f) {
        f.add("weight", &Payload::weight);
        f.add("label", &Payload::label);
    }
};

// A component with one field of every authored kind.
struct Probe : Component {
    float speed = 1;
    int count = 0;
    bool armed = false;
    std::string label;
    Vec3 offset{0.f};
    Color tint;
    Curve curve;
    LayerMask mask;
    Mode mode = Mode::Walk;
    Ref<SceneObject> target;
    Ref<Probe> buddy;
    std::vector<Ref<SceneObject>> waypoints;
    std::vector<Ref<Probe>> squad;
    TemplateRef tmpl;
    std::vector<Payload> payloads;
    // This and creations are left out of describe(): onCreate sets them, so a test can tell where
    // the object stood when it was created and how often that ran.
    Vec3 positionAtCreation{0.f};
    int creations = 0;
    void onCreate() override {
        positionAtCreation = transform().position();
        ++creations;
    }
    template <class F>
    static void describe(F& f) {
        f.add("speed", &Probe::speed).add("count", &Probe::count).add("armed", &Probe::armed);
        f.add("label", &Probe::label).add("offset", &Probe::offset).add("tint", &Probe::tint);
        f.add("curve", &Probe::curve).add("mask", &Probe::mask).add("mode", &Probe::mode);
        f.add("target", &Probe::target).add("buddy", &Probe::buddy).add("waypoints", &Probe::waypoints);
        f.add("squad", &Probe::squad);
        f.add("tmpl", &Probe::tmpl).add("payloads", &Probe::payloads);
    }
};

struct SceneFiles : RuntimeFixture {
    fs::path dir;
    void SetUp() override {
        static bool registered = false;  // one registry for every test file of the program
        if (!registered) {
            componentRegistry().add<Probe>("Probe");
            registerEnum<Mode>("Mode", {{"walk", Mode::Walk}, {"drive", Mode::Drive}});
            registerStruct<Payload>("Payload");
            registered = true;
        }
        dir = fs::temp_directory_path() / ("brask-scene-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same pid may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "templates");
        write("project.json", R"({"layers": {"10": "UnitUkr", "11": "UnitRus"}, "tags": ["Player", "Vehicle"]})");
        write("templates/mine.json", R"({"object": {"name": "Mine", "layer": "UnitRus", "children": [
            {"name": "Sign", "position": [0, 1, 0]}],
            "components": [{"component": "Probe", "target": "Sign", "buddy": ".", "speed": 3}]}})");
        assets::setRoot(dir);
    }
    void TearDown() override {
        RuntimeFixture::TearDown();
        assets::setRoot(assets::defaultRoot());
        fs::remove_all(dir);
    }
    void write(const std::string& rel, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is written out
        // before a loader reads it. It makes no folders: rel must lie in one that exists.
        std::ofstream(dir / rel) << text;
    }
    // Only an AssetError becomes text; another exception escapes into the test. Text that passes
    // the check gives "no error".
    std::string errorOf(const std::string& text) {
        write("scenes/broken.json", text);
        try {
            assets::check("scenes/broken.json");
        } catch (const AssetError& e) {
            return e.what();
        }
        return "no error";
    }
};

}  // namespace scenefiles
