/*
 * Opens the SQLite board in the data folder and, when a server address is set, hands its ownership
 * to an online board built around it. The database comes first: if it can't be opened, the result
 * is the in-memory board, whatever the server setting says.
 */
#include "engine/leaderboard/leaderboard_factory.h"

#include "engine/leaderboard/online_leaderboard.h"
#include "engine/leaderboard/sqlite_leaderboard.h"
#include "engine/services/log.h"

namespace eng {

std::unique_ptr<Leaderboard> makeLeaderboard(const LeaderboardConfig& config) {
    std::string error;
    auto local = SqliteLeaderboard::open(config.dataDir / kLeaderboardFile, config.playerName, &error);
    if (!local) {
        log::error("leaderboard: " + error + "; scores of this session are kept in memory only");
        auto memory = std::make_unique<MemoryLeaderboard>();
        memory->setPlayerName(config.playerName);
        return memory;
    }
    if (config.serverUrl.empty()) return local;
    OnlineOptions options;
    options.serverUrl = config.serverUrl;
    return std::make_unique<OnlineLeaderboard>(std::move(local), options);
}

}  // namespace eng
