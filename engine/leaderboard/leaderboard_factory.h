#pragma once
// Picks the leaderboard from plain setting values: the local board by default,
// the online board when a server address is set.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/services/leaderboard.h"

namespace eng {

struct LeaderboardConfig {
    std::string serverUrl;           // empty: local board only
    std::filesystem::path dataDir;   // the board file goes here
    std::string playerName;
};

// The board's file name inside the data folder.
inline constexpr const char* kLeaderboardFile = "leaderboard.sqlite";

// Never fails: when the board file cannot be opened, logs one error naming it
// and keeps this session's scores in memory (the file is left untouched).
std::unique_ptr<Leaderboard> makeLeaderboard(const LeaderboardConfig& config);

}  // namespace eng
