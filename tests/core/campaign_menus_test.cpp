// The main menu with its opening shot and settings panel, the campaign map and
// its start-level panel, and the way through them to a level, on the scenes the
// game ships, with stand-ins for the levels.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "engine/services/platform.h"
#include "engine/services/preferences.h"
#include "engine/services/services.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_manager.h"
#include "game/autoplay/autoplay.h"
#include "game/core/brask_script.h"
#include "game/core/campaign.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/register.h"
#include "game/save/cryptography.h"
#include "game/save/save_cipher.h"
#include "game/save/save_game.h"
#include "game/ui/game_menu_holder.h"
#include "game/ui/main_menu_manager.h"
#include "game/ui/map1_manager.h"
#include "game/ui/start_video_script.h"
#include "tests/support/run_command.h"
#include "tests/support/scene_lookup.h"
#include "tests/support/test_dir.h"

namespace brask::test {
namespace {

namespace fs = std::filesystem;

// A build list of named scenes, each built from a file: the game's own, or a
// stand-in for a level not written yet.
class BuildList final : public eng::SceneSource {
public:
    explicit BuildList(std::vector<std::pair<std::string, std::string>> scenes) : scenes_(std::move(scenes)) {}
    int sceneCount() const override { return static_cast<int>(scenes_.size()); }
    int indexOf(const std::string& name) const override {
        for (size_t i = 0; i < scenes_.size(); ++i)
            if (scenes_[i].first == name) return static_cast<int>(i);
        return -1;
    }
    std::string nameOf(int i) const override { return scenes_.at(static_cast<size_t>(i)).first; }
    void build(eng::Scene& scene, int i) override {
        eng::assets::loadSceneFile(scene, scenes_.at(static_cast<size_t>(i)).second);
    }

private:
    std::vector<std::pair<std::string, std::string>> scenes_;
};

using Scenes = std::vector<std::pair<std::string, std::string>>;

Scenes menusOnly() {
    return {{"main_menu", "scenes/main_menu.json"}, {"campaign_map", "scenes/campaign_map.json"},
            {"survival", "scenes/survival.json"}};
}
// The seven levels at 3 to 9, each a small stand-in scene.
Scenes withLevels(const std::string& levelFile = "scenes/survival.json") {
    Scenes s = menusOnly();
    for (int n = 1; n <= 7; ++n) s.emplace_back("level" + std::to_string(n), levelFile);
    return s;
}

constexpr const char* kMap = "Canvas/Map/";
constexpr const char* kPanel = "Canvas/Map/StartLevel/";
constexpr const char* kMenu = "MenuCanvas/MainMenu/";
constexpr const char* kSettings = "MenuCanvas/Settings/";
const eng::Sprite kEarned{"", "ui/star_earned.png"}, kUnearned{"", "ui/star_unearned.png"};

struct CampaignMenus : ::testing::Test {
    fs::path dataDir;
    std::unique_ptr<eng::Runtime> rt;
    std::unique_ptr<eng::Settings> oldSettings;
    std::vector<std::string> warnings;
    std::vector<std::string> lines;  // every level
    int sink = 0;

    void SetUp() override {
        static const bool registered = (registerGameTypes(), true);
        (void)registered;
        dataDir = testsupport::freshTestDir("brask-menus");
        eng::paths::setDataDir(dataDir);
        oldSettings = std::move(eng::services().settings);
        eng::services().settings = std::make_unique<eng::Settings>(dataDir / "settings.json");
        eng::services().localisation().setLanguage("English");
        eng::platform::setOpenUrlEnabled(false);
        eng::log::setQuiet(true);
        sink = eng::log::addSink([this](eng::log::Level l, std::string_view line) {
            if (l != eng::log::Level::Info) warnings.emplace_back(line);
            lines.emplace_back(line);
        });
    }
    void TearDown() override {
        dropRuntime();
        eng::log::removeSink(sink);
        eng::log::setQuiet(false);
        eng::ui::setUserScale(1.f);
        eng::services().localisation().setLanguage("English");
        eng::services().settings = std::move(oldSettings);
        fs::remove_all(dataDir);
    }
    void dropRuntime() {
        if (rt) rt->resetEmptyScene();
        rt.reset();
    }
    // The campaign of a build list with stand-in levels is those levels; one
    // without them keeps the game's own table.
    std::optional<campaign::ScopedTable> table;
    void start(int index, Scenes scenes = withLevels(), float fixedDt = 0.02f) {
        dropRuntime();
        std::vector<std::string> levels;
        for (size_t i = 3; i < scenes.size() && scenes[i].first == "level" + std::to_string(i - 2); ++i)
            levels.push_back(scenes[i].first);
        table.reset();
        if (levels.size() > 1) table.emplace(campaign::Table(levels));
        RunStats::current().reset();
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = fixedDt;
        rt->input().screenSize = eng::Vec2(1280.f, 720.f);
        eng::installSystems(*rt, eng::RuntimeSetup{});
        rt->setSceneSource(std::make_shared<BuildList>(std::move(scenes)));
        rt->loadSceneNow(index);
        frames(1);
    }
    float frameDt = 1.f / 60.f;
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt->step(frameDt);
    }
    void key(eng::Key k) {
        rt->input().keyDown(k);
        frames(1);
        rt->input().keyUp(k);
        frames(2);
    }

