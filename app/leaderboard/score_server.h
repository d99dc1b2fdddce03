#pragma once
// The score server: HTTP handlers over a ScoreStore. Runs in-process, so
// tests start one on a free loopback port.
#include <memory>

#include "app/leaderboard/server_config.h"

namespace brask::lbserver {

class ScoreServer {
public:
    // Opens the database (an SQLite file or a PostgreSQL URI); throws
    // std::runtime_error naming it, a password masked.
    explicit ScoreServer(ServerConfig config);
    ~ScoreServer();  // stops
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;

    // Binds (port 0: any free port) and serves on a thread of its own.
    // Returns the port; throws std::runtime_error when it cannot bind.
    int start();
    // Stops taking connections and waits for the request threads.
    void stop();
    int port() const;
    const ServerConfig& config() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brask::lbserver
