/*
 * Reads the table that maps level numbers to scene names and answers questions from it.
 * Table::parse turns the text into a table or throws an AssetError at the first fault; table()
 * keeps the result in one shared cache, where a table set by a ScopedTable takes precedence;
 * kindOf sorts scene names with it. The problems functions work apart from that cache: they
 * compare a table with the build list and gather the mismatches as text.
 */
#include "game/core/campaign.h"

#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/scene/assets.h"
#include "engine/services/json_text.h"

namespace brask::campaign {

namespace {

using json = nlohmann::json;

struct Cache {
    std::string root;  // the asset folder the table was read from
    std::optional<Table> read;
    std::optional<Table> scoped;  // a test's own
};

Cache& cache() {
    static Cache c;
    return c;
}

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A level number as the file writes it: decimal digits, 1 to kMaxLevel.
std::optional<int> levelNumber(std::string_view key) {
    int n = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    // The whole key must be the number: "12a" leaves characters over, and "007" is refused for its
    // leading zero, so one level cannot appear under two spellings.
    if (ec != std::errc() || end != key.data() + key.size() || key.empty() || key[0] == '0') return std::nullopt;
    // from_chars accepts a minus sign, so "-3" gets this far.
    if (n < 1 || n > kMaxLevel) return std::nullopt;
    return n;
}

struct Fixed {
    int index;
    const char* name;
    const char* what;
};
constexpr Fixed kFixed[] = {
    {kMainMenuScene, kMainMenuName, "the main menu"},
    {kCampaignMapScene, kCampaignMapName, "the campaign map"},
    {kSurvivalScene, kSurvivalName, "survival"},
};

}  // namespace

Table::Table(const std::vector<std::string>& scenes) {
    for (size_t i = 0; i < scenes.size(); ++i) levels_[static_cast<int>(i) + 1] = scenes[i];
}

std::optional<std::string> Table::sceneOf(int level) const {
    const auto it = levels_.find(level);
    if (it == levels_.end()) return std::nullopt;
    return it->second;
}

// 0 means that the scene is no level; parsed numbers start at 1, so the two cannot be confused.
int Table::levelOf(std::string_view scene) const {
    for (const auto& [n, name] : levels_)
        if (name == scene) return n;
    return 0;
}

Table Table::parse(std::string_view text, const std::string& file) {
    const std::string f = eng::assets::display(file);
    json j;
    eng::jsontext::Problem problem;
    if (!eng::jsontext::parse(text, j, problem)) throw eng::AssetError(f + ": " + problem.text());
    const char* shape = "expected {\"levels\": {\"1\": \"scene name\", ...}}";
    if (!j.is_object() || !j.contains("levels") || !j["levels"].is_object()) throw eng::AssetError(f + ": " + shape);
    for (const auto& [key, v] : j.items())
        if (key != "levels") throw eng::AssetError(f + ": unknown key " + inQuotes(key) + "; " + shape);
    Table t;
    for (const auto& [key, v] : j["levels"].items()) {
        const std::optional<int> n = levelNumber(key);
        if (!n)
            throw eng::AssetError(f + ": levels: " + inQuotes(key) + ": expected a level number from 1 to " +
                                  std::to_string(kMaxLevel));
        if (!v.is_string() || v.get<std::string>().empty())
            throw eng::AssetError(f + ": level " + key + ": expected the name of a scene of the build list");
        t.levels_[*n] = v.get<std::string>();
    }
    return t;
}

// The returned reference holds only until the asset root or the scoped table changes. A parse
// error passes through to the caller and leaves no read table cached, so the next call reads
// again.
const Table& table() {
    Cache& c = cache();
    if (c.scoped) return *c.scoped;
    const std::string root = eng::assets::root().string();
    if (c.read && c.root == root) return *c.read;
    c.read.reset();
    Table t;
    // A missing file gives an empty table, which is cached like a full one: a file added later is
    // not seen while the root stays the same.
    if (std::filesystem::exists(eng::assets::resolve(kTableFile)))
        t = Table::parse(eng::assets::readText(kTableFile), kTableFile);
    c.root = root;
    c.read = std::move(t);
    return *c.read;
}

// Sets the current scoped table aside, so scopes can nest; they must end in reverse order, or the
// wrong table is put back.
ScopedTable::ScopedTable(Table t) : previous_(std::move(cache().scoped)) { cache().scoped = std::move(t); }

ScopedTable::~ScopedTable() { cache().scoped = std::move(previous_); }

// The fixed names are settled before the table is consulted, so the menus and survival do not read
// it. A name found nowhere is a skirmish.
SceneKind kindOf(std::string_view sceneName) {
    if (sceneName == kMainMenuName || sceneName == kCampaignMapName) return SceneKind::Menu;
    if (sceneName == kSurvivalName) return SceneKind::Survival;
    return table().levelOf(sceneName) > 0 ? SceneKind::Level : SceneKind::Skirmish;
}

// The parameter hides the function table(), so neither the cache nor a scoped table plays a part.
// Findings are gathered in out and not thrown, so one run shows them together.
std::vector<std::string> problems(const std::vector<std::string>& buildList, const Table& table) {
    std::vector<std::string> out;
    const std::string list = eng::assets::display(kBuildListFile);
    const std::string tableFile = eng::assets::display(kTableFile);
    auto indexOf = [&](std::string_view name) {
        for (size_t i = 0; i < buildList.size(); ++i)
            if (buildList[i] == name) return static_cast<int>(i);
        return -1;
    };

    if (buildList.empty()) {
        out.push_back(list + ": scenes: empty; the game starts at scene 0, the main menu " + inQuotes(kMainMenuName));
        return out;
    }
    for (size_t i = 0; i < buildList.size(); ++i) {
        // indexOf gives the first place of a name, so only the repeats are reported: in A, B, A it
        // is entry 2, listed already at 0.
        const int first = indexOf(buildList[i]);
        if (first != static_cast<int>(i))
            out.push_back(list + ": scenes[" + std::to_string(i) + "]: " + inQuotes(buildList[i]) +
                          " is listed already at " + std::to_string(first));
    }
    for (const Fixed& f : kFixed) {
        const auto at = static_cast<size_t>(f.index);
        if (at >= buildList.size())
            out.push_back(list + ": scenes: no scene " + std::to_string(f.index) + "; " + f.what + " " +
                          inQuotes(f.name) + " stands there");
        else if (buildList[at] != f.name)
            out.push_back(list + ": scenes[" + std::to_string(f.index) + "]: " + inQuotes(buildList[at]) + "; " +
                          f.what + " " + inQuotes(f.name) + " stands there");
    }

    if (table.levels().empty()) out.push_back(tableFile + ": levels: none; the campaign starts with level 1");
    // Relies on levels() running in ascending order. It is set anew from the level just seen, so
    // one gap gives one message: for 1, 2, 5, 6 only 5 is reported.
    int expected = 1;
    for (const auto& [n, scene] : table.levels()) {
        const std::string place = tableFile + ": level " + std::to_string(n) + ": ";
        if (n != expected)
            out.push_back(place + "no level " + std::to_string(expected) + " before it; the levels go 1, 2, 3... " +
                          "with none left out");
        expected = n + 1;
        // levelOf returns the first level found with this scene, so another number means a repeat,
        // and its build index is not checked.
        if (const int other = table.levelOf(scene); other != n) {
            out.push_back(place + inQuotes(scene) + " is level " + std::to_string(other) + " already");
            continue;
        }
        const int at = indexOf(scene);
        if (at < 0)
            out.push_back(place + "no scene " + inQuotes(scene) + " in " + list + "; level " + std::to_string(n) +
                          " goes at build index " + std::to_string(buildIndexOf(n)));
        else if (at != buildIndexOf(n))
            out.push_back(place + inQuotes(scene) + " stands at build index " + std::to_string(at) + " in " + list +
                          "; level " + std::to_string(n) + " goes at " + std::to_string(buildIndexOf(n)));
    }
    return out;
}

// Reads the file itself instead of calling table(), which would turn a missing file into an empty
// table.
std::vector<std::string> problems() {
    std::vector<std::string> out;
    std::vector<std::string> names;
    try {
        names = eng::FileSceneSource().names();
    } catch (const eng::AssetError&) {
        return out;  // the build list that does not load is reported with the scene files
    }
    if (!std::filesystem::exists(eng::assets::resolve(kTableFile))) {
        out.push_back(eng::assets::display(kTableFile) + ": missing; the campaign's levels are listed there");
        return out;
    }
    Table t;
    try {
        t = Table::parse(eng::assets::readText(kTableFile), kTableFile);
    } catch (const eng::AssetError& e) {
        out.push_back(e.what());
        return out;
    }
    return problems(names, t);
}

}  // namespace brask::campaign