    eng::SceneObject* obj(std::string_view path) const { return testsupport::objectAt(*rt, path); }
    template <class T>
    T* comp(std::string_view path) const {
        return testsupport::componentAt<T>(*rt, path);
    }
    bool shown(const std::string& path) const { return obj(path)->switchedOn(); }
    Map1_Manager& map() const { return *comp<Map1_Manager>("Canvas/Map"); }
    std::string levelPath(int n) const { return std::string(kMap) + "Levels/Level" + std::to_string(n); }
    eng::Button& level(int n) const { return *comp<eng::Button>(levelPath(n)); }
    bool click(const std::string& path) const { return comp<eng::Button>(path)->click(); }
    const std::string& scene() const { return rt->activeScene().name(); }
    bool pulsing(int n) const {
        const eng::SceneObject& b = level(n).sceneObject();
        return b.component<eng::Image>()->color != eng::Color(1.f, 1.f, 1.f, 1.f) ||
               b.transform().localScale() != eng::Vec3(1.f);
    }
    int warnedWith(std::string_view part) const {
        int n = 0;
        for (const auto& l : warnings) n += l.find(part) != std::string::npos;
        return n;
    }

    SaveGameStore store() const { return SaveGameStore(dataDir, Cryptography()); }
    void writeSave(const SaveClass& s) const { ASSERT_TRUE(store().SaveGameWithSaveClass(s)); }
    // The save file with its record's XML edited as a damaged file would have it.
    void writeDamagedSave(const std::string& what, const std::string& with) const {
        writeSave(firstRunDefaults());
        std::ifstream in(store().filePath(), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t a = file.find("<string>") + 8, b = file.rfind("</string>");
        const Cryptography c;
        std::string xml = c.DecryptString(file.substr(a, b - a)).value();
        const size_t at = xml.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        xml.replace(at, what.size(), with);
        const std::string out = file.substr(0, a) + savecipher::base64Encode(savecipher::encryptBytes(xml, c.Key())) +
                                file.substr(b);
        std::ofstream(store().filePath(), std::ios::binary | std::ios::trunc) << out;
    }
    std::string saveBytes() const {
        std::ifstream in(store().filePath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

SaveClass withStars(std::vector<std::string> stars, int bonus = 0, std::array<int32_t, 3> ammo = {0, 0, 0}) {
    SaveClass s = firstRunDefaults();
    for (size_t i = 0; i < stars.size(); ++i) s.levelStars[i + 1] = stars[i];
    s.bonusAtStartStandardHEammo = bonus;
    s.ammoAllTypes = ammo;
    return s;
}

// The buttons unlock in order up to the first uncompleted level, which pulses;
// completed ones show the flag and their stars; the stock shows the bonus
// rounds and the mines and cluster; button 8 and its notice once all are done.
TEST_F(CampaignMenus, MapShowsTheSavedProgress) {
    const std::vector<std::string> allSeven(7, "111");
    struct Case {
        const char* name;
        std::optional<SaveClass> save;
        int unlocked;  // buttons 1..unlocked; the last one pulses
        std::array<const char*, 3> stock;
    };
    const Case cases[] = {
        {"no save", std::nullopt, 1, {"0", "0", "0"}},
        {"111 100 000", withStars({"111", "100", "000"}), 3, {"0", "0", "0"}},
        {"all seven completed", withStars(allSeven), 8, {"0", "0", "0"}},
        {"bonus 2, stock 17 4 1", withStars({}, 2, {17, 4, 1}), 1, {"2", "4", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(store().filePath());
        if (c.save) writeSave(*c.save);
        start(1);
        frames(3);
        const std::vector<std::string> stars = c.save ? c.save->levelStars : firstRunDefaults().levelStars;
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE("button " + std::to_string(n));
            const bool open = n <= c.unlocked, done = n < c.unlocked;
            EXPECT_EQ(level(n).interactable, open);
            EXPECT_EQ(shown(levelPath(n) + "/Locked"), !open);
            EXPECT_EQ(comp<eng::Image>(levelPath(n))->sprite.texture == "ui/flag_ukr.png", done);
            EXPECT_EQ(pulsing(n), n == c.unlocked);
            if (n == 8) continue;
            EXPECT_EQ(shown(levelPath(n) + "/Stars"), done);
            for (size_t s = 1; s <= 2; ++s) {
                const auto* img = comp<eng::Image>(levelPath(n) + "/Stars/Star" + std::to_string(s + 1));
                const bool earned = done && stars[static_cast<size_t>(n)][s] == '1';
                EXPECT_EQ(img->sprite == kEarned, earned) << "star " << s + 1;
                EXPECT_EQ(img->color == eng::Color(1.f, 1.f, 1.f, 1.f), earned) << "star " << s + 1;
            }
        }
        EXPECT_EQ(map().flashingButton(), c.unlocked);
        const char* types[] = {"StandardHE", "RemoteMines", "Cluster"};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(comp<eng::Text>(std::string(kMap) + "Stock/" + types[i] + "/Count")->text, c.stock[i]);
        // Button 8 answers only once it is unlocked, with the notice.
        EXPECT_EQ(level(8).click(), c.unlocked == 8);
        EXPECT_EQ(shown(std::string(kMap) + "InDevelopment"), c.unlocked == 8);
    }
}

// The panel shows each condition with its star and its reward: earned ones as
// claimed, the others offered and not crossed out. OK loads level n at n + 2;
// cancel closes the panel and the chosen button goes on pulsing.
TEST_F(CampaignMenus, StartLevelPanelShowsStarsAndRewardsAndOkLoadsTheLevel) {
    for (const char* S : {"110", "000", "111", "101"}) {
        SCOPED_TRACE(S);
        fs::remove(store().filePath());
        writeSave(withStars({"111", "111", S}));
        start(1);
        ASSERT_TRUE(level(3).click());
        frames(2);
        const std::string p = kPanel;
        ASSERT_TRUE(shown("Canvas/Map/StartLevel"));
        EXPECT_EQ(comp<eng::Text>(p + "Number")->text, "3");
        EXPECT_EQ(comp<eng::Image>(p + "Stars/Star1")->sprite, S[0] == '1' ? kEarned : kUnearned);
        struct Cond { const char *yes, *no, *star, *reward, *claimed; char got; };
        const Cond conds[] = {{"NoCasualties/Yes", "NoCasualties/No", "Stars/Star2", "Rewards/StandardHE", "Rewards/Claimed1", S[1]},
                              {"KillAllEnemies/Yes", "KillAllEnemies/No", "Stars/Star3", "Rewards/MineAndCluster",
                               "Rewards/Claimed2", S[2]}};
        for (const Cond& c : conds) {
            const bool got = c.got == '1';
            EXPECT_EQ(shown(p + c.yes), got) << c.yes;
            EXPECT_EQ(shown(p + c.no), !got) << c.no;
            EXPECT_EQ(comp<eng::Image>(p + c.star)->sprite, got ? kEarned : kUnearned) << c.star;
            EXPECT_EQ(shown(p + c.reward), !got) << c.reward;
            if (!got) {
                EXPECT_FALSE(shown(p + c.reward + "/Crossing")) << c.reward;
            }
            EXPECT_EQ(shown(p + c.claimed), got) << c.claimed;
        }
        if (std::string(S) != "110") {
            ASSERT_TRUE(click(p + "CancelButton"));
            frames(5);
            EXPECT_FALSE(shown("Canvas/Map/StartLevel"));
            EXPECT_TRUE(pulsing(3));
            continue;
        }
        ASSERT_TRUE(click(p + "OkButton"));
        frames(2);
        EXPECT_EQ(scene(), "level3");
        EXPECT_EQ(rt->activeScene().buildIndex(), 5);
    }
}

// A level the build list does not hold yet: one line, the in-development
// notice, and the map stays. Levels outside 1-7 are ignored.
TEST_F(CampaignMenus, LevelNotBuiltShowsTheNoticeAndOthersOutsideTheListAreIgnored) {
    start(1, menusOnly());
    for (int lvl : {0, 8, -3, 99}) map().LevelButton(lvl);
    EXPECT_FALSE(shown("Canvas/Map/StartLevel"));
    EXPECT_EQ(warnedWith("no level "), 4);
    ASSERT_TRUE(level(1).click());
    frames(1);
    ASSERT_TRUE(click(std::string(kPanel) + "OkButton"));
    frames(3);
    EXPECT_EQ(scene(), "campaign_map");
    EXPECT_EQ(warnedWith("\"level1\""), 1);
    EXPECT_FALSE(shown("Canvas/Map/StartLevel"));
    EXPECT_TRUE(shown("Canvas/Map/InDevelopment"));
    ASSERT_TRUE(click("Canvas/Map/InDevelopment/OkButton"));
    EXPECT_FALSE(shown("Canvas/Map/InDevelopment"));
}

// A level the map has unlocked but the campaign table does not hold yet shows
// the in-development notice at once, with no start panel; the button pulses.
TEST_F(CampaignMenus, ALevelTheCampaignDoesNotHoldShowsTheNotice) {
    // A campaign of one level so far: level 2 is the first the table lacks, with level 1 won.
    const campaign::ScopedTable oneLevel(campaign::Table({"level1"}));
    const int missing = 2;
    writeSave(withStars(std::vector<std::string>(static_cast<size_t>(missing - 1), "111")));
    Scenes scenes = menusOnly();
    scenes.emplace_back("level1", "scenes/survival.json");
    start(1, scenes);
    ASSERT_FALSE(campaign::table().sceneOf(missing).has_value());
    ASSERT_TRUE(level(missing).interactable);
    ASSERT_TRUE(level(missing).click());
    frames(3);
    EXPECT_FALSE(shown("Canvas/Map/StartLevel"));
    EXPECT_TRUE(shown("Canvas/Map/InDevelopment"));
    EXPECT_TRUE(pulsing(missing));
    map().StartLevelOkButton();
    frames(2);
    EXPECT_EQ(scene(), "campaign_map");
    // Level 1, which the table holds, still starts.
    ASSERT_TRUE(level(1).click());
    frames(1);
    EXPECT_FALSE(shown("Canvas/Map/InDevelopment"));
    ASSERT_TRUE(click(std::string(kPanel) + "OkButton"));
    frames(2);
    EXPECT_EQ(scene(), "level1");
}

// The built-in player takes the campaign's next level: the pulsing one, or
// the last one the table holds once the table's levels are all won.
TEST_F(CampaignMenus, AutoplayPicksTheCampaignsNextLevel) {
    struct Case {
        const char* what;
        std::vector<std::string> stars;
        bool sevenLevels;
        const char* enters;
    };
    // Every level the table holds, won: the last of them is played again.
    int held = 0;
    while (held < 7 && campaign::table().sceneOf(held + 1).has_value()) ++held;
    const std::string lastHeld = "level" + std::to_string(held);
    const Case cases[] = {
        {"first run", {}, true, "level1"},
        {"two won", {"111", "100"}, true, "level3"},
        {"the table's levels all won", std::vector<std::string>(static_cast<size_t>(held), "111"), false,
         lastHeld.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(store().filePath());
        writeSave(withStars(c.stars));
        Scenes scenes = c.sevenLevels ? withLevels() : menusOnly();
        if (!c.sevenLevels)
            for (int n = 1; n <= held; ++n) scenes.emplace_back("level" + std::to_string(n), "scenes/survival.json");
        start(1, scenes);
        autoplay::attach(*rt);
        for (int f = 0; f < 600 && scene() == "campaign_map"; ++f) frames(1);
        EXPECT_EQ(scene(), c.enters);
    }
}

// The pulse falls from white: after 0.25 s the colour is (1, 0.75, 0.75) and
// the scale 1.05; it turns at half and is back near white after a second.
// The button it leaves is white at scale 1 at once.
TEST_F(CampaignMenus, PulseColourAndScaleFollowTheFrameTime) {
    writeSave(withStars({"111"}));
    start(1);
    frames(10);
    // Started at once: one update each frame from the next one on.
    map().LevelButton(1);
    EXPECT_FALSE(pulsing(2));
    struct Step { int updates; float c, s, tolerance; };
    const Step steps[] = {{15, 0.75f, 1.05f, 1e-4f}, {30, 0.5f, 1.1f, 0.02f}, {45, 0.75f, 1.05f, 0.035f}, {60, 1.f, 1.f, 0.035f}};
    int done = 0;
    for (const Step& st : steps) {
        frames(st.updates - done);
        done = st.updates;
        SCOPED_TRACE(st.updates);
        const eng::SceneObject& b = level(1).sceneObject();
        const eng::Color col = b.component<eng::Image>()->color;
        EXPECT_FLOAT_EQ(col.r, 1.f);
        EXPECT_NEAR(col.g, st.c, st.tolerance);
        EXPECT_NEAR(col.b, st.c, st.tolerance);
        EXPECT_NEAR(b.transform().localScale().x, st.s, st.tolerance / 5.f + 1e-4f);
        EXPECT_EQ(b.transform().localScale().x, b.transform().localScale().z);
    }
    frames(7);
    map().LevelButton(2);
    EXPECT_FALSE(pulsing(1));
}

// However the presses fall across frames, one button pulses: the last one.
TEST_F(CampaignMenus, OnlyOneButtonPulsesAfterAnyHandOver) {
    const std::vector<std::vector<std::vector<int>>> sequences = {
        {{1, 2}}, {{2}, {3}}, {{1, 2, 3}}, {{4}, {}, {1}, {2, 4}}, {{3}, {3}}};
    for (const auto& seq : sequences) {
        fs::remove(store().filePath());
        writeSave(withStars({"111", "111", "111"}));
        start(1);
        frames(5);
        int last = 0;
        for (const auto& frame : seq) {
            for (int lvl : frame) map().LevelButton(last = lvl);
            frames(1);
        }
        SCOPED_TRACE("last " + std::to_string(last));
        bool lastSeen = false;
        for (int f = 0; f < 40; ++f) {
            frames(1);
            int count = 0;
            for (int n = 1; n <= 8; ++n) count += pulsing(n);
            ASSERT_LE(count, 1) << "frame " << f;
            lastSeen = lastSeen || pulsing(last);
        }
        EXPECT_TRUE(lastSeen);
        EXPECT_EQ(map().flashingButton(), last);
    }
}

// The rate button opens this game's store page only from an http(s) address in the settings.
TEST_F(CampaignMenus, RateButtonOpensOnlyAnHttpAddressFromTheSettings) {
    start(1);
    struct Case { const char* url; bool opened; };
    const Case cases[] = {{"https://example.org/brask", true}, {"file:///etc/passwd", false}, {"", false},
                          {"http://example.org/b", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        eng::services().settings->setString(Map1_Manager::kRateUrlKey, c.url);
        lines.clear();
        ASSERT_TRUE(click(std::string(kMap) + "RateButton"));
        int opened = 0, refused = 0;
        for (const auto& l : lines) {
            opened += l.find(std::string("open-url: ") + c.url) != std::string::npos;
            refused += l.find(Map1_Manager::kRateUrlKey) != std::string::npos;
        }
        EXPECT_EQ(opened, c.opened ? 1 : 0);
        EXPECT_EQ(refused, c.opened ? 0 : 1);
    }
}

// A damaged save reads as no save (only level 1, stock 0 0 0), a short but
// sound stars list reads "000" past its end, and the map never writes the file.
TEST_F(CampaignMenus, DamagedSavesNeverReadOutOfRangeAndTheMapNeverWrites) {
    struct Case { const char* name; std::string what, with; int unlocked; };
    const Case cases[] = {
        {"short stars string", "<string>000</string>", "<string>1</string>", 1},
        {"stars list of 3", "<string>000</string><string>000</string><string>000</string><string>000</string>"
                            "<string>000</string>", "", 1},
        {"stock of 2", "<int>20</int>", "", 1},
        {"stock of 4", "<int>20</int>", "<int>20</int><int>5</int>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(store().filePath());
        writeDamagedSave(c.what, c.with);
        const std::string before = saveBytes();
        const auto when = fs::last_write_time(store().filePath());
        start(1);
        frames(3);
        for (int n = 1; n <= 8; ++n) EXPECT_EQ(level(n).interactable, n <= c.unlocked) << n;
        EXPECT_EQ(comp<eng::Text>(std::string(kMap) + "Stock/StandardHE/Count")->text, "0");
        for (int n = 1; n <= 8; ++n) level(n).click();
        click(std::string(kPanel) + "CancelButton");
        key(eng::Key::Escape);
        EXPECT_EQ(scene(), "main_menu");
        EXPECT_EQ(saveBytes(), before);
        EXPECT_EQ(fs::last_write_time(store().filePath()), when);
        EXPECT_TRUE(store().unreadableCopies().empty());
    }
    // Eight entries pass the save module's checks; button 8 reads none of its own.
    fs::remove(store().filePath());
    SaveClass shortList = withStars(std::vector<std::string>(7, "111"));
    shortList.levelStars.resize(kMinLevelStarsCount);
    writeSave(shortList);
    start(1);
    frames(3);
    EXPECT_TRUE(level(8).interactable);
    EXPECT_TRUE(pulsing(8));
}

std::string phraseIn(const std::string& language, const std::string& phrase) {
    std::ifstream in(std::string(BRASK_SOURCE_ASSETS) + "/i18n/" + language + ".json");
    const nlohmann::json j = nlohmann::json::parse(in);
    return j.value(phrase, std::string());
}

// The two language buttons switch every translated text and store the
// choice; an index outside the list is logged and changes nothing.
TEST_F(CampaignMenus, LanguageButtonsSwitchEveryTextAndStoreTheChoice) {
    start(0);
    click(std::string(kMenu) + "Buttons/SettingsButton");  // its texts too
    frames(1);
    for (const auto& [button, language] : {std::pair{"Ukrainian", "Ukrainian"}, std::pair{"English", "English"}}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(click(std::string(kMenu) + "Languages/" + button));
        frames(1);
        EXPECT_EQ(eng::services().localisation().language(), language);
        EXPECT_EQ(eng::services().settings->getString("language"), language);
        int texts = 0;
        for (eng::Transform* root : rt->activeScene().roots())
            for (const eng::LocalizedText* lt : root->sceneObject().componentsInSubtree<eng::LocalizedText>()) {
                const std::string want = phraseIn(language, lt->phrase);
                EXPECT_FALSE(want.empty()) << lt->phrase;
                EXPECT_EQ(lt->sceneObject().component<eng::Text>()->text, want) << lt->phrase;
                ++texts;
            }
        EXPECT_GE(texts, 10);
    }
    for (int bad : {2, -1}) comp<MainMenuManager>("MenuCanvas/MainMenu")->LanguageButtons(bad);
    EXPECT_EQ(eng::services().localisation().language(), "English");
    EXPECT_EQ(eng::services().settings->getString("language"), "English");
    EXPECT_EQ(warnings.size(), 2u);
}

// Campaign goes to scene 1, survival to scene 2; back from the map to scene 0,
// and in survival's battle to its pause menu, whose main-menu button leads back.
TEST_F(CampaignMenus, MainMenuButtonsLoadTheirScenesAndEscapeGoesBackOneScreen) {
    struct Case { const char* button; const char* scene; int index; };
    for (const Case& c : {Case{"Buttons/CampaignButton", "campaign_map", 1}, Case{"Buttons/SurvivalButton", "survival", 2}}) {
        SCOPED_TRACE(c.scene);
        start(0);
        ASSERT_TRUE(click(std::string(kMenu) + c.button));
        frames(2);
        EXPECT_EQ(scene(), c.scene);
        EXPECT_EQ(rt->activeScene().buildIndex(), c.index);
        key(eng::Key::Back);
        if (c.index == 2) {
            EXPECT_EQ(scene(), "survival");
            EXPECT_TRUE(shown("Canvas/GameMenuHolder/MainMenu"));
            ASSERT_TRUE(click("Canvas/GameMenuHolder/MainMenu/StartMenuButton"));
            frames(2);
        }
        EXPECT_EQ(scene(), "main_menu");
    }
    // The leaderboard screen from the main menu, and back with Escape.
    start(0);
    ASSERT_TRUE(click(std::string(kMenu) + "LeaderboardButton"));
    frames(1);
    EXPECT_TRUE(shown("MenuCanvas/LeaderboardScreen"));
    key(eng::Key::Escape);
    EXPECT_FALSE(shown("MenuCanvas/LeaderboardScreen"));
    EXPECT_EQ(scene(), "main_menu");
    // One screen at a time: settings -> menu; panel -> map; notice -> map; map -> menu.
    start(0);
    click(std::string(kMenu) + "Buttons/SettingsButton");
    ASSERT_TRUE(shown("MenuCanvas/Settings"));
    key(eng::Key::Escape);
    EXPECT_FALSE(shown("MenuCanvas/Settings"));
    EXPECT_EQ(scene(), "main_menu");
    start(1);
    level(1).click();
    key(eng::Key::Escape);
    EXPECT_FALSE(shown("Canvas/Map/StartLevel"));
    map().GameInDevelopmentMenu();
    key(eng::Key::Escape);
    EXPECT_FALSE(shown("Canvas/Map/InDevelopment"));
    EXPECT_EQ(scene(), "campaign_map");
    key(eng::Key::Escape);
    EXPECT_EQ(scene(), "main_menu");
}

// The opening shot: one shell, at 4.0 s of game time and not a frame before,
// even from an empty stock, which never goes below zero.
TEST_F(CampaignMenus, IntroFiresOneShellExactlyAtFourSeconds) {
    for (const float dt : {1.f / 60.f, 0.01f}) {
        for (const bool emptyStock : {false, true}) {
            SCOPED_TRACE(std::to_string(dt) + (emptyStock ? " empty stock" : ""));
            frameDt = dt;
            start(0);
            const auto& intro = *comp<StartVideoScript>("CutScene");
            BraskScript& gun = *comp<BraskScript>(vocab::path::Brask);
            // The menu's gun takes its stock from the scene, never from a save.
            if (emptyStock) gun.ammoAllTypes = {0, 0, 0};
            while (rt->time().time + dt < StartVideoScript::kFireAt - 1e-4) frames(1);
            EXPECT_NEAR(rt->time().time, 4.0 - dt, 1e-3);
            EXPECT_EQ(intro.shotsFired(), 0);
            EXPECT_EQ(RunStats::current().shots[0], 0);
            frames(1);
            EXPECT_EQ(intro.shotsFired(), 1);
            EXPECT_EQ(RunStats::current().shots[0], 1);
            while (rt->time().time < 9.0) frames(1);
            EXPECT_EQ(intro.shotsFired(), 1);
            EXPECT_EQ(RunStats::current().shots[0], 1);
            EXPECT_GE(gun.ammoAllTypes[0], 0);
            EXPECT_GE(RunStats::current().explosions, 1);
        }
    }
}

// Every control of the settings panel goes to the settings file, and a new run
// shows what was stored.
TEST_F(CampaignMenus, SettingsRoundTripThroughTheSettingsFile) {
    start(0);
    ASSERT_TRUE(click(std::string(kMenu) + "Buttons/SettingsButton"));
    frames(1);
    auto slider = [this](const char* name) -> eng::Slider& { return *comp<eng::Slider>(std::string(kSettings) + name); };
    slider("MusicSlider").setValue(0.3f);
    slider("SoundSlider").setValue(0.6f);
    slider("UiScaleSlider").setValue(1.27f);
    ASSERT_TRUE(click(std::string(kSettings) + "FullscreenButton"));
    ASSERT_TRUE(click(std::string(kSettings) + "Ukrainian"));
    frames(1);
    EXPECT_FLOAT_EQ(SoundManager::instance->masterMusicVolume, 0.3f);
    EXPECT_FLOAT_EQ(SoundManager::instance->masterSoundVolume, 0.6f);
    EXPECT_FLOAT_EQ(eng::ui::userScale(), 1.25f);
    EXPECT_EQ(comp<eng::Text>(std::string(kSettings) + "UiScaleValue")->text, "1.25");

    const eng::Settings file(dataDir / "settings.json");
    EXPECT_FLOAT_EQ(file.getFloat("musicVol"), 0.3f);
    EXPECT_FLOAT_EQ(file.getFloat("soundVol"), 0.6f);
    EXPECT_FLOAT_EQ(eng::prefs::uiScale(file), 1.25f);
    EXPECT_TRUE(eng::prefs::fullscreen(file));
    EXPECT_EQ(file.getString("language"), "Ukrainian");

    // The next run starts from the file.
    dropRuntime();
    eng::services().settings = std::make_unique<eng::Settings>(dataDir / "settings.json");
    start(0);
    click(std::string(kMenu) + "Buttons/SettingsButton");
    frames(1);
    EXPECT_FLOAT_EQ(slider("MusicSlider").value(), 0.3f);
    EXPECT_FLOAT_EQ(slider("SoundSlider").value(), 0.6f);
    EXPECT_FLOAT_EQ(slider("UiScaleSlider").value(), 1.25f);
    EXPECT_TRUE(shown(std::string(kSettings) + "FullscreenButton/Box/Mark"));
    // Opening the panel wrote nothing back.
    EXPECT_EQ(eng::Settings(dataDir / "settings.json").getFloat("musicVol"), 0.3f);
}

// On a phone in landscape every control of the menus and the map is at least
// 9 mm tall (about 120 pixels on 1560x720), lies on the screen and overlaps no
// other control shown with it; a finger works them.
TEST_F(CampaignMenus, MenusAndMapFitAPhoneAndADesktopWindow) {
    struct Screen { float w, h; };
    struct Layer { int scene; std::vector<const char*> show; };
    const Layer layers[] = {{0, {}}, {0, {"MenuCanvas/Settings"}}, {0, {"MenuCanvas/LeaderboardScreen"}}, {1, {}}, {1, {"Canvas/Map/StartLevel"}},
                            {1, {"Canvas/Map/InDevelopment"}}, {2, {"Canvas/GameMenuHolder/GameOverMenu"}},
                            {2, {"Canvas/GameMenuHolder/LeaderboardScreen"}}};
    for (const Screen s : {Screen{1560.f, 720.f}, Screen{1280.f, 720.f}, Screen{1920.f, 1080.f}}) {
        for (const Layer& l : layers) {
            SCOPED_TRACE(std::to_string(l.scene) + " " + (l.show.empty() ? "" : l.show[0]) + " at " +
                         std::to_string(static_cast<int>(s.w)));
            start(l.scene);
            rt->input().screenSize = eng::Vec2(s.w, s.h);
            for (const char* p : l.show) obj(p)->setActive(true);
            frames(1);
            // The controls a finger can reach: on the topmost panel shown, or all when none is.
            eng::SceneObject* top = l.show.empty() ? nullptr : obj(l.show[0]);
            std::vector<eng::UiRect> rects;
            std::vector<std::string> names;
            for (eng::Canvas* c : eng::ui::screenCanvases())
                for (const eng::Button* b : c->sceneObject().componentsInSubtree<eng::Button>()) {
                    if (top && !b->sceneObject().transform().isChildOf(&top->transform())) continue;
                    if (!top && l.scene == 1 && b->sceneObject().transform().isChildOf(&obj("Canvas/Map/StartLevel")->transform())) continue;
                    rects.push_back(b->sceneObject().component<eng::AnchoredRect>()->screenRect());
                    names.push_back(b->sceneObject().name());
                }
            ASSERT_FALSE(rects.empty());
            const float minPx = s.w == 1560.f ? 120.f : 100.f;
            for (size_t i = 0; i < rects.size(); ++i) {
                const eng::UiRect& r = rects[i];
                EXPECT_GE(r.size().y, minPx) << names[i];
                EXPECT_TRUE(r.min.x >= 0 && r.min.y >= 0 && r.max.x <= s.w && r.max.y <= s.h) << names[i];
                for (size_t j = i + 1; j < rects.size(); ++j) {
                    const eng::UiRect& o = rects[j];
                    const bool overlap = r.min.x < o.max.x && o.min.x < r.max.x && r.min.y < o.max.y && o.min.y < r.max.y;
                    EXPECT_FALSE(overlap) << names[i] << " and " << names[j];
                }
            }
        }
    }
    // A finger on the phone: campaign, then level 1 and the panel's cancel.
    start(0);
    rt->input().screenSize = eng::Vec2(1560.f, 720.f);
    auto tap = [this](const std::string& path) {
        const eng::Vec2 p = comp<eng::AnchoredRect>(path)->screenRect().center();
        rt->input().touchDown(0, p);
        frames(1);
        rt->input().touchUp(0, p);
        frames(2);
    };
    tap(std::string(kMenu) + "Buttons/CampaignButton");
    ASSERT_EQ(scene(), "campaign_map");
    rt->input().screenSize = eng::Vec2(1560.f, 720.f);
    tap(levelPath(1));
    EXPECT_TRUE(shown("Canvas/Map/StartLevel"));
    tap(std::string(kPanel) + "CancelButton");
    EXPECT_FALSE(shown("Canvas/Map/StartLevel"));
}

// Every text of the menus and the map, in both languages, on a phone and a
// desktop window, is laid out inside its own box.
TEST_F(CampaignMenus, TextsFitTheirBoxesInBothLanguages) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no font to lay the texts out with";
    struct Layer { int scene; const char* show; };
    const Layer layers[] = {{0, nullptr}, {0, "MenuCanvas/Settings"}, {0, "MenuCanvas/LeaderboardScreen"},
                            {1, "Canvas/Map/StartLevel"},
                            {1, "Canvas/Map/InDevelopment"}, {2, "Canvas/GameMenuHolder/GameOverMenu"},
                            {2, "Canvas/GameMenuHolder/LeaderboardScreen"}};
    for (const char* language : {"English", "Ukrainian"}) {
        for (const eng::Vec2 screen : {eng::Vec2(1560.f, 720.f), eng::Vec2(1280.f, 720.f)}) {
            for (const Layer& l : layers) {
                SCOPED_TRACE(std::string(language) + " " + std::to_string(static_cast<int>(screen.x)) + " scene " +
                             std::to_string(l.scene) + " " + (l.show ? l.show : ""));
                eng::services().localisation().setLanguage(language);
                start(l.scene);
                rt->input().screenSize = screen;
                if (l.scene == 1) map().LevelButton(1);  // the panel's number
                if (l.show) obj(l.show)->setActive(true);
                frames(1);
                int checked = 0;
                for (eng::Canvas* c : eng::ui::screenCanvases())
                    for (const eng::Text* t : c->sceneObject().componentsInSubtree<eng::Text>()) {
                        if (t->text.empty()) continue;
                        const float scale = c->scaleFactor(screen);
                        eng::ui::TextStyle st;
                        st.pixelSize = std::max(1.f, std::round(t->fontSize * scale));
                        st.alignment = t->alignment;
                        st.wrap = t->wrap;
                        st.bold = t->bold;
                        st.lineSpacing = t->lineSpacing;
                        const eng::UiRect box = t->sceneObject().component<eng::AnchoredRect>()->screenRect();
                        std::vector<eng::ui::GlyphQuad> quads;
                        eng::ui::layoutText(t->text, box, st, quads);
                        const float slack = 0.1f * st.pixelSize;  // descenders and accents just past the line box
                        for (const auto& q : quads) {
                            const bool inside = q.min.x >= box.min.x - slack && q.max.x <= box.max.x + slack &&
                                                q.min.y >= box.min.y - slack && q.max.y <= box.max.y + slack;
                            if (!inside) {
                                ADD_FAILURE() << t->sceneObject().name() << " \"" << t->text << "\" leaves its box";
                                break;
                            }
                        }
                        ++checked;
                    }
                EXPECT_GE(checked, 3);
            }
        }
    }
}

// The firing range is no campaign level: won twice by the built-in player,
// from a fresh data folder or over a player's save, it leaves the save as it
// was (none, or the same bytes), and the map opens what it opened before.
TEST_F(CampaignMenus, BattlesOutsideTheCampaignNeverWriteTheSave) {
    struct Case {
        const char* what;
        std::optional<SaveClass> save;
        int open;  // map buttons open afterwards
    };
    const Case cases[] = {
        {"fresh data folder", std::nullopt, 1},
        {"a player's save", withStars({"111"}, 1, {0, 3, 2}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
        if (c.save) writeSave(*c.save);
        const std::string before = c.save ? saveBytes() : std::string();
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const testsupport::CommandResult r = testsupport::runCommand(
                std::string(BRASK_BINARY_DIR) +
                "/bin/brask --headless --scene range --autoplay --seed 1 --max-time 400 --report - --log /dev/null "
                "--data-dir " + dataDir.string() + " --config-dir " + dataDir.string() + " 2>/dev/null");
            ASSERT_EQ(r.code, 0) << r.out;
            const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
            ASSERT_TRUE(report.is_object()) << r.out;
            ASSERT_EQ(report["result"], "victory") << report.dump(2);
        }
        EXPECT_EQ(fs::exists(store().filePath()), c.save.has_value());
        if (c.save) {
            EXPECT_TRUE(saveBytes() == before) << "the save file changed";
        }
        start(1, menusOnly());
        frames(3);
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE("button " + std::to_string(n));
            EXPECT_EQ(level(n).interactable, n <= c.open);
            EXPECT_EQ(pulsing(n), n == c.open);
        }
    }
}

// The main menu's battle is a backdrop: with a bonus waiting in the save, no
// visit plays the bonus sound or shows its notice, the gun's stock is the
// scene's own, and the save file is left as it was.
TEST_F(CampaignMenus, TheMainMenuNeverPlaysTheBattleStartOfTheSave) {
    writeSave(withStars({"111"}, 2, {0, 3, 2}));
    const std::string before = saveBytes();
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        start(0);
        const SoundManager* sm = SoundManager::instance.get();
        ASSERT_NE(sm, nullptr);
        ASSERT_GT(sm->UISounds.size(), 5u);
        const std::string bonusClip = sm->UISounds[5].file;
        const eng::AudioSource* ui = sm->soundSource.get();
        ASSERT_NE(ui, nullptr);
        const auto* hud = comp<GameMenuHolder>(vocab::path::GameMenuHolder);
        int bonusHeard = 0, noticeShown = 0;
        while (rt->time().time < 3.0) {
            frames(1);
            for (const eng::AudioSource::Voice& v : ui->oneShots()) bonusHeard += v.data && v.data->file == bonusClip;
            noticeShown += hud->bonusAmmoTextObj->activeWithParents();
        }
        EXPECT_EQ(bonusHeard, 0);
        EXPECT_EQ(noticeShown, 0);
        const BraskScript& gun = *comp<BraskScript>(vocab::path::Brask);
        GameManagerScript* gms = comp<GameManagerScript>(vocab::path::GameManager);
        EXPECT_EQ(gun.ammoAllTypes[0] + RunStats::current().shots[0], gms->addAtStartStandardHEammo);
        EXPECT_EQ(gun.ammoAllTypes[1], 0);
        EXPECT_EQ(gms->bonusAtStartStandardHEammo, 0);
        EXPECT_FALSE(gms->SaveGame());
        EXPECT_TRUE(saveBytes() == before) << "the save file changed";
    }
}

// The built-in player from the main menu: campaign, the first unlocked level,
// OK, and then the battle (a stand-in level 1, the range) is its own.
TEST_F(CampaignMenus, AutoplayGoesFromTheMainMenuToTheFirstLevelAndPlaysIt) {
    Scenes scenes = menusOnly();
    scenes.emplace_back("level1", "scenes/range.json");
    start(0, scenes);
    std::vector<std::string> passed{scene()};
    rt->onSceneLoaded([&passed](eng::Scene& s) { passed.push_back(s.name()); });
    autoplay::attach(*rt);
    for (int f = 0; f < 600 && scene() != "level1"; ++f) frames(1);
    ASSERT_EQ(passed, (std::vector<std::string>{"main_menu", "campaign_map", "level1"}));
    EXPECT_EQ(rt->activeScene().buildIndex(), 3);
    const autoplay::Status* status = autoplay::status(*rt);
    ASSERT_NE(status, nullptr);
    for (int f = 0; f < 60 * 30 && status->shotsFired == 0; ++f) frames(1);
    EXPECT_GE(status->shotsFired, 1);
}

// The whole game from its first scene, played by the built-in player: the
// report names the scenes it went through and, once level 1 is in the build
// list, ends with its victory; until then the map shows the notice.
TEST_F(CampaignMenus, HeadlessAutoplayFromSceneZeroGoesThroughTheMenus) {
    std::ifstream in(std::string(BRASK_SOURCE_ASSETS) + "/scenes/build.json");
    const auto names = nlohmann::json::parse(in)["scenes"].get<std::vector<std::string>>();
    const bool levelOne = names.size() > 3 && names[3] == "level1";
    const testsupport::CommandResult r = testsupport::runCommand(
        std::string(BRASK_BINARY_DIR) + "/bin/brask --headless --autoplay --seed 1 --max-time 900 --report - --data-dir " +
        (dataDir / "data").string() + " --config-dir " + (dataDir / "config").string() + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json report = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    const auto scenes = report["scenes"].get<std::vector<std::string>>();
    if (levelOne) {
        EXPECT_EQ(scenes, (std::vector<std::string>{"main_menu", "campaign_map", "level1"}));
        EXPECT_EQ(report["result"], "victory");
        EXPECT_EQ(report["scene"], "level1");
    } else {
        EXPECT_EQ(scenes, (std::vector<std::string>{"main_menu", "campaign_map"}));
        EXPECT_EQ(report["result"], "timeout");
        EXPECT_NE(r.out.find("\"level1\") in the build list yet"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace brask::test
