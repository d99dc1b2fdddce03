// The report load both leaderboard benches drive: client threads that sign in
// a few players each, wait for one start signal, then post their share of
// reports and time each one.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/leaderboard/protocol.h"

namespace lbbench {

constexpr const char* kBoard = "survival_time_best";

// Nearest-rank pick with p as a fraction from 0 to 1: for 100 samples and p = 0.95 the index is
// 0.95 * 99 + 0.5 = 94.55, cut to 94. It sorts the caller's vector in place, and an empty one
// gives 0.
inline double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

struct LoadResult {
    double wallSeconds = 0;
    std::vector<double> latenciesMs;  // every report's, all threads
    int failed = 0;
};

// `total` reports from `threads` clients made by `clientFor(thread)`.
inline LoadResult runReportLoad(const std::function<std::unique_ptr<httplib::Client>(int)>& clientFor, int threads,
                                int total, int playersPerThread = 4) {
    using json = nlohmann::json;
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> lat(static_cast<size_t>(threads));
    std::atomic<int> failed{0}, ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            auto c = clientFor(t);
            std::vector<std::string> tokens;
            for (int p = 0; p < playersPerThread; ++p) {
                auto r = c->Post("/v1/signin", json{{"name", "p" + std::to_string(t) + "_" + std::to_string(p)}}.dump(),
                                 "application/json");
                if (!r || r->status != 201) {
                    // A client that can't sign in still counts itself ready, or the main thread
                    // would spin on the ready count for ever. It adds one failure and sends none
                    // of its share.
                    ++failed;
                    ++ready;
                    return;
                }
                tokens.push_back(json::parse(r->body).at("token").get<std::string>());
            }
            // The remainder goes to the lowest threads: 10 reports over 4 threads are split 3, 3,
            // 2, 2.
            const int mine = total / threads + (t < total % threads ? 1 : 0);
            auto& l = lat[static_cast<size_t>(t)];
            // Reserved before the start signal so that no vector growth falls inside the measured
            // run.
            l.reserve(static_cast<size_t>(mine));
            ++ready;
            while (!go) std::this_thread::yield();
            for (int i = 0; i < mine; ++i) {
                // Built before t0, so the JSON and the random id count towards wall time but not
                // towards latency.
                const std::string body =
                    json{{"ms", 1000 + i}, {"report_id", eng::lb::randomHex(eng::lb::kReportIdBytes)}}.dump();
                const httplib::Headers h{{"Authorization", "Bearer " + tokens[static_cast<size_t>(i) % tokens.size()]}};
                const auto t0 = Clock::now();
                auto r = c->Post(std::string("/v1/boards/") + kBoard + "/scores", h, body, "application/json");
                // Recorded whether or not the report succeeds, so failed ones are in the
                // percentiles too.
                l.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!r || r->status != 201) ++failed;
            }
        });
    }
    while (ready < threads) std::this_thread::yield();
    // Taken before go is set, so no report can start ahead of the clock.
    const auto start = Clock::now();
    go = true;
    for (auto& th : pool) th.join();
    LoadResult out;
    out.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& l : lat) out.latenciesMs.insert(out.latenciesMs.end(), l.begin(), l.end());
    out.failed = failed;
    return out;
}

}  // namespace lbbench
