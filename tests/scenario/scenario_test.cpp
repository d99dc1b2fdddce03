// The range played by the built-in player from start to the time limit, as a
// separate headless run of the game, judged by its end-of-run report.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/run_command.h"
#include "tests/support/static_range.h"
#include "game/save/cryptography.h"
#include "game/save/save_class.h"
#include "game/save/save_game.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The range gives 15 standard rounds whatever the save says; mines and
// cluster rounds come from the save.
constexpr int kStandard = 15;
constexpr int kMines = 2;
constexpr int kCluster = 2;
constexpr int kBombletsPerCluster = 15;
constexpr int kEnemies = 6;

struct GameRun {
    int code = -1;
    std::string out;
    json report;
};

class Scenario : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("brask-scenario-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A fresh data folder holding a save with mines and cluster rounds, so
    // every run starts from the same record.
    void freshSave() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        brask::SaveClass s = brask::firstRunDefaults();
        s.levelStars[1] = "100";
        s.ammoAllTypes = {0, kMines, kCluster};
        s.bonusAtStartStandardHEammo = 0;
        ASSERT_TRUE(brask::SaveGameStore(dir, brask::Cryptography()).SaveGameWithSaveClass(s));
    }

    // With `saved` false the run starts with no save file, as a first run.
    GameRun play(const std::string& timing = "--max-time 120", bool saved = true) {
        freshSave();
        if (!saved) fs::remove(brask::SaveGameStore(dir, brask::Cryptography()).filePath());
        const fs::path assets = testsupport::makeStaticRangeAssets(dir / "assets");
        const std::string cmd = std::string(BRASK_BINARY_DIR) +
                                "/bin/brask --headless --scene range --autoplay --seed 1 " + timing + " --report -" +
                                " --assets " + assets.string() + " --data-dir " + dir.string() + " --config-dir " +
                                dir.string() + " 2>/dev/null";
        GameRun r;
        const auto run = testsupport::runCommand(cmd);
        r.code = run.code;
        r.out = run.out;
        r.report = json::parse(r.out, nullptr, /*allow_exceptions=*/false);
        return r;
    }
};

int64_t at(const json& j, const char* group, int i) { return j.at(group).at(std::to_string(i)).get<int64_t>(); }

TEST_F(Scenario, AutoplayFiresEveryKindAndKillsEnemiesTheSameWayTwice) {
    const GameRun first = play();
    ASSERT_EQ(first.code, 0) << first.out;
    ASSERT_FALSE(first.report.is_discarded()) << first.out;
    const json& j = first.report;
    SCOPED_TRACE(j.dump(2));
    std::printf("range under autoplay: %s\n", j.dump().c_str());

    // Nothing ends the range but the clock: no mission script, and the
    // enemies stand unarmed.
    EXPECT_EQ(j["result"], "timeout");
    EXPECT_NEAR(j["game_time"].get<double>(), 120.0, 0.05);

    // Every mine and cluster round went to the vehicles while they stood.
    EXPECT_EQ(at(j, "shots", 1), kMines);
    EXPECT_EQ(at(j, "shots", 2), kCluster);
    const int64_t standard = at(j, "shots", 0);
    const int64_t killed = at(j, "deaths", 1);
    // One shot takes the camera's glide, the flight, a second and the 3 s
    // return: well over five standard rounds fit after the special ones,
    // unless nobody is left to shoot at.
    if (killed < kEnemies) {
        EXPECT_GE(standard, 5);
    }
    EXPECT_GE(standard, 1);
    EXPECT_LE(standard, kStandard);

    // The stock went down by exactly what was fired.
    const auto ammo = j["ammo"].get<std::array<int64_t, 3>>();
    EXPECT_EQ(ammo[0], kStandard - standard);
    EXPECT_EQ(ammo[1], 0);
    EXPECT_EQ(ammo[2], 0);

    // Every standard round explodes once (the last may still be in the air
    // at the limit) and every cluster round drops its bomblets.
    EXPECT_GE(j["explosions"].get<int64_t>(), standard - 1 + kCluster * kBombletsPerCluster);

    // Enemies died; the player's own side, far behind, lost nobody.
    EXPECT_GE(killed, 3);
    EXPECT_LE(killed, kEnemies);
    EXPECT_EQ(at(j, "deaths", 0), 0);
    EXPECT_EQ(j["escaped"], 0);

    // The same seed plays the same battle: equal reports but for the wall clock.
    const GameRun second = play();
    ASSERT_EQ(second.code, 0) << second.out;
    ASSERT_FALSE(second.report.is_discarded()) << second.out;
    json a = j, b = second.report;
    a.erase("wall_time");
    b.erase("wall_time");
    EXPECT_EQ(a, b) << "first:\n" << a.dump(2) << "\nsecond:\n" << b.dump(2);
}

// The report is taken after the last frame's updates, so its counters agree
// whatever the frame delta; at 0.05 s the last frame of the minute fires a round.
TEST_F(Scenario, ReportedStockAndShotsAgreeAtAnyFrameDelta) {
    const auto stock = brask::firstRunDefaults().ammoAllTypes;
    for (const char* dt : {"0.05", "0.03", "0.02"}) {
        SCOPED_TRACE(std::string("--fixed-dt ") + dt);
        const GameRun r = play(std::string("--max-time 60 --fixed-dt ") + dt, /*saved=*/false);
        ASSERT_EQ(r.code, 0) << r.out;
        ASSERT_FALSE(r.report.is_discarded()) << r.out;
        const auto ammo = r.report["ammo"].get<std::array<int64_t, 3>>();
        EXPECT_GE(at(r.report, "shots", 0), 1) << r.report.dump();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ammo[static_cast<size_t>(i)] + at(r.report, "shots", i), stock[static_cast<size_t>(i)])
                << r.report.dump();
    }
}

}  // namespace
