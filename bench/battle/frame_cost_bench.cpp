// What a frame of the range costs as the field fills, headless, one core:
// 0, 100 and 300 idle units (the unit templates, mixed as a battle mixes
// them), and 60 and 300 AI units of both sides fighting each other (seeking,
// bursts, tracers in flight, agents steering). Prints microseconds per frame
// and per unit beside the figures of the frame loop before the per-unit work
// was cut (idle) or the targets (fighting), the heap allocations per frame
// (a counting operator new) and the units still alive at the end.
//
//   frame_cost_bench                      both
//   frame_cost_bench --fighting=U.json,R.json,...
//                                         fight with these pairs of templates
//                                         (Ukrainian, Russian; paths under assets/)
//   frame_cost_bench --alloc-sites        and where the allocations come from
//   frame_cost_bench --one-builder        navigation tiles built on the game thread,
//                                         so that callgrind counts them too
//   frame_cost_bench --fight-frames=N     time N frames of each fight (default 300)
//   frame_cost_bench --nav-delay=D        navigation updates land D frames after they are asked for
//   frame_cost_bench --replans=N          agents whose corridor an update cut plan again N a step
//   frame_cost_bench --walls=N            agents near a rebuilt tile find their walls again N a step
//   frame_cost_bench --fight-rounds=R     fight each battle R times from its start, timing
//                                         R x N frames (the same battle: a steadier tail)
//   frame_cost_bench --frame-log=FILE     each timed frame's wall time, game-thread and
//                                         all-thread CPU (us) and the navigation updates
//                                         that landed in it: what the tail frames are
//
// Beside the mean, each row has the frame times' p50, p95, p99 and worst (the
// JSON counters p50_us, p95_us, p99_us, max_us): a spike once in a hundred
// frames is a stutter the mean hides. "nav waits" counts the navigation updates
// that landed during the timed frames and how many of them the game thread had to
// finish or wait for (their tiles not all built by their landing frame).
//   valgrind --tool=callgrind --collect-atstart=no frame_cost_bench --benchmark_filter=...
//                                         instructions of the timed frames only
//   ... frame_cost_bench --callgrind-frames  and a callgrind dump after each timed frame, named
//                                         by its number and "+" when an update landed in it
#include <benchmark/benchmark.h>
#include <execinfo.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(x)
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/math/random.h"
#include "engine/nav/nav.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "bench/battle/bench_setup.h"
#include "game/register.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/core/game_manager_script.h"
#include "game/units/bot_script.h"

// ---- counting allocator ---------------------------------------------------

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocs{0};
// --alloc-sites: where the counted allocations come from (call stacks, printed at the end),
// one in kSiteStride of them, so the sample spans the whole timed window.
bool gTraceSites = false;
constexpr long kSiteStride = 16;
std::atomic<long> gSeen{0};
constexpr int kSiteDepth = 8;
struct Site {
    void* pc[kSiteDepth];
    int depth;
};
Site gSites[4096];
std::atomic<int> gSiteCount{0};
thread_local bool gInHook = false;

void note() {
    if (!gCounting.load(std::memory_order_relaxed)) return;
    gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (!gTraceSites || gInHook || gSeen.fetch_add(1, std::memory_order_relaxed) % kSiteStride != 0) return;
    const int i = gSiteCount.fetch_add(1);
    if (i >= 4096) return;
    gInHook = true;
    void* pc[kSiteDepth + 2];
    const int n = backtrace(pc, kSiteDepth + 2);
    gSites[i].depth = std::max(0, n - 2);
    for (int k = 0; k < gSites[i].depth; ++k) gSites[i].pc[k] = pc[k + 2];
    gInHook = false;
}

