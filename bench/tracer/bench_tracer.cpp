// 2,000 tracers in flight, stepped and fitted every frame. Each iteration is one
// frame; the time column is microseconds per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/math/random.h"
#include "engine/services/log.h"
#include "game/tracer/bullet.h"
#include "game/tracer/smoke_trail.h"
#include "game/tracer/tracer_renderer.h"

namespace {

using namespace brask;
using eng::Vec3;

constexpr float kDt = 1.f / 60.f;

// A firefight: bullets on lines to impact points and on free ballistic rays,
// smoke trails behind some of them. Every tracer fires again when it completes,
// so the count in flight stays the same however long the benchmark runs.
struct Firefight {
    eng::Runtime rt;
    std::vector<tracer::TracerObject*> tracers;

    Firefight(int bullets, int trails) {
        eng::log::setQuiet(true);
        eng::Random::seed(42);
        eng::Scene& scene = rt.resetEmptyScene("bench");
        for (int i = 0; i < bullets + trails; ++i) {
            eng::SceneObject* go = scene.createObject("Tracer" + std::to_string(i));
            go->addComponent<tracer::TracerRenderer>();
            tracer::TracerObject* t = i < bullets ? static_cast<tracer::TracerObject*>(go->addComponent<tracer::Bullet>())
                                                  : go->addComponent<tracer::SmokeTrail>();
            t->Completed.subscribe([i](tracer::TracerObject& s, const EventArgs&) { fire(s, i); });
            fire(*t, i);
            tracers.push_back(t);
        }
        for (int i = 0; i < 30; ++i) rt.step(kDt);  // into the steady state
    }

    static void fire(tracer::TracerObject& t, int i) {
        const Vec3 from(eng::Random::range(-50.f, 50.f), 1.5f, eng::Random::range(-50.f, 50.f));
        const Vec3 dir = eng::math::normalizeSafe(Vec3(eng::Random::range(-1.f, 1.f), eng::Random::range(-0.05f, 0.1f), 1.f));
        const float speed = eng::Random::range(100.f, 300.f);
        if (i % 2 == 0) t.DrawLine(from, from + dir * eng::Random::range(20.f, 200.f), speed, eng::Random::range(0.f, speed * kDt));
        else t.DrawRay(from, dir, speed, 200.f, eng::Random::range(0.f, speed * kDt));
    }
};

// Tracers stepped per second of frame time, next to the count in flight.
void perTracer(benchmark::State& state, size_t tracers) {
    state.counters["tracers"] = static_cast<double>(tracers);
    state.counters["tracer_steps"] =
        benchmark::Counter(static_cast<double>(tracers), benchmark::Counter::kIsIterationInvariantRate);
}

// The whole frame: the engine's loop plus every tracer's step and fit.
void BM_FrameWithTracers(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int trails = static_cast<int>(state.range(1));
    Firefight f(bullets, trails);
    for (auto _ : state) f.rt.step(kDt);
    perTracer(state, f.tracers.size());
}
BENCHMARK(BM_FrameWithTracers)
    ->ArgNames({"bullets", "trails"})
    ->Args({2000, 0})
    ->Args({0, 2000})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMicrosecond);

// The tracers' own work only: step the tracker and fit the mesh of each.
void BM_StepAndFitOnly(benchmark::State& state) {
    Firefight f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    eng::Time& time = f.rt.time();
    for (auto _ : state) {
        ++time.frameCount;
        time.deltaTime = kDt;
        time.time += kDt;
        for (tracer::TracerObject* t : f.tracers) t->afterUpdate();
    }
    perTracer(state, f.tracers.size());
}
BENCHMARK(BM_StepAndFitOnly)->ArgNames({"bullets", "trails"})->Args({1000, 1000})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
