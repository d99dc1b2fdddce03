#pragma once
// The process-wide services the game reaches: settings store, leaderboard,
// localisation. The executable (or a test) sets them up once.
#include <memory>

#include "engine/services/leaderboard.h"
#include "engine/services/localisation.h"
#include "engine/services/settings.h"

namespace eng {

struct Services {
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Leaderboard> leaderboard;
    Localisation& localisation() { return Localisation::instance(); }
};

Services& services();

}  // namespace eng
