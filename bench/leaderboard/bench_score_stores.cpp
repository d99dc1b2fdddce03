// Accepted scores per second on loopback, the same load against every kind
// of board: brask-leaderboard processes on SQLite (fsync'd or not) and on one
// PostgreSQL database (fsync'd) with one and with two servers. Prints one
// table; times are figures, never checks. Every report must be stored, once.
//   bench_score_stores [reports per row, default 3000] [client threads, default 8]
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "bench/leaderboard/report_load.h"
#include "engine/leaderboard/protocol.h"
#include "engine/leaderboard/sqlite_db.h"
#include "tests/support/postgres_server.h"
#include "tests/support/server_process.h"

namespace {

using json = nlohmann::json;
using testsupport::PostgresServer;
using testsupport::ServerProcess;
using lbbench::kBoard;
const std::string kBinary = std::string(BRASK_BINARY_DIR) + "/bin/brask-leaderboard";

struct Row {
    std::string store;
    int servers = 0;
    double perSecond = 0, p50 = 0, p99 = 0;
    int64_t stored = 0;
    int failed = 0;
};

// `total` reports from `threads` clients, each client on one of the servers in turn.
Row load(std::vector<std::unique_ptr<ServerProcess>>& servers, int total, int threads) {
    Row row;
    row.servers = static_cast<int>(servers.size());
    auto run = lbbench::runReportLoad(
        [&](int t) { return servers[static_cast<size_t>(t) % servers.size()]->client(); }, threads, total);
    row.perSecond = total / run.wallSeconds;
    row.p50 = lbbench::percentile(run.latenciesMs, 0.5);
    row.p99 = lbbench::percentile(run.latenciesMs, 0.99);
    row.failed = run.failed;
    return row;
}

std::vector<std::string> serverArgs(const std::string& db, int threads) {
    // The load comes from few players on one address: the limits are not what is measured.
    return {"--board", kBoard, "--db", db, "--quiet", "--rate-limit", "1000000", "--signin-limit", "1000000",
            "--max-connections-per-address", "1000", "--threads", std::to_string(std::max(8, threads + 2)),
            "--db-pool", std::to_string(std::max(4, threads))};
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    const int threads = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 64) : 8;
    std::vector<Row> rows;
    try {
        for (const bool full : {true, false}) {
            char tmpl[] = "/tmp/brask-bench-XXXXXX";
            if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
            const std::filesystem::path dir = tmpl;
            const std::string file = (dir / "scores.sqlite").string();
            auto args = serverArgs(file, threads);
            args.insert(args.end(), {"--sync", full ? "full" : "normal"});
            std::vector<std::unique_ptr<ServerProcess>> servers;
            servers.push_back(std::make_unique<ServerProcess>(kBinary, dir / "server.log", args));
            if (!servers[0]->ready()) throw std::runtime_error("the SQLite server did not start");
            Row r = load(servers, total, threads);
            servers.clear();
            r.store = full ? "sqlite, sync full" : "sqlite, sync normal";
            eng::sql::Db db(file, false, false);
            eng::sql::Stmt count(db, "SELECT COUNT(*) FROM scores");
            r.stored = count.step() ? count.getInt(0) : -1;
            rows.push_back(r);
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        PostgresServer pg(true);
        for (int n : {1, 2}) {
            const std::string name = "board" + std::to_string(n);
            const std::string uri = pg.createDatabase(name);
            std::vector<std::unique_ptr<ServerProcess>> servers;
            for (int i = 0; i < n; ++i) {
                servers.push_back(std::make_unique<ServerProcess>(
                    kBinary, "/tmp/brask-bench-pg-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".log",
                    serverArgs(uri, threads)));
            }
            for (auto& s : servers)
                if (!s->ready()) throw std::runtime_error("a PostgreSQL server did not start: " + s->log.string());
            Row r = load(servers, total, threads);
            for (auto& s : servers) {
                std::error_code ec;
                std::filesystem::remove(s->log, ec);
            }
            servers.clear();
            r.store = "postgresql, fsync on";
            r.stored = std::stoll(pg.query(name, "SELECT COUNT(*) FROM scores"));
            rows.push_back(r);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_score_stores: %s\n", e.what());
        return 1;
    }
    std::printf("accepted scores per second on loopback: %d reports a row from %d clients, keep-alive\n", total, threads);
    std::printf("%-22s %8s %12s %9s %9s %8s %7s\n", "store", "servers", "scores/s", "p50 ms", "p99 ms", "stored", "failed");
    bool ok = true;
    for (const Row& r : rows) {
        std::printf("%-22s %8d %12.0f %9.2f %9.2f %8lld %7d\n", r.store.c_str(), r.servers, r.perSecond, r.p50, r.p99,
                    static_cast<long long>(r.stored), r.failed);
        ok = ok && r.failed == 0 && r.stored == total;
    }
    if (!ok) std::printf("NOT every report was stored once: see the stored and failed columns\n");
    return ok ? 0 : 1;
}