void printSites() {
    const int n = std::min(gSiteCount.load(), 4096);
    std::map<std::vector<void*>, int> byStack;
    for (int i = 0; i < n; ++i) ++byStack[std::vector<void*>(gSites[i].pc, gSites[i].pc + gSites[i].depth)];
    std::vector<std::pair<int, std::vector<void*>>> top;
    for (auto& [stack, count] : byStack) top.push_back({count, stack});
    std::sort(top.begin(), top.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < top.size() && i < 25; ++i) {
        std::printf("\n~%ld allocations from:\n", top[i].first * kSiteStride);
        char** names = backtrace_symbols(top[i].second.data(), static_cast<int>(top[i].second.size()));
        for (size_t k = 0; k < top[i].second.size(); ++k) std::printf("  %s\n", names[k]);
        std::free(names);
    }
}

void* counted(std::size_t n) {
    note();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t n, std::align_val_t a) {
    note();
    const std::size_t al = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr float kDt = 1.f / 60.f;

double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

double processCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// The frame loop before the change, same machine class, Release, one core
// (microseconds per frame at 0 / 100 / 300 idle units).
const std::map<int, double> kBeforeUs = {{0, 20.0}, {100, 235.0}, {300, 938.0}};

std::vector<std::string> gFighting;  // templates of units that think, from --fighting=
bool gOneBuilder = false;            // --one-builder: navigation tiles built on the game thread
int gFightFrames = 300;              // --fight-frames=
int gFightRounds = 1;                // --fight-rounds=
int gNavDelay = 0;                   // --nav-delay= (0: the engine's)
int gReplans = 0;                    // --replans= (0: the engine's)
int gWalls = 0;                      // --walls= (0: the engine's)
std::string gFrameLog;               // --frame-log=
bool gDumpFrames = false;            // --callgrind-frames

// The q-quantile of the frame times (nearest rank); sorts them.
double quantile(std::vector<double>& v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double rank = std::ceil(q * static_cast<double>(v.size()));
    return v[std::min(static_cast<size_t>(std::max(rank, 1.0)) - 1, v.size() - 1)];
}

struct Range {
    std::unique_ptr<eng::Runtime> rt;
    std::shared_ptr<eng::FileSceneSource> source;

    Range() {
        benchsupport::prepareOnce("brask-frame-bench");
        source = std::make_shared<eng::FileSceneSource>();
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = 0.02f;
        eng::installSystems(*rt, eng::RuntimeSetup{});
        rt->setSceneSource(source);
        // Seeded as a headless run is, so every run of a benchmark fights the same battle.
        eng::Random::seed(1);
        brask::RunStats::current().reset();
        rt->loadSceneNow(source->indexOf("range"));
    }
    ~Range() { rt->resetEmptyScene(); }

    // `n` units from `kinds` on a grid 4 m apart, well beyond the player's
    // first shots, so nothing disturbs them.
    int baseline = 0;  // the range's own units
    void spawn(int n, const std::vector<std::string>& kinds) {
        eng::Transform* rus = &rt->find(brask::vocab::path::Rus)->transform();
        baseline = rus->childCount();
        const int layer = eng::layers::byName(brask::vocab::layer::UnitRus);
        for (int i = 0; i < n; ++i) {
            const eng::Vec3 p((static_cast<float>(i % 20) - 9.5f) * 4.f, 0.f, 70.f + static_cast<float>(i / 20) * 4.f);
            const std::string& kind = kinds[static_cast<size_t>(i) % kinds.size()];
            eng::SceneObject* u = eng::instantiate(eng::assets::loadTemplate(kind), rus, p, eng::Quat(1.f, 0.f, 0.f, 0.f));
            if (layer >= 0) u->setLayer(layer);
        }
    }

    // A fight: `n` AI units, every other one on each side, in two fronts 40 m
    // apart across the range, each going for the nearest enemy. `kinds` holds
    // pairs: the Ukrainian template, then the Russian one.
    static constexpr int kFightRow = 25;
    void spawnFight(int n, const std::vector<std::string>& kinds) {
        eng::Transform* groups[2] = {&rt->find(brask::vocab::path::Ukr)->transform(),
                                     &rt->find(brask::vocab::path::Rus)->transform()};
        // The range's own battle would go on beside this one: only the howitzer stays.
        for (eng::Transform* g : groups)
            for (eng::Transform* c : g->children())
                if (c->sceneObject().name() != "Brask") eng::destroy(&c->sceneObject());
        rt->step(kDt);
        baseline = groups[0]->childCount() + groups[1]->childCount();
        const size_t pairs = kinds.size() / 2;
        for (int i = 0; i < n; ++i) {
            const int side = i % 2, k = i / 2;
            // Rows of 25, 4 m apart, rows 8 m apart: a vehicle (6.9 m long) never
            // stands in another, and the next row's unit behind a vehicle is a soldier.
            const eng::Vec3 p((static_cast<float>(k % kFightRow) - 12.f) * 4.f, 0.f,
                              (side == 0 ? 40.f : 80.f) + static_cast<float>(k / kFightRow) * 8.f * (side == 0 ? -1.f : 1.f));
            const std::string& kind = kinds[(static_cast<size_t>(k) % pairs) * 2 + static_cast<size_t>(side)];
            eng::SceneObject* u = eng::instantiate(eng::assets::loadTemplate(kind), groups[side], p,
                                                   eng::Quat(1.f, 0.f, 0.f, 0.f));
            if (auto* bot = u->component<brask::BotScript>()) bot->order = brask::BotScript::Order::moveAndAttackNearest;
        }
    }
    int alive() const {
        return rt->find(brask::vocab::path::Ukr)->transform().childCount() +
               rt->find(brask::vocab::path::Rus)->transform().childCount() - baseline;
    }
};

// Soldiers mostly, a vehicle in seven, as the levels field them.
const std::vector<std::string> kIdleKinds = {
    "templates/units/soldier_rus.json", "templates/units/soldier_rus.json", "templates/units/soldier_rus.json",
    "templates/units/t72.json",         "templates/units/soldier_rus.json", "templates/units/bmp2.json",
    "templates/units/kamaz.json"};

void frames(benchmark::State& state, const std::vector<std::string>& kinds, bool fight = false) {
    const int n = static_cast<int>(state.range(0));
    benchsupport::prepareOnce("brask-frame-bench");  // the game's own settings first, then ours
    if (gOneBuilder) eng::nav::setBuildWorkers(0);
    if (gNavDelay > 0) eng::nav::setUpdateDelay(gNavDelay);
    if (gReplans > 0) eng::nav::setReplansPerStep(gReplans);
    if (gWalls > 0) eng::nav::setWallsPerStep(gWalls);
    auto setUp = [&] {
        auto r = std::make_unique<Range>();
        if (fight) r->spawnFight(n, kinds);
        else r->spawn(n, kinds);
        for (int i = 0; i < 120; ++i) r->rt->step(kDt);  // starts, first paths, caches warm
        return r;
    };
    std::unique_ptr<Range> r = setUp();
    long allocs = 0, frames = 0, allocFrames = 0;
    double processCpuUs = 0.0;  // every thread's CPU, the navigation builders' included
    std::vector<double> frameUs, mainUs;  // wall time and the game thread's CPU, per frame
    frameUs.reserve(static_cast<size_t>(std::clamp<int64_t>(state.max_iterations, 1, 100000)));
    mainUs.reserve(frameUs.capacity());
    // Under callgrind --collect-atstart=no only the timed frames are counted: a
    // figure a busy machine does not shake.
    eng::nav::UpdateStats nav;
    eng::nav::resetUpdateStats();
    std::FILE* log = gFrameLog.empty() ? nullptr : std::fopen(gFrameLog.c_str(), "a");
    if (log) std::fprintf(log, "# %s/%d: frame wall_us main_us all_us landed\n", fight ? "fighting" : "idle", n);
    CALLGRIND_TOGGLE_COLLECT;
    for (auto _ : state) {
        // --fight-rounds: the same battle again from its start, for more frames of a fight.
        if (fight && frames > 0 && frames % gFightFrames == 0) {
            CALLGRIND_TOGGLE_COLLECT;
            state.PauseTiming();
            const eng::nav::UpdateStats round = eng::nav::updateStats();
            nav.landed += round.landed;
            nav.waits += round.waits;
            nav.waitedMs += round.waitedMs;
            r.reset();
            r = setUp();
            eng::nav::resetUpdateStats();
            state.ResumeTiming();
            CALLGRIND_TOGGLE_COLLECT;
        }
        gAllocs.store(0);
        const uint64_t landed0 = eng::nav::updateStats().landed;
        const double cpu0 = processCpuMicros(), main0 = threadCpuMicros();
        const auto t0 = std::chrono::steady_clock::now();
        gCounting.store(true);
        r->rt->step(kDt);
        gCounting.store(false);
        const auto t1 = std::chrono::steady_clock::now();
        const double allUs = processCpuMicros() - cpu0;
        processCpuUs += allUs;
        mainUs.push_back(threadCpuMicros() - main0);
        frameUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (gDumpFrames) {
            const std::string name = std::to_string(frames) + (eng::nav::updateStats().landed > landed0 ? "+" : "");
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
        if (log)
            std::fprintf(log, "%ld %.0f %.0f %.0f %llu\n", frames, frameUs.back(), mainUs.back(), allUs,
                         static_cast<unsigned long long>(eng::nav::updateStats().landed - landed0));
        allocs += gAllocs.load();
        allocFrames += gAllocs.load() > 0;
        ++frames;
    }
    CALLGRIND_TOGGLE_COLLECT;
    if (log) std::fclose(log);
    const eng::nav::UpdateStats last = eng::nav::updateStats();
    nav.landed += last.landed;
    nav.waits += last.waits;
    nav.waitedMs += last.waitedMs;
    state.counters["nav_updates"] = static_cast<double>(nav.landed);
    state.counters["nav_waits"] = static_cast<double>(nav.waits);
    state.counters["nav_wait_ms"] = nav.waitedMs;
    state.counters["units"] = n;
    // Units still standing after the timed frames (none should have left).
    state.counters["alive"] = fight ? r->alive() : r->rt->find(brask::vocab::path::Rus)->transform().childCount() - r->baseline;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(std::max(frames, 1L));
    state.counters["frames_allocating"] = static_cast<double>(allocFrames);  // the rest allocated nothing
    state.counters["all_threads_us"] = processCpuUs / static_cast<double>(std::max(frames, 1L));
    state.counters["p50_us"] = quantile(frameUs, 0.50);
    state.counters["p95_us"] = quantile(frameUs, 0.95);
    state.counters["p99_us"] = quantile(frameUs, 0.99);
    state.counters["max_us"] = frameUs.empty() ? 0.0 : *std::max_element(frameUs.begin(), frameUs.end());
    // The game thread's own CPU in its slowest frames: a tail that is there too is
    // the frame's own work, one that is not is another thread's taking the core.
    state.counters["main_p99_us"] = quantile(mainUs, 0.99);
}

void BM_IdleUnitsFrame(benchmark::State& state) { frames(state, kIdleKinds); }

// Soldiers of both sides that think, seek, fire and steer, with a tank and a
// carrier on each side in every eight; --fighting= gives other pairs.
const std::vector<std::string> kFightKinds = {
    "templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json",
    "templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json",
    "templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json",
    "templates/units/t72_bot.json",     "templates/units/t72_bot_rus.json",
    "templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json",
    "templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json",
    "templates/units/soldier_bot.json", "templates/units/soldier_bot_rus.json",
    "templates/units/bmp2_bot.json",    "templates/units/bmp2_bot_rus.json"};

void BM_FightingUnitsFrame(benchmark::State& state) { frames(state, gFighting.empty() ? kFightKinds : gFighting, true); }

BENCHMARK(BM_IdleUnitsFrame)->Arg(0)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// After Google Benchmark's table: per frame, per unit (above the empty
// range) and allocations, beside the figures from before.
class CostReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.iterations > 0 && !run.error_occurred) rows_.push_back(run);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // us/frame is the wall time; main cpu the game thread's own CPU; all cpu every
        // thread's, the navigation tile builders' included: the cost on one core.
        std::printf("\n%-26s %6s %10s %10s %10s %10s %9s %9s %9s %9s %12s %10s %8s %16s %9s\n", "frame", "units", "us/frame",
                    "main cpu", "all cpu", "us/unit", "p50", "p95", "p99", "worst", "allocs/frame", "before us", "alive",
                    "nav waits (ms)", "main p99");
        std::map<std::string, double> empty;
        // Targets for a fighting frame (one core, Release), printed in the "before" column.
        const std::map<int, double> fightTarget = {{60, 500.0}, {300, 3000.0}};
        for (const Run& run : rows_) {
            const std::string family = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            const int units = static_cast<int>(run.counters.at("units").value);
            const double us = run.GetAdjustedRealTime();
            if (units == 0) empty[family] = us;
            const double perUnit = units > 0 && empty.count(family) ? (us - empty[family]) / units : 0.0;
            const bool idle = family == "BM_IdleUnitsFrame";
            char before[32] = "-";
            if (idle && kBeforeUs.count(units)) std::snprintf(before, sizeof before, "%.0f", kBeforeUs.at(units));
            const bool fight = family == "BM_FightingUnitsFrame";
            if (fight && fightTarget.count(units))
                std::snprintf(before, sizeof before, "<%.0f", fightTarget.at(units));
            char waits[48];
            std::snprintf(waits, sizeof waits, "%.0f/%.0f (%.1f)", run.counters.at("nav_waits").value,
                          run.counters.at("nav_updates").value, run.counters.at("nav_wait_ms").value);
            std::printf("%-26s %6d %10.1f %10.1f %10.1f %10.3f %9.0f %9.0f %9.0f %9.0f %12.2f %10s %8.0f %16s %9.0f\n",
                        family.c_str(), units, us, run.GetAdjustedCPUTime(), run.counters.at("all_threads_us").value,
                        perUnit, run.counters.at("p50_us").value, run.counters.at("p95_us").value,
                        run.counters.at("p99_us").value, run.counters.at("max_us").value,
                        run.counters.at("allocs_per_frame").value, before, run.counters.at("alive").value, waits,
                        run.counters.at("main_p99_us").value);
        }
    }

