#pragma once
// The online board: everything the local board does, and the same runs sent to
// a score server over HTTP. All network work runs on one worker thread; the
// game thread only queues work and picks up results in poll(). Reports are
// queued in the local database first and leave the queue only when the server
// has taken them, so runs made offline are sent later, once each.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/leaderboard/sqlite_leaderboard.h"

namespace eng {

struct OnlineOptions {
    std::string serverUrl;  // http://host:port or https://host[:port]
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds readTimeout{5000};
    // Wait after a failed send, doubled after each further failure up to retryMax.
    std::chrono::milliseconds retryMin{2000};
    std::chrono::milliseconds retryMax{std::chrono::minutes(5)};
    // view() asks for a fresh copy of the server's board when its copy is older.
    std::chrono::milliseconds viewMaxAge{30000};
};

class OnlineLeaderboard final : public Leaderboard {
public:
    // Takes over the local board; its file also holds the queue and the account.
    OnlineLeaderboard(std::unique_ptr<SqliteLeaderboard> local, OnlineOptions options);
    ~OnlineLeaderboard() override;

    // Starts the worker; `debugLog` turns the service's log lines on. They
    // say what happened (signed in, a report not sent and why), never a token
    // or the account's id.
    void activate(bool debugLog = false) override;
    // Uses the stored account (checked with the server) or asks for a new one.
    // `done` runs in a later poll().
    void signIn(std::function<void(bool ok)> done = {}) override;
    bool signedIn() const override;
    // New runs go under `name`; the account on the server is renamed in the
    // background: at once when the server answers, else at the next sign-in or
    // report (the name the server knows is kept with the account).
    void setPlayerName(const std::string& name) override;
    void reportScore(int64_t milliseconds, const std::string& boardId) override;
    // The server's board when a copy has arrived, else the local one. Never waits;
    // asks for a fresh copy in the background when it has none or an old one.
    LeaderboardView view(const std::string& boardId, int topN) override;
    // Asks for a fresh copy of the server's board.
    void show(const std::string& boardId) override;
    void poll() override;

    // The last copy of the server's board, if any has arrived.
    std::optional<LeaderboardView> onlineView(const std::string& boardId) const;
    // Reports still waiting for the server.
    int pendingReports();
    // Try the queue now rather than at the next retry.
    void flush();
    int settle(std::chrono::milliseconds within) override;
    SqliteLeaderboard& local() { return *local_; }
    std::string lastError() const override { return lastError_; }

    struct Worker;

private:
    using Clock = std::chrono::steady_clock;
    struct BoardCopy {
        std::optional<LeaderboardView> view;  // as the server last sent it
        int topN = 0;
        Clock::time_point at{};     // when it arrived
        Clock::time_point asked{};  // when it was last asked for
        bool fetching = false;
    };
    void start();
    void requestView(const std::string& boardId, int topN, bool force);
    void note(const std::string& line);

    std::unique_ptr<SqliteLeaderboard> local_;
    OnlineOptions options_;
    std::unique_ptr<Worker> worker_;
    std::map<std::string, BoardCopy> boards_;
    std::string lastError_;
    bool debugLog_ = false;
};

}  // namespace eng
