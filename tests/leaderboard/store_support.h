#pragma once
// A score store under test, of either kind: an SQLite file in a temporary
// folder, or a database on a PostgreSQL server of its own.
#include <memory>
#include <string>

#include "support.h"
#include "tests/support/postgres_server.h"

namespace lbtest {

enum class StoreKind { Sqlite, Postgres };

inline std::string kindName(StoreKind k) { return k == StoreKind::Sqlite ? "Sqlite" : "Postgres"; }

struct Backend {
    StoreKind kind;
    TempDir dir;
    std::unique_ptr<testsupport::PostgresServer> pg;
    std::string database;
    static constexpr const char* kDbName = "board";

    explicit Backend(StoreKind k) : kind(k) {
        if (k == StoreKind::Postgres) {
            pg = std::make_unique<testsupport::PostgresServer>();
            database = pg->createDatabase(kDbName);
        } else {
            database = (dir.path / "scores.sqlite").string();
        }
    }
    brask::lbserver::ServerConfig config() const {
        auto c = serverConfig(dir.path);
        c.database = database;
        return c;
    }
    // The one number a query (no parameters, same SQL in both) gives.
    int64_t count(const std::string& sql) const {
        if (kind == StoreKind::Sqlite) return countRows(database, sql.c_str());
        return std::stoll(pg->query(kDbName, sql));
    }
};

}  // namespace lbtest
