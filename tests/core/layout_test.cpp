// Every screen of the game at every supported screen size, UI scale and
// language: each text stays inside its box and the screen, each control on the
// screen, and no two controls or texts shown together overlap.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle_fixture.h"
#include "engine/services/preferences.h"
#include "engine/ui/font.h"
#include "engine/ui/text_field.h"
#include "engine/ui/ui.h"
#include "game/core/phrases.h"
#include "game/ui/leaderboard_screen.h"
#include "game/ui/map1_manager.h"
#include "game/ui/objective_marker.h"

namespace brask::test {
namespace {

// The menus, stand-ins for levels 1 and 2, and the range as level 3 (the
// campaign of battle_fixture.h), so the result menu has its rewards.
class Scenes final : public eng::SceneSource {
public:
    int sceneCount() const override { return static_cast<int>(files_.size()); }
    int indexOf(const std::string& name) const override {
        for (size_t i = 0; i < files_.size(); ++i)
            if (files_[i].first == name) return static_cast<int>(i);
        return -1;
    }
    std::string nameOf(int i) const override { return files_.at(static_cast<size_t>(i)).first; }
    void build(eng::Scene& scene, int i) override { eng::assets::loadSceneFile(scene, files_.at(static_cast<size_t>(i)).second); }

private:
    std::vector<std::pair<std::string, std::string>> files_{
        {"main_menu", "scenes/main_menu.json"}, {"campaign_map", "scenes/campaign_map.json"},
        {"survival", "scenes/survival.json"},   {"level1", "scenes/survival.json"},
        {"level2", "scenes/survival.json"},     {"range", "scenes/range.json"}};
};

struct Screen {
    float w, h;
};
constexpr Screen kScreens[] = {{800.f, 360.f}, {1280.f, 720.f}, {1560.f, 720.f}, {2340.f, 1080.f}, {1920.f, 1080.f}};
constexpr float kScales[] = {eng::prefs::kUiScaleMin, 1.f, eng::prefs::kUiScaleMax};

bool overlap(const eng::UiRect& a, const eng::UiRect& b) {
    // A pixel of touching is not an overlap (rounding of neighbours).
    return a.min.x < b.max.x - 1.f && b.min.x < a.max.x - 1.f && a.min.y < b.max.y - 1.f && b.min.y < a.max.y - 1.f;
}
bool onScreen(const eng::UiRect& r, Screen s) {
    return r.min.x >= -0.5f && r.min.y >= -0.5f && r.max.x <= s.w + 0.5f && r.max.y <= s.h + 0.5f;
}
std::string str(const eng::UiRect& r) {
    std::ostringstream o;
    o << "[" << r.min.x << "," << r.min.y << " - " << r.max.x << "," << r.max.y << "]";
    return o.str();
}
std::string pathOf(const eng::SceneObject& go) {
    std::string p = go.name();
    for (eng::Transform* t = go.transform().parent(); t && !t->sceneObject().component<eng::Canvas>(); t = t->parent())
        p = t->sceneObject().name() + "/" + p;
    return p;
}

// The button or slider a graphic belongs to, or null.
const eng::Component* controlOf(const eng::SceneObject& go) {
    for (const eng::Transform* t = &go.transform(); t; t = t->parent()) {
        const eng::SceneObject& o = t->sceneObject();
        if (const auto* b = o.component<eng::Button>()) return b;
        if (const auto* s = o.component<eng::Slider>()) return s;
        if (const auto* f = o.component<eng::TextField>()) return f;
        if (o.component<eng::Canvas>()) break;
    }
    return nullptr;
}

struct Layout : Battle {
    std::unique_ptr<eng::Settings> oldSettings;

