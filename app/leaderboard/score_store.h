#pragma once
// The score server's database: players (with the SHA-256 of their token, never
// the token), every accepted score, and each player's best per board.
// Connections: one per request thread, taken from a pool, so that board reads
// run side by side under WAL; writes are serialised by a mutex, so a writer
// only ever waits (busy timeout) for another process.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace eng::sql {
class Db;
}

namespace brask::lbserver {

struct Player {
    int64_t id = 0;
    std::string name;
};

struct BoardEntry {
    int rank = 0;
    int64_t playerId = 0;
    std::string player;
    int64_t ms = 0;
    std::string date;
};

struct BoardView {
    std::vector<BoardEntry> top;
    std::optional<BoardEntry> own;
};

enum class Submit { Stored, Duplicate, RateLimited };

struct SubmitResult {
    Submit outcome = Submit::Stored;
    int rank = 0;            // the player's rank on the board afterwards
    int64_t bestMs = 0;      // and best time
    int retryAfterSeconds = 0;  // RateLimited: when the window has room again
};

struct RateLimit {
    int count = 5;           // scores accepted per player...
    int64_t windowMs = 60000;  // ...in any window this long
};

class ScoreStore {
public:
    // Opens or creates the database; throws std::runtime_error naming the file.
    ScoreStore(const std::filesystem::path& file, bool fullSync);
    ~ScoreStore();

    Player createPlayer(const std::string& name, const std::string& tokenHash);
    std::optional<Player> playerByTokenHash(const std::string& tokenHash);
    // One transaction: a known report id is a duplicate, a full window refuses,
    // else the score is stored and the best updated.
    SubmitResult submit(int64_t playerId, const std::string& board, int64_t ms, const std::string& reportId,
                        int64_t nowMs, const RateLimit& limit);
    BoardView board(const std::string& board, int topN, std::optional<int64_t> playerId);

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

// SHA-256 of `data`, as 32 raw bytes.
std::string sha256(const std::string& data);

}  // namespace brask::lbserver
