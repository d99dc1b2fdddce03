#pragma once
// The score server's database, behind one interface with two kinds: an SQLite
// file (one machine) and a PostgreSQL database (several server processes on
// one board). Both keep the same tables and give the same answers:
//   players:         id, name, the SHA-256 of the token (never the token), sign-up date
//   scores:          every accepted score; a report id is stored once per player
//   best:            each player's best per board, updated with the score
//   signin_buckets:  sign-ins left per client address, so the limit holds
//                    across every server on the database
//   schema_version:  the layout's version, migrated at start
// Everything that must hold across servers is decided inside one transaction.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brask::lbserver {

struct ServerConfig;

constexpr int kSchemaVersion = 2;

// The database can't be reached (down, restarting, no free connection):
// the request gets 503 with Retry-After; nothing was stored, or, when the
// connection broke during a commit, the client's resend settles it.
struct StoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

// New players per client address: a bucket of `count` that fills again over
// the window.
struct SignInLimit {
    int count = 10;
    int64_t windowMs = 3600000;
};

struct SignInResult {
    std::optional<Player> player;  // empty: over the limit
    int retryAfterSeconds = 0;
};

// One row of a board moved between stores (--export / --import).
struct PlayerRow {
    int64_t id = 0;
    std::string name;
    std::string tokenHash;  // 32 raw bytes
    std::string created;
};
struct ScoreRow {
    int64_t id = 0;
    std::string board;
    int64_t playerId = 0;
    int64_t ms = 0;
    std::optional<std::string> reportId;
    int64_t receivedMs = 0;
    std::string date;
};

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // One transaction: takes a sign-in from the address's bucket and, when
    // there was one, creates the player.
    virtual SignInResult signIn(const std::string& addressKey, const std::string& name, const std::string& tokenHash,
                                int64_t nowMs, const SignInLimit& limit) = 0;
    virtual std::optional<Player> playerByTokenHash(const std::string& tokenHash) = 0;
    // The player's new name, shown from then on with every score of theirs;
    // empty when there is no such player.
    virtual std::optional<Player> renamePlayer(int64_t playerId, const std::string& name) = 0;
    // One transaction: a known report id is a duplicate, a full window refuses,
    // else the score is stored and the best updated.
    virtual SubmitResult submit(int64_t playerId, const std::string& board, int64_t ms, const std::string& reportId,
                                int64_t nowMs, const RateLimit& limit) = 0;
    virtual BoardView board(const std::string& board, int topN, std::optional<int64_t> playerId) = 0;

    // Every player, then every score, from one snapshot.
    virtual void exportRows(const std::function<void(const PlayerRow&)>& player,
                            const std::function<void(const ScoreRow&)>& score) = 0;
    // Into an empty store only, in one transaction: `feed` calls the two
    // adders for every row; the best table is worked out from the scores.
    // Throws (and keeps nothing) on any refusal.
    using Adders = std::pair<std::function<void(const PlayerRow&)>, std::function<void(const ScoreRow&)>>;
    virtual void importRows(const std::function<void(const Adders&)>& feed) = 0;

    // The database as an operator may see it: a password is masked.
    virtual std::string describe() const = 0;
    // Where the store tells that it lost, or got back, its database.
    virtual void setLog(std::function<void(const std::string&)>) {}
};

// Opens (creating or migrating the schema) the store `database` names: a
// postgresql:// or postgres:// URI, else an SQLite file. Throws
// std::runtime_error with one line, password masked.
std::unique_ptr<ScoreStore> openStore(const std::string& database, bool fullSync, int poolSize);

// SHA-256 of `data`, as 32 raw bytes.
std::string sha256(const std::string& data);

// What a sign-in bucket holds after `elapsedMs` more and one sign-in taken, or
// the whole seconds until one can be: shared by both stores.
struct BucketStep {
    bool taken = false;
    double tokens = 0;
    int retryAfterSeconds = 0;
};
BucketStep stepBucket(double tokens, int64_t elapsedMs, const SignInLimit& limit);

}  // namespace brask::lbserver
