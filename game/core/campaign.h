#pragma once
// The campaign: which scene is which level, read from scenes/campaign.json
// ({"levels": {"1": "level1", ...}}), and the order the build list keeps the
// scenes in: 0 the main menu, 1 the campaign map, 2 survival, level n at
// n + 2, the levels one after another, then every other scene.
//
// Only a scene the table names is a campaign level. Any other battle scene is
// a skirmish: it is played and shows its result, but it never touches the
// player's progress.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::campaign {

inline constexpr const char* kTableFile = "scenes/campaign.json";
inline constexpr const char* kBuildListFile = "scenes/build.json";

// The scenes with a fixed place in the build list.
inline constexpr int kMainMenuScene = 0;
inline constexpr int kCampaignMapScene = 1;
inline constexpr int kSurvivalScene = 2;
inline constexpr const char* kMainMenuName = "main_menu";
inline constexpr const char* kCampaignMapName = "campaign_map";
inline constexpr const char* kSurvivalName = "survival";
// Level n is loaded as build index n + this.
inline constexpr int kLevelSceneOffset = 2;
// Levels are counted into the stars list, whose entry 0 is no level.
inline constexpr int kMaxLevel = 30;

inline int buildIndexOf(int level) { return level + kLevelSceneOffset; }

class Table {
public:
    Table() = default;
    // Level n is scenes[n - 1].
    explicit Table(const std::vector<std::string>& scenes);

    // The scene of level n; nothing when the table has no such level.
    std::optional<std::string> sceneOf(int level) const;
    // The level a scene is; 0 when the scene is no campaign level.
    int levelOf(std::string_view scene) const;
    const std::map<int, std::string>& levels() const { return levels_; }

    // The table in `text`, read from `file` (for messages). Throws
    // eng::AssetError naming the file and the place when it is no table.
    static Table parse(std::string_view text, const std::string& file);

private:
    std::map<int, std::string> levels_;
};

// The table of the asset folder, read once per folder; an empty one when the
// folder has no table (then every battle is a skirmish, and --check-assets
// says so). Throws eng::AssetError on a broken table.
const Table& table();

// Puts a table of its own in place of the folder's while it lives: for
// tests that build scenes under names the folder's table does not hold.
class ScopedTable {
public:
    explicit ScopedTable(Table t);
    ~ScopedTable();
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;

private:
    std::optional<Table> previous_;
};

// What a scene is to the game, by its name.
enum class SceneKind {
    Menu,  // the main menu and the campaign map: a battle there is only a backdrop
    Survival,  // keeps its best time
    Level,  // a campaign level: stars, rewards and stock go into the save
    Skirmish,  // any other battle: played, never saved
};
SceneKind kindOf(std::string_view sceneName);

// The build list's and the table's problems, one line each naming the file
// and the place. The build list is given as its names by index.
std::vector<std::string> problems(const std::vector<std::string>& buildList, const Table& table);
// The same for the asset folder's files, including a table that is missing or broken.
std::vector<std::string> problems();

}  // namespace brask::campaign
