#include "app/leaderboard/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "app/leaderboard/db_uri.h"
#include "engine/leaderboard/protocol.h"

namespace brask::lbserver {

namespace pg {

// The connection broke: the database went away or is restarting.
struct Lost : std::runtime_error {
    Lost(const std::string& what, bool duringCommit) : std::runtime_error(what), duringCommit(duringCommit) {}
    bool duringCommit;
};

// The database refused a statement; `state` is its SQLSTATE.
struct Error : std::runtime_error {
    Error(const std::string& what, std::string state) : std::runtime_error(what), state(std::move(state)) {}
    std::string state;
};

struct Bytes {
    std::string_view raw;
};

// A statement parameter, sent as text; bytes go as bytea's hex form.
class Param {
public:
    Param(int64_t v) : v_(std::to_string(v)) {}
    Param(int v) : v_(std::to_string(v)) {}
    Param(double v) {
        char buf[64];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
        v_ = std::string(buf, ec == std::errc() ? p : buf);
    }
    Param(const std::string& v) : v_(v) {}
    Param(const char* v) : v_(v) {}
    Param(std::nullptr_t) {}
    Param(const std::optional<std::string>& v) : v_(v) {}
    Param(Bytes b) {
        static const char* d = "0123456789abcdef";
        std::string s = "\\x";
        for (unsigned char ch : b.raw) {
            s += d[ch >> 4];
            s += d[ch & 15];
        }
        v_ = std::move(s);
    }
    const char* c_str() const { return v_ ? v_->c_str() : nullptr; }

private:
    std::optional<std::string> v_;
};

class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    int rows() const { return PQntuples(r_); }
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
    }
    int64_t integer(int row, int col) const {
        const char* s = PQgetvalue(r_, row, col);
        int64_t v = 0;
        std::from_chars(s, s + std::strlen(s), v);
        return v;
    }
    double real(int row, int col) const {
        const char* s = PQgetvalue(r_, row, col);
        double v = 0;
        std::from_chars(s, s + std::strlen(s), v);
        return v;
    }
    // bytea comes back as \x and hex digits.
    std::string bytes(int row, int col) const {
        const std::string t = text(row, col);
        std::string out;
        for (size_t i = 2; i + 1 < t.size(); i += 2) {
            unsigned v = 0;
            std::from_chars(t.data() + i, t.data() + i + 2, v, 16);
            out += static_cast<char>(v);
        }
        return out;
    }

private:
    PGresult* r_;
};

class Conn {
public:
    Conn(PGconn* c, const std::string& uri) : c_(c), uri_(uri) {}
    ~Conn() { PQfinish(c_); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // A statement with parameters, prepared on this connection at its first
    // use (`sql` is a string literal: it is the key).
    Result exec(const char* sql, std::initializer_list<Param> params = {}) {
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            const std::string name = "brask" + std::to_string(prepared_.size() + 1);
            check(PQprepare(c_, name.c_str(), sql, 0, nullptr), false);
            it = prepared_.emplace(sql, name).first;
        }
        std::vector<const char*> values;
        for (const Param& p : params) values.push_back(p.c_str());
        return check(PQexecPrepared(c_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                    nullptr, 0),
                     false);
    }
    // Statements without parameters (transaction control, the schema).
    Result simple(const char* sql, bool commit = false) { return check(PQexec(c_, sql), commit); }

    bool idle() const { return PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) == PQTRANS_IDLE; }
    void rollbackQuietly() {
        if (PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) != PQTRANS_IDLE) PQclear(PQexec(c_, "ROLLBACK"));
    }

private:
    Result check(PGresult* r, bool commit) {
        Result res(r);
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return res;
        const char* stateText = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string state = stateText ? stateText : "";
        const std::string message = safeMessage(r ? PQresultErrorMessage(r) : PQerrorMessage(c_), uri_);
        // Class 08 and the shutdown states: the server went or is going away.
        if (PQstatus(c_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" ||
            state == "57P03")
            throw Lost(message.empty() ? "connection lost" : message, commit);
        throw Error(message, state);
    }

    PGconn* c_;
    const std::string& uri_;
    std::map<const char*, std::string> prepared_;
};

// BEGIN on creation, ROLLBACK when it goes uncommitted.
class Tx {
public:
    explicit Tx(Conn& c, const char* begin = "BEGIN") : c_(c) { c_.simple(begin); }
    ~Tx() {
        if (!done_) c_.rollbackQuietly();
    }
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    void commit() {
        done_ = true;
        c_.simple("COMMIT", true);
    }

private:
    Conn& c_;
    bool done_ = false;
};

}  // namespace pg

