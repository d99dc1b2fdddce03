#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/options.h"
#include "engine/input/replay.h"
#include "tests/support/run_command.h"
#include "tests/support/test_dir.h"

namespace {

using RunResult = testsupport::CommandResult;

// Runs the real executable; stderr goes into the output too.
RunResult runBrask(const std::string& args) {
    return testsupport::runCommand(std::string(BRASK_BINARY_DIR) + "/bin/brask " + args + " 2>&1");
}

namespace fs = std::filesystem;

// Every kind of JSON file a run reads, small and good: the asset folder's
// files, the settings in the config folder and an input replay.
// The tags and layers every project of the game names (the battle code uses them).
constexpr const char* kBattleNames = R"({"tags": ["Player", "Vehicle", "Human", "Obstacle", "Ground"], )"
                                     R"("layers": {"10": "UnitUkr", "11": "UnitRus", "16": "Wreck", "17": "Mine"}, )";

struct JsonFiles {
    fs::path dir = testsupport::freshTestDir("brask-json");
    std::map<std::string, std::string> good = {
        {"assets/project.json", std::string(kBattleNames) + R"("fixedDeltaTime": 0.02})"},
        {"assets/scenes/build.json", R"({"scenes": ["main"]})"},
        {"assets/scenes/campaign.json", R"({"levels": {"1": "main"}})"},
        {"assets/scenes/main.json", R"({"objects": [{"name": "T", "template": "templates/t.json"}]})"},
        {"assets/templates/t.json", R"({"object": {"name": "T", "scale": [1, 1, 1]}})"},
        {"assets/i18n/English.json", R"({"UI/Hello": "Hello"})"},
        {"assets/config.json", R"({"saveKey": "test key"})"},
        {"config/settings.json", R"({"soundVol": {"float": 0.5}})"},
        {"input.json", R"({"events": [{"t": 0.01, "touch": "down", "x": 10, "y": 0}]})"},
    };
    JsonFiles() {
        for (const auto& [rel, text] : good) write(rel, text);
        fs::create_directories(dir / "data");
    }
    ~JsonFiles() { fs::remove_all(dir); }
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << text;
    }
    std::string folders() const {
        return "--assets " + (dir / "assets").string() + " --config-dir " + (dir / "config").string() +
               " --data-dir " + (dir / "data").string();
    }
    RunResult run() const {
        return runBrask("--headless --max-time 0.1 " + folders() + " --input " + (dir / "input.json").string());
    }
};

// Swaps the first occurrence only. The searched text must be present: otherwise find gives npos
// and replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    return text.replace(text.find(what), what.size(), with);
}

}  // namespace

