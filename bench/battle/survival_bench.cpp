// A frame of survival with the attackers at the unit cap: the shipped scene,
// the gun kept whole, the waves let in fast until the cap holds, then frames
// timed one by one. p50 and p99 are printed beside the 300-unit fighting
// frame's target of frame_cost_bench (3000 us) and survival's own (2500 us p50).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/battle/bench_setup.h"
#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/missions/survival_mode_cut_scene.h"

namespace {

constexpr float kDt = 1.f / 60.f;

struct AtTheCap {
    std::unique_ptr<eng::Runtime> rt;
    brask::SurvivalModeCutScene* script = nullptr;
    int live = 0;
    AtTheCap() {
        benchsupport::prepareOnce("brask-survival-bench");
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = 0.02f;
        eng::installSystems(*rt, eng::RuntimeSetup{});
        auto source = std::make_shared<eng::FileSceneSource>();
        rt->setSceneSource(source);
        brask::RunStats::current().reset();
        rt->loadSceneNow(source->indexOf("survival"));
        script = rt->activeScene().find(brask::vocab::path::CutScene)->component<brask::SurvivalModeCutScene>();
        script->nextWaveDelay = 1.f;
        // Until the cap has held for 20 s.
        for (int held = 0, i = 0; held < 20 * 60 && i < 60 * 60 * 20; ++i) {
            keepGun();
            rt->step(kDt);
            held = script->liveUnits() >= script->maxLiveUnits - 5 ? held + 1 : 0;
        }
        live = script->liveUnits();
    }
    ~AtTheCap() { rt->resetEmptyScene(); }
    void keepGun() {
        if (auto* g = rt->activeScene().find(brask::vocab::path::Brask))
            if (auto* b = g->component<brask::BraskScript>()) b->health = 1e9f;
    }
};

std::vector<double> gFrames;
int gLive = 0, gCap = 0;
// Made on first use and closed in main, while everything it uses still stands.
std::unique_ptr<AtTheCap> gField;

void BM_SurvivalFrameAtTheCap(benchmark::State& state) {
    if (!gField) gField = std::make_unique<AtTheCap>();
    AtTheCap& field = *gField;
    gLive = field.live;
    gCap = field.script->maxLiveUnits;
    for (auto _ : state) {
        field.keepGun();
        const auto t0 = std::chrono::steady_clock::now();
        field.rt->step(kDt);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(us / 1e6);
        gFrames.push_back(us);
    }
    state.counters["units"] = field.script->liveUnits();
}
BENCHMARK(BM_SurvivalFrameAtTheCap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3600);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gField.reset();
    if (gFrames.empty()) return 0;
    std::sort(gFrames.begin(), gFrames.end());
    const auto at = [](double p) {
        return gFrames[std::min(gFrames.size() - 1, static_cast<size_t>(p * gFrames.size()))];
    };
    std::printf("\n%-28s %8s %6s %10s %10s %12s %12s\n", "frame", "units", "cap", "p50 us", "p99 us", "target p50",
                "300u target");
    std::printf("%-28s %8d %6d %10.0f %10.0f %12.0f %12.0f\n", "survival at the cap", gLive, gCap, at(0.5), at(0.99),
                2500.0, 3000.0);
    return 0;
}
