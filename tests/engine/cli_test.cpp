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
    auto ja = nlohmann::json::parse(a.out.substr(a.out.find('{')));
    auto jb = nlohmann::json::parse(b.out.substr(b.out.find('{')));
    EXPECT_EQ(ja["scene"], "range");
    EXPECT_EQ(ja["result"], "timeout");
    EXPECT_EQ(ja["frames"], 180);
    EXPECT_DOUBLE_EQ(ja["game_time"].get<double>(), 3.0);
    for (const char* key : {"shots", "explosions", "deaths", "escaped", "stars", "ammo", "survival_time"})
        EXPECT_TRUE(ja.contains(key)) << key;
    ja.erase("wall_time");
    jb.erase("wall_time");
    EXPECT_EQ(ja, jb);
}

TEST(CommandLine, ParserTakesEveryDocumentedFlag) {
    const auto o = brask::parseOptions({"--headless", "--scene", "3", "--seed", "18446744073709551615", "--max-time",
                                        "120", "--autoplay", "--input", "in.json", "--report", "-", "--log", "l.txt",
                                        "--data-dir", "d", "--config-dir", "c", "--lang", "Ukrainian", "--fixed-dt",
                                        "0.02"});
    EXPECT_TRUE(o.headless && o.autoplay);
    EXPECT_EQ(o.scene, "3");
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_DOUBLE_EQ(o.maxTime, 120);
    EXPECT_DOUBLE_EQ(o.fixedDt, 0.02);
    EXPECT_EQ(o.lang, "Ukrainian");
}

// The long-run options are for headless runs only: a windowed game can't be made invulnerable.
TEST(CommandLine, InvulnerableAndWatchAreForHeadlessRunsOnly) {
    const auto o = brask::parseOptions({"--headless", "--max-time", "60", "--invulnerable", "--watch-every", "600"});
    EXPECT_TRUE(o.invulnerable);
    EXPECT_DOUBLE_EQ(o.watchEvery, 600);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case refused[] = {
        {{"--invulnerable"}, "--invulnerable is for headless test runs only"},
        {{"--scene", "survival", "--invulnerable"}, "--invulnerable is for headless test runs only"},
        {{"--watch-every", "60"}, "--watch-every needs --headless"},
        {{"--headless", "--max-time", "9", "--watch-every", "0"}, "--watch-every"},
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

// A save or a settings write killed mid-way leaves a temporary file; the next
// run removes it at start.
// Hostile asset folders: names that leave the folder, names too long for the
// file system, files that are not regular (a FIFO would block for ever, a
// device grow without end, a folder can't be read). Each is one line naming the
// file and the place, exit 2, in a few seconds, both under --check-assets and
// in a headless launch; nothing outside the folder is read or quoted.
TEST(CommandLine, HostileAssetFoldersExitTwoWithOneLine) {
    const std::string longName = "scenes/" + std::string(300, 'x') + ".json";
    struct Case {
        const char* what;
        std::string main;  // scenes/main.json
        std::string says;
        bool fifo = false, folder = false;
    };
    const std::vector<Case> cases = {
        {"base outside the folder", R"({"base": "/etc/passwd"})", "base: \"/etc/passwd\": asset paths stay inside"},
        {"base up and out", R"({"base": "../../../../etc/passwd"})", "asset paths stay inside"},
        {"base on a device", R"({"base": "/dev/zero"})", "asset paths stay inside"},
        {"base name too long", R"({"base": ")" + longName + R"("})", "file name too long"},
        {"template name too long", R"({"objects": [{"name": "T", "template": "templates/)" + std::string(300, 'y') +
                                      R"(.json"}]})", "T: template: "},
        {"template outside the folder", R"({"objects": [{"name": "T", "template": "/etc/hostname"}]})",
         "T: template: \"/etc/hostname\": asset paths stay inside"},
        {"base is a FIFO", R"({"base": "scenes/pipe.json"})", "base: no scene file \"scenes/pipe.json\"", true},
        {"scene file is a folder", "", "main.json", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonFiles files;
        const fs::path mainFile = files.dir / "assets/scenes/main.json";
        if (c.folder) {
            fs::remove(mainFile);
            fs::create_directories(mainFile / "inside");
        } else {
            files.write("assets/scenes/main.json", c.main);
        }
        if (c.fifo) {
            ASSERT_EQ(::mkfifo((files.dir / "assets/scenes/pipe.json").c_str(), 0600), 0);
        }
        for (const std::string& mode : {std::string("--check-assets"), std::string("--headless --max-time 0.1")}) {
            SCOPED_TRACE(mode);
            const RunResult r = testsupport::runCommand("timeout 20 " + std::string(BRASK_BINARY_DIR) + "/bin/brask " +
                                                        mode + " " + files.folders() + " 2>&1");
            EXPECT_EQ(r.code, 2) << r.out;
            // The tiny folder lacks the campaign's scenes and phrases: the checker
            // lists those too, so only the lines on the scene file are counted there.
            size_t lines = 0, at = 0;
            for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
                if (mode != "--check-assets" || r.out.substr(at, nl - at).find("main.json") != std::string::npos) ++lines;
            EXPECT_EQ(lines, 1u) << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("root:"), std::string::npos) << "quoted a file outside the folder: " << r.out;
        }
    }
}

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
    EXPECT_TRUE(fs::exists(files.dir / "config" / "settings.json"));
}

// With no display a windowed run stops at once and says what to do instead; a
// screenshot may still be drawn off-screen, and the log says so.
TEST(CommandLine, NoDisplayStopsAWindowedRunButNotAScreenshot) {
    JsonFiles files;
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
    EXPECT_EQ(shot.out.find("--headless"), std::string::npos) << shot.out;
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
