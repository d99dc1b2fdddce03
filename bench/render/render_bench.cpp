// Frame time of the real renderer: the test battle scene grown to 100 (or 300)
// units, 40 particle systems and 50 tracers, at 1280x720, vsync off. Under Xvfb
// this is Mesa's software rasteriser. Prints frames per second, draw calls and
// the main thread's CPU per frame (the rest runs on the rasteriser's threads).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <GL/gl.h>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/module.h"
#include "engine/render/particles.h"
#include "engine/scene/assets.h"
#include "tests/render/xvfb.h"

namespace {

namespace fs = std::filesystem;

fs::path testAssets() { return fs::path(BRASK_SOURCE_ASSETS).parent_path() / "tests/render/data/assets"; }

// Moves the tracers along their lines every frame, as flying rounds would.
struct TracerMover : eng::Component {
    // Both ends are set after the component is added and must differ, since update divides by the
    // distance between them.
    eng::Vec3 from, to;
    float speed = 60.f, t = 0.f;
    void update() override {
        const float len = glm::length(to - from);
        // t is the fraction of the line already covered, and fmod sends it back to the start at
        // the end. The first tracer's line is about 77.9 m long, so at 60 m/s and 1/60 s a frame
        // it gains about 0.013 and wraps after some 78 frames.
        t = std::fmod(t + speed * eng::deltaTime() / len, 1.f);
        transform().setPosition(from + (to - from) * t);
        transform().setRotation(eng::math::lookRotation(to - from));
        transform().setLocalScale({0.08f, 0.08f, 3.f});
    }
};

void BM_BattleFrame(benchmark::State& state) {
    // Without a display the benchmark is reported as skipped with the reason, before anything is
    // set up.
    if (!XServer::problem().empty()) {
        state.SkipWithError(("no X server: " + XServer::problem()).c_str());
        return;
    }
    // Everything down to the timed loop is setup, and it runs again each time the benchmark
    // library calls this function.
    eng::render::registerModule();
    eng::anim::registerModule();
    eng::audio::registerModule();
    eng::assets::setRoot(testAssets());
    eng::assets::loadProject();
    eng::Runtime rt;
    eng::GlRenderer::Options o;
    o.vsync = false;
    auto gl = eng::GlRenderer::create(rt, o);
    if (!gl) {
        state.SkipWithError("no GL window");
        return;
    }
    rt.addSystem(gl);
    rt.addSystem(std::make_shared<eng::ParticleUpdater>());
    rt.addSystem(std::make_shared<eng::AnimationSystem>());
    rt.setSceneSource(std::make_shared<eng::FileSceneSource>());
    // The scene source has to be in place before a scene can be loaded by its index.
    rt.loadSceneNow(0);

    // Grow the battle: units up to the count asked for, 40 particle systems, 50 tracers.
    eng::Transform* rus = &eng::find("Rus")->transform();
    const char* kinds[] = {"soldier_rus", "soldier_rus", "soldier_rus", "t72_rus", "bmp2_rus", "kamaz_rus", "soldier_ukr"};
    const int wanted = static_cast<int>(state.range(0));
    // Columns and spacing change together to keep the width alike: 12 columns of 7 m run from x
    // -40 to 37, and 20 columns of 4.5 m from -43 to 42.5.
    const int perRow = wanted > 100 ? 20 : 12;  // 300 in the same depth of field as 100
    const float x0 = wanted > 100 ? -43.f : -40.f, dx = wanted > 100 ? 4.5f : 7.f, dz = wanted > 100 ? 6.f : 9.f;
    // Counting starts at 14, so asking for 100 units adds 86 and asking for 300 adds 286.
    int units = 14;
    for (int i = 0; units < wanted; ++i, ++units) {
        auto t = eng::assets::loadTemplate(std::string("templates/models/") + kinds[i % 7] + ".json");
        const float x = x0 + static_cast<float>(i % perRow) * dx, z = 30.f + static_cast<float>(i / perRow) * dz;
        eng::SceneObject* u = eng::instantiate(t, rus, {x, 0, z}, eng::math::fromEuler({0, 180, 0}));
        // A template may have no animator. Of those that have one, units with an even i run and
        // the others do not.
        if (auto* a = u->component<eng::Animator>()) a->setBool("isRunning", i % 2 == 0);
    }
    eng::SceneObject* smoke = eng::find("EnvironmentStatic/WreckSmoke");
    eng::Scene& scene = rt.activeScene();
    for (int i = 0; i < 38; ++i) {
        eng::SceneObject* g = scene.createObject("Fx" + std::to_string(i));
        // Kept inactive while its fields are filled in and switched on at the end, so it does not
        // start with half its settings.
        g->setActive(false);
        auto* p = g->addComponent<eng::ParticleSystem>();
        const auto* src = smoke->component<eng::ParticleSystem>();
        p->loop = true;
        p->duration = 2;
        p->startLifetime = src->startLifetime;
        p->startSpeed = src->startSpeed;
        p->startSize = src->startSize;
        p->rateOverTime = 10;
        p->shape = eng::EmitShape::Cone;
        p->coneAngle = 15;
        p->startColor = src->startColor;
        p->startColor2 = src->startColor2;
        p->sizeOverLife = src->sizeOverLife;
        p->alphaOverLife = src->alphaOverLife;
        // Every third system becomes a short-lived orange glow. This must follow the copying
        // above, or the smoke's colour and lifetime would overwrite it. At 10 particles a second
        // living 0.4 to 0.8 s, about 4 to 8 are alive at once.
        if (i % 3 == 0) {
            p->blend = eng::ParticleBlend::Additive;
            p->startColor = eng::Color(1, 0.6f, 0.2f, 1);
            p->startLifetime = {0.4f, 0.8f};
        }
        g->transform().setPosition({-40.f + static_cast<float>(i % 10) * 9.f, 0.5f, 40.f + static_cast<float>(i / 10) * 15.f});
        g->setActive(true);
    }
    for (int i = 0; i < 50; ++i) {
        eng::SceneObject* g = scene.createObject("Tracer" + std::to_string(i));
        auto* m = g->addComponent<eng::MeshRenderer>();
        eng::MeshDesc d;
        d.shape = "tracer";
        m->setMesh(d);
        eng::MaterialDesc md;
        md.shader = "Additive";
        md.color = eng::Color(1, 0.8f, 0.3f, 1);
        m->setSharedMaterial(eng::materialFor(md));
        m->castShadows = false;
        auto* mv = g->addComponent<TracerMover>();
        mv->from = {-30.f + static_cast<float>(i % 10) * 6.f, 1.5f, 80.f};
        mv->to = {static_cast<float>(i % 7) * 3.f - 9.f, 1.f, 5.f};
        // Spreads the starting points along the lines in steps of 1/50, so the tracers do not all
        // fly in step.
        mv->t = static_cast<float>(i) / 50.f;
    }
    for (int i = 0; i < 30; ++i) {  // warm up: shaders, meshes, glyphs
        rt.step(1.f / 60.f);
        rt.render();
    }
    // BRASK_BENCH_SHOTS=DIR keeps the picture of the warmed-up frame, to compare renderers by.
    if (const char* dir = std::getenv("BRASK_BENCH_SHOTS"); dir && *dir)
        gl->screenshot((fs::path(dir) / ("units" + std::to_string(wanted) + ".png")).string());
    // Counts CPU time of the calling thread only, so work on the rasteriser's threads is left out.
    // It has to be called from the thread that steps and renders.
    auto threadCpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    auto wall = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    long draws = 0, frames = 0;
    double stepCpu = 0, renderCpu = 0;  // the simulation and the frame's submission, present included
    const double cpu0 = threadCpu(), wall0 = wall();
    for (auto _ : state) {
        const double a = threadCpu();
        rt.step(1.f / 60.f);
        const double b = threadCpu();
        rt.render();
        renderCpu += threadCpu() - b;
        stepCpu += b - a;
        // Waits until the frame is really drawn, so its cost falls in this iteration's wall time.
        // It lies outside both step and render sums, but the total behind main_ms includes it.
        glFinish();
        draws += gl->lastFrame().drawCalls;
        ++frames;
    }
    const double cpu = threadCpu() - cpu0, elapsed = wall() - wall0;
    // At least 1, so a run without frames does not divide by zero.
    const double n = static_cast<double>(std::max(frames, 1L));
    state.counters["units"] = wanted;
    // Seconds over frames, times 1,000: 1.5 s of CPU for 300 frames is 5 ms.
    state.counters["main_ms"] = cpu / n * 1e3;  // main thread CPU per frame
    state.counters["step_ms"] = stepCpu / n * 1e3;
    state.counters["render_ms"] = renderCpu / n * 1e3;
    // Near 1 the main thread itself is the limit; a low share means it mostly waits.
    state.counters["main_share"] = elapsed > 0 ? cpu / elapsed : 0;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = static_cast<double>(draws) / static_cast<double>(std::max(frames, 1L));
    // These three describe the last frame only, while draw_calls is an average over all timed
    // frames.
    state.counters["particles"] = gl->lastFrame().particles;
    state.counters["instances"] = gl->lastFrame().instances;
    state.counters["triangles"] = static_cast<double>(gl->lastFrame().triangles);
}
// Real time is needed because main thread CPU leaves out the rasteriser's threads; the fps rate is
// divided by it too.
BENCHMARK(BM_BattleFrame)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
