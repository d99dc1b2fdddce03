#pragma once
// The local leaderboard database (internal to this module): every run, the
// reports still owed to a server, and the account a server issued.
// One LocalStore is one connection; use each from one thread at a time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/leaderboard/sqlite_db.h"
#include "engine/services/leaderboard.h"

namespace eng::lb {

struct Run {
    std::string player;
    int64_t milliseconds = 0;
    std::string date;
};

struct PendingReport {
    int64_t id = 0;
    std::string board;
    int64_t milliseconds = 0;
    std::string reportId;
};

struct Account {
    int64_t playerId = 0;
    std::string token;
    std::string name;
};

class LocalStore {
public:
    // Opens or creates `file`; throws sql::Error naming the file when it
    // cannot, or when it is not a leaderboard database this version knows.
    explicit LocalStore(const std::filesystem::path& file);

    // Records a run. With a `server`, also queues the report for it, in the same transaction.
    void addRun(const std::string& board, const std::string& player, int64_t ms, int64_t unixMs,
                const std::string& server = {});
    // Oldest first.
    std::vector<Run> runs(const std::string& board);
    // Best run per player, longest first; equal times share a rank.
    LeaderboardView view(const std::string& board, int topN, const std::string& player);

    std::vector<PendingReport> pending(const std::string& server, int limit);
    int pendingCount(const std::string& server);
    void removePending(int64_t id);

    std::optional<Account> account(const std::string& server);
    void saveAccount(const std::string& server, const Account& a);
    void dropAccount(const std::string& server);

    const std::filesystem::path& file() const { return db_.file(); }

private:
    sql::Db db_;
};

}  // namespace eng::lb
