#pragma once
// The score store in one SQLite file, for a server on one machine.
// Connections: one per request thread, taken from a pool, so that board reads
// run side by side under WAL; writes are serialised by a mutex, so a writer
// only ever waits (busy timeout) for another process.
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/leaderboard/score_store.h"

namespace eng::sql {
class Db;
}

namespace brask::lbserver {

class SqliteStore final : public ScoreStore {
public:
    // Opens or creates the file and brings its schema up to date; throws
    // std::runtime_error naming the file.
    SqliteStore(const std::filesystem::path& file, bool fullSync);
    ~SqliteStore() override;

    SignInResult signIn(const std::string& addressKey, const std::string& name, const std::string& tokenHash,
                        int64_t nowMs, const SignInLimit& limit) override;
    std::optional<Player> playerByTokenHash(const std::string& tokenHash) override;
    std::optional<Player> renamePlayer(int64_t playerId, const std::string& name) override;
    SubmitResult submit(int64_t playerId, const std::string& board, int64_t ms, const std::string& reportId,
                        int64_t nowMs, const RateLimit& limit) override;
    BoardView board(const std::string& board, int topN, std::optional<int64_t> playerId) override;
    void exportRows(const std::function<void(const PlayerRow&)>& player,
                    const std::function<void(const ScoreRow&)>& score) override;
    void importRows(const std::function<void(const Adders&)>& feed) override;
    std::string describe() const override { return file_.string(); }

private:
    class Conn;
    std::unique_ptr<eng::sql::Db> acquire();
    void release(std::unique_ptr<eng::sql::Db> db);

    std::filesystem::path file_;
    bool fullSync_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<eng::sql::Db>> idle_;
    std::mutex writeMutex_;
};

}  // namespace brask::lbserver