namespace {

using pg::Bytes;
using pg::Conn;
using pg::Tx;

constexpr auto kPoolWait = std::chrono::seconds(3);
// While the database is down, one connection attempt this often; other
// requests get their 503 at once.
constexpr auto kRetryGap = std::chrono::milliseconds(200);
constexpr int64_t kMigrationLock = 0x6272736b;  // any number all servers agree on

static_assert(eng::lb::kMaxScoreMs == 86400000, "the CHECK below holds the same bound");

// The same tables as the SQLite store's, in PostgreSQL's types.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS players(
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    name TEXT NOT NULL,
    token_hash BYTEA NOT NULL UNIQUE,
    created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS scores(
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    board TEXT NOT NULL,
    player_id BIGINT NOT NULL REFERENCES players(id),
    ms BIGINT NOT NULL CHECK (ms > 0 AND ms <= 86400000),
    report_id TEXT,
    received_ms BIGINT NOT NULL,
    date TEXT NOT NULL,
    UNIQUE (player_id, report_id));
CREATE INDEX IF NOT EXISTS scores_recent ON scores(player_id, received_ms);
CREATE TABLE IF NOT EXISTS best(
    board TEXT NOT NULL,
    player_id BIGINT NOT NULL REFERENCES players(id),
    ms BIGINT NOT NULL,
    date TEXT NOT NULL,
    score_id BIGINT NOT NULL,
    PRIMARY KEY (board, player_id));
CREATE INDEX IF NOT EXISTS best_rank ON best(board, ms DESC, score_id);
CREATE TABLE IF NOT EXISTS signin_buckets(
    address TEXT PRIMARY KEY,
    tokens DOUBLE PRECISION NOT NULL,
    at_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS signin_buckets_at ON signin_buckets(at_ms);
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
DELETE FROM schema_version;
INSERT INTO schema_version(version) VALUES (2);
)";

// The best and rank of a player on a board, when there is one.
void fillRank(Conn& c, const std::string& board, int64_t playerId, SubmitResult& r) {
    auto res = c.exec("SELECT b.ms, (SELECT COUNT(*) FROM best o WHERE o.board = b.board AND o.ms > b.ms) "
                      "FROM best b WHERE b.board = $1 AND b.player_id = $2",
                      {board, playerId});
    if (res.rows() == 1) {
        r.bestMs = res.integer(0, 0);
        r.rank = static_cast<int>(res.integer(0, 1)) + 1;
    }
}

}  // namespace

