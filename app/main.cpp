// brask: the game, windowed or headless.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <nlohmann/json.hpp>

#if defined(__EMSCRIPTEN__)
#include "app/browser.h"
#endif
#include "app/frame_times.h"
#include "app/options.h"
#include "app/run_watch.h"
#include "engine/core/runtime.h"
#include "engine/input/replay.h"
#if !defined(__EMSCRIPTEN__)
#include "engine/leaderboard/leaderboard_factory.h"
#endif
#include "engine/math/random.h"
#include "engine/render/sdl_window.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/platform.h"
#include "engine/services/preferences.h"
#include "engine/services/services.h"
#include "engine/ui/ui.h"
#include "game/autoplay/autoplay.h"
#include "game/core/campaign.h"
#include "game/core/phrases.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/register.h"
#include "game/save/cryptography.h"
#include "game/save/save_game.h"
#include "game/save/save_key.h"
#include "game/ui/player_name.h"

#ifndef BRASK_VERSION
#define BRASK_VERSION "0.0.0"
#endif

namespace {

using json = nlohmann::json;

constexpr const char* kIconFile = "icons/brask-64.png";

double round6(double v) { return std::round(v * 1e6) / 1e6; }

// The scenes the run went through, in order (the main menu, the map, a level...).
std::vector<std::string>& scenesPassed() {
    static std::vector<std::string> names;
    return names;
}

json makeReport(eng::Runtime& rt, const std::string& sceneName, const std::string& result, double wall) {
    const auto& s = brask::RunStats::current();
    json shots = json::object(), deaths = json::object();
    for (size_t i = 0; i < s.shots.size(); ++i) shots[std::to_string(i)] = s.shots[i];
    for (size_t i = 0; i < s.deaths.size(); ++i) deaths[std::to_string(i)] = s.deaths[i];
    json r;
    r["scene"] = sceneName;
    r["scenes"] = scenesPassed();
    r["result"] = result;
    r["language"] = eng::services().localisation().language();
    r["game_time"] = round6(rt.time().time);
    r["frames"] = rt.frames();
    r["wall_time"] = round6(wall);
    r["shots"] = shots;
    r["explosions"] = s.explosions;
    r["deaths"] = deaths;
    r["escaped"] = s.escaped;
    r["stars"] = s.stars;
    r["ammo"] = s.ammo;
    r["shell_type"] = s.shellType;
    r["survival_time"] = round6(s.survivalTime);
    r["survival_waves"] = s.survivalWaves;
    // What the result menus show.
    json destroyed = json::object();
    for (const auto& [kind, n] : s.destroyed) destroyed[kind] = n;
    json summary;
    summary["time"] = round6(s.battleTime >= 0 ? s.battleTime : rt.time().time);
    summary["shells"] = {{"standard_he", s.shots[0]}, {"mines", s.shots[1]}, {"cluster", s.shots[2]}};
    summary["hits"] = s.hits;
    summary["destroyed"] = destroyed;
    summary["own_losses"] = s.deaths[0];
    summary["enemy_deaths"] = {{"player", s.enemyDeaths[0]},
                               {"defenders", s.enemyDeaths[1]},
                               {"own_side", s.enemyDeaths[2]},
                               {"other", s.enemyDeaths[3]}};
    r["summary"] = summary;
    return r;
}

// Without config.json there is no key and no saving; a file that is there must give one.
bool saveKeyReads(std::string& problem) {
    const auto config = eng::assets::root() / brask::kConfigFileName;
    std::error_code ec;
    if (!std::filesystem::exists(config, ec)) return true;
    return brask::readSaveKey(config, problem).has_value();
}

// The same start for windowed and headless runs, so both simulate alike.
void setUpRuntime(eng::Runtime& rt, const brask::Options& o, const eng::assets::Project& project,
                  const std::shared_ptr<eng::FileSceneSource>& source, bool headless) {
    rt.time().fixedDeltaTime = project.fixedDeltaTime;
    rt.input().screenSize = eng::Vec2(static_cast<float>(o.width), static_cast<float>(o.height));
    eng::RuntimeSetup setup;
    setup.headless = headless;
    setup.width = o.width;
    setup.height = o.height;
    // A screenshot keeps the size asked for.
    setup.fullscreen = !headless && o.screenshot.empty() && eng::services().settings &&
                       eng::prefs::fullscreen(*eng::services().settings);
    if (const auto icon = eng::assets::resolve(kIconFile); std::filesystem::exists(icon)) setup.icon = icon.string();
    eng::installSystems(rt, setup);
    rt.setSceneSource(source);
    eng::Random::seed(o.seed);
    brask::RunStats::current().reset();
    // The report tells of the battle the run ended in: each scene counts afresh.
    scenesPassed().clear();
    rt.onSceneLoaded([](eng::Scene& scene) {
        scenesPassed().push_back(scene.name());
        brask::RunStats::current().reset();
    });
}

// --autoplay, --passive or --person: the built-in player in the mode asked for.
void attachBuiltInPlayer(eng::Runtime& rt, const brask::Options& o) {
    if (!o.autoplay && !o.passive && !o.person) return;
    brask::autoplay::attach(rt, o.passive  ? brask::autoplay::Mode::passive
                                : o.person ? brask::autoplay::Mode::person
                                           : brask::autoplay::Mode::play);
}

// A window: real frame times, drawn every frame. With --screenshot the game
// steps at the fixed delta instead, so the picture at --at is the same on
// every machine, and only that frame is drawn.
int runWindowed(const brask::Options& o, const eng::assets::Project& project,
                const std::shared_ptr<eng::FileSceneSource>& source, int index, eng::Replay* replay,
                brask::FrameTimes& times) {
    // Without a display SDL would run the game on a surface nobody sees.
    if (const std::string why = eng::SdlWindow::displayProblem(); !why.empty()) {
        if (o.screenshot.empty()) {
            std::fprintf(stderr, "brask: %s, so there is no window to play in; --headless runs without one\n",
                         why.c_str());
            return 2;
        }
        eng::log::warn("brask: " + why + "; the screenshot is drawn on an off-screen surface");
    }
#if defined(__EMSCRIPTEN__)
    // The browser drives the frames: the runtime moves into its loop and this returns.
    (void)replay;
    (void)times;
    auto web = std::make_unique<eng::Runtime>();
    setUpRuntime(*web, o, project, source, /*headless=*/false);
    eng::Renderer* webRenderer = web->system<eng::Renderer>();
    if (!webRenderer || dynamic_cast<eng::NullRenderer*>(webRenderer)) {
        std::fprintf(stderr, "brask: no WebGL 2 canvas to draw on; see the log above\n");
        return 2;
    }
    web->loadSceneNow(index);
    attachBuiltInPlayer(*web, o);
    brask::runInBrowser(std::move(web), o.stepsPerFrame, static_cast<float>(o.fixedDt));
    return 0;
#endif
    eng::Runtime rt;
    setUpRuntime(rt, o, project, source, /*headless=*/false);
    eng::Renderer* renderer = rt.system<eng::Renderer>();
    if (!renderer || dynamic_cast<eng::NullRenderer*>(renderer)) {
        std::fprintf(stderr, "brask: can't open a window (no display or no OpenGL 3.3); see the log above\n");
        return 2;
    }
    rt.loadSceneNow(index);
    attachBuiltInPlayer(rt, o);
    const bool shot = !o.screenshot.empty();
    auto last = std::chrono::steady_clock::now();
    const auto start = last;
    long frames = 0;
    brask::FrameTimeOverlay overlay;
    while (!rt.quitRequested()) {
        if (replay) replay->feed(rt.input(), rt.time().unscaledTime);
        float dt = static_cast<float>(o.fixedDt);
        if (!shot && o.stepsPerFrame > 0) {
            // Faster than real time: several fixed steps, then one drawn frame.
            const auto now = std::chrono::steady_clock::now();
            if (frames > 0) times.add(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            for (int i = 1; i < o.stepsPerFrame && !rt.quitRequested(); ++i) rt.step(dt);
        } else if (!shot) {
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            dt = static_cast<float>(seconds);
            last = now;
            // The whole frame before this one, drawing and waiting for the screen included.
            if (frames > 0) times.add(seconds * 1000.0);
            overlay.update(times, std::chrono::duration<double>(now - start).count());
        }
        rt.step(dt);
        if (!shot && rt.input().keyPressedThisFrame(eng::Key::F3)) overlay.toggle(rt);
        if (shot) {
            // Real seconds of the run: a paused battle (time scale 0) is still shot.
            if (rt.time().unscaledTime + 1e-9 >= o.at) return renderer->screenshot(o.screenshot) ? 0 : 2;
            continue;
        }
        rt.render();
        ++frames;
        if (o.maxTime > 0 && rt.time().time + 1e-9 >= o.maxTime) break;
    }
    if (shot) {
        std::fprintf(stderr, "brask: --screenshot: the window closed before --at %g\n", o.at);
        return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0.0) {
        char line[96];
        std::snprintf(line, sizeof line, "frames: %ld in %.1f s, %.1f a second", frames, seconds, frames / seconds);
        eng::log::info(line);
    }
    return 0;
}

int run(const brask::Options& o) {
    eng::log::setVerbose(o.verbose);
    if (!o.logFile.empty() && !eng::log::openFile(o.logFile)) {
        std::fprintf(stderr, "brask: --log: can't open %s\n", o.logFile.c_str());
        return 2;
    }
    if (!o.assetsDir.empty()) eng::assets::setRoot(o.assetsDir);
    if (!o.dataDir.empty()) eng::paths::setDataDir(o.dataDir);
    if (!o.configDir.empty()) eng::paths::setConfigDir(o.configDir);

    brask::registerGameTypes();

    if (o.checkAssets) {
        // The save key, as a launch reads it; the scenes' objects that keep it
        // read it too, and its fault is told once, here.
        std::vector<std::string> errors;
        bool keyFails = false;
        if (std::string problem; !saveKeyReads(problem)) {
            keyFails = true;
            brask::Cryptography();  // logs the line, once a run
        }
        for (std::string& e : eng::assets::checkAll()) errors.push_back(std::move(e));
        try {
            for (std::string& e : brask::vocab::projectProblems()) errors.push_back(std::move(e));
        } catch (const eng::AssetError&) {
            // A project file that does not load is reported already.
        }
        for (std::string& e : brask::campaign::problems()) errors.push_back(std::move(e));
        for (std::string& e : brask::phrase::problems()) errors.push_back(std::move(e));
        for (auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
        const bool good = errors.empty() && !keyFails;
        if (good) std::printf("assets: all files are good\n");
        return good ? 0 : 2;
    }

    // Saves and settings cut short by a kill leave temporary files beside them.
    brask::SaveGameStore::removeStaleTemporaries(eng::paths::dataDir());
    eng::paths::removeStaleTemporaries(eng::Settings::defaultFile());

    eng::Replay replay;
    bool haveReplay = false;
    if (!o.inputFile.empty()) {
        replay = eng::Replay::load(o.inputFile);
        haveReplay = true;
    }

    const auto& project = eng::assets::loadProject();
    if (const auto problems = brask::vocab::projectProblems(); !problems.empty())
        throw eng::AssetError(problems.front());
    // A campaign table that does not read stops the run before any scene.
    brask::campaign::table();
    auto source = std::make_shared<eng::FileSceneSource>();
    // Scene 0 is where every run starts: without it there is nothing to load.
    if (source->sceneCount() == 0)
        throw eng::AssetError(brask::campaign::problems({}, brask::campaign::table()).front());
    int index = 0;
    if (!o.scene.empty()) {
        char* end = nullptr;
        const long n = std::strtol(o.scene.c_str(), &end, 10);
        index = (*end == '\0') ? static_cast<int>(n) : source->indexOf(o.scene);
        if (index < 0 || index >= source->sceneCount() || (*end == '\0' && (n < 0 || n >= source->sceneCount()))) {
            std::string list;
            for (int i = 0; i < source->sceneCount(); ++i) list += (i ? ", " : "") + std::to_string(i) + " " + source->nameOf(i);
            throw brask::UsageError("--scene: no scene \"" + o.scene + "\" (scenes: " + list + ")");
        }
    }

    // Damaged settings or a broken key setting stop the run here, before
    // anything could be written over them.
    auto& svc = eng::services();
    svc.settings = std::make_unique<eng::Settings>(eng::Settings::defaultFile(), /*logDamage=*/false);
    if (svc.settings->damaged()) {
        std::fprintf(stderr, "brask: %s: %s; fix or remove the file\n", svc.settings->file().c_str(),
                     svc.settings->problem().c_str());
        return 2;
    }
    if (std::string problem; !saveKeyReads(problem)) {
        std::fprintf(stderr, "brask: %s\n", problem.c_str());
        return 2;
    }
    // Local board in the data folder; also online when a server address is set.
#if !defined(__EMSCRIPTEN__)
    if (!svc.leaderboard)
        svc.leaderboard = eng::makeLeaderboard({svc.settings->getString("leaderboardServer", ""), eng::paths::dataDir(),
                                                brask::player_name::current()});
#endif
    // --lang is for this run only; the stored choice, else the system's locale, otherwise.
    svc.localisation().setLanguage(eng::prefs::startLanguage(*svc.settings, o.lang, svc.localisation().languages(),
                                                             eng::prefs::systemLanguage()));
    eng::ui::setUserScale(eng::prefs::uiScale(*svc.settings));

    brask::FrameTimes times;
    if (std::string problem; !o.frameTimesFile.empty() && !times.writeTo(o.frameTimesFile, problem)) {
        std::fprintf(stderr, "brask: --frame-times: %s\n", problem.c_str());
        return 2;
    }
    if (!o.headless) return runWindowed(o, project, source, index, haveReplay ? &replay : nullptr, times);
    eng::platform::setOpenUrlEnabled(false);

    eng::Runtime rt;
    setUpRuntime(rt, o, project, source, /*headless=*/true);
    if (!rt.system<eng::Renderer>()) rt.addSystem(std::make_shared<eng::NullRenderer>());

    const auto wallStart = std::chrono::steady_clock::now();
    rt.loadSceneNow(index);
    attachBuiltInPlayer(rt, o);
    // --record-input: each event with the time the loop fed the frame that applied it,
    // which is the time --input feeds it at again.
    eng::ReplayRecorder recorder;
    double fedAt = 0.0;
    if (!o.recordInputFile.empty())
        rt.input().onApplied = [&recorder, &fedAt](const eng::InputEvent& e) { recorder.add(fedAt, e); };

    const float dt = static_cast<float>(o.fixedDt);
    // A run held at time scale 0 with nobody to resume it still ends.
    const double realLimit = o.maxTime * 10.0 + 600.0;
    std::string result = "timeout";
    // --campaign: the battles' results as they come, one for each scene load.
    std::set<std::string> won;
    bool seen = false;
    brask::RunWatch watch(o.watchEvery, o.watchEvery > 0 ? stderr : nullptr);
    while (true) {
        if (const std::string& r = brask::RunStats::current().result; !r.empty()) {
            result = r;
            if (!o.campaign || !o.autoplay) break;
            if (!seen) {
                seen = true;
                const std::string scene = rt.activeScene().name();
                if (r == "victory") won.insert(scene);
                else if (brask::autoplay::restartsOf(rt, scene) >= brask::autoplay::kMaxRestarts) break;
                bool all = true;
                for (const auto& [n, name] : brask::campaign::table().levels()) all = all && won.count(name) > 0;
                if (all) break;
            }
        } else {
            seen = false;
        }
        if (rt.time().time + 1e-9 >= o.maxTime || rt.time().unscaledTime >= realLimit || rt.quitRequested()) break;
        fedAt = rt.time().unscaledTime;
        if (haveReplay) replay.feed(rt.input(), fedAt);
        if (o.invulnerable) brask::keepGunWhole(rt);
        const auto frameStart = std::chrono::steady_clock::now();
        rt.step(dt);
        rt.render();
        // Headless, a frame's time is what it took to compute, not its game time.
        const auto frameTime = std::chrono::steady_clock::now() - frameStart;
        times.add(std::chrono::duration<double, std::milli>(frameTime).count());
        if (o.watchEvery > 0) watch.frame(rt, std::chrono::duration<double>(frameTime).count());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    rt.input().onApplied = nullptr;
    if (!o.recordInputFile.empty() && !eng::paths::writeFileAtomic(o.recordInputFile, recorder.text())) {
        std::fprintf(stderr, "brask: --record-input: can't write %s\n", o.recordInputFile.c_str());
        return 2;
    }
    // A run's score still on its way to the server gets a moment; what is left is sent next time.
    const int unsent = eng::services().leaderboard ? eng::services().leaderboard->settle(std::chrono::seconds(3)) : 0;

    if (!o.reportFile.empty()) {
        // The scene the run ended in.
        json report = makeReport(rt, rt.activeScene().name(), result, wall);
        report["scores_unsent"] = unsent;
        const std::string text = report.dump(2) + "\n";
        std::error_code ec;
        const auto kind = std::filesystem::status(o.reportFile, ec).type();
        const bool special =
            !ec && kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::not_found;
        if (o.reportFile == "-") {
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else if (special) {
            // A device or a pipe (/dev/null, /dev/stdout, a FIFO) takes the report
            // as it is: renaming a file over it would put a plain file in its place.
            std::ofstream out(o.reportFile, std::ios::binary | std::ios::app);
            if (kind == std::filesystem::file_type::directory || !(out << text) || !out.flush()) {
                std::fprintf(stderr, "brask: --report: can't write %s\n", o.reportFile.c_str());
                return 2;
            }
        } else if (!eng::paths::writeFileAtomic(o.reportFile, text)) {
            std::fprintf(stderr, "brask: --report: can't write %s\n", o.reportFile.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    brask::Options o;
    try {
        o = brask::parseOptions(args);
    } catch (const brask::UsageError& e) {
        std::fprintf(stderr, "brask: %s\n", e.what());
        return 2;
    }
    if (o.help) {
        std::fputs(brask::usageText(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("brask %s\n", BRASK_VERSION);
        return 0;
    }
    try {
        return run(o);
    } catch (const brask::UsageError& e) {
        std::fprintf(stderr, "brask: %s\n", e.what());
        return 2;
    } catch (const eng::AssetError& e) {
        std::fprintf(stderr, "brask: %s\n", e.what());
        return 2;
    } catch (const eng::ReplayError& e) {
        std::fprintf(stderr, "brask: --input: %s\n", e.what());
        return 2;
    }
}