    void SetUp() override {
        Battle::SetUp();
        oldSettings = std::move(eng::services().settings);
        eng::services().settings = std::make_unique<eng::Settings>(dataDir / "settings.json");
    }
    void TearDown() override {
        Battle::TearDown();
        eng::ui::setUserScale(1.f);
        eng::services().localisation().setLanguage("English");
        eng::services().settings = std::move(oldSettings);
    }
    void open(int index) {
        dropRuntime();
        RunStats::current().reset();
        rt = std::make_unique<eng::Runtime>();
        rt->time().fixedDeltaTime = 0.02f;
        rt->input().screenSize = eng::Vec2(1280.f, 720.f);
        eng::installSystems(*rt, eng::RuntimeSetup{});
        rt->setSceneSource(std::make_shared<Scenes>());
        rt->loadSceneNow(index);
        frames(1);
    }

    // What is on the screen now under `top` (everything when null): the shown
    // controls and texts, checked at every size and scale.
    void check(const std::string& what, const eng::SceneObject* top) {
        int texts = 0;
        for (const Screen s : kScreens)
            for (const float scale : kScales) {
                rt->input().screenSize = eng::Vec2(s.w, s.h);
                eng::ui::setUserScale(scale);
                // What follows a unit on the field is placed for this screen, as its next frame would.
                for (eng::Transform* root : rt->activeScene().roots())
                    for (ObjectiveMarkerScript* m : root->sceneObject().componentsInSubtree<ObjectiveMarkerScript>())
                        m->afterUpdate();
                const std::string where = what + " at " + std::to_string(static_cast<int>(s.w)) + "x" +
                                          std::to_string(static_cast<int>(s.h)) + " scale " + std::to_string(scale);
                texts += checkNow(where, top, s, scale);
            }
        EXPECT_GE(texts, 1) << what;
    }

    struct Item {
        eng::UiRect rect;     // a control's rectangle, a text's ink
        std::string name;
        const eng::Component* control = nullptr;  // a text's button or slider
        bool isControl = false;
        const eng::SceneObject* object = nullptr;
        bool isIcon = false;  // decoration may touch controls and icons, never a text
    };

    int checkNow(const std::string& where, const eng::SceneObject* top, Screen s, float scale) {
        std::vector<Item> items;
        int texts = 0;
        for (eng::Canvas* c : eng::ui::screenCanvases())
            for (eng::Graphic* g : eng::ui::drawOrder(*c)) {
                const eng::SceneObject& go = g->sceneObject();
                if (top && &go != top && !go.transform().isChildOf(&top->transform())) continue;
                const eng::AnchoredRect* r = g->anchoredRect();
                if (!r) continue;
                const std::string name = pathOf(go);
                if (const auto* t = dynamic_cast<const eng::Text*>(g)) {
                    if (t->text.empty() || t->color.a <= 0.f) continue;
                    std::vector<eng::ui::GlyphQuad> quads;
                    eng::ui::layoutTextOnScreen(*t, quads);
                    if (quads.empty()) continue;
                    ++texts;
                    const eng::UiRect box = r->screenRect();
                    eng::UiRect ink{quads[0].min, quads[0].max};
                    for (const auto& q : quads) {
                        ink.min = glm::min(ink.min, q.min);
                        ink.max = glm::max(ink.max, q.max);
                    }
                    // Accents and descenders may reach a little past the line box.
                    const float slack = 0.12f * (ink.max.y - ink.min.y > 0.f ? std::min(ink.max.y - ink.min.y, 60.f) : 0.f);
                    const bool inBox = ink.min.x >= box.min.x - slack && ink.max.x <= box.max.x + slack &&
                                       ink.min.y >= box.min.y - slack && ink.max.y <= box.max.y + slack;
                    EXPECT_TRUE(inBox) << where << ": " << name << " \"" << t->text << "\" leaves its box " << str(box)
                                       << ", ink " << str(ink);
                    EXPECT_TRUE(onScreen(ink, s)) << where << ": " << name << " leaves the screen, ink " << str(ink);
                    items.push_back(Item{ink, name, controlOf(go), false, &go});
                    continue;
                }
                if (!dynamic_cast<const eng::Image*>(g)) continue;
                const eng::UiRect rect = r->screenRect();
                const eng::Component* control = go.component<eng::Button>();
                if (!control) control = go.component<eng::Slider>();
                if (!control) control = go.component<eng::TextField>();
                if (!control) {
                    // An icon (not a panel's background) must not lie under a text.
                    if (rect.size().x * rect.size().y < 0.05f * s.w * s.h)
                        items.push_back(Item{rect, name, controlOf(go), false, &go, true});
                    continue;
                }
                EXPECT_TRUE(onScreen(rect, s)) << where << ": " << name << " leaves the screen " << str(rect);
                // Still a finger's size: a tenth of a phone's height in landscape, at the player's scale.
                EXPECT_GE(rect.size().y, 0.1f * std::min(s.h, 720.f) * std::min(scale, 1.f)) << where << ": " << name << " " << str(rect);
                items.push_back(Item{rect, name, control, true, &go});
            }
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j) {
                const Item& a = items[i];
                const Item& b = items[j];
                // A button's own label lies on it.
                if (a.control && a.control == b.control) continue;
                if (a.isIcon && (b.isIcon || b.isControl)) continue;
                if (b.isIcon && (a.isIcon || a.isControl)) continue;
                // A label that follows a unit over the field may pass under any of
                // the HUD's texts; it is only kept on the screen.
                if (followsUnit(*a.object) || followsUnit(*b.object)) continue;
                // A mark drawn over its own icon.
                if (a.object->transform().isChildOf(&b.object->transform()) ||
                    b.object->transform().isChildOf(&a.object->transform()))
                    continue;
                EXPECT_FALSE(overlap(a.rect, b.rect))
                    << where << ": " << a.name << " " << str(a.rect) << " and " << b.name << " " << str(b.rect) << " overlap";
            }
        return texts;
    }

