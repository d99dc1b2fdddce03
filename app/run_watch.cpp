/*
 * Samples every frame of a run and, once per period of game time, prints one line of frame-time
 * percentiles, attackers, waves and memory. RunWatch::frame both gathers and prints, then drops
 * the period's samples, so each line covers its own stretch. keepGunWhole stands apart from that
 * and works only while it is called each frame.
 */
#include "app/run_watch.h"

#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <string>

#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "game/core/brask_script.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/missions/survival_mode_cut_scene.h"

namespace brask {

namespace {

// As survival's cap counts them (the soldiers still aboard a carrier too), else
// the live units under "Rus".
int liveAttackers(eng::Runtime& rt) {
    if (eng::SceneObject* cs = rt.activeScene().find(vocab::path::CutScene))
        if (const auto* s = cs->component<SurvivalModeCutScene>()) return s->liveUnits();
    eng::SceneObject* rus = rt.activeScene().find(vocab::path::Rus);
    if (!rus) return 0;
    int n = 0;
    for (const eng::Transform* c : rus->transform().children()) {
        const auto* u = c->sceneObject().component<UnitScript>();
        if (u && !u->dead && c->sceneObject().activeWithParents()) ++n;
    }
    return n;
}

// Picks the value at index p * size, capped at the last: of 250 samples, p99 takes index 247.
// nth_element reorders v, so frame order is lost.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

}  // namespace

long residentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(in >> pages >> resident)) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void RunWatch::frame(eng::Runtime& rt, double wallSeconds) {
    frames_.push_back(wallSeconds * 1000.0);
    const int units = liveAttackers(rt);
    mostUnits_ = std::max(mostUnits_, units);
    periodMost_ = std::max(periodMost_, units);
    const double t = rt.time().time;
    if (t + 1e-9 < next_) return;
    // next_ starts at 0, so the first call prints nothing and only sets the first mark.
    if (next_ > 0 && out_) {
        const double p50 = percentile(frames_, 0.5), p99 = percentile(frames_, 0.99);
        std::fprintf(out_,
                     "watch game_time=%.0f frames=%zu p50_ms=%.3f p99_ms=%.3f live_units=%d most_units=%d waves=%lld "
                     "rss_kb=%ld\n",
                     t, frames_.size(), p50, p99, units, periodMost_,
                     static_cast<long long>(RunStats::current().survivalWaves), residentKb());
        std::fflush(out_);
    }
    frames_.clear();
    periodMost_ = 0;
    // Counted from now, not from the old mark: with a period of 10, a line at 10.02 puts the next
    // at 20.02, and one long step can't cause a burst of lines.
    next_ = t + period_;
}

// A gun already dead is not brought back, and a scene without one is left alone.
void keepGunWhole(eng::Runtime& rt) {
    eng::SceneObject* g = rt.activeScene().find(vocab::path::Brask);
    // Far beyond what a frame's hits can take away.
    if (auto* b = g ? g->component<BraskScript>() : nullptr; b && !b->dead) b->health = 1e9f;
}

}  // namespace brask
