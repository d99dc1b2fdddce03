#pragma once
// What every battle benchmark does once per process before its first scene:
// the source assets, a scratch data folder of its own (a first run's stock, and
// no save of the player's is touched), quiet logs and the game's types.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "game/register.h"

namespace benchsupport {

inline void prepareOnce(const std::string& name) {
    static const bool once = [&] {
        eng::assets::setRoot(BRASK_SOURCE_ASSETS);
        const auto data = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data);
        eng::paths::setDataDir(data);
        eng::log::setQuiet(true);
        brask::registerGameTypes();
        return true;
    }();
    (void)once;
}

}  // namespace benchsupport
