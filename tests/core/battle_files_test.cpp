// The game refuses files that would leave a battle without its parts or its
// names, as a player would start it: a level that lacks a required object, and
// a project whose tags and layers are not the ones the battle code uses. The
// asset check also holds the build list to the campaign's order and finds
// every phrase the game uses in every phrase file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/test_dir.h"

namespace brask::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A copy of the asset folder in `dir` (the generated sounds are only linked).
fs::path assetCopy(const fs::path& dir) {
    // The source folder is only read from. The tests break and rewrite the copy, so the assets
    // other tests use stay as they are.
    const fs::path from = BRASK_SOURCE_ASSETS;
    const fs::path to = dir / "assets";
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        // The link leads back into the source folder, so a test that wrote under sounds would
        // change the real files. Everything else is a true copy and may be edited.
        if (e.path().filename() == "sounds") fs::create_directory_symlink(e.path(), to / "sounds");
        else fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive);
    }
    return to;
}

// A missing or malformed file makes the parse throw, which fails the test there instead of
// carrying on with an empty value.
json read(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
}

// The stream is a temporary, closed at the end of this statement, so the whole file is on disk
// before the next command reads it.
void write(const fs::path& p, const json& j) { std::ofstream(p) << j.dump(1); }

// Drops the elements of a JSON list that `match`.
template <class F>
void dropFrom(json& list, F match) {
    // The kept elements go into a new list in their old order, since erasing inside the loop would
    // upset the iteration.
    json kept = json::array();
    for (const json& e : list)
        if (!match(e)) kept.push_back(e);
    list = kept;
}

// Gives each test its own folder with a private asset copy, and runs the built game against that
// copy. The same folder serves as the game's data and config folder, so whatever a run leaves
// there goes away in TearDown.
struct BattleFiles : ::testing::Test {
    fs::path dir, assets;
    void SetUp() override {
        dir = testsupport::freshTestDir("brask-files");
        assets = assetCopy(dir);
    }
    // Removing the tree deletes the sounds link itself and does not follow it, so the source
    // sounds survive.
    void TearDown() override { fs::remove_all(dir); }

    // Error output is merged into the normal output, so the exact comparisons below also fail on a
    // stray line from either stream.
    testsupport::CommandResult brask(const std::string& args) const {
        return testsupport::runCommand(std::string(BRASK_BINARY_DIR) + "/bin/brask " + args + " --assets " +
                                       assets.string() + " 2>&1");
    }
    testsupport::CommandResult headlessRange() const {
        return brask("--headless --scene range --max-time 1 --data-dir " + dir.string() + " --config-dir " +
                     dir.string());
    }
    // The newline is part of the search, so a report that runs on past the expected text does not
    // count. The start is not anchored: text before it on the same line is accepted.
    static bool says(const testsupport::CommandResult& r, const std::string& line) {
        return r.out.find(line + "\n") != std::string::npos;
    }
};

TEST_F(BattleFiles, ALevelWithoutAPartIsReportedAndRefused) {
    // The range is built on the shared battle scene: it drops the part from there.
    json range = read(assets / "scenes/range.json");
    // Two pairs that each start with a string make one JSON object, so this appends a single
    // override with the keys path and remove.
    range["overrides"].push_back({{"path", "EnvironmentStatic/AimCursor"}, {"remove", true}});
    write(assets / "scenes/range.json", range);
    // The report names the level's own file, where the override stands, and not the shared scene
    // that the part comes from.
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
    // Swapping two names gives one line for each, with the layer found and the layer wanted.
    // Renaming layer 11 below is the other kind of error: UnitRus is then on no layer at all.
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
    // Each line is looked for on its own, so this holds neither their order nor the absence of
    // further lines.
    for (const std::string& l : lines) EXPECT_TRUE(says(check, l)) << l << "\n" << check.out;

    const testsupport::CommandResult run = headlessRange();
    EXPECT_EQ(run.code, 2);
    // The check lists all the errors, while a run stops with the first, here the missing tag.
    EXPECT_EQ(run.out, "brask: " + lines[0] + "\n");
}

