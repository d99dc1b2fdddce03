/*
 * Keeps players, their scores and each player's best time per board in one SQLite file. The
 * constructor migrates the schema before the first request; after that each request borrows a
 * connection through Conn and hands it back at the end. Requests that write take writeMutex_ first
 * and open their transaction, if they need one, after it. The scores table is the full record and
 * best is derived from it: submit updates both in one transaction, importRows rebuilds best once
 * all rows are in, and ranks are read from best alone.
 */
#include "app/leaderboard/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "engine/leaderboard/protocol.h"
#include "engine/leaderboard/sqlite_db.h"

namespace brask::lbserver {

using eng::sql::Db;
using eng::sql::Stmt;
using eng::sql::Transaction;

namespace {

// The SQL text can't use the constant, so a new bound has to be written there too. Files that
// already have the scores table keep their old CHECK, because CREATE TABLE IF NOT EXISTS leaves an
// existing table as it is.
static_assert(eng::lb::kMaxScoreMs == 86400000, "the CHECK below holds the same bound");

// Version 1: the first three tables (its version was kept in user_version).
const char* kSchemaV1 = R"(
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

// Version 2: sign-in buckets in the database, and a version table.
const char* kSchemaV2 = R"(
CREATE TABLE IF NOT EXISTS signin_buckets(
    address TEXT PRIMARY KEY,
    tokens REAL NOT NULL,
    at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS signin_buckets_at ON signin_buckets(at_ms);
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
DELETE FROM schema_version;
INSERT INTO schema_version(version) VALUES (2);
PRAGMA user_version = 2;
)";

// The version table wins over user_version, and a new file gives 0. The table is looked up in
// sqlite_master first because a SELECT from a missing table would fail to prepare.
int64_t schemaVersion(Db& db) {
    {
        auto t = db.cached("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
        if (t->step() && t->getInt(0) > 0) {
            auto v = db.cached("SELECT MAX(version) FROM schema_version");
            // MAX over an empty table still yields one row, holding NULL; that case falls through
            // to user_version.
            if (v->step() && !v->isNull(0)) return v->getInt(0);
        }
    }
    auto v = db.cached("PRAGMA user_version");
    return v->step() ? v->getInt(0) : 0;
}

// Rank of a time on a board: one more than the number of players ahead.
int rankOf(Db& db, const std::string& board, int64_t ms) {
    // The comparison is strict, so equal times get the same rank: with 900, 800, 800 and 700 on
    // the board the ranks are 1, 2, 2 and 4.
    auto s = db.cached("SELECT COUNT(*) FROM best WHERE board = ?1 AND ms > ?2");
    s->bind(1, board).bind(2, ms);
    return s->step() ? static_cast<int>(s->getInt(0)) + 1 : 1;
}

// Reports the player's stored best, which may be longer than the time just sent. Without a row on
// this board, r is left as it was.
void fillRank(Db& db, const std::string& board, int64_t playerId, SubmitResult& r) {
    auto s = db.cached("SELECT ms FROM best WHERE board = ?1 AND player_id = ?2");
    s->bind(1, board).bind(2, playerId);
    if (s->step()) {
        r.bestMs = s->getInt(0);
        r.rank = rankOf(db, board, r.bestMs);
    }
}

}  // namespace

// A pooled connection, handed back when the request is done.
class SqliteStore::Conn {
public:
    // Declare a Conn before the lock, the transaction and the statements that go with it. Locals
    // are destroyed in reverse order, so those are finished before the connection returns to the
    // pool, where another thread may take it.
    explicit Conn(SqliteStore& s) : store_(s), db_(s.acquire()) {}
    ~Conn() { store_.release(std::move(db_)); }
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

private:
    SqliteStore& store_;
    std::unique_ptr<Db> db_;
};

SqliteStore::SqliteStore(const std::filesystem::path& file, bool fullSync) : file_(file), fullSync_(fullSync) {
    auto db = std::make_unique<Db>(file, true, fullSync);
    {
        // Read and migrated under the write lock: two servers starting at once
        // do it one after the other.
        Transaction t(*db);
        const int64_t version = schemaVersion(*db);
        if (version > kSchemaVersion)
            throw std::runtime_error(file.string() + ": made by a newer server (schema " + std::to_string(version) + ")");
        // The steps build on each other: version 0 runs both scripts, version 1 just the second.
        // The commit covers them together, so a file is not left between two versions.
        if (version < 1) db->exec(kSchemaV1);
        if (version < 2) db->exec(kSchemaV2);
        t.commit();
    }
    // The migrating connection becomes the first idle one. The block above has ended its
    // transaction by now.
    release(std::move(db));
}

// Defined here because the header merely forward-declares Db, and destroying the pool needs the
// full type.
SqliteStore::~SqliteStore() = default;

// Takes the connection returned last, or opens a new one. There is no upper limit: the pool grows
// to the largest number in use at once and keeps them until the store is destroyed.
std::unique_ptr<Db> SqliteStore::acquire() {
    {
        std::lock_guard lk(poolMutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    // Opened outside poolMutex_, so a slow open doesn't hold up threads that take or return a
    // connection.
    return std::make_unique<Db>(file_, false, fullSync_);
}

void SqliteStore::release(std::unique_ptr<Db> db) {
    if (!db) return;
    std::lock_guard lk(poolMutex_);
    idle_.push_back(std::move(db));
}

SignInResult SqliteStore::signIn(const std::string& addressKey, const std::string& name, const std::string& tokenHash,
                                 int64_t nowMs, const SignInLimit& limit) {
    Conn db(*this);
    // The mutex comes before the transaction. The other way round, one thread could hold the
    // database's write lock while waiting for the mutex, and the mutex's owner would wait for that
    // lock until the busy timeout.
    std::lock_guard w(writeMutex_);
    Transaction t(*db);
    // A bucket left alone for a whole window is full again: as if new.
    db->cached("DELETE FROM signin_buckets WHERE at_ms < ?1")->bind(1, nowMs - limit.windowMs).exec();
    // An address without a row starts with a full bucket and no time elapsed.
    double tokens = limit.count;
    int64_t at = nowMs;
    {
        auto s = db->cached("SELECT tokens, at_ms FROM signin_buckets WHERE address = ?1");
        s->bind(1, addressKey);
        if (s->step()) {
            tokens = s->getDouble(0);
            at = s->getInt(1);
        }
    }
    const BucketStep step = stepBucket(tokens, nowMs - at, limit);
    SignInResult r;
    // A refusal leaves the stored tokens and time alone, so waiting still counts from the last
    // sign-in that was let through.
    if (!step.taken) {
        r.retryAfterSeconds = step.retryAfterSeconds;
        return r;
    }
    // If the clock was set back, the later time is kept; otherwise the same stretch of time would
    // refill the bucket twice. The bucket and the new player are committed together.
    db->cached("INSERT INTO signin_buckets(address, tokens, at_ms) VALUES (?1, ?2, ?3) "
               "ON CONFLICT(address) DO UPDATE SET tokens = excluded.tokens, at_ms = excluded.at_ms")
        ->bind(1, addressKey).bind(2, step.tokens).bind(3, std::max(at, nowMs)).exec();
    db->cached("INSERT INTO players(name, token_hash, created) VALUES (?1, ?2, ?3)")
        ->bind(1, name).bindBlob(2, tokenHash).bind(3, eng::lb::isoUtc(nowMs)).exec();
    r.player = Player{db->lastInsertId(), name};
    t.commit();
    return r;
}

std::optional<Player> SqliteStore::playerByTokenHash(const std::string& tokenHash) {
    Conn db(*this);
    auto s = db->cached("SELECT id, name FROM players WHERE token_hash = ?1");
    s->bindBlob(1, tokenHash);
    if (!s->step()) return std::nullopt;
    return Player{s->getInt(0), s->getText(1)};
}

std::optional<Player> SqliteStore::renamePlayer(int64_t playerId, const std::string& name) {
    Conn db(*this);
    std::lock_guard w(writeMutex_);
    db->cached("UPDATE players SET name = ?1 WHERE id = ?2")->bind(1, name).bind(2, playerId).exec();
    // SQLite counts a matched row as changed even when the name is the same, so 0 means there is
    // no such player.
    if (db->changes() != 1) return std::nullopt;
    return Player{playerId, name};
}

SubmitResult SqliteStore::submit(int64_t playerId, const std::string& board, int64_t ms, const std::string& reportId,
                                 int64_t nowMs, const RateLimit& limit) {
    Conn db(*this);
    std::lock_guard w(writeMutex_);
    Transaction t(*db);
    SubmitResult r;
    // Checked before the rate limit, so a report sent again gets its answer even when the player
    // is at the limit, and adds no row that would count towards it.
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
        // A sliding window over the player's scores on all boards together.
        auto s = db->cached("SELECT COUNT(*), MIN(received_ms) FROM scores WHERE player_id = ?1 AND received_ms > ?2");
        s->bind(1, playerId).bind(2, nowMs - limit.windowMs);
        if (s->step() && s->getInt(0) >= limit.count) {
            r.outcome = Submit::RateLimited;
            // A place frees up when the oldest counted score leaves the window; the wait is
            // rounded up to whole seconds. With a window of 60000, the oldest at 10000 and now at
            // 45500, wait is 24500 and the answer 25 s.
            const int64_t wait = s->getInt(1) + limit.windowMs - nowMs;
            r.retryAfterSeconds = static_cast<int>(std::max<int64_t>(1, (wait + 999) / 1000));
            return r;
        }
    }
    const std::string date = eng::lb::isoUtc(nowMs);
    auto ins = db->cached("INSERT INTO scores(board, player_id, ms, report_id, received_ms, date) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ins->bind(1, board).bind(2, playerId).bind(3, ms).bind(5, nowMs).bind(6, date);
    // NULLs are distinct under UNIQUE (player_id, report_id), so a player can have many scores
    // without a report id; empty strings would collide on the second.
    if (reportId.empty())
        ins->bindNull(4);
    else
        ins->bind(4, reportId);
    ins->exec();
    // Must be read before the insert into best, which sets the last insert id anew.
    const int64_t scoreId = db->lastInsertId();
    // Only a longer time replaces the row. An equal one keeps the older score_id, which places
    // whoever reached the time first higher in the list.
    db->cached("INSERT INTO best(board, player_id, ms, date, score_id) VALUES (?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT(board, player_id) DO UPDATE SET ms = excluded.ms, date = excluded.date, "
               "score_id = excluded.score_id WHERE excluded.ms > best.ms")
        ->bind(1, board).bind(2, playerId).bind(3, ms).bind(4, date).bind(5, scoreId).exec();
    fillRank(*db, board, playerId, r);
    t.commit();
    return r;
}

BoardView SqliteStore::board(const std::string& board, int topN, std::optional<int64_t> playerId) {
    Conn db(*this);
    Transaction t(*db, false);  // the top and the own rank from one snapshot
    BoardView v;
    {
        auto s = db->cached("SELECT b.player_id, p.name, b.ms, b.date FROM best b JOIN players p ON p.id = b.player_id "
                            "WHERE b.board = ?1 ORDER BY b.ms DESC, b.score_id LIMIT ?2");
        s->bind(1, board).bind(2, topN);
        // The position counts every row, shared ranks included, so the rank after a tie skips
        // ahead just as in rankOf.
        int index = 0;
        while (s->step()) {
            ++index;
            BoardEntry e{index, s->getInt(0), s->getText(1), s->getInt(2), s->getText(3)};
            // Equal times share the rank of the first of them.
            if (!v.top.empty() && v.top.back().ms == e.ms) e.rank = v.top.back().rank;
            v.top.push_back(std::move(e));
        }
    }
    // Looked up separately, as the player may be below the top; own stays empty without a score on
    // this board.
    if (playerId) {
        auto s = db->cached("SELECT p.name, b.ms, b.date FROM best b JOIN players p ON p.id = b.player_id "
                            "WHERE b.board = ?1 AND b.player_id = ?2");
        s->bind(1, board).bind(2, *playerId);
        if (s->step()) {
            BoardEntry e{0, *playerId, s->getText(0), s->getInt(1), s->getText(2)};
            e.rank = rankOf(*db, board, e.ms);
            v.own = std::move(e);
        }
    }
    t.commit();
    return v;
}

// Players go out before the scores that refer to them. The best table is left out, since
// importRows works it out again. Both callbacks run inside the read transaction, so the two lists
// match.
void SqliteStore::exportRows(const std::function<void(const PlayerRow&)>& player,
                             const std::function<void(const ScoreRow&)>& score) {
    Conn db(*this);
    Transaction t(*db, false);
    {
        auto s = db->cached("SELECT id, name, token_hash, created FROM players ORDER BY id");
        while (s->step()) player({s->getInt(0), s->getText(1), s->getText(2), s->getText(3)});
    }
    {
        auto s = db->cached("SELECT id, board, player_id, ms, report_id, received_ms, date FROM scores ORDER BY id");
        while (s->step()) {
            ScoreRow r{s->getInt(0), s->getText(1), s->getInt(2), s->getInt(3), std::nullopt, s->getInt(5), s->getText(6)};
            if (!s->isNull(4)) r.reportId = s->getText(4);
            score(r);
        }
    }
    t.commit();
}

// One transaction spans the whole feed, and writeMutex_ is held throughout: feed must not call a
// writing method of this store, which would wait for the same mutex. The adders refer to locals
// here and must not be kept after feed returns.
void SqliteStore::importRows(const std::function<void(const Adders&)>& feed) {
    Conn db(*this);
    std::lock_guard w(writeMutex_);
    Transaction t(*db);
    {
        auto s = db->cached("SELECT (SELECT COUNT(*) FROM players) + (SELECT COUNT(*) FROM scores)");
        if (s->step() && s->getInt(0) > 0)
            throw std::runtime_error(file_.string() + ": already holds a board; import into an empty database");
    }
    Adders adders{
        [&](const PlayerRow& p) {
            db->cached("INSERT INTO players(id, name, token_hash, created) VALUES (?1, ?2, ?3, ?4)")
                ->bind(1, p.id).bind(2, p.name).bindBlob(3, p.tokenHash).bind(4, p.created).exec();
        },
        [&](const ScoreRow& r) {
            // Ids are kept as given, because player_id refers to them and their order decides
            // between equal times below.
            auto ins = db->cached("INSERT INTO scores(id, board, player_id, ms, report_id, received_ms, date) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            ins->bind(1, r.id).bind(2, r.board).bind(3, r.playerId).bind(4, r.ms).bind(6, r.receivedMs).bind(7, r.date);
            if (r.reportId)
                ins->bind(5, *r.reportId);
            else
                ins->bindNull(5);
            ins->exec();
        }};
    feed(adders);
    // Each player's best per board: the longest time, the first one reached.
    db->exec("INSERT INTO best(board, player_id, ms, date, score_id) "
             "SELECT board, player_id, ms, date, id FROM (SELECT board, player_id, ms, date, id, "
             "ROW_NUMBER() OVER (PARTITION BY board, player_id ORDER BY ms DESC, id) AS n FROM scores) WHERE n = 1");
    t.commit();
}

}  // namespace brask::lbserver
