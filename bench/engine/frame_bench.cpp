// Frame-loop overhead of the engine itself: N active objects with one
// per-frame component each, and N running routines that wait a frame.
#include <benchmark/benchmark.h>

#include "engine/core/runtime.h"

namespace {

// Near the cheapest possible per-frame step: update() does one increment, so the time is mostly
// what the engine spends on reaching it.
struct Ticker : eng::Component {
    int n = 0;
    void update() override { ++n; }
};

// The loop has no end: the routine suspends at nextFrame, is resumed on a later frame, counts and
// suspends again, so each object keeps one routine alive throughout.
struct Looper : eng::Component {
    int n = 0;
    eng::Routine loop() {
        for (;;) {
            co_await eng::nextFrame();
            ++n;
        }
    }
};

// Objects with no per-frame step must cost next to nothing.
struct Idle : eng::Component {};

// The flags choose what each of the n objects carries; creating them and the three steps before
// the timed loop stay out of the figure.
void frame(benchmark::State& state, bool withUpdates, bool withRoutines, bool idle) {
    const int n = static_cast<int>(state.range(0));
    eng::Runtime rt;
    eng::Scene& scene = rt.resetEmptyScene("bench");
    for (int i = 0; i < n; ++i) {
        eng::SceneObject* go = scene.createObject("Unit" + std::to_string(i));
        if (withUpdates) go->addComponent<Ticker>();
        if (idle) go->addComponent<Idle>();
        if (withRoutines) {
            auto* l = go->addComponent<Looper>();
            l->startRoutine(l->loop());
        }
    }
    for (int i = 0; i < 3; ++i) rt.step(1.f / 60.f);  // first-frame steps, first skips
    for (auto _ : state) rt.step(1.f / 60.f);
    const double perFrame = static_cast<double>(state.iterations());
    // Rate plus invert turns object-frames per second into seconds per object-frame: 1000 objects
    // at 50 us a frame come to 50e-9, that is 50 ns.
    state.counters["ns_per_object_frame"] = benchmark::Counter(
        perFrame * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["objects"] = n;
}

void BM_FrameUpdates(benchmark::State& s) { frame(s, true, false, false); }
void BM_FrameRoutines(benchmark::State& s) { frame(s, false, true, false); }
void BM_FrameUpdatesAndRoutines(benchmark::State& s) { frame(s, true, true, false); }
void BM_FrameIdleComponents(benchmark::State& s) { frame(s, false, false, true); }

}  // namespace

BENCHMARK(BM_FrameUpdates)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRoutines)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameUpdatesAndRoutines)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameIdleComponents)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
