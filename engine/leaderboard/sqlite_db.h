#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements
// with bound parameters only (no SQL is ever built from values), transactions.
// Failures throw sql::Error carrying the database file name.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace eng::sql {

struct Error : std::runtime_error {
    Error(const std::string& what, int code) : std::runtime_error(what), code(code) {}
    int code;  // SQLite result code (SQLITE_BUSY, SQLITE_NOTADB, ...)
};

class Db;

// A prepared statement. Parameters are 1-based, columns 0-based.
class Stmt {
public:
    Stmt() = default;
    Stmt(Db& db, std::string_view sql);
    ~Stmt();
    Stmt(Stmt&& o) noexcept;
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    Stmt& bind(int i, double v);
    Stmt& bind(int i, std::string_view v);
    Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
    Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
    Stmt& bindBlob(int i, std::string_view bytes);
    Stmt& bindNull(int i);

    // True while a row is available; false when done.
    bool step();
    // Runs to completion (for statements without rows).
    void exec();
    void reset();  // ready to run again; bindings cleared

    int64_t getInt(int col) const;
    double getDouble(int col) const;
    std::string getText(int col) const;
    bool isNull(int col) const;

private:
    void check(int rc) const;
    Db* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

// A cached statement in use; reset when it goes out of scope, so that no
// half-read statement keeps an old snapshot of the database open.
class Lease {
public:
    explicit Lease(Stmt& s) : s_(&s) {}
    ~Lease() { if (s_) s_->reset(); }
    Lease(Lease&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    Stmt* operator->() const { return s_; }
    Stmt& operator*() const { return *s_; }

private:
    Stmt* s_;
};

class Db {
public:
    // Opens (creating when asked) the file in WAL mode with a busy timeout.
    // `fullSync`: fsync every commit (synchronous=FULL) rather than at
    // checkpoints (NORMAL; never corrupts, a power cut may lose the newest commits).
    Db(const std::filesystem::path& file, bool create, bool fullSync, int busyTimeoutMs = 5000);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // For statements without parameters (schema, pragmas).
    void exec(const char* sql);
    // A statement kept for the life of the connection (`sql` must be a string
    // literal: it is the cache key), ready to bind.
    Lease cached(const char* sql);
    int64_t lastInsertId() const;
    int changes() const;

    const std::filesystem::path& file() const { return file_; }
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(int rc, std::string_view what) const;

private:
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::map<const char*, std::unique_ptr<Stmt>> cache_;
};

// BEGIN IMMEDIATE (a writer) or BEGIN (one consistent snapshot for several
// reads) on creation, ROLLBACK on destruction unless commit() ran.
class Transaction {
public:
    explicit Transaction(Db& db, bool write = true);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Db& db_;
    bool done_ = false;
};

}  // namespace eng::sql