// A pooled connection, back to the pool when done unless it broke.
class PgStore::Lease {
public:
    explicit Lease(PgStore& s) : store_(s), conn_(s.acquire()) {}
    ~Lease() { store_.release(std::move(conn_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn& operator*() { return *conn_; }
    void discard() { conn_.reset(); }

private:
    PgStore& store_;
    std::unique_ptr<Conn> conn_;
};

PgStore::PgStore(std::string uri, int poolSize) : uri_(std::move(uri)), poolSize_(std::max(1, poolSize)) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(uri_.c_str(), &err);
    if (!opts) {
        const std::string why = err ? safeMessage(err, uri_) : "out of memory";
        PQfreemem(err);
        throw std::runtime_error("--db " + maskedDatabase(uri_) + ": not a usable PostgreSQL URI: " + why);
    }
    PQconninfoFree(opts);
    auto c = connect();
    try {
        migrate(*c);
    } catch (const std::exception& e) {
        throw std::runtime_error(maskedDatabase(uri_) + ": cannot set up the schema: " + e.what());
    }
    std::lock_guard lk(m_);
    idle_.push_back(std::move(c));
}

PgStore::~PgStore() = default;

std::string PgStore::describe() const { return maskedDatabase(uri_); }

std::unique_ptr<Conn> PgStore::connect() {
    // The URI's own connect_timeout, when it has one, wins: it comes later.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"3", "brask-leaderboard", uri_.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c) throw StoreUnavailable("cannot reach the score database " + maskedDatabase(uri_) + ": out of memory");
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = safeMessage(PQerrorMessage(c), uri_);
        PQfinish(c);
        throw StoreUnavailable("cannot reach the score database " + maskedDatabase(uri_) + ": " + why);
    }
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // "already exists, skipping" and the like
    return std::make_unique<Conn>(c, uri_);
}

void PgStore::migrate(Conn& c) {
    Tx t(c);
    // Servers starting at once migrate one after the other.
    c.exec("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
    int64_t version = 0;
    if (c.exec("SELECT to_regclass('schema_version') IS NOT NULL").text(0, 0) == "t") {
        auto v = c.exec("SELECT MAX(version) FROM schema_version");
        if (v.rows() == 1 && !v.isNull(0, 0)) version = v.integer(0, 0);
    }
    if (version > kSchemaVersion)
        throw std::runtime_error("made by a newer server (schema " + std::to_string(version) + ")");
    if (version < kSchemaVersion) c.simple(kSchema);
    t.commit();
}

std::unique_ptr<Conn> PgStore::acquire() {
    std::unique_lock lk(m_);
    if (!freed_.wait_for(lk, kPoolWait, [&] { return !idle_.empty() || out_ < poolSize_; }))
        throw StoreUnavailable("no free connection to the score database");
    ++out_;
    if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
    }
    if (down_ && std::chrono::steady_clock::now() < nextTry_) {
        --out_;
        freed_.notify_one();
        throw StoreUnavailable("the score database is unavailable");
    }
    lk.unlock();
    try {
        auto c = connect();
        lk.lock();
        if (down_) {
            down_ = false;
            if (log_) log_("reached the score database again");
        }
        return c;
    } catch (const StoreUnavailable& e) {
        lk.lock();
        --out_;
        if (!down_ && log_) log_(e.what());
        down_ = true;
        nextTry_ = std::chrono::steady_clock::now() + kRetryGap;
        freed_.notify_one();
        throw;
    }
}

void PgStore::release(std::unique_ptr<Conn> conn) {
    std::lock_guard lk(m_);
    --out_;
    // One left inside a transaction (or broken) is not handed to another request.
    if (conn && conn->idle()) idle_.push_back(std::move(conn));
    freed_.notify_one();
}

template <class F>
auto PgStore::run(F&& body) -> decltype(body(std::declval<Conn&>())) {
    for (int attempt = 0;; ++attempt) {
        Lease c(*this);
        try {
            return body(*c);
        } catch (const pg::Lost& e) {
            c.discard();
            {
                // The others were opened to the same server: gone too.
                std::lock_guard lk(m_);
                idle_.clear();
                if (!down_ && log_) log_("lost the score database: " + std::string(e.what()));
                down_ = true;
                nextTry_ = {};
            }
            // Lost in the commit, the outcome is unknown: never say stored.
            // The client sends the report again, and its id settles it.
            if (e.duringCommit || attempt >= 1)
                throw StoreUnavailable("the score database is unavailable: " + std::string(e.what()));
        } catch (const pg::Error& e) {
            // Serialisation failures and deadlocks are worth another go.
            if ((e.state == "40001" || e.state == "40P01") && attempt < 3) continue;
            throw std::runtime_error(maskedDatabase(uri_) + ": " + e.what());
        }
    }
}

SignInResult PgStore::signIn(const std::string& addressKey, const std::string& name, const std::string& tokenHash,
                             int64_t nowMs, const SignInLimit& limit) {
    return run([&](Conn& c) {
        Tx t(c);
        // Buckets left alone for a whole window are full again: as if new.
        // Those another sign-in holds are left for the next one.
        c.exec("DELETE FROM signin_buckets WHERE address IN (SELECT address FROM signin_buckets "
               "WHERE at_ms < $1 LIMIT 100 FOR UPDATE SKIP LOCKED)",
               {nowMs - limit.windowMs});
        c.exec("INSERT INTO signin_buckets(address, tokens, at_ms) VALUES ($1, $2, $3) ON CONFLICT (address) DO NOTHING",
               {addressKey, static_cast<double>(limit.count), nowMs});
        // Sign-ins from one address, on any server, take turns here.
        double tokens = limit.count;
        int64_t at = nowMs;
        auto row = c.exec("SELECT tokens, at_ms FROM signin_buckets WHERE address = $1 FOR UPDATE", {addressKey});
        if (row.rows() == 1) {
            tokens = row.real(0, 0);
            at = row.integer(0, 1);
        }
        const BucketStep step = stepBucket(tokens, nowMs - at, limit);
        SignInResult r;
        if (!step.taken) {
            r.retryAfterSeconds = step.retryAfterSeconds;
            t.commit();
            return r;
        }
        c.exec("INSERT INTO signin_buckets(address, tokens, at_ms) VALUES ($1, $2, $3) "
               "ON CONFLICT (address) DO UPDATE SET tokens = excluded.tokens, at_ms = excluded.at_ms",
               {addressKey, step.tokens, std::max(at, nowMs)});
        auto id = c.exec("INSERT INTO players(name, token_hash, created) VALUES ($1, $2, $3) RETURNING id",
                         {name, Bytes{tokenHash}, eng::lb::isoUtc(nowMs)});
        t.commit();
        r.player = Player{id.integer(0, 0), name};
        return r;
    });
}

std::optional<Player> PgStore::playerByTokenHash(const std::string& tokenHash) {
    return run([&](Conn& c) -> std::optional<Player> {
        auto r = c.exec("SELECT id, name FROM players WHERE token_hash = $1", {Bytes{tokenHash}});
        if (r.rows() != 1) return std::nullopt;
        return Player{r.integer(0, 0), r.text(0, 1)};
    });
}

std::optional<Player> PgStore::renamePlayer(int64_t playerId, const std::string& name) {
    return run([&](Conn& c) -> std::optional<Player> {
        auto r = c.exec("UPDATE players SET name = $1 WHERE id = $2 RETURNING id, name", {name, playerId});
        if (r.rows() != 1) return std::nullopt;
        return Player{r.integer(0, 0), r.text(0, 1)};
    });
}

SubmitResult PgStore::submit(int64_t playerId, const std::string& board, int64_t ms, const std::string& reportId,
                             int64_t nowMs, const RateLimit& limit) {
    return run([&](Conn& c) {
        Tx t(c);
        SubmitResult r;
        // One player's reports, on any server, take turns from here: the
        // report id check and the window count below see each other.
        c.exec("SELECT 1 FROM players WHERE id = $1 FOR UPDATE", {playerId});
        if (!reportId.empty()) {
            auto dup = c.exec("SELECT 1 FROM scores WHERE player_id = $1 AND report_id = $2", {playerId, reportId});
            if (dup.rows() > 0) {
                r.outcome = Submit::Duplicate;
                fillRank(c, board, playerId, r);
                t.commit();
                return r;
            }
        }
        {
            auto w = c.exec("SELECT COUNT(*), MIN(received_ms) FROM scores WHERE player_id = $1 AND received_ms > $2",
                            {playerId, nowMs - limit.windowMs});
            if (w.integer(0, 0) >= limit.count) {
                r.outcome = Submit::RateLimited;
                const int64_t wait = w.integer(0, 1) + limit.windowMs - nowMs;
                r.retryAfterSeconds = static_cast<int>(std::max<int64_t>(1, (wait + 999) / 1000));
                t.commit();
                return r;
            }
        }
        const std::string date = eng::lb::isoUtc(nowMs);
        auto id = c.exec("INSERT INTO scores(board, player_id, ms, report_id, received_ms, date) "
                         "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                         {board, playerId, ms, reportId.empty() ? pg::Param(nullptr) : pg::Param(reportId), nowMs, date});
        c.exec("INSERT INTO best(board, player_id, ms, date, score_id) VALUES ($1, $2, $3, $4, $5) "
               "ON CONFLICT (board, player_id) DO UPDATE SET ms = excluded.ms, date = excluded.date, "
               "score_id = excluded.score_id WHERE excluded.ms > best.ms",
               {board, playerId, ms, date, id.integer(0, 0)});
        fillRank(c, board, playerId, r);
        t.commit();
        return r;
    });
}

BoardView PgStore::board(const std::string& board, int topN, std::optional<int64_t> playerId) {
    return run([&](Conn& c) {
        Tx t(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");  // the top and the own rank from one snapshot
        BoardView v;
        auto top = c.exec("SELECT b.player_id, p.name, b.ms, b.date FROM best b JOIN players p ON p.id = b.player_id "
                          "WHERE b.board = $1 ORDER BY b.ms DESC, b.score_id LIMIT $2",
                          {board, topN});
        for (int i = 0; i < top.rows(); ++i) {
            BoardEntry e{i + 1, top.integer(i, 0), top.text(i, 1), top.integer(i, 2), top.text(i, 3)};
            // Equal times share the rank of the first of them.
            if (!v.top.empty() && v.top.back().ms == e.ms) e.rank = v.top.back().rank;
            v.top.push_back(std::move(e));
        }
        if (playerId) {
            auto own = c.exec("SELECT p.name, b.ms, b.date, "
                              "(SELECT COUNT(*) FROM best o WHERE o.board = b.board AND o.ms > b.ms) "
                              "FROM best b JOIN players p ON p.id = b.player_id WHERE b.board = $1 AND b.player_id = $2",
                              {board, *playerId});
            if (own.rows() == 1)
                v.own = BoardEntry{static_cast<int>(own.integer(0, 3)) + 1, *playerId, own.text(0, 0),
                                   own.integer(0, 1), own.text(0, 2)};
        }
        t.commit();
        return v;
    });
}

void PgStore::exportRows(const std::function<void(const PlayerRow&)>& player,
                         const std::function<void(const ScoreRow&)>& score) {
    run([&](Conn& c) {
        Tx t(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        // Through cursors, a thousand rows at a time, however large the board.
        c.simple("DECLARE brask_players NO SCROLL CURSOR FOR SELECT id, name, token_hash, created FROM players ORDER BY id");
        for (;;) {
            auto r = c.simple("FETCH 1000 FROM brask_players");
            for (int i = 0; i < r.rows(); ++i) player({r.integer(i, 0), r.text(i, 1), r.bytes(i, 2), r.text(i, 3)});
            if (r.rows() == 0) break;
        }
        c.simple("DECLARE brask_scores NO SCROLL CURSOR FOR SELECT id, board, player_id, ms, report_id, received_ms, date "
                 "FROM scores ORDER BY id");
        for (;;) {
            auto r = c.simple("FETCH 1000 FROM brask_scores");
            for (int i = 0; i < r.rows(); ++i) {
                ScoreRow s{r.integer(i, 0), r.text(i, 1), r.integer(i, 2), r.integer(i, 3), std::nullopt,
                           r.integer(i, 5), r.text(i, 6)};
                if (!r.isNull(i, 4)) s.reportId = r.text(i, 4);
                score(s);
            }
            if (r.rows() == 0) break;
        }
        t.commit();
    });
}

void PgStore::importRows(const std::function<void(const Adders&)>& feed) {
    Lease lease(*this);
    Conn& c = *lease;
    try {
        Tx t(c);
        // No server writes while the board comes in.
        c.simple("LOCK TABLE players, scores, best IN SHARE ROW EXCLUSIVE MODE");
        if (c.exec("SELECT (SELECT COUNT(*) FROM players) + (SELECT COUNT(*) FROM scores)").integer(0, 0) > 0)
            throw std::runtime_error(maskedDatabase(uri_) + ": already holds a board; import into an empty database");
        // A lost connection is the store's trouble, not the file's.
        auto unavailable = [](const pg::Lost& e) {
            return StoreUnavailable("lost the score database during the import (nothing was kept): " +
                                    std::string(e.what()));
        };
        Adders adders{
            [&](const PlayerRow& p) {
                try {
                    c.exec("INSERT INTO players(id, name, token_hash, created) VALUES ($1, $2, $3, $4)",
                           {p.id, p.name, Bytes{p.tokenHash}, p.created});
                } catch (const pg::Lost& e) {
                    throw unavailable(e);
                }
            },
            [&](const ScoreRow& s) {
                try {
                    c.exec("INSERT INTO scores(id, board, player_id, ms, report_id, received_ms, date) "
                           "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                           {s.id, s.board, s.playerId, s.ms, s.reportId, s.receivedMs, s.date});
                } catch (const pg::Lost& e) {
                    throw unavailable(e);
                }
            }};
        feed(adders);
        // Each player's best per board: the longest time, the first one reached.
        c.simple("INSERT INTO best(board, player_id, ms, date, score_id) "
                 "SELECT board, player_id, ms, date, id FROM (SELECT board, player_id, ms, date, id, "
                 "ROW_NUMBER() OVER (PARTITION BY board, player_id ORDER BY ms DESC, id) AS n FROM scores) AS ranked "
                 "WHERE n = 1");
        // New players and scores go on after the imported ids.
        c.simple("SELECT setval(pg_get_serial_sequence('players', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM players");
        c.simple("SELECT setval(pg_get_serial_sequence('scores', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM scores");
        t.commit();
    } catch (const pg::Lost& e) {
        lease.discard();
        throw StoreUnavailable(std::string("lost the score database during the import") +
                               (e.duringCommit ? " while committing: see whether the board is there before importing again: "
                                               : " (nothing was kept): ") +
                               e.what());
    } catch (const pg::Error& e) {
        throw std::runtime_error(maskedDatabase(uri_) + ": " + e.what());
    }
}

}  // namespace brask::lbserver
