#include "app/browser.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/frame_times.h"
#include "engine/core/runtime.h"
#include "engine/core/scene_object.h"
#include "engine/render/module.h"
#include "engine/ui/ui.h"
#include "game/autoplay/autoplay.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/ui/map1_manager.h"

namespace brask {

namespace {

struct BrowserRun {
    std::unique_ptr<eng::Runtime> rt;
    int stepsPerFrame = 0;
    float fixedDt = 1.f / 60.f;
    double last = 0;
    FrameTimes times;
    std::map<std::string, std::string> results;  // the last result seen in each scene, so a poll can't miss one
    long sceneFrames = 0;  // frames run since the scene loaded: its first-frame steps are done from 1 on
    std::string status = "{}";
};

BrowserRun* run_ = nullptr;

template <class T>
T* findIn(eng::Scene& scene) {
    for (eng::Transform* root : scene.roots())
        for (T* c : root->sceneObject().componentsInSubtree<T>())
            if (c->enabled()) return c;
    return nullptr;
}

// What the page (and the browser test) can see of the run, in CSS pixels from
// the canvas's top left: the scene, the counters, the buttons on screen.
std::string describe(BrowserRun& r) {
    using json = nlohmann::json;
    eng::Runtime& rt = *r.rt;
    const RunStats& s = RunStats::current();
    json j;
    j["scene"] = rt.activeScene().name();
    j["frames"] = rt.frames();
    j["scene_frames"] = r.sceneFrames;
    j["game_time"] = rt.time().time;
    j["result"] = s.result;
    j["results"] = r.results;
    j["shots"] = s.shots;
    j["stars"] = s.stars;
    const FrameTimes::Recent recent = r.times.recent();
    j["fps"] = recent.fps();
    j["frame_ms"] = recent.meanMs;
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size("#canvas", &cssW, &cssH);
    const eng::Vec2 screen = rt.input().screenSize;
    j["screen"] = {screen.x, screen.y};
    j["css"] = {cssW, cssH};
    const double sx = screen.x > 0 ? cssW / screen.x : 1, sy = screen.y > 0 ? cssH / screen.y : 1;
    json buttons = json::array();
    for (eng::Transform* root : rt.activeScene().roots())
        for (const eng::Button* b : root->sceneObject().componentsInSubtree<eng::Button>()) {
            if (!b->interactable || !b->sceneObject().activeWithParents()) continue;
            const auto* rect = b->sceneObject().component<eng::AnchoredRect>();
            if (!rect) continue;
            const eng::UiRect u = rect->screenRect();
            json calls = json::array();
            for (const eng::UiAction& a : b->onClick) calls.push_back({{"call", a.call}, {"int", a.intArg}});
            buttons.push_back({{"name", b->sceneObject().name()},
                               {"calls", calls},
                               {"x", u.center().x * sx},
                               {"y", (screen.y - u.center().y) * sy},
                               {"w", u.size().x * sx},
                               {"h", u.size().y * sy}});
        }
    j["buttons"] = buttons;
    if (const Map1_Manager* map = findIn<Map1_Manager>(rt.activeScene())) j["map_stars"] = map->levelStars;
    if (const eng::SceneObject* aim = rt.find(vocab::path::AimCursor); aim && aim->activeWithParents()) {
        const eng::Vec3 p = aim->transform().position();
        j["aim"] = {p.x, p.y, p.z};
    }
    if (const autoplay::Status* a = autoplay::status(rt)) j["autoplay_shots"] = a->shotsFired;
    return j.dump();
}

void frame(void*) {
    BrowserRun& r = *run_;
    const double now = emscripten_get_now() / 1000.0;
    const double seconds = now - r.last;
    r.last = now;
    if (r.rt->frames() > 0) r.times.add(seconds * 1000.0);
    if (r.stepsPerFrame > 0) {
        for (int i = 0; i < r.stepsPerFrame && !r.rt->quitRequested(); ++i) r.rt->step(r.fixedDt);
    } else {
        r.rt->step(static_cast<float>(seconds));
    }
    r.rt->render();
    ++r.sceneFrames;
    if (const std::string& result = RunStats::current().result; !result.empty())
        r.results[r.rt->activeScene().name()] = result;
    if (r.rt->quitRequested()) {
        // Exit in a page: the loop stops and the page says how to come back.
        emscripten_cancel_main_loop();
        EM_ASM({ if (Module.onQuit) Module.onQuit(); });
    }
}

}  // namespace

void runInBrowser(std::unique_ptr<eng::Runtime> rt, int stepsPerFrame, float fixedDt) {
    run_ = new BrowserRun();  // lives as long as the page
    run_->rt = std::move(rt);
    run_->stepsPerFrame = stepsPerFrame;
    run_->fixedDt = fixedDt;
    run_->last = emscripten_get_now() / 1000.0;
    // A load happens at the end of a frame; the frame after it runs the new scene's first steps.
    run_->rt->onSceneLoaded([](eng::Scene&) { run_->sceneFrames = -1; });
    // The browser calls frame() before each repaint; main returns at once.
    emscripten_set_main_loop_arg(frame, nullptr, 0, 0);
}

}  // namespace brask

extern "C" EMSCRIPTEN_KEEPALIVE const char* brask_status() {
    if (!brask::run_) return "{}";
    brask::run_->status = brask::describe(*brask::run_);
    return brask::run_->status.c_str();
}
