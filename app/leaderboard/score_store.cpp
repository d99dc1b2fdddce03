/*
 * Records players and their times in SQLite and answers rank and board queries from them. Public
 * calls borrow a connection through Conn, which hands it back on scope exit, and the two that
 * write also hold writeMutex_. A submitted score goes into scores, then into best if it beats the
 * player's earlier time on that board; ranks and boards are read from best alone. A larger ms
 * ranks higher. The constructor must finish the schema before other connections open the file.
 */
#include "app/leaderboard/score_store.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <stdexcept>

#include "engine/leaderboard/protocol.h"
#include "engine/leaderboard/sqlite_db.h"

namespace brask::lbserver {

using eng::sql::Db;
using eng::sql::Stmt;
using eng::sql::Transaction;

namespace {

constexpr int kSchemaVersion = 1;
// The SQL text cannot refer to the C++ constant, so a changed limit stops the build here until the
// CHECK is changed with it.
static_assert(eng::lb::kMaxScoreMs == 86400000, "the CHECK below holds the same bound");

// SQLite treats NULLs as distinct in a UNIQUE constraint, so a player may have many scores without
// a report id but only one per given id. best_rank matches the order used by board(): longest time
// first, then the earlier score.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS players(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    token_hash BLOB NOT NULL UNIQUE,
    created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS scores(
    id INTEGER PRIMARY KEY,
    board TEXT NOT NULL,
    player_id INTEGER NOT NULL REFERENCES players(id),
    ms INTEGER NOT NULL CHECK (ms > 0 AND ms <= 86400000),
    report_id TEXT,
    received_ms INTEGER NOT NULL,
    date TEXT NOT NULL,
    UNIQUE (player_id, report_id));
CREATE INDEX IF NOT EXISTS scores_recent ON scores(player_id, received_ms);
CREATE TABLE IF NOT EXISTS best(
    board TEXT NOT NULL,
    player_id INTEGER NOT NULL REFERENCES players(id),
    ms INTEGER NOT NULL,
    date TEXT NOT NULL,
    score_id INTEGER NOT NULL,
    PRIMARY KEY (board, player_id));
CREATE INDEX IF NOT EXISTS best_rank ON best(board, ms DESC, score_id);
)";

// Rank of a time on a board: one more than the number of players ahead.
int rankOf(Db& db, const std::string& board, int64_t ms) {
    // With times 90, 80, 80 and 70, one player is ahead of 80, giving rank 2 to both, and three
    // are ahead of 70, giving rank 4.
    auto s = db.cached("SELECT COUNT(*) FROM best WHERE board = ?1 AND ms > ?2");
    s->bind(1, board).bind(2, ms);
    return s->step() ? static_cast<int>(s->getInt(0)) + 1 : 1;
}

// Reports the player's stored best, which may be higher than the time just sent. With no best on
// this board, r keeps its zeros; that can happen for a duplicate, since report ids are matched per
// player and not per board.
void fillRank(Db& db, const std::string& board, int64_t playerId, SubmitResult& r) {
    auto s = db.cached("SELECT ms FROM best WHERE board = ?1 AND player_id = ?2");
    s->bind(1, board).bind(2, playerId);
    if (s->step()) {
        r.bestMs = s->getInt(0);
        r.rank = rankOf(db, board, r.bestMs);
    }
}

}  // namespace

std::string sha256(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The digest is raw bytes and may contain zeros, so the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(md), len);
}

// A pooled connection, handed back when the request is done.
class ScoreStore::Conn {
public:
    explicit Conn(ScoreStore& s) : store_(s), db_(s.acquire()) {}
    // Runs on early returns and exceptions too, so a borrowed connection always goes back. The
    // store must outlive the Conn.
    ~Conn() { store_.release(std::move(db_)); }
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

private:
    ScoreStore& store_;
    std::unique_ptr<Db> db_;
};

ScoreStore::ScoreStore(const std::filesystem::path& file, bool fullSync) : file_(file), fullSync_(fullSync) {
    auto db = std::make_unique<Db>(file, true, fullSync);
    // A new SQLite file reports user_version 0, which is below kSchemaVersion and so leads to the
    // schema being created.
    int64_t version = 0;
    {
        auto v = db->cached("PRAGMA user_version");
        if (v->step()) version = v->getInt(0);
    }
    if (version > kSchemaVersion)
        throw std::runtime_error(file.string() + ": made by a newer server (schema " + std::to_string(version) + ")");
    if (version < kSchemaVersion) {
        Transaction t(*db);
        db->exec(kSchema);
        // user_version is part of the transaction, so tables and version appear together or not at
        // all. The literal must equal kSchemaVersion.
        db->exec("PRAGMA user_version = 1");
        t.commit();
    }
    release(std::move(db));
}

// Defined here because destroying idle_ needs the complete Db type, which the header only
// forward-declares.
ScoreStore::~ScoreStore() = default;

