// Leaderboard speed: a bounded load run against the score server on loopback
// (reports per second held, latency percentiles, every report found in the
// database afterwards), and what the game thread pays for a report or a view.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/leaderboard/score_server.h"
#include "bench/leaderboard/report_load.h"
#include "engine/leaderboard/online_leaderboard.h"
#include "engine/leaderboard/protocol.h"
#include "engine/leaderboard/sqlite_db.h"
#include "engine/leaderboard/sqlite_leaderboard.h"
#include "engine/services/log.h"

namespace {

using json = nlohmann::json;
using lbbench::kBoard;

// A fresh folder, deleted with all it holds when the object goes. The benchmarks declare it first,
// so it is destroyed last, after the boards and databases opened inside it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "brask-lb-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() {
        // With an error_code a failed removal is ignored instead of thrown out of a destructor,
        // which would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

using lbbench::percentile;

// Args: client threads, total reports, fsync every commit (1) or not (0).
void BM_ServerLoad(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int total = static_cast<int>(state.range(1));
    const bool fullSync = state.range(2) != 0;
    constexpr int kPlayersPerThread = 4;
    eng::log::setQuiet(true);
    for (auto _ : state) {
        TempDir dir;
        brask::lbserver::ServerConfig cfg;
        cfg.port = 0;
        cfg.database = dir.path / "scores.sqlite";
        cfg.boards = {kBoard};
        cfg.rateLimit = 1000000;  // the load comes from few players; the limit is not what is measured
        cfg.signInLimit = 1000000;  // nor the sign-ins of one address
        cfg.threads = std::max(8, threads + 2);
        cfg.fullSync = fullSync;
        cfg.quiet = true;
        brask::lbserver::ScoreServer server(cfg);
        const int port = server.start();

        auto run = lbbench::runReportLoad(
            [&](int) {
                auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
                c->set_keep_alive(true);
                c->set_tcp_nodelay(true);
                return c;
            },
            threads, total, kPlayersPerThread);
        const double wall = run.wallSeconds;
        auto& all = run.latenciesMs;
        const int failed = run.failed;
        state.SetIterationTime(wall);
        server.stop();

        eng::sql::Db db(cfg.database, false, false);
        eng::sql::Stmt count(db, "SELECT COUNT(*) FROM scores");
        const int64_t stored = count.step() ? count.getInt(0) : -1;
        if (failed > 0 || stored != total) {
            state.SkipWithError(("failed " + std::to_string(failed) + ", stored " + std::to_string(stored) +
                                 " of " + std::to_string(total)).c_str());
            break;
        }
        state.counters["reports_per_s"] = static_cast<double>(total) / wall;
        state.counters["p50_ms"] = percentile(all, 0.50);
        state.counters["p99_ms"] = percentile(all, 0.99);
        state.counters["max_ms"] = percentile(all, 1.0);
        state.counters["stored"] = static_cast<double>(stored);
    }
}
BENCHMARK(BM_ServerLoad)
    ->ArgNames({"threads", "reports", "fullsync"})
    ->Args({4, 4000, 1})
    ->Args({8, 4000, 1})
    ->Args({8, 4000, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the game-over frame pays: one run into the local board (fsync'd).
void BM_LocalReport(benchmark::State& state) {
    TempDir dir;
    auto board = eng::SqliteLeaderboard::open(dir.path / "leaderboard.sqlite", "Ann");
    int64_t ms = 1000;
    for (auto _ : state) board->reportScore(ms++, kBoard);
}
BENCHMARK(BM_LocalReport)->Unit(benchmark::kMicrosecond);

// The same through the online board, with its server down: the game thread
// only writes the run and its queue entry.
void BM_OnlineReportServerDown(benchmark::State& state) {
    TempDir dir;
    eng::log::setQuiet(true);
    eng::OnlineOptions o;
    o.serverUrl = "http://127.0.0.1:1";
    o.retryMin = std::chrono::minutes(1);
    eng::OnlineLeaderboard board(eng::SqliteLeaderboard::open(dir.path / "leaderboard.sqlite", "Ann"), o);
    board.activate();
    int64_t ms = 1000;
    for (auto _ : state) {
        board.reportScore(ms++, kBoard);
        // Timed with the report: the figure is for both calls together.
        board.poll();
    }
}
BENCHMARK(BM_OnlineReportServerDown)->Unit(benchmark::kMicrosecond);

// Top 10 and own rank from a local board of N runs by 100 players.
void BM_LocalView(benchmark::State& state) {
    TempDir dir;
    const auto file = dir.path / "leaderboard.sqlite";
    {
        // The inner scope closes the seeding connection and board before the timed board opens the
        // file.
        eng::sql::Db db(file, true, false);
        auto seed = eng::SqliteLeaderboard::open(file, "Ann");  // creates the tables
        // One transaction for all rows; otherwise each insert would commit on its own.
        db.exec("BEGIN");
        eng::sql::Stmt ins(db, "INSERT INTO runs(board, player, ms, date) VALUES (?1, ?2, ?3, '2024-01-01T00:00:00Z')");
        for (int64_t i = 0; i < state.range(0); ++i) {
            // 100 players in turn. 7919 shares no factor with 100000, so the times scatter over
            // 1000 to 100999 without a repeat at these sizes: i = 1 gives 8919, i = 13 gives 3947.
            ins.bind(1, kBoard).bind(2, "p" + std::to_string(i % 100)).bind(3, 1000 + (i * 7919) % 100000);
            ins.exec();
            ins.reset();
        }
        db.exec("COMMIT");
    }
    // One of the seeded players, with 10 runs out of 1000 or 100 out of 10000, so there is a rank
    // to find.
    auto board = eng::SqliteLeaderboard::open(file, "p42");
    for (auto _ : state) benchmark::DoNotOptimize(board->view(kBoard, 10));
}
BENCHMARK(BM_LocalView)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
