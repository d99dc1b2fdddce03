// The game refuses files that would leave a battle without its parts or its
// names, as a player would start it: a level that lacks a required object, and
// a project whose tags and layers are not the ones the battle code uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/run_command.h"
#include "tests/support/test_dir.h"

namespace brask::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A copy of the asset folder in `dir` (the generated sounds are only linked).
fs::path assetCopy(const fs::path& dir) {
    const fs::path from = BRASK_SOURCE_ASSETS;
    const fs::path to = dir / "assets";
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        if (e.path().filename() == "sounds") fs::create_directory_symlink(e.path(), to / "sounds");
        else fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive);
    }
    return to;
}

json read(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
}

void write(const fs::path& p, const json& j) { std::ofstream(p) << j.dump(1); }

// Drops the elements of a JSON list that `match`.
template <class F>
void dropFrom(json& list, F match) {
    json kept = json::array();
    for (const json& e : list)
        if (!match(e)) kept.push_back(e);
    list = kept;
}

struct BattleFiles : ::testing::Test {
    fs::path dir, assets;
    void SetUp() override {
        dir = testsupport::freshTestDir("brask-files");
        assets = assetCopy(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    testsupport::CommandResult brask(const std::string& args) const {
        return testsupport::runCommand(std::string(BRASK_BINARY_DIR) + "/bin/brask " + args + " --assets " +
                                       assets.string() + " 2>&1");
    }
    testsupport::CommandResult headlessRange() const {
        return brask("--headless --scene range --max-time 1 --data-dir " + dir.string() + " --config-dir " +
                     dir.string());
    }
    static bool says(const testsupport::CommandResult& r, const std::string& line) {
        return r.out.find(line + "\n") != std::string::npos;
    }
};

TEST_F(BattleFiles, ALevelWithoutAPartIsReportedAndRefused) {
    // The range is built on the shared battle scene: it drops the part from there.
    json range = read(assets / "scenes/range.json");
    range["overrides"].push_back({{"path", "EnvironmentStatic/AimCursor"}, {"remove", true}});
    write(assets / "scenes/range.json", range);
    const std::string line = (assets / "scenes/range.json").string() +
                             ": EnvironmentStatic/AimCursor: missing; a battle scene holds the aim cursor "
                             "(AimingScript) here";

    const testsupport::CommandResult check = brask("--check-assets");
    EXPECT_EQ(check.code, 2);
    EXPECT_EQ(check.out, line + "\n");

    const testsupport::CommandResult run = headlessRange();
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "brask: " + line + "\n");
}

TEST_F(BattleFiles, AProjectWithoutTheBattlesNamesIsReportedAndRefused) {
    json project = read(assets / "project.json");
    dropFrom(project["tags"], [](const json& t) { return t == "Obstacle"; });
    project["layers"]["16"] = "Mine";
    project["layers"]["17"] = "Wreck";
    project["layers"]["11"] = "UnitRussia";
    write(assets / "project.json", project);
    const std::string file = (assets / "project.json").string();
    const std::string lines[] = {
        file + ": tags: no tag \"Obstacle\", which the battle code uses",
        file + ": layers: \"Wreck\" is layer 17, the battle code puts it at 16",
        file + ": layers: \"Mine\" is layer 16, the battle code puts it at 17",
        file + ": layers: no layer \"UnitRus\", which the battle code uses",
    };

    const testsupport::CommandResult check = brask("--check-assets");
    EXPECT_EQ(check.code, 2);
    for (const std::string& l : lines) EXPECT_TRUE(says(check, l)) << l << "\n" << check.out;

    const testsupport::CommandResult run = headlessRange();
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "brask: " + lines[0] + "\n");
}

}  // namespace
}  // namespace brask::test