std::unique_ptr<Db> ScoreStore::acquire() {
    {
        std::lock_guard lk(poolMutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    // Opened outside the pool lock, so a slow open does not hold up other threads. The pool sets
    // no cap: it grows to the highest number of connections in use at once.
    return std::make_unique<Db>(file_, false, fullSync_);
}

void ScoreStore::release(std::unique_ptr<Db> db) {
    if (!db) return;
    std::lock_guard lk(poolMutex_);
    idle_.push_back(std::move(db));
}

Player ScoreStore::createPlayer(const std::string& name, const std::string& tokenHash) {
    Conn db(*this);
    // Taken after the connection and so released before it goes back to the pool. The new id is
    // read from the same connection that did the insert.
    std::lock_guard w(writeMutex_);
    db->cached("INSERT INTO players(name, token_hash, created) VALUES (?1, ?2, ?3)")
        ->bind(1, name).bindBlob(2, tokenHash).bind(3, eng::lb::isoUtc(eng::lb::nowUnixMs())).exec();
    return {db->lastInsertId(), name};
}

std::optional<Player> ScoreStore::playerByTokenHash(const std::string& tokenHash) {
    Conn db(*this);
    auto s = db->cached("SELECT id, name FROM players WHERE token_hash = ?1");
    // Bound as a blob to match the column; SQLite never treats a blob and a text value as equal.
    s->bindBlob(1, tokenHash);
    if (!s->step()) return std::nullopt;
    return Player{s->getInt(0), s->getText(1)};
}

SubmitResult ScoreStore::submit(int64_t playerId, const std::string& board, int64_t ms, const std::string& reportId,
                                int64_t nowMs, const RateLimit& limit) {
    Conn db(*this);
    std::lock_guard w(writeMutex_);
    Transaction t(*db);
    SubmitResult r;
    // Checked ahead of the rate limit, so resending a score that was already stored gets its rank
    // back even when the window is full.
    if (!reportId.empty()) {
        auto s = db->cached("SELECT 1 FROM scores WHERE player_id = ?1 AND report_id = ?2");
        s->bind(1, playerId).bind(2, reportId);
        if (s->step()) {
            r.outcome = Submit::Duplicate;
            fillRank(*db, board, playerId, r);
            return r;
        }
    }
    {
        // Counts the player's stored scores on all boards together. Duplicates and refused scores
        // add no row and so use up nothing.
        auto s = db->cached("SELECT COUNT(*), MIN(received_ms) FROM scores WHERE player_id = ?1 AND received_ms > ?2");
        s->bind(1, playerId).bind(2, nowMs - limit.windowMs);
        if (s->step() && s->getInt(0) >= limit.count) {
            r.outcome = Submit::RateLimited;
            // Room appears when the oldest counted score leaves the window. With a window of
            // 60000, now at 100000 and the oldest at 41500, wait is 1500 ms, rounded up to 2
            // seconds.
            const int64_t wait = s->getInt(1) + limit.windowMs - nowMs;
            r.retryAfterSeconds = static_cast<int>(std::max<int64_t>(1, (wait + 999) / 1000));
            return r;
        }
    }
    const std::string date = eng::lb::isoUtc(nowMs);
    auto ins = db->cached("INSERT INTO scores(board, player_id, ms, report_id, received_ms, date) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ins->bind(1, board).bind(2, playerId).bind(3, ms).bind(5, nowMs).bind(6, date);
    // An empty id is stored as NULL; stored as an empty string, the player's second such score
    // would break the UNIQUE constraint.
    if (reportId.empty())
        ins->bindNull(4);
    else
        ins->bind(4, reportId);
    ins->exec();
    // Read before the write to best, whose own insert would replace the connection's last row id.
    const int64_t scoreId = db->lastInsertId();
    // An equal or shorter time leaves the row alone, including its score_id, so a player keeps
    // their place among ties.
    db->cached("INSERT INTO best(board, player_id, ms, date, score_id) VALUES (?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT(board, player_id) DO UPDATE SET ms = excluded.ms, date = excluded.date, "
               "score_id = excluded.score_id WHERE excluded.ms > best.ms")
        ->bind(1, board).bind(2, playerId).bind(3, ms).bind(4, date).bind(5, scoreId).exec();
    // Still inside the transaction, so the rank includes this score.
    fillRank(*db, board, playerId, r);
    t.commit();
    return r;
}

BoardView ScoreStore::board(const std::string& board, int topN, std::optional<int64_t> playerId) {
    Conn db(*this);
    Transaction t(*db, false);  // the top and the own rank from one snapshot
    BoardView v;
    {
        auto s = db->cached("SELECT b.player_id, p.name, b.ms, b.date FROM best b JOIN players p ON p.id = b.player_id "
                            "WHERE b.board = ?1 ORDER BY b.ms DESC, b.score_id LIMIT ?2");
        s->bind(1, board).bind(2, topN);
        // Counts rows, not ranks: times 90, 80, 80, 70 get ranks 1, 2, 2, 4, the same as rankOf
        // gives.
        int index = 0;
        while (s->step()) {
            ++index;
            BoardEntry e{index, s->getInt(0), s->getText(1), s->getInt(2), s->getText(3)};
            // Equal times share the rank of the first of them.
            if (!v.top.empty() && v.top.back().ms == e.ms) e.rank = v.top.back().rank;
            v.top.push_back(std::move(e));
        }
    }
    if (playerId) {
        auto s = db->cached("SELECT p.name, b.ms, b.date FROM best b JOIN players p ON p.id = b.player_id "
                            "WHERE b.board = ?1 AND b.player_id = ?2");
        s->bind(1, board).bind(2, *playerId);
        // own is filled even if the player is already in top, and stays empty if they have no time
        // on this board.
        if (s->step()) {
            BoardEntry e{0, *playerId, s->getText(0), s->getInt(1), s->getText(2)};
            e.rank = rankOf(*db, board, e.ms);
            v.own = std::move(e);
        }
    }
    t.commit();
    return v;
}

}  // namespace brask::lbserver