    static bool followsUnit(const eng::SceneObject& go) {
        for (const eng::Transform* t = &go.transform(); t; t = t->parent())
            if (t->sceneObject().component<ObjectiveMarkerScript>()) return true;
        return false;
    }

    eng::SceneObject* shownPanel(std::string_view path) const {
        eng::SceneObject* p = obj(path);
        EXPECT_TRUE(p && p->switchedOn()) << path;
        return p;
    }
};

// The main menu, its settings, the campaign map with its start panel and its
// notice, in both languages.
TEST_F(Layout, MenusAndMapFitEveryScreenAndScale) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no font to lay the texts out with";
    for (const char* language : {"English", "Ukrainian"}) {
        eng::services().localisation().setLanguage(language);
        open(0);
        check(std::string(language) + " main menu", nullptr);
        ASSERT_TRUE(comp<eng::Button>("MenuCanvas/MainMenu/Buttons/SettingsButton")->click());
        frames(1);
        check(std::string(language) + " settings", shownPanel("MenuCanvas/Settings"));

        open(1);
        check(std::string(language) + " map", nullptr);
        ASSERT_TRUE(comp<eng::Button>("Canvas/Map/Levels/Level1")->click());
        frames(1);
        check(std::string(language) + " start panel", shownPanel("Canvas/Map/StartLevel"));
        obj("Canvas/Map/StartLevel")->setActive(false);
        obj("Canvas/Map/InDevelopment")->setActive(true);
        frames(1);
        check(std::string(language) + " notice", obj("Canvas/Map/InDevelopment"));
    }
}

