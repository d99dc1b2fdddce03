#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/options.h"
#include "tests/support/run_command.h"

namespace {

using RunResult = testsupport::CommandResult;

// Runs the real executable; stderr goes into the output too.
RunResult runBrask(const std::string& args) {
    return testsupport::runCommand(std::string(BRASK_BINARY_DIR) + "/bin/brask " + args + " 2>&1");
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
