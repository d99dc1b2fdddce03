// The phrases the code names: every one the game's sources spell out is in the
// list the asset check reads, so none can go missing from a phrase file unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "game/core/phrases.h"

namespace brask::test {
namespace {

namespace fs = std::filesystem;

TEST(Phrases, EveryPhraseTheSourcesSpellOutIsInTheList) {
    const fs::path game = fs::path(BRASK_SOURCE_ASSETS).parent_path() / "game";
    const std::regex literal("\"((UI|HelpMessage|Summary|Survival)/[A-Za-z0-9_/]+)\"");
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        if (e.path().filename() == "phrases.h") continue;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            for (std::sregex_iterator m(line.begin(), line.end(), literal), end; m != end; ++m) {
                const std::string p = (*m)[1].str();
                ++seen;
                const bool listed = std::find(std::begin(phrase::kNamedInCode), std::end(phrase::kNamedInCode), p) !=
                                    std::end(phrase::kNamedInCode);
                EXPECT_TRUE(listed || p == phrase::SummaryKindPrefix)
                    << fs::relative(e.path(), game.parent_path()).string() << ":" << n << ": \"" << p
                    << "\" is not in phrase::kNamedInCode";
            }
        }
    }
    // The mission scripts name their objectives and help texts today.
    EXPECT_GT(seen, 0);
}

// The scene files' phrases are found where they are authored, with the place.
TEST(Phrases, TheSceneFilesPhrasesAreFoundWithTheirPlace) {
    bool title = false;
    for (const phrase::Use& u : phrase::usedInFiles())
        title |=
            u.phrase == "UI/MissionComplete" &&
            u.where.find("scenes/battle.json: Canvas/GameMenuHolder/MissionComplete/Title: LocalizedText.phrase") !=
                std::string::npos;
    EXPECT_TRUE(title);
}

}  // namespace
}  // namespace brask::test
