// Leaderboard speed: a bounded load run against the score server on loopback
// (reports per second held, latency percentiles, every report found in the
// database afterwards), and what the game thread pays for a report or a view.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/leaderboard/score_server.h"
#include "engine/leaderboard/online_leaderboard.h"
#include "engine/leaderboard/protocol.h"
#include "engine/leaderboard/sqlite_db.h"
#include "engine/leaderboard/sqlite_leaderboard.h"
#include "engine/services/log.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr const char* kBoard = "survival_time_best";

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

// Nearest rank, sorting the caller's vector in place; an empty one gives 0. For 4000 samples and p
// = 0.99 the index is 0.99 * 3999 + 0.5 cut to 3959, and p = 1 gives 3999, the largest.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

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
        // Always more than the clients, each of which keeps its connection open: 4 clients give 8,
        // 8 give 10.
        cfg.threads = std::max(8, threads + 2);
        cfg.fullSync = fullSync;
        cfg.quiet = true;
        brask::lbserver::ScoreServer server(cfg);
        const int port = server.start();

        // One latency list per thread, so no lock is needed; the outer vector keeps its size while
        // they run, and the lists are merged only after the joins.
        std::vector<std::vector<double>> lat(static_cast<size_t>(threads));
        std::atomic<int> failed{0};
        // Start gate: each thread signs its players in, raises ready and spins until go, so
        // sign-ins stay out of the measured time.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", port);
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                std::vector<std::string> tokens;
                for (int p = 0; p < kPlayersPerThread; ++p) {
                    auto r = c.Post("/v1/signin", json{{"name", "p" + std::to_string(t) + "_" + std::to_string(p)}}.dump(),
                                    "application/json");
                    // A thread that fails to sign in must still raise ready, or the main thread
                    // would wait for it forever. Its reports are then never sent, and the run ends
                    // as an error.
                    if (!r || r->status != 201) {
                        ++failed;
                        ++ready;
                        return;
                    }
                    tokens.push_back(json::parse(r->body).at("token").get<std::string>());
                }
                // The first total % threads threads take one report more: 10 over 4 threads would
                // be 3, 3, 2, 2.
                const int mine = total / threads + (t < total % threads ? 1 : 0);
                auto& l = lat[static_cast<size_t>(t)];
                l.reserve(static_cast<size_t>(mine));
                ++ready;
                while (!go) std::this_thread::yield();
                for (int i = 0; i < mine; ++i) {
                    // Built before t0 is read, so the random id and the JSON count towards the
                    // throughput but not the latency.
                    const std::string body =
                        json{{"ms", 1000 + i}, {"report_id", eng::lb::randomHex(eng::lb::kReportIdBytes)}}.dump();
                    const httplib::Headers h{{"Authorization", "Bearer " + tokens[static_cast<size_t>(i) % tokens.size()]}};
                    const auto t0 = Clock::now();
                    auto r = c.Post(std::string("/v1/boards/") + kBoard + "/scores", h, body, "application/json");
                    l.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (!r || r->status != 201) ++failed;
                }
            });
        }
        while (ready < threads) std::this_thread::yield();
        // Read before the gate opens, so no report can precede it; the time ends when the slowest
        // thread is done.
        const auto start = Clock::now();
        go = true;
        for (auto& th : pool) th.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        server.stop();

        std::vector<double> all;
        for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
        eng::sql::Db db(cfg.database, false, false);
        eng::sql::Stmt count(db, "SELECT COUNT(*) FROM scores");
        const int64_t stored = count.step() ? count.getInt(0) : -1;
        if (failed > 0 || stored != total) {
            // A lost report voids the figures. SkipWithError does not leave the loop itself, hence
            // the break.
            state.SkipWithError(("failed " + std::to_string(failed.load()) + ", stored " + std::to_string(stored) +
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
// One iteration is one whole load run, and manual time leaves out server start, sign-ins and the
// final count. The last two cases differ only in fsync.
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