// Each broken copy of the asset folder fails the check with exactly its own
// lines, each naming the file and the place, and exit code 2.
TEST_F(BattleFiles, TheBuildListCampaignAndPhrasesAreCheckedLineByLine) {
    // The untouched copy has to pass first, or a failure below could not be put down to the case's
    // own break.
    const testsupport::CommandResult good = brask("--check-assets");
    ASSERT_EQ(good.code, 0) << good.out;

    // One way to break a fresh copy, and the output it must give. The expected lines are worked
    // out after the break, so they may read the broken files.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> breakIt;
        std::function<std::vector<std::string>(const fs::path&)> lines;
    };
    auto f = [](const fs::path& a, const char* rel) { return (a / rel).string(); };
    auto editPhrases = [](const fs::path& file, const std::function<void(json&)>& edit) {
        json j = read(file);
        edit(j);
        std::ofstream(file) << j.dump(2);
    };
    const Case cases[] = {
        {"a level at the wrong build index",
         [](const fs::path& a) { write(a / "scenes/campaign.json", {{"levels", {{"1", "range"}}}}); },
         [&](const fs::path& a) {
             // The first three build entries are the menu, the map and survival, so level n goes
             // at index n + 2: level 1 at 3, level 2 at 4.
             return std::vector<std::string>{f(a, "scenes/campaign.json") + ": level 1: \"range\" stands at build "
                                             "index 4 in " + f(a, "scenes/build.json") + "; level 1 goes at 3"};
         }},
        {"a level the build list lacks",
         [](const fs::path& a) {
             write(a / "scenes/campaign.json", {{"levels", {{"1", "level1"}, {"2", "level2"}}}});
         },
         [&](const fs::path& a) {
             return std::vector<std::string>{f(a, "scenes/campaign.json") + ": level 2: no scene \"level2\" in " +
                                             f(a, "scenes/build.json") + "; level 2 goes at build index 4"};
         }},
        {"levels with a gap",
         [](const fs::path& a) {
             json b = read(a / "scenes/build.json");
             // Level 3 belongs at index 3 + 2 = 5, which is where effects_demo stands in this
             // list. The gap at level 2 is therefore the only error.
             b["scenes"] = {"main_menu", "campaign_map", "survival", "level1", "range", "effects_demo"};
             write(a / "scenes/build.json", b);
             write(a / "scenes/campaign.json", {{"levels", {{"1", "level1"}, {"3", "effects_demo"}}}});
         },
         [&](const fs::path& a) {
             const std::string t = f(a, "scenes/campaign.json") + ": level 3: ";
             return std::vector<std::string>{t + "no level 2 before it; the levels go 1, 2, 3... with none left out"};
         }},
        {"a scene listed twice",
         [](const fs::path& a) {
             json b = read(a / "scenes/build.json");
             b["scenes"].push_back("range");
             write(a / "scenes/build.json", b);
         },
         [&](const fs::path& a) {
             // The copy went on the end of the list, however long the list is.
             const size_t last = read(a / "scenes/build.json")["scenes"].size() - 1;
             return std::vector<std::string>{f(a, "scenes/build.json") + ": scenes[" + std::to_string(last) +
                                             "]: \"range\" is listed already at 4"};
         }},
        {"the map and survival swapped",
         [](const fs::path& a) {
             json b = read(a / "scenes/build.json");
             // Both places are now wrong, and each gives its own line.
             std::swap(b["scenes"][1], b["scenes"][2]);
             write(a / "scenes/build.json", b);
         },
         [&](const fs::path& a) {
             const std::string l = f(a, "scenes/build.json");
             return std::vector<std::string>{
                 l + ": scenes[1]: \"survival\"; the campaign map \"campaign_map\" stands there",
                 l + ": scenes[2]: \"campaign_map\"; survival \"survival\" stands there"};
         }},
        {"a level's objective missing",
         [&](const fs::path& a) { editPhrases(a / "i18n/Ukrainian.json", [](json& j) { j.erase("UI/DefendPositions"); }); },
         [&](const fs::path& a) {
             // The phrase is erased from one language only, so only that file is named.
             return std::vector<std::string>{f(a, "i18n/Ukrainian.json") +
                                             ": \"UI/DefendPositions\": missing; used by game code"};
         }},
        {"a menu's title missing",
         [&](const fs::path& a) { editPhrases(a / "i18n/English.json", [](json& j) { j.erase("UI/MissionComplete"); }); },
         [&](const fs::path& a) {
             // For a phrase used in a scene the report gives the scene file, the object's path and
             // the component's field. Moving or renaming that title in the battle scene means
             // changing this text too.
             return std::vector<std::string>{f(a, "i18n/English.json") + ": \"UI/MissionComplete\": missing; used by " +
                                             f(a, "scenes/battle.json") +
                                             ": Canvas/GameMenuHolder/MissionComplete/Title: LocalizedText.phrase"};
         }},
        {"a phrase that is no text",
         [&](const fs::path& a) { editPhrases(a / "i18n/English.json", [](json& j) { j["UI/OK"] = 5; }); },
         [&](const fs::path& a) {
             return std::vector<std::string>{f(a, "i18n/English.json") + ": \"UI/OK\": expected a text in quotes"};
         }},
        {"a phrase file that is no UTF-8",
         [](const fs::path& a) { std::ofstream(a / "i18n/Ukrainian.json") << "{\n  \"UI/OK\": \"\xd0\x93" "a\xff\"\n}\n"; },
         [&](const fs::path& a) {
             // Columns count bytes: the opening quote is at 12, the two-byte letter at 13 and 14,
             // the a at 15 and the bad byte at 16. The file lacks nearly every phrase as well, yet
             // this one line is all that is reported.
             return std::vector<std::string>{f(a, "i18n/Ukrainian.json") + ": line 2, column 16: not UTF-8 text"};
         }},
        {"a phrase file missing",
         [](const fs::path& a) { fs::remove(a / "i18n/Ukrainian.json"); },
         [&](const fs::path& a) {
             return std::vector<std::string>{f(a, "i18n/Ukrainian.json") + ": missing; the main menu offers Ukrainian"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from a new copy keeps one case's break out of the next one's output.
        fs::remove_all(assets);
        assets = assetCopy(dir);
        c.breakIt(assets);
        const testsupport::CommandResult check = brask("--check-assets");
        EXPECT_EQ(check.code, 2);
        std::string want;
        for (const std::string& l : c.lines(assets)) want += l + "\n";
        // Comparing the whole output holds the order of the lines and rules out extra ones.
        EXPECT_EQ(check.out, want);
    }
}

// A campaign table that does not read is one line from the check and stops
// a run before any scene.
TEST_F(BattleFiles, ABrokenCampaignTableIsReportedAndRefused) {
    const std::string file = (assets / "scenes/campaign.json").string();
    struct Case {
        const char* text;
        std::string line;
    };
    // The texts go from a wrong shape to wrong keys and values, then to broken JSON. In the last,
    // column 28 is the closing brace after the stray comma, and its expected line stops where the
    // parser's own message begins.
    const Case cases[] = {
        {R"({"levels": ["level1"]})", file + ": expected {\"levels\": {\"1\": \"scene name\", ...}}"},
        {R"({"levels": {"first": "level1"}})", file + ": levels: \"first\": expected a level number from 1 to 30"},
        {R"({"levels": {"31": "level1"}})", file + ": levels: \"31\": expected a level number from 1 to 30"},
        {R"({"levels": {"1": 1}})", file + ": level 1: expected the name of a scene of the build list"},
        {R"({"levels": {"1": "level1"}, "level": 2})",
         file + ": unknown key \"level\"; expected {\"levels\": {\"1\": \"scene name\", ...}}"},
        {R"({"levels": {"1": "level1"},})", file + ": line 1, column 28: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case overwrites the whole table, so one asset copy serves them all.
        std::ofstream(assets / "scenes/campaign.json") << c.text;
        const testsupport::CommandResult check = brask("--check-assets");
        EXPECT_EQ(check.code, 2);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The newline count below then makes sure that nothing follows that one line.
        EXPECT_EQ(check.out.rfind(c.line, 0), 0u) << check.out;
        EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1) << check.out;
        const testsupport::CommandResult run = headlessRange();
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out.rfind("brask: " + c.line, 0), 0u) << run.out;
    }
}

}  // namespace
}  // namespace brask::test