private:
    std::vector<Run> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const char* flag = "--fighting=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            std::string list = argv[i] + std::strlen(flag);
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at) gFighting.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (std::strncmp(argv[i], "--nav-delay=", 12) == 0) {
            gNavDelay = std::max(1, std::atoi(argv[i] + 12));
        } else if (std::strncmp(argv[i], "--walls=", 8) == 0) {
            gWalls = std::max(1, std::atoi(argv[i] + 8));
        } else if (std::strncmp(argv[i], "--replans=", 10) == 0) {
            gReplans = std::max(1, std::atoi(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--fight-rounds=", 15) == 0) {
            gFightRounds = std::max(1, std::atoi(argv[i] + 15));
        } else if (std::strncmp(argv[i], "--fight-frames=", 15) == 0) {
            gFightFrames = std::max(1, std::atoi(argv[i] + 15));
        } else if (std::strncmp(argv[i], "--frame-log=", 12) == 0) {
            gFrameLog = argv[i] + 12;
        } else if (std::strcmp(argv[i], "--callgrind-frames") == 0) {
            gDumpFrames = true;
        } else if (std::strcmp(argv[i], "--one-builder") == 0) {
            gOneBuilder = true;
        } else if (std::strcmp(argv[i], "--alloc-sites") == 0) {
            gTraceSites = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    // A fixed window of battle after the 2 s warm-up (5 s by default), so every
    // timed frame is one of the fight, not of a field already cleared.
    benchmark::RegisterBenchmark("BM_FightingUnitsFrame", BM_FightingUnitsFrame)
        ->Arg(0)->Arg(60)->Arg(300)->Unit(benchmark::kMicrosecond)->Iterations(static_cast<int64_t>(gFightFrames) * gFightRounds);
    CostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (gTraceSites) printSites();
    return 0;
}