TEST(CommandLine, BadArgumentsExitTwoWithOneLine) {
    struct Case { const char* args; const char* says; };
    const Case cases[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"--headless --scene nowhere --max-time 1", "--scene: no scene \"nowhere\""},
        {"--headless --scene 99 --max-time 1", "--scene: no scene \"99\""},
        {"--headless --scene range", "--headless needs --max-time"},
        {"--headless --max-time -3", "--max-time: expected a number"},
        {"--headless --max-time 1 --seed x", "--seed: expected a whole number"},
        {"--headless --max-time 1 --lang French", "--lang: expected English or Ukrainian"},
        {"--headless --max-time 1 --fixed-dt 0", "--fixed-dt: expected a number"},
        {"--headless --max-time 1 --input /nonexistent/replay.json", "/nonexistent/replay.json: can't be read"},
        {"--scene", "--scene: needs a value"},
        {"--headless --max-time 1 --frame-times /nonexistent/brask/times.csv",
         "--frame-times: /nonexistent/brask/times.csv: can't be written"},
        {"--headless --max-time 1 --assets /nonexistent/brask-assets",
         "/nonexistent/brask-assets/project.json: can't be read"},
    };
    for (const Case& c : cases) {
        const RunResult r = runBrask(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " -> " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

TEST(CommandLine, HelpAndVersion) {
    const RunResult h = runBrask("--help");
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.out.find("--headless"), std::string::npos);
    EXPECT_EQ(runBrask("--version").code, 0);
}

TEST(CommandLine, HeadlessReportIsRepeatable) {
    const std::string args = "--headless --scene range --seed 7 --max-time 3 --report - --log /dev/null";
    const RunResult a = runBrask(args), b = runBrask(args);
    ASSERT_EQ(a.code, 0) << a.out;
    ASSERT_EQ(b.code, 0) << b.out;
    // Other output may come before the report, so parsing starts at the first brace. Nothing may
    // follow the report, as the parser rejects trailing text; with no brace at all, substr throws
    // and the test fails.
    auto ja = nlohmann::json::parse(a.out.substr(a.out.find('{')));
    auto jb = nlohmann::json::parse(b.out.substr(b.out.find('{')));
    EXPECT_EQ(ja["scene"], "range");
    EXPECT_EQ(ja["result"], "timeout");
    // Three seconds at 60 frames a second: 3 * 60 = 180.
    EXPECT_EQ(ja["frames"], 180);
    EXPECT_DOUBLE_EQ(ja["game_time"].get<double>(), 3.0);
    for (const char* key : {"shots", "explosions", "deaths", "escaped", "stars", "ammo", "survival_time"})
        EXPECT_TRUE(ja.contains(key)) << key;
    // Real elapsed time differs from run to run, so it is dropped from both reports; everything
    // else must match for the same seed.
    ja.erase("wall_time");
    jb.erase("wall_time");
    EXPECT_EQ(ja, jb);
}

// --frame-times writes a line for every frame the run stepped, and the report is
// the one a run without it gives.
TEST(CommandLine, FrameTimesFileHasALineForEveryFrame) {
    const fs::path dir = testsupport::freshTestDir("brask-frame-times");
    const std::string file = (dir / "times.csv").string();
    const std::string args = "--headless --scene range --seed 3 --max-time 1 --report - --log /dev/null";
    const RunResult with = runBrask(args + " --frame-times " + file), without = runBrask(args);
    ASSERT_EQ(with.code, 0) << with.out;
    auto a = nlohmann::json::parse(with.out.substr(with.out.find('{')));
    auto b = nlohmann::json::parse(without.out.substr(without.out.find('{')));
    a.erase("wall_time");
    b.erase("wall_time");
    EXPECT_EQ(a, b);
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "frame,ms");
    long n = 0;
    while (std::getline(in, line)) {
        ++n;
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        EXPECT_EQ(std::stol(line.substr(0, comma)), n);
        EXPECT_GE(std::stod(line.substr(comma + 1)), 0.0) << line;
    }
    EXPECT_EQ(n, a["frames"].get<long>());
    fs::remove_all(dir);
}

TEST(CommandLine, ParserTakesEveryDocumentedFlag) {
    const auto o = brask::parseOptions({"--headless", "--scene", "3", "--seed", "18446744073709551615", "--max-time",
                                        "120", "--autoplay", "--input", "in.json", "--report", "-", "--log", "l.txt",
                                        "--data-dir", "d", "--config-dir", "c", "--lang", "Ukrainian", "--fixed-dt",
                                        "0.02", "--frame-times", "t.csv"});
    EXPECT_EQ(o.frameTimesFile, "t.csv");
    EXPECT_TRUE(o.headless && o.autoplay);
    EXPECT_EQ(o.scene, "3");
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_DOUBLE_EQ(o.maxTime, 120);
    EXPECT_DOUBLE_EQ(o.fixedDt, 0.02);
    EXPECT_EQ(o.lang, "Ukrainian");
}

