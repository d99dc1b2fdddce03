#pragma once
// The leaderboard the game reports survival times to. Failures never reach the
// player: every call just returns, and `lastError` tells tests what happened.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eng {

struct LeaderboardEntry {
    int rank = 0;  // 1 = best
    std::string player;
    int64_t milliseconds = 0;
    std::string date;  // ISO 8601, UTC
};

struct LeaderboardView {
    std::vector<LeaderboardEntry> top;
    std::optional<LeaderboardEntry> own;  // the player's best and rank
};

class Leaderboard {
public:
    virtual ~Leaderboard() = default;
    // Starts the service; `debugLog` turns its own log lines on (never with
    // tokens or account ids in them).
    virtual void activate(bool debugLog = false) { (void)debugLog; }
    virtual void signIn(std::function<void(bool ok)> done = {}) { if (done) done(true); }
    virtual bool signedIn() const { return true; }
    // Longer is better: survival time in milliseconds.
    virtual void reportScore(int64_t milliseconds, const std::string& boardId) = 0;
    virtual LeaderboardView view(const std::string& boardId, int topN) = 0;
    // The name new runs go under. An online board also renames the player's
    // account on the server, in the background (at once, else at the next
    // sign-in or report). Runs already made keep the name they were made under.
    virtual void setPlayerName(const std::string& name) { (void)name; }
    // Show the board (the survival screen draws it from view()).
    virtual void show(const std::string& boardId) { (void)boardId; }
    // Called once a frame on the game thread, to deliver finished background work.
    virtual void poll() {}
    // Before the game exits: gives queued reports up to `within` to reach the
    // server, and returns how many are still waiting (kept for the next session).
    virtual int settle(std::chrono::milliseconds within) {
        (void)within;
        return 0;
    }
    // What went wrong last, for tests and logs; empty when nothing did.
    virtual std::string lastError() const { return {}; }
};

// Keeps scores in memory only: the default until a real store is set up.
class MemoryLeaderboard final : public Leaderboard {
public:
    void reportScore(int64_t milliseconds, const std::string& boardId) override;
    LeaderboardView view(const std::string& boardId, int topN) override;
    void setPlayerName(const std::string& name) override { if (!name.empty()) player_ = name; }

private:
    struct Score { std::string board; int64_t ms; std::string player; };
    std::string player_ = "player";
    std::vector<Score> scores_;
};

}  // namespace eng
