/*
 * Keeps runs in a LocalStore under the current player's name and reads boards back from it.
 * Exceptions from the store stop here: methods return an empty or false result and leave the
 * message in lastError_. open() builds the store before the object, so an instance starts with a
 * working one.
 */
#include "engine/leaderboard/sqlite_leaderboard.h"

#include "engine/leaderboard/local_store.h"
#include "engine/leaderboard/protocol.h"

namespace eng {

std::unique_ptr<SqliteLeaderboard> SqliteLeaderboard::open(const std::filesystem::path& file, std::string player,
                                                           std::string* error) {
    try {
        std::error_code ec;
        // Passing ec keeps create_directories from throwing; its value is not read, and the
        // store's own opening decides success.
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        auto store = std::make_unique<lb::LocalStore>(file);
        if (player.empty()) player = "Player";
        // The constructor is private, which make_unique could not reach.
        return std::unique_ptr<SqliteLeaderboard>(new SqliteLeaderboard(std::move(store), file, std::move(player)));
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

SqliteLeaderboard::SqliteLeaderboard(std::unique_ptr<lb::LocalStore> store, std::filesystem::path file,
                                     std::string player)
    : store_(std::move(store)), file_(std::move(file)), player_(std::move(player)) {}

// Defined here, where LocalStore is a complete type; unique_ptr needs that to delete it.
SqliteLeaderboard::~SqliteLeaderboard() = default;

void SqliteLeaderboard::setPlayerName(const std::string& name) { player_ = name.empty() ? "Player" : name; }

bool SqliteLeaderboard::record(int64_t ms, const std::string& board, const std::string& server) {
    if (!lb::validBoardId(board)) {
        lastError_ = "bad leaderboard id '" + board + "'";
        return false;
    }
    // Both checks come before the store is touched: 0 ms is refused, 86400000 ms (24 h) is
    // accepted and 86400001 ms is not.
    if (!lb::scoreInBounds(ms)) {
        lastError_ = "score out of bounds: " + std::to_string(ms) + " ms";
        return false;
    }
    try {
        store_->addRun(board, player_, ms, lb::nowUnixMs(), server);
        lastError_.clear();
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
}

// The empty server name means nothing is queued; a failure shows only in lastError().
void SqliteLeaderboard::reportScore(int64_t ms, const std::string& board) { record(ms, board, {}); }

LeaderboardView SqliteLeaderboard::view(const std::string& board, int topN) {
    try {
        auto v = store_->view(board, topN, player_);
        lastError_.clear();
        return v;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return {};
    }
}

// Returns 0 on failure too, and success does not clear lastError_, so an earlier error stays
// readable after a count.
int SqliteLeaderboard::pendingReports(const std::string& server) {
    try {
        return store_->pendingCount(server);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return 0;
    }
}

std::vector<LeaderboardRun> SqliteLeaderboard::runs(const std::string& board) {
    std::vector<LeaderboardRun> out;
    try {
        // If the store throws, out is still empty and the caller gets no runs.
        for (auto& r : store_->runs(board)) out.push_back({r.player, r.milliseconds, r.date});
        lastError_.clear();
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
    return out;
}

}  // namespace eng