// The long-run and recording options are for headless runs only: a windowed game
// can't be made invulnerable; one built-in player at a time.
TEST(CommandLine, InvulnerableAndWatchAreForHeadlessRunsOnly) {
    const auto o = brask::parseOptions({"--headless", "--max-time", "60", "--invulnerable", "--watch-every", "600",
                                        "--person", "--record-input", "play.json"});
    EXPECT_TRUE(o.invulnerable);
    EXPECT_DOUBLE_EQ(o.watchEvery, 600);
    EXPECT_TRUE(o.person);
    EXPECT_EQ(o.recordInputFile, "play.json");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case refused[] = {
        {{"--invulnerable"}, "--invulnerable is for headless test runs only"},
        {{"--scene", "survival", "--invulnerable"}, "--invulnerable is for headless test runs only"},
        {{"--watch-every", "60"}, "--watch-every needs --headless"},
        {{"--headless", "--max-time", "9", "--watch-every", "0"}, "--watch-every"},
        {{"--record-input", "play.json"}, "--record-input needs --headless"},
        {{"--headless", "--max-time", "9", "--record-input"}, "--record-input: needs a value"},
        {{"--headless", "--max-time", "9", "--person", "--autoplay"}, "choose one"},
    };
    for (const Case& c : refused) {
        try {
            brask::parseOptions(c.args);
            ADD_FAILURE() << "accepted " << c.args.back();
        } catch (const brask::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // And the game says so with exit 2, before any window.
    const RunResult r = runBrask("--scene survival --invulnerable");
    EXPECT_EQ(r.code, 2);
    // A recording that can't be written is a failed run, not a good one.
    const fs::path dir = testsupport::freshTestDir("brask-record");
    fs::create_directories(dir / "taken");
    const RunResult unwritten = runBrask("--headless --scene main_menu --max-time 0.1 --record-input " +
                                         (dir / "taken").string() + " --data-dir " + dir.string() +
                                         " --config-dir " + dir.string());
    EXPECT_EQ(unwritten.code, 2);
    EXPECT_NE(unwritten.out.find("--record-input: can't write"), std::string::npos) << unwritten.out;
    const RunResult written = runBrask("--headless --scene main_menu --max-time 2 --autoplay --record-input " +
                                       (dir / "play.json").string() + " --data-dir " + dir.string() +
                                       " --config-dir " + dir.string());
    EXPECT_EQ(written.code, 0) << written.out;
    EXPECT_GE(eng::Replay::load((dir / "play.json").string()).size(), 2u);  // the built-in player's tap on Campaign
    fs::remove_all(dir);
}

// A number the parser can't hold (1e999) anywhere, or one beyond float where a
// float is read: one line naming the file (the real folder) and the place, exit 2.
TEST(CommandLine, BadNumbersInAnyJsonFileExitTwoWithOneLineNamingTheFile) {
    JsonFiles files;
    const RunResult fine = files.run();
    ASSERT_EQ(fine.code, 0) << fine.out;  // so that each failure below is the number's

    struct Reader {
        const char* file;
        std::string text;       // NUM stands for the number
        const char* whereFloat; // the field named when a finite number is beyond float; null: no float read
    };
    const Reader readers[] = {
        {"assets/project.json", std::string(kBattleNames) + R"("fixedDeltaTime": NUM})", "fixedDeltaTime"},
        {"assets/scenes/build.json", R"({"scenes": ["main", NUM]})", nullptr},
        {"assets/scenes/campaign.json", R"({"levels": {"1": "main", "2": NUM}})", nullptr},
        {"assets/scenes/main.json",
         R"({"objects": [{"name": "T", "template": "templates/t.json", "position": [0, NUM, 0]}]})", "T: position"},
        {"assets/templates/t.json", R"({"object": {"name": "T", "scale": [1, 1, NUM]}})", "T: scale"},
        {"assets/i18n/English.json", R"({"UI/Hello": "Hello", "UI/Bye": NUM})", nullptr},
        {"assets/config.json", R"({"saveKey": "test key", "n": NUM})", nullptr},
        {"config/settings.json", R"({"soundVol": {"float": NUM}})", "soundVol"},
        {"input.json", R"({"events": [{"t": 0.01, "touch": "down", "x": NUM, "y": 0}]})", "\"x\""},
    };
    for (const Reader& r : readers) {
        const std::string path = (files.dir / r.file).string();
        std::vector<std::pair<std::string, std::string>> cases;  // number, what the line must also say
        for (const char* n : {"1e999", "-1e999", "2e308"}) {
            const size_t column = std::string(r.text).find("NUM") + 1;
            cases.push_back({n, "line 1, column " + std::to_string(column) + ": "});
        }
        if (r.whereFloat)
            for (const char* n : {"1e300", "-3.5e38"}) cases.push_back({n, r.whereFloat});
        for (const auto& [number, says] : cases) {
            SCOPED_TRACE(std::string(r.file) + " with " + number);
            files.write(r.file, replaced(r.text, "NUM", number));
            const RunResult bad = files.run();
            EXPECT_EQ(bad.code, 2) << bad.out;
            EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 1) << bad.out;
            EXPECT_NE(bad.out.find(path + ": "), std::string::npos) << bad.out;
            EXPECT_NE(bad.out.find(says), std::string::npos) << bad.out;
        }
        files.write(r.file, files.good.at(r.file));
    }
}

// Hostile asset folders: names that leave the folder, names too long for the
// file system, files that are not regular (a FIFO would block for ever, a
// device grow without end, a folder can't be read), project values no world
// can run with, a config.json without its key, an empty build list, a broken
// base scene under two scenes. Each is one line naming the file and the place,
// exit 2, in a few seconds, both under --check-assets and in a headless
// launch; nothing outside the folder is read or quoted.
TEST(CommandLine, HostileAssetFoldersExitTwoWithOneLine) {
    const std::string longName = "scenes/" + std::string(300, 'x') + ".json";
    const std::string project = std::string(kBattleNames) + R"("fixedDeltaTime": 0.02, )";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written over the good folder
        std::string says;
        std::string file = "main.json";  // the file the line names
        bool fifo = false, folder = false;  // a FIFO at fifoPath; scenes/main.json a folder
        std::string fifoPath = "assets/scenes/pipe.json";
    };
    const std::vector<Case> cases = {
        {"base outside the folder",
         {{"assets/scenes/main.json", R"({"base": "/etc/passwd"})"}},
         "base: \"/etc/passwd\": asset paths stay inside"},
        {"base up and out",
         {{"assets/scenes/main.json", R"({"base": "../../../../etc/passwd"})"}},
         "asset paths stay inside"},
        {"base on a device", {{"assets/scenes/main.json", R"({"base": "/dev/zero"})"}}, "asset paths stay inside"},
        {"base name too long",
         {{"assets/scenes/main.json", R"({"base": ")" + longName + R"("})"}},
         "file name too long"},
        {"template name too long",
         {{"assets/scenes/main.json",
           R"({"objects": [{"name": "T", "template": "templates/)" + std::string(300, 'y') + R"(.json"}]})"}},
         "T: template: "},
        {"template outside the folder",
         {{"assets/scenes/main.json", R"({"objects": [{"name": "T", "template": "/etc/hostname"}]})"}},
         "T: template: \"/etc/hostname\": asset paths stay inside"},
        {"base is a FIFO",
         {{"assets/scenes/main.json", R"({"base": "scenes/pipe.json"})"}},
         "base: no scene file \"scenes/pipe.json\"",
         "main.json",
         true},
        {"scene file is a folder", {}, "main.json", "main.json", false, true},
        {"gravity beyond any world",
         {{"assets/project.json", project + R"("physics": {"gravity": [0, 1e300, 0]}})"}},
         "project.json: physics.gravity: expected [x, y, z]",
         "project.json"},
        {"gravity in float but far too strong",
         {{"assets/project.json", project + R"("physics": {"gravity": [0, -1e30, 0]}})"}},
         "project.json: physics.gravity: ",
         "project.json"},
        {"four billion solver iterations",
         {{"assets/project.json", project + R"("physics": {"solverIterations": 4000000000}})"}},
         "project.json: physics.solverIterations: ",
         "project.json"},
        {"no sleep time",
         {{"assets/project.json", project + R"("physics": {"sleepTime": 0}})"}},
         "project.json: physics.sleepTime: ",
         "project.json"},
        {"navigation cost below one",
         {{"assets/project.json", project + R"("navigation": {"areas": {"3": {"name": "Road", "cost": 0.5}}}})"}},
         "project.json: navigation.areas.3.cost: ",
         "project.json"},
        {"navigation area out of range",
         {{"assets/project.json", project + R"("navigation": {"areas": {"99": "Road"}}})"}},
         "project.json: navigation.areas.99: ",
         "project.json"},
        {"config.json without its key",
         {{"assets/config.json", R"({"savekey": "lower case"})"}},
         "config.json: \"saveKey\" is missing",
         "config.json"},
        {"config.json not JSON", {{"assets/config.json", "{\"saveKey\": "}}, "config.json: line 1", "config.json"},
        {"config.json is a FIFO",
         {},
         "config.json: not a regular file",
         "config.json",
         true,
         false,
         "assets/config.json"},
        {"empty build list",
         {{"assets/scenes/build.json", R"({"scenes": []})"}},
         "build.json: scenes: empty",
         "build.json"},
        {"broken base under two scenes",
         {{"assets/scenes/build.json", R"({"scenes": ["main", "other"]})"},
          {"assets/scenes/base.json", R"({"objects": [{"name": "B", "template": "templates/missing.json"}]})"},
          {"assets/scenes/main.json", R"({"base": "scenes/base.json"})"},
          {"assets/scenes/other.json", R"({"base": "scenes/base.json"})"}},
         "templates/missing.json",
         "missing.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonFiles files;
        const fs::path mainFile = files.dir / "assets/scenes/main.json";
        for (const auto& [rel, text] : c.files) files.write(rel, text);
        if (c.folder) {
            fs::remove(mainFile);
            fs::create_directories(mainFile / "inside");
        }
        if (c.fifo) {
            fs::remove(files.dir / c.fifoPath);
            ASSERT_EQ(::mkfifo((files.dir / c.fifoPath).c_str(), 0600), 0);
        }
        for (const std::string& mode : {std::string("--check-assets"), std::string("--headless --max-time 0.1")}) {
            SCOPED_TRACE(mode);
            const RunResult r =
                testsupport::runCommand("env -u BRASK_SAVE_KEY timeout 20 " + std::string(BRASK_BINARY_DIR) +
                                        "/bin/brask " + mode + " " + files.folders() + " 2>&1");
            EXPECT_EQ(r.code, 2) << r.out;
            // The tiny folder lacks the campaign's scenes and phrases: the checker
            // lists those too, so only the lines on the case's file are counted there.
            size_t lines = 0, at = 0;
            for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
                if (mode != "--check-assets" || r.out.substr(at, nl - at).find(c.file) != std::string::npos) ++lines;
            EXPECT_EQ(lines, 1u) << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("root:"), std::string::npos) << "quoted a file outside the folder: " << r.out;
            EXPECT_EQ(r.out.find("all files are good"), std::string::npos) << r.out;
        }
    }
}