// The leaderboard screen from the main menu and from survival's game over,
// full of long names and long times, with the name shown and being edited
// at its widest, in both languages.
TEST_F(Layout, LeaderboardScreenFitsEveryScreenAndScale) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no font to lay the texts out with";
    auto previous = std::move(eng::services().leaderboard);
    auto board = std::make_unique<eng::MemoryLeaderboard>();
    const char* names[] = {"Щасливий_Панас_1977", "WWWWWWWWWWWWWWWWWWWWWWWW", "Олена", "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ",
                           "Mmmmmmmmmmmmmmmm", "李", "Zoë 🎯", "Богдан-Ігор Ґудзь"};
    int64_t ms = 6000000;  // 100:00
    for (const char* n : names) {
        board->setPlayerName(n);
        board->reportScore(ms, "survival_time_best");
        ms -= 1000;
    }
    eng::services().leaderboard = std::move(board);
    const std::string wide = "ШШШШШШШШШШШШШШШШШШШШ";
    struct Where {
        int scene;
        const char* screen;
    };
    for (const char* language : {"English", "Ukrainian"}) {
        eng::services().localisation().setLanguage(language);
        for (const Where w : {Where{0, "MenuCanvas/LeaderboardScreen"}, Where{2, "Canvas/GameMenuHolder/LeaderboardScreen"}}) {
            open(w.scene);
            const std::string s = w.screen;
            if (w.scene == 0) ASSERT_TRUE(comp<eng::Button>("MenuCanvas/MainMenu/LeaderboardButton")->click());
            else comp<LeaderboardScreen>(s)->Open();
            frames(1);
            const std::string what = std::string(language) + " " + s;
            check(what, shownPanel(s));
            ASSERT_TRUE(comp<eng::Button>(s + "/NameRow/ChangeNameButton")->click());
            frames(1);
            rt->input().typeText(wide);
            frames(1);
            ASSERT_TRUE(comp<eng::TextField>(s + "/NameRow/NameField")->editing());
            ASSERT_TRUE(obj(s + "/NameRow/NameField/Text/Caret")->switchedOn());
            check(what + " editing the name", shownPanel(s));
            comp<eng::TextField>(s + "/NameRow/NameField")->cancel();
        }
    }
    eng::services().leaderboard = std::move(previous);
}

// The battle: the HUD with every help text and notice, and the pause, order,
// result and loss menus.
TEST_F(Layout, BattleHudAndMenusFitEveryScreenAndScale) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no font to lay the texts out with";
    const std::string hud = "Canvas/GameMenuHolder/";
    for (const char* language : {"English", "Ukrainian"}) {
        const std::string lang = language;
        eng::services().localisation().setLanguage(language);
        SaveClass record = firstRunDefaults();
        record.levelStars[1] = "111";
        record.levelStars[2] = "111";
        record.ammoAllTypes = {9, 9, 9};
        writeSave(record);
        open(5);
        ASSERT_EQ(gms().level, 3);
        frames(30);
        // A returning player holds every round: all three buttons show.
        for (const char* b : {"StandardHE", "RemoteMines", "Cluster"}) obj(hud + "AmmoButtons/" + b)->setActive(true);
        for (const char* b : {"StandardHE", "RemoteMines", "Cluster"}) obj(hud + "AmmoButtons/" + b + "/Selection")->setActive(std::string(b) == "Cluster");
        comp<eng::Text>(hud + "AmmoButtons/StandardHE/Count")->setText("999");
        // Each lesson with each notice of the ammunition under it.
        const std::string_view helps[] = {phrase::HelpText1, phrase::HelpText2, phrase::HelpText3, phrase::HelpText4,
                                          phrase::HelpText5};
        const std::string_view notices[] = {phrase::NoAmmo, phrase::StandardHE, phrase::RemoteMines, phrase::Cluster};
        eng::SceneObject* help = obj(hud + "HelpText");
        for (const std::string_view h : helps) {
            help->component<eng::Text>()->setText(gms().Txt(h));
            help->setActive(true);
            // The first lesson shows a finger circling where to drag.
            obj(hud + "TouchImage")->setActive(h == phrase::HelpText1);
            for (const std::string_view n : notices) {
                eng::SceneObject* notice = obj(hud + (n == phrase::NoAmmo ? "NoAmmoText" : "AmmoTypeText"));
                notice->component<eng::Text>()->setText(gms().Txt(n));
                notice->setActive(true);
                check(lang + " HUD, " + std::string(h) + " over " + std::string(n), nullptr);
                notice->setActive(false);
            }
        }
        help->setActive(false);
        obj(hud + "TouchImage")->setActive(false);
        eng::SceneObject* bonus = obj(hud + "BonusAmmoText");
        bonus->component<eng::Text>()->setText("+3\n" + gms().Txt(phrase::BonusAmmo));
        bonus->setActive(true);
        check(lang + " HUD, bonus rounds", nullptr);
        bonus->setActive(false);

        this->hud().MainMenuOpenButton();
        check(lang + " pause", shownPanel(hud + "MainMenu"));
        this->hud().MainMenuCloseButton();

        const std::string_view orders[] = {phrase::DefendPositions, phrase::SupportAttack, phrase::DestroyConvoy,
                                           phrase::DestroyCheckpoint, phrase::MeatAssault, phrase::ClearWindbreak};
        for (const std::string_view o : orders) {
            this->hud().OrderMenu(std::string(o));
            check(lang + " order " + std::string(o), shownPanel(hud + "OrderMenu"));
            this->hud().OrderMenuOkButton();
        }

        // A long battle's summary: every kind destroyed, numbers of three figures.
        RunStats::current().destroyed = {{"tank", 12}, {"carrier", 10}, {"truck", 11}, {"vehicle", 10}, {"soldier", 188}};
        RunStats::current().battleTime = 1999.0;
        RunStats::current().shots = {188, 10, 10};
        RunStats::current().hits = 177;
        gms().noCasualties = false;
        gms().killAllEnemies = true;
        this->hud().MissionComplete();
        check(lang + " result", shownPanel(hud + "MissionComplete"));

        open(5);
        this->hud().startRoutine(this->hud().LostCoroutine());
        seconds(3.5);
        check(lang + " loss", shownPanel(hud + "LostMenu"));
    }
}

