#pragma once
// The local leaderboard: every run with its time and date in an SQLite file
// in the data folder, best per player, top N. Needs no network.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/leaderboard.h"

namespace eng {

namespace lb {
class LocalStore;
}

struct LeaderboardRun {
    std::string player;
    int64_t milliseconds = 0;
    std::string date;  // ISO 8601, UTC
};

class SqliteLeaderboard final : public Leaderboard {
public:
    // Opens or creates the board file; nullptr (and `error` set, naming the
    // file) when it can't. A damaged file is left as it is.
    static std::unique_ptr<SqliteLeaderboard> open(const std::filesystem::path& file, std::string player,
                                                   std::string* error = nullptr);
    ~SqliteLeaderboard() override;

    void reportScore(int64_t milliseconds, const std::string& boardId) override;
    LeaderboardView view(const std::string& boardId, int topN) override;

    // Every run on the board, oldest first.
    std::vector<LeaderboardRun> runs(const std::string& boardId);
    const std::string& player() const { return player_; }
    // New runs go under this name; the runs on the board keep theirs (a device
    // may be shared, and each name's best stays its own).
    void setPlayerName(const std::string& name) override;
    const std::filesystem::path& file() const { return file_; }
    // Empty after a call that worked.
    std::string lastError() const override { return lastError_; }

    // Records the run and, with a server, queues it for that server in the same
    // transaction (the online board). False when nothing was stored.
    bool record(int64_t milliseconds, const std::string& boardId, const std::string& server);
    // Reports queued for `server` and not yet taken by it.
    int pendingReports(const std::string& server);

private:
    SqliteLeaderboard(std::unique_ptr<lb::LocalStore> store, std::filesystem::path file, std::string player);
    std::unique_ptr<lb::LocalStore> store_;
    std::filesystem::path file_;
    std::string player_;
    std::string lastError_;
};

}  // namespace eng