// A report into a pipe (as into /dev/null or /dev/stdout) goes through it: the
// pipe stays a pipe, never replaced by a plain file. A folder can't take it.
TEST(CommandLine, ReportIntoAPipeLeavesThePipe) {
    JsonFiles files;
    const fs::path pipe = files.dir / "report.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader gives up after a while, so a report that never comes fails the test rather than hangs it.
    const RunResult r =
        testsupport::runCommand("timeout 30 sh -c '" + std::string(BRASK_BINARY_DIR) +
                                "/bin/brask --headless --max-time 0.05 " + files.folders() + " --report " +
                                pipe.string() + " 2>/dev/null & timeout 10 cat " + pipe.string() + "; wait $!'");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::is_fifo(pipe));
    const std::string got = r.out;
    const auto report = nlohmann::json::parse(got, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << got;
    EXPECT_EQ(report.value("scene", ""), "main");

    const RunResult folder =
        runBrask("--headless --max-time 0.05 " + files.folders() + " --report " + files.dir.string());
    EXPECT_EQ(folder.code, 2) << folder.out;
    EXPECT_NE(folder.out.find("--report: can't write"), std::string::npos) << folder.out;
    EXPECT_TRUE(fs::is_directory(files.dir / "assets"));
}

// A save or a settings write killed mid-way leaves a temporary file; the next
// run removes it at start.
TEST(CommandLine, TemporaryFilesOfInterruptedWritesGoAtStart) {
    JsonFiles files;
    const fs::path save = files.dir / "data" / ".Brask_Howitzer_save.xml.Ab3xY9";
    const fs::path settings = files.dir / "config" / ".settings.json.Qw9Er7";
    files.write("data/.Brask_Howitzer_save.xml.Ab3xY9", "half a save");
    files.write("config/.settings.json.Qw9Er7", "half the settings");
    const RunResult r = files.run();
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(fs::exists(save));
    EXPECT_FALSE(fs::exists(settings));
    // The clean-up must tell the leftover .settings.json.Qw9Er7 from the real settings.json beside
    // it, which stays.
    EXPECT_TRUE(fs::exists(files.dir / "config" / "settings.json"));
}

