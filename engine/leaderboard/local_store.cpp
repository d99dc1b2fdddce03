/*
 * Keeps runs, best times, unsent reports and server accounts in one SQLite file. The constructor
 * brings the file to the current schema. addRun then writes a run, the player's best time and, for
 * a server, an outbox row in a single transaction. view ranks players from the best table, while
 * pending and removePending let a sender work through the outbox, oldest report first.
 */
#include "engine/leaderboard/local_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "engine/leaderboard/protocol.h"

namespace eng::lb {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kMaxTop = 1000;

// best can be derived from runs: it holds one row per board and player, so ranking need not go
// through all runs. Its best_rank index has the order that view reads in.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS runs(
    id INTEGER PRIMARY KEY,
    board TEXT NOT NULL,
    player TEXT NOT NULL,
    ms INTEGER NOT NULL CHECK (ms > 0),
    date TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS runs_by_board ON runs(board);
CREATE TABLE IF NOT EXISTS best(
    board TEXT NOT NULL,
    player TEXT NOT NULL,
    ms INTEGER NOT NULL,
    date TEXT NOT NULL,
    run_id INTEGER NOT NULL,
    PRIMARY KEY (board, player));
CREATE INDEX IF NOT EXISTS best_rank ON best(board, ms DESC, run_id);
CREATE TABLE IF NOT EXISTS outbox(
    id INTEGER PRIMARY KEY,
    server TEXT NOT NULL,
    board TEXT NOT NULL,
    ms INTEGER NOT NULL,
    report_id TEXT NOT NULL UNIQUE,
    created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
    server TEXT PRIMARY KEY,
    player_id INTEGER NOT NULL,
    token TEXT NOT NULL,
    name TEXT NOT NULL);
)";

// The rank is one more than the number of players with a strictly longer time. With times 90, 70
// and 70, both players at 70 get rank 2, which agrees with the ranks view gives out.
int rankOf(sql::Db& db, const std::string& board, int64_t ms) {
    auto s = db.cached("SELECT COUNT(*) FROM best WHERE board = ?1 AND ms > ?2");
    s->bind(1, board).bind(2, ms);
    return s->step() ? static_cast<int>(s->getInt(0)) + 1 : 1;
}

}  // namespace

LocalStore::LocalStore(const std::filesystem::path& file) : db_(file, true, true) {
    // The accounts table holds the server's token: readable by the player only.
    // SQLite gives the -wal and -shm files it creates later the same mode.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        std::filesystem::path p = file;
        p += suffix;
        if (std::filesystem::exists(p, ec))
            std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, ec);
    }
    // A new database has user_version 0, which leads to the schema step below.
    int64_t version = 0;
    {
        auto v = db_.cached("PRAGMA user_version");
        if (v->step()) version = v->getInt(0);
    }
    // Checked before any table is written, so a file with a later layout is not changed to this
    // schema.
    if (version > kSchemaVersion)
        throw sql::Error(file.string() + ": made by a newer version of the game (schema " +
                             std::to_string(version) + ")", SQLITE_CANTOPEN);
    if (version < kSchemaVersion) {
        // Tables and version number are committed together. If this is cut short, the version
        // stays 0 and the next open does the step again.
        sql::Transaction t(db_);
        db_.exec(kSchema);
        db_.exec("PRAGMA user_version = 1");
        t.commit();
    }
}

void LocalStore::addRun(const std::string& board, const std::string& player, int64_t ms, int64_t unixMs,
                        const std::string& server) {
    const std::string date = isoUtc(unixMs);
    sql::Transaction t(db_);
    // The insert into best takes this row's id from lastInsertId, so no other insert may come
    // between the two.
    db_.cached("INSERT INTO runs(board, player, ms, date) VALUES (?1, ?2, ?3, ?4)")
        ->bind(1, board).bind(2, player).bind(3, ms).bind(4, date).exec();
    // An equal time keeps the earlier run: whoever got there first stays ahead.
    db_.cached("INSERT INTO best(board, player, ms, date, run_id) VALUES (?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT(board, player) DO UPDATE SET ms = excluded.ms, date = excluded.date, "
               "run_id = excluded.run_id WHERE excluded.ms > best.ms")
        ->bind(1, board).bind(2, player).bind(3, ms).bind(4, date).bind(5, db_.lastInsertId()).exec();
    // The report id is made once and stored with the row, so each attempt to send the report
    // carries the same id.
    if (!server.empty())
        db_.cached("INSERT INTO outbox(server, board, ms, report_id, created) VALUES (?1, ?2, ?3, ?4, ?5)")
            ->bind(1, server).bind(2, board).bind(3, ms).bind(4, randomHex(kReportIdBytes)).bind(5, date).exec();
    t.commit();
}