// Every battle scene the game ships keeps the shared HUD in shape with what it
// adds or moves: the longest lesson over the longest notice, all three rounds.
TEST_F(Layout, EveryBattleSceneKeepsTheHudInShape) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no font to lay the texts out with";
    const std::string hud = "Canvas/GameMenuHolder/";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(eng::assets::root() / "scenes")) {
        if (e.path().extension() != ".json" || e.path().stem() == "main_menu") continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("\"base\": \"scenes/battle.json\"") != std::string::npos) files.push_back(e.path());
    }
    ASSERT_GE(files.size(), 2u);
    std::sort(files.begin(), files.end());
    for (const char* language : {"English", "Ukrainian"}) {
        eng::services().localisation().setLanguage(language);
        for (const auto& f : files) {
            const std::string name = f.stem().string();
            SaveClass record = firstRunDefaults();
            record.ammoAllTypes = {9, 9, 9};
            writeSave(record);
            loadFile("scenes/" + f.filename().string(), kLevel3Scene, name);
            frames(2);
            // A level may give its first order at once (a convoy's): confirmed as a player would.
            if (obj(hud + "OrderMenu")->switchedOn()) {
                this->hud().OrderMenuOkButton();
                frames(1);
            }
            for (const char* m : {"MainMenu", "OrderMenu", "MissionComplete", "LostMenu"})
                ASSERT_FALSE(obj(hud + m)->switchedOn()) << name << " opens " << m << " at once";
            for (const char* b : {"StandardHE", "RemoteMines", "Cluster"}) obj(hud + "AmmoButtons/" + b)->setActive(true);
            std::string longest;
            for (const std::string_view h : {phrase::HelpText1, phrase::HelpText2, phrase::HelpText3, phrase::HelpText4,
                                             phrase::HelpText5})
                if (gms().Txt(h).size() > longest.size()) longest = gms().Txt(h);
            eng::SceneObject* help = obj(hud + "HelpText");
            help->component<eng::Text>()->setText(longest);
            help->setActive(true);
            eng::SceneObject* notice = obj(hud + "AmmoTypeText");
            notice->component<eng::Text>()->setText(gms().Txt(phrase::StandardHE));
            notice->setActive(true);
            check(std::string(language) + " " + name + " HUD", nullptr);
        }
    }
}

}  // namespace
}  // namespace brask::test
