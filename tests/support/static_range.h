#pragma once
// The range as it was before it became a battlefield: the enemy standing still
// and unarmed, the player's soldiers standing by. Tests of everything but the
// fight itself (the vocabulary, bars, mines on a standing tank, the built-in
// player's aim) keep this copy so that the fight can change freely.
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline std::filesystem::path staticRangeScene() {
    return std::filesystem::path(BRASK_SOURCE_ASSETS).parent_path() / "tests/core/data/range_static.json";
}

// An asset folder for runs of the game itself: the game's own assets, with the
// static range as the only scene of the build list (named "range").
inline std::filesystem::path makeStaticRangeAssets(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const fs::path source(BRASK_SOURCE_ASSETS);
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
    for (const fs::directory_entry& e : fs::directory_iterator(source))
        if (e.path().filename() != "scenes") fs::create_symlink(fs::absolute(e.path()), dir / e.path().filename());
    fs::copy_file(staticRangeScene(), dir / "scenes/range.json");
    std::ofstream(dir / "scenes/build.json") << "{\"scenes\": [\"range\"]}\n";
    return dir;
}

}  // namespace testsupport