std::vector<Run> LocalStore::runs(const std::string& board) {
    std::vector<Run> out;
    auto s = db_.cached("SELECT player, ms, date FROM runs WHERE board = ?1 ORDER BY id");
    s->bind(1, board);
    while (s->step()) out.push_back({s->getText(0), s->getInt(1), s->getText(2)});
    return out;
}

LeaderboardView LocalStore::view(const std::string& board, int topN, const std::string& player) {
    LeaderboardView v;
    // One transaction around the reads makes the top list and the player's own entry come from the
    // same state, even if another connection writes in between.
    sql::Transaction snapshot(db_, false);
    // With topN at 0 or below the list stays empty, but the player's own entry is still looked up.
    if (const int n = std::clamp(topN, 0, kMaxTop); n > 0) {
        auto s = db_.cached("SELECT player, ms, date FROM best WHERE board = ?1 ORDER BY ms DESC, run_id LIMIT ?2");
        s->bind(1, board).bind(2, n);
        while (s->step()) {
            // The rank starts as the position in the list and is lowered for a tie: times 90, 70,
            // 70, 50 get ranks 1, 2, 2, 4.
            LeaderboardEntry e{static_cast<int>(v.top.size()) + 1, s->getText(0), s->getInt(1), s->getText(2)};
            // Equal times share the rank of the first of them.
            if (!v.top.empty() && v.top.back().milliseconds == e.milliseconds) e.rank = v.top.back().rank;
            v.top.push_back(std::move(e));
        }
    }
    auto own = db_.cached("SELECT ms, date FROM best WHERE board = ?1 AND player = ?2");
    own->bind(1, board).bind(2, player);
    // Counted on its own, not searched for in top, so a player below the last listed place gets a
    // rank too. Without a run on this board, own is not set.
    if (own->step()) v.own = LeaderboardEntry{rankOf(db_, board, own->getInt(0)), player, own->getInt(0), own->getText(1)};
    snapshot.commit();
    return v;
}

// Reading does not take rows out; a report stays queued until removePending is called with its id.
std::vector<PendingReport> LocalStore::pending(const std::string& server, int limit) {
    std::vector<PendingReport> out;
    auto s = db_.cached("SELECT id, board, ms, report_id FROM outbox WHERE server = ?1 ORDER BY id LIMIT ?2");
    s->bind(1, server).bind(2, limit);
    while (s->step()) out.push_back({s->getInt(0), s->getText(1), s->getInt(2), s->getText(3)});
    return out;
}

int LocalStore::pendingCount(const std::string& server) {
    auto s = db_.cached("SELECT COUNT(*) FROM outbox WHERE server = ?1");
    s->bind(1, server);
    return s->step() ? static_cast<int>(s->getInt(0)) : 0;
}

void LocalStore::removePending(int64_t id) {
    db_.cached("DELETE FROM outbox WHERE id = ?1")->bind(1, id).exec();
}

std::optional<Account> LocalStore::account(const std::string& server) {
    auto s = db_.cached("SELECT player_id, token, name FROM accounts WHERE server = ?1");
    s->bind(1, server);
    if (!s->step()) return std::nullopt;
    return Account{s->getInt(0), s->getText(1), s->getText(2)};
}

// There is one account per server, so saving again replaces the player id, token and name.
void LocalStore::saveAccount(const std::string& server, const Account& a) {
    db_.cached("INSERT INTO accounts(server, player_id, token, name) VALUES (?1, ?2, ?3, ?4) "
               "ON CONFLICT(server) DO UPDATE SET player_id = excluded.player_id, "
               "token = excluded.token, name = excluded.name")
        ->bind(1, server).bind(2, a.playerId).bind(3, a.token).bind(4, a.name).exec();
}

// Outbox rows for the server stay, so they can still be sent under a new account.
void LocalStore::dropAccount(const std::string& server) {
    db_.cached("DELETE FROM accounts WHERE server = ?1")->bind(1, server).exec();
}

}  // namespace eng::lb