// With no display a windowed run stops at once and says what to do instead; a
// screenshot may still be drawn off-screen, and the log says so.
TEST(CommandLine, NoDisplayStopsAWindowedRunButNotAScreenshot) {
    JsonFiles files;
    // Clearing these variables for the child process gives the same result on a desktop as on a
    // machine with no screen.
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                  std::string(BRASK_BINARY_DIR) + "/bin/brask " + files.folders();
    const RunResult window = testsupport::runCommand(noDisplay + " --max-time 1 2>&1");
    EXPECT_EQ(window.code, 2) << window.out;
    EXPECT_EQ(std::count(window.out.begin(), window.out.end(), '\n'), 1) << window.out;
    EXPECT_NE(window.out.find("no display"), std::string::npos) << window.out;
    EXPECT_NE(window.out.find("--headless"), std::string::npos) << window.out;

    const fs::path png = files.dir / "shot.png";
    const RunResult shot = testsupport::runCommand(noDisplay + " --width 64 --height 64 --at 0.05 --screenshot " +
                                                   png.string() + " 2>&1");
    EXPECT_NE(shot.out.find("off-screen"), std::string::npos) << shot.out;
    // The advice to use --headless belongs to the refused windowed run and must not appear for a
    // screenshot.
    EXPECT_EQ(shot.out.find("--headless"), std::string::npos) << shot.out;
    // The exit code is not asserted: the picture is required only if the run reports success.
    if (shot.code == 0) {
        EXPECT_TRUE(fs::exists(png));
    }
}

