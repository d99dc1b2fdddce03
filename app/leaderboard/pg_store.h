#pragma once
// The score store in a PostgreSQL database, so that several server processes,
// on one machine or several, serve one board. A small pool of connections;
// one that breaks (the database restarted) is made again on its next use, and
// while the database can't be reached requests fail with StoreUnavailable.
// A transaction that lost its connection before its commit was sent is run
// once more on a new connection; one lost during the commit is never
// reported as stored.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/leaderboard/score_store.h"

namespace brask::lbserver {

namespace pg {
class Conn;
}

class PgStore final : public ScoreStore {
public:
    // Connects once and brings the schema up to date; throws
    // std::runtime_error with one line (password masked) when it can't.
    PgStore(std::string uri, int poolSize);
    ~PgStore() override;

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
    std::string describe() const override;

    void setLog(std::function<void(const std::string&)> log) override { log_ = std::move(log); }

private:
    class Lease;
    std::unique_ptr<pg::Conn> acquire();
    void release(std::unique_ptr<pg::Conn> conn);
    std::unique_ptr<pg::Conn> connect();
    void migrate(pg::Conn& c);
    // Runs `body` (which begins and commits its own transaction) on a pooled
    // connection, as described above.
    template <class F>
    auto run(F&& body) -> decltype(body(std::declval<pg::Conn&>()));

    std::string uri_;
    int poolSize_;
    std::mutex m_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<pg::Conn>> idle_;
    int out_ = 0;  // connections handed out
    bool down_ = false;
    std::chrono::steady_clock::time_point nextTry_{};
    std::function<void(const std::string&)> log_;
};

}  // namespace brask::lbserver
