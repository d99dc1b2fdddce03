// Loads arbitrary bytes as a scene file into a scratch scene: every failure
// must be one AssetError, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/builtin.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"

namespace {
std::filesystem::path root() {
    static const std::filesystem::path r = [] {
        auto p = std::filesystem::temp_directory_path() / ("brask-fuzz-scene-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p / "scenes");
        std::filesystem::create_directories(p / "templates");
        std::ofstream(p / "project.json") << R"({"layers": {"10": "UnitUkr"}, "tags": ["Player"]})";
        std::ofstream(p / "templates" / "t.json")
            << R"({"object": {"name": "T", "children": [{"name": "Light"}], "components": [{"component": "Blinker", "target": "Light"}]}})";
        eng::registerBuiltinComponents();
        eng::log::setQuiet(true);
        eng::assets::setRoot(p);
        return p;
    }();
    return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dir = root();
    {
        std::ofstream f(dir / "scenes" / "fuzz.json", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        eng::assets::check("scenes/fuzz.json");
    } catch (const eng::AssetError&) {
    }
    return 0;
}
