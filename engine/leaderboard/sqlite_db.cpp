#include "engine/leaderboard/sqlite_db.h"

#include <sqlite3.h>

#include <climits>

namespace eng::sql {

Stmt::Stmt(Db& db, std::string_view sql) : db_(&db) {
    // The length is passed as an int because a string_view need not end in a zero byte.
    if (sql.size() > static_cast<size_t>(INT_MAX)) db.fail(SQLITE_TOOBIG, "statement too long");
    const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
    if (rc != SQLITE_OK) db.fail(rc, "prepare");
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt::Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(st_);
        db_ = o.db_;
        st_ = o.st_;
        o.st_ = nullptr;
    }
    return *this;
}

void Stmt::check(int rc) const {
    if (rc != SQLITE_OK) db_->fail(rc, "bind");
}

Stmt& Stmt::bind(int i, int64_t v) {
    check(sqlite3_bind_int64(st_, i, v));
    return *this;
}

Stmt& Stmt::bind(int i, double v) {
    check(sqlite3_bind_double(st_, i, v));
    return *this;
}

Stmt& Stmt::bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer may go before
    // step().
    check(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Stmt& Stmt::bindBlob(int i, std::string_view bytes) {
    check(sqlite3_bind_blob64(st_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Stmt& Stmt::bindNull(int i) {
    check(sqlite3_bind_null(st_, i));
    return *this;
}

bool Stmt::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Leave the statement reusable before reporting.
    sqlite3_reset(st_);
    // sqlite3_reset reports the failed step's error again, so its message is still there for
    // fail().
    db_->fail(rc, "step");
}

// Leaves the statement finished but not reset; reset() must come before the next bind().
void Stmt::exec() {
    while (step()) {
    }
}

void Stmt::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int64_t Stmt::getInt(int col) const { return sqlite3_column_int64(st_, col); }
double Stmt::getDouble(int col) const { return sqlite3_column_double(st_, col); }

std::string Stmt::getText(int col) const {
    // Text before length: sqlite3_column_text may convert the value to UTF-8, and the byte count
    // must match the converted text. NULL reads as an empty string; isNull() tells them apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    const int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

bool Stmt::isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Db::Db(const std::filesystem::path& file, bool create, bool fullSync, int busyTimeoutMs) : file_(file) {
    // NOMUTEX drops SQLite's per-connection lock, so two threads must not use this Db at the same
    // time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create) flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle; its message is copied before the close
        // frees it.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(file_.string() + ": " + msg, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    try {
        // The first read also tells a damaged or foreign file apart.
        Stmt mode(*this, "PRAGMA journal_mode=WAL");
        std::string got = mode.step() ? mode.getText(0) : std::string();
        if (got != "wal") throw Error(file_.string() + ": cannot use write-ahead logging (journal mode " + got + ")", SQLITE_CANTOPEN);
        exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        cache_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Db::~Db() {
    cache_.clear();  // statements go before the connection
    sqlite3_close(db_);
}

void Db::fail(int rc, std::string_view what) const {
    std::string msg = file_.string() + ": ";
    msg += db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    msg += " (";
    msg += what;
    msg += ")";
    throw Error(msg, rc);
}

void Db::exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = file_.string() + ": " + (err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw Error(msg, rc);
    }
}

// The key is the pointer, not the text. Two live leases from one literal share a Stmt, and taking
// the second resets the first.
Lease Db::cached(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Stmt>(*this, sql)).first;
    it->second->reset();
    return Lease(*it->second);
}

int64_t Db::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Db::changes() const { return sqlite3_changes(db_); }

Transaction::Transaction(Db& db, bool write) : db_(db) { db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }

Transaction::~Transaction() {
    // Bypasses exec(), whose exception would end the program if it left a destructor.
    if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // If COMMIT throws, done_ stays false and the destructor rolls back.
    db_.exec("COMMIT");
    done_ = true;
}

}  // namespace eng::sql
