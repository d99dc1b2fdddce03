// Feeds arbitrary bytes to every reader of authored JSON: as a scene file, a
// template, project.json (with its physics and navigation sections), a phrase
// file, an input replay and the settings file. Every failure must be the
// reader's own error, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/builtin.h"
#include "engine/core/scene_object.h"
#include "engine/input/replay.h"
#include "engine/nav/nav.h"
#include "engine/physics/physics.h"
#include "engine/scene/assets.h"
#include "engine/services/localisation.h"
#include "engine/services/log.h"
#include "engine/services/settings.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* kProject = R"({"layers": {"10": "UnitUkr"}, "tags": ["Player"], "colours": {"red": [1, 0, 0, 1]}})";

// Reference lists (numbered names among them) and colours, which no built-in component has.
struct Gatherer : eng::Component {
    std::vector<eng::Ref<eng::SceneObject>> members;
    std::vector<eng::Ref<Gatherer>> peers;
    eng::Color tint;
    std::string typeName() const override { return "Gatherer"; }
    template <class F>
    static void describe(F& f) {
        f.add("members", &Gatherer::members);
        f.add("peers", &Gatherer::peers);
        f.add("tint", &Gatherer::tint);
    }
};

void write(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Two asset folders: a good one for scenes and templates, and one whose
// project.json and phrase file are the input.
struct Roots {
    fs::path good, raw;
    Roots() {
        const fs::path base = fs::temp_directory_path() / ("brask-fuzz-json-" + std::to_string(::getpid()));
        good = base / "good";
        raw = base / "raw";
        fs::create_directories(good / "scenes");
        fs::create_directories(good / "templates");
        fs::create_directories(raw / "i18n");
        std::ofstream(good / "project.json") << kProject;
        std::ofstream(good / "templates" / "t.json")
            << R"({"object": {"name": "T", "children": [{"name": "Light"}], "components": [{"component": "Blinker", "target": "Light"}]}})";
        std::ofstream(good / "templates" / "squad.json")
            << R"({"object": {"name": "Squad", "children": [{"name": "M", "spread": {"count": 3, "row": [1, 0, 0]}}],
                  "components": [{"component": "Gatherer", "members": ["M*"], "tint": "red"}]}})";
        eng::registerBuiltinComponents();
        eng::componentRegistry().add<Gatherer>("Gatherer");
        eng::log::setQuiet(true);
    }
};

const Roots& roots() {
    static const Roots r;
    return r;
}

// Back to the good folder and its layer names, so every input starts alike.
void useGoodFolder() {
    for (int i = 0; i < 32; ++i) eng::layers::setName(i, i == 0 ? "Default" : "");
    eng::assets::setRoot(roots().good);
    eng::assets::loadProject();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Roots& r = roots();
    const std::string text(reinterpret_cast<const char*>(data), size);

    useGoodFolder();
    write(r.good / "scenes" / "fuzz.json", data, size);
    write(r.good / "templates" / "fuzz.json", data, size);
    for (const char* file : {"scenes/fuzz.json", "templates/fuzz.json"}) {
        try {
            eng::assets::check(file);
        } catch (const eng::AssetError&) {
        }
    }

    write(r.raw / "project.json", data, size);
    write(r.raw / "i18n" / "English.json", data, size);
    eng::assets::setRoot(r.raw);
    try {
        eng::assets::loadProject();
    } catch (const eng::AssetError&) {
    }
    try {
        eng::PhysicsSettings::fromProjectText(text);
    } catch (const eng::AssetError&) {
    }
    try {
        eng::nav::loadAreas(text);
    } catch (const eng::AssetError&) {
    }
    try {
        eng::Localisation phrases;
        phrases.setLanguage("English");
    } catch (const eng::AssetError&) {
    }

    try {
        eng::Replay::parse(text, "fuzz.json");
    } catch (const eng::ReplayError&) {
    }
    write(r.raw / "settings.json", data, size);
    const eng::Settings settings(r.raw / "settings.json", /*logDamage=*/false);
    (void)settings;
    return 0;
}