// The language a run starts in: --lang for that run only, else the stored
// choice, else the system's locale; a stored name outside the list is logged.
TEST(CommandLine, StartLanguageFollowsLangThenSettingThenLocale) {
    struct Case {
        const char* stored;  // null: no settings file
        const char* locale;  // LANG
        const char* args;
        const char* want;
        const char* logs;    // a line the run prints, or null
    };
    const Case cases[] = {
        {nullptr, "uk_UA.UTF-8", "", "Ukrainian", nullptr},
        {nullptr, "en_US.UTF-8", "", "English", nullptr},
        {nullptr, "C", "", "English", nullptr},
        {"English", "uk_UA.UTF-8", "", "English", nullptr},
        {"Ukrainian", "en_US.UTF-8", "", "Ukrainian", nullptr},
        {"English", "en_US.UTF-8", "--lang Ukrainian", "Ukrainian", nullptr},
        {"Klingon", "uk_UA.UTF-8", "", "Ukrainian", "\"Klingon\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " " + c.locale + " " + c.args);
        JsonFiles files;
        files.write("assets/i18n/Ukrainian.json", R"({"UI/Hello": "Привіт"})");
        const fs::path settings = files.dir / "config" / "settings.json";
        fs::remove(settings);
        // Written by hand, as the README shows the file.
        if (c.stored) files.write("config/settings.json", std::string(R"({"soundVol": 0.5, "language": ")") + c.stored + "\"}");
        const fs::path report = files.dir / "report.json";
        const RunResult r = testsupport::runCommand(
            std::string("env -u LC_ALL -u LC_MESSAGES LANG=") + c.locale + " " + BRASK_BINARY_DIR + "/bin/brask " +
            "--headless --max-time 0.05 " + files.folders() + " " + c.args + " --report " + report.string() + " 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
        std::ifstream in(report);
        const nlohmann::json j = nlohmann::json::parse(in);
        EXPECT_EQ(j.value("language", ""), c.want);
        if (c.logs) {
            EXPECT_NE(r.out.find(c.logs), std::string::npos) << r.out;
        }
        // Neither --lang nor the locale's pick is written down.
        if (c.stored) {
            std::ifstream s(settings);
            EXPECT_EQ(nlohmann::json::parse(s)["language"], c.stored);
        } else {
            EXPECT_FALSE(fs::exists(settings));
        }
    }
}
