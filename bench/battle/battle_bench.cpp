// The battle's two hot spots: one blast among 100 units and 300 loose bodies
// (sphere query, damage, knock-downs, impulses, effects and the rebuild
// watch), and one frame of the range while a cluster volley comes down.
// Each figure is printed next to the 16.7 ms a frame may take at 60 fps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "bench/battle/bench_setup.h"
#include "game/register.h"
#include "game/ui/game_menu_holder.h"

namespace {

constexpr double kFrameBudgetUs = 1e6 / 60.0;
constexpr float kDt = 1.f / 60.f;

struct Range {
    std::unique_ptr<eng::Runtime> rt;
    std::shared_ptr<eng::FileSceneSource> source;
    int index = 0;

    Range() {
        benchsupport::prepareOnce("brask-battle-bench");
        source = std::make_shared<eng::FileSceneSource>();
        index = source->indexOf("range");
    }
    ~Range() {
        if (rt) rt->resetEmptyScene();
    }
    void load() {
        if (rt) rt->resetEmptyScene();
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = 0.02f;
        eng::installSystems(*rt, eng::RuntimeSetup{});
        rt->setSceneSource(source);
        brask::RunStats::current().reset();
        rt->loadSceneNow(index);
    }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s / kDt + 0.5f); i < n; ++i) rt->step(kDt);
    }
    template <class T>
    T* comp(std::string_view path) const {
        eng::SceneObject* g = rt->find(path);
        return g ? g->component<T>() : nullptr;
    }
};

// 100 enemy units on a 10 x 10 grid 3 m apart and 300 crates among them,
// around a blast point in the middle. The units can't die, so every blast
// meets the same crowd; the crates are put back between blasts.
void BM_Blast(benchmark::State& state) {
    Range r;
    r.load();
    eng::Transform* rus = &r.rt->find(brask::vocab::path::Rus)->transform();
    const eng::Vec3 centre(0.f, 0.f, 40.f);
    const char* kinds[] = {"templates/units/soldier_rus.json", "templates/units/soldier_rus.json",
                           "templates/units/t72.json", "templates/units/bmp2.json", "templates/units/kamaz.json"};
    for (int i = 0; i < 100; ++i) {
        const eng::Vec3 p = centre + eng::Vec3((i % 10 - 4.5f) * 3.f, 0.f, (i / 10 - 4.5f) * 3.f);
        const char* kind = (i % 7 == 0) ? kinds[2 + (i / 7) % 3] : kinds[i % 2];
        eng::SceneObject* u = eng::instantiate(eng::assets::loadTemplate(kind), rus, p, eng::Quat(1.f, 0.f, 0.f, 0.f));
        u->setLayer(eng::layers::byName(brask::vocab::layer::UnitRus));
        if (auto* us = u->component<brask::UnitScript>()) us->health = 1e12f;
    }
    struct Crate {
        eng::Rigidbody* rb;
        eng::Vec3 at;
    };
    std::vector<Crate> crates;
    eng::Scene& scene = r.rt->activeScene();
    eng::Transform* env = &r.rt->find(brask::vocab::path::Environment)->transform();
    for (int i = 0; i < 300; ++i) {
        const float a = static_cast<float>(i) * 2.39996f;  // golden-angle spiral
        const float d = 1.f + 14.f * std::sqrt(static_cast<float>(i) / 300.f);
        const eng::Vec3 p = centre + eng::Vec3(std::cos(a) * d, 0.5f + static_cast<float>(i % 3), std::sin(a) * d);
        eng::SceneObject* g = scene.createObject("Crate" + std::to_string(i), env);
        g->setTag(std::string(brask::vocab::tag::Obstacle));
        g->setLayer(eng::layers::byName("Environment"));
        g->transform().setPosition(p);
        g->addComponent<eng::BoxCollider>();
        auto* rb = g->addComponent<eng::Rigidbody>();
        rb->setMass(50.f);
        crates.push_back({rb, p});
    }
    r.seconds(1.f);  // first frames: first-frame steps, the first navigation update
    auto* gms = r.comp<brask::GameManagerScript>(brask::vocab::path::GameManager);
    eng::Transform* ground = &r.rt->find(brask::vocab::path::Terrain)->transform();
    const float power = static_cast<float>(state.range(0));
    for (auto _ : state) {
        gms->Explosion(centre, ground, power, 3);
        state.PauseTiming();
        // Let the effects, the rebuild watch and the deferred destroys run,
        // then put the crates back where they stood.
        r.rt->step(kDt);
        for (auto& c : crates) {
            c.rb->transform().setPosition(c.at);
            c.rb->setVelocity(eng::Vec3(0.f));
            c.rb->setAngularVelocity(eng::Vec3(0.f));
        }
        state.ResumeTiming();
    }
    state.counters["units"] = 100;
    state.counters["bodies"] = 300;
}

// Frames while 15 bomblets fall and go off: the cursor sits 40 m out, the
// fire button is pressed, and frames from the burst on are timed.
void BM_ClusterVolleyFrame(benchmark::State& state) {
    Range r;
    int framesLeft = 0;
    int64_t explosions = 0;
    int64_t volleys = 0;
    for (auto _ : state) {
        if (framesLeft == 0) {
            state.PauseTiming();
            r.load();
            r.seconds(1.5f);  // the bonus and the buttons
            auto* brask = r.comp<brask::BraskScript>(brask::vocab::path::Brask);
            auto* hud = r.comp<brask::GameMenuHolder>(brask::vocab::path::GameMenuHolder);
            r.rt->find(brask::vocab::path::AimCursor)->transform().setPosition(eng::Vec3(0.f, 0.f, 45.f));
            brask->ammoAllTypes = {0, 0, 3};
            brask->shellType = 2;
            hud->FireButton();
            // Glide (about 0.7 s), then the flight to 10 m short of the cursor.
            r.seconds(0.7f + 2.9f);
            explosions -= brask::RunStats::current().explosions;
            framesLeft = static_cast<int>(3.f / kDt);  // the 1.5 s drop and the last blasts
            ++volleys;
            state.ResumeTiming();
        }
        r.rt->step(kDt);
        if (--framesLeft == 0) explosions += brask::RunStats::current().explosions;
    }
    state.counters["blasts_per_volley"] = volleys ? static_cast<double>(explosions) / static_cast<double>(volleys) : 0;
}

BENCHMARK(BM_Blast)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClusterVolleyFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

// Prints each figure beside the frame budget after Google Benchmark's table.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0) continue;
            const double us = run.GetAdjustedRealTime();  // in the benchmark's unit: microseconds
            lines_.push_back(run.benchmark_name() + ": " + std::to_string(us) + " us (" +
                             std::to_string(us / kFrameBudgetUs * 100.0) + " % of the 16.7 ms frame budget)");
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (const auto& l : lines_) std::printf("%s\n", l.c_str());
    }

private:
    std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
