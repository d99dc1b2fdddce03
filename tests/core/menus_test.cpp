// The battle menus on the range the game ships: pause and its volumes, the
// order panel, the mission result with its stars and rewards, the loss menu.
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "battle_fixture.h"
#include "engine/audio/audio.h"
#include "engine/scene/assets.h"
#include "engine/services/platform.h"
#include "engine/services/settings.h"
#include "game/ui/gun_health.h"
#include "engine/ui/ui.h"
#include "game/audio/sound_manager.h"
#include "game/core/aiming_script.h"
#include "game/core/camera_script.h"

namespace brask::test {
namespace {

constexpr const char* kMenu = "Canvas/GameMenuHolder/MissionComplete/";

struct Menus : Battle {
    std::unique_ptr<eng::Settings> oldSettings;
    std::vector<std::string> lines;
    int lineSink = 0;

    void SetUp() override {
        Battle::SetUp();
        oldSettings = std::move(eng::services().settings);
        eng::services().settings = std::make_unique<eng::Settings>(dataDir / "settings.json");
        eng::platform::setOpenUrlEnabled(false);
        lineSink = eng::log::addSink([this](eng::log::Level, std::string_view l) { lines.emplace_back(l); });
    }
    void TearDown() override {
        eng::log::removeSink(lineSink);
        Battle::TearDown();
        eng::services().settings = std::move(oldSettings);
    }
    // The range with a saved record, one frame in; the sound manager added as
    // the game's start would add it.
    void start(const SaveClass& record) {
        writeSave(record);
        loadBattlefield();
        eng::instantiate(eng::assets::loadTemplate("templates/sound_manager.json"));
        frames(1);
    }
    void start() { start(firstRunDefaults()); }
    SoundManager& sound() const { return *SoundManager::instance.get(); }
    bool shown(std::string_view path) const { return obj(path)->switchedOn(); }
    float timeScale() const { return rt->time().timeScale; }
    eng::Slider& slider(const char* name) const {
        return *comp<eng::Slider>(std::string("Canvas/GameMenuHolder/MainMenu/") + name);
    }
    eng::AudioSource* source(const std::string& name, bool playing) {
        eng::SceneObject* go = rt->activeScene().createObject(name);
        auto* as = go->addComponent<eng::AudioSource>();
        as->clip.file = "sounds/engine_tank.wav";
        as->loop = true;
        as->setVolume(0.9f);
        if (playing) as->play();
        return as;
    }
    bool aimCursorShown() const { return obj(vocab::path::AimCursor)->switchedOn(); }
    bool inputOn() const { return gms().inputEnabled && comp<AimingScript>(vocab::path::AimCursor)->aimingInputEnabled; }
    eng::Button& fire() const { return *comp<eng::Button>("Canvas/GameMenuHolder/FireButton"); }
    eng::Button& ammoButton(int i) const {
        static const char* paths[] = {"Canvas/GameMenuHolder/AmmoButtons/StandardHE",
                                      "Canvas/GameMenuHolder/AmmoButtons/RemoteMines",
                                      "Canvas/GameMenuHolder/AmmoButtons/Cluster"};
        return *comp<eng::Button>(paths[i]);
    }
    eng::Button& pauseButton() const { return *comp<eng::Button>("Canvas/GameMenuHolder/PauseButton"); }
    bool logged(std::string_view part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Each star's reward is paid on the first completion that earns it, the save is
// written before MissionComplete returns, and the screen shows the best result.
TEST_F(Menus, MissionResultAwardsEachStarOnceAndSavesBeforeReturning) {
    struct Case {
        const char* before;
        bool N, K;
        const char* after;
        int bonus, mines, cluster;  // added
        bool noCasYes, noCasNo, killYes, killNo, claimed1, claimed2, heCross, mcCross;
    };
    const Case cases[] = {
        {"110", false, true, "111", 0, 1, 1, true, false, true, false, true, false, true, false},
        {"000", true, true, "111", 1, 1, 1, true, false, true, false, false, false, false, false},
        {"111", true, true, "111", 0, 0, 0, true, false, true, false, true, true, true, true},
        {"000", false, false, "100", 0, 0, 0, false, true, false, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.N ? " N" : "") + (c.K ? " K" : ""));
        SaveClass record = playedRecord();
        record.levelStars[3] = c.before;
        start(record);
        ASSERT_EQ(gms().level, 3);
        gms().noCasualties = c.N;
        gms().killAllEnemies = c.K;
        const std::array<int32_t, 3> ammo = brask().ammoAllTypes;
        const int bonus = gms().bonusAtStartStandardHEammo;
        hud().MissionComplete();

        const std::optional<SaveClass> saved = store().SaveGameFile();
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->levelStars[3], c.after);
        EXPECT_EQ(saved->levelStars[1], "111");
        EXPECT_EQ(saved->bonusAtStartStandardHEammo, bonus + c.bonus);
        EXPECT_EQ(saved->ammoAllTypes[1], ammo[1] + c.mines);
        EXPECT_EQ(saved->ammoAllTypes[2], ammo[2] + c.cluster);
        EXPECT_EQ(RunStats::current().stars, c.after);
        EXPECT_EQ(RunStats::current().result, "victory");

        EXPECT_TRUE(shown("Canvas/GameMenuHolder/MissionComplete"));
        EXPECT_EQ(obj("Canvas/GameMenuHolder/MissionComplete")->transform().siblingIndex(),
                  obj("Canvas/GameMenuHolder")->transform().childCount() - 1);
        EXPECT_EQ(shown(std::string(kMenu) + "NoCasualties/Yes"), c.noCasYes);
        EXPECT_EQ(shown(std::string(kMenu) + "NoCasualties/No"), c.noCasNo);
        EXPECT_EQ(shown(std::string(kMenu) + "KillAllEnemies/Yes"), c.killYes);
        EXPECT_EQ(shown(std::string(kMenu) + "KillAllEnemies/No"), c.killNo);
        EXPECT_EQ(shown(std::string(kMenu) + "Rewards/Claimed1"), c.claimed1);
        EXPECT_EQ(shown(std::string(kMenu) + "Rewards/Claimed2"), c.claimed2);
        EXPECT_EQ(shown(std::string(kMenu) + "Rewards/StandardHE"), !c.claimed1);
        EXPECT_EQ(shown(std::string(kMenu) + "Rewards/MineAndCluster"), !c.claimed2);
        EXPECT_EQ(shown(std::string(kMenu) + "Rewards/StandardHE/Crossing"), c.heCross);
        EXPECT_EQ(shown(std::string(kMenu) + "Rewards/MineAndCluster/Crossing"), c.mcCross);
        const auto* star2 = comp<eng::Image>(std::string(kMenu) + "Stars/Star2");
        const auto* star3 = comp<eng::Image>(std::string(kMenu) + "Stars/Star3");
        EXPECT_EQ(star2->sprite.texture == "ui/star_earned.png", c.after[1] == '1');
        EXPECT_EQ(star3->sprite.texture == "ui/star_earned.png", c.after[2] == '1');
        EXPECT_FALSE(inputOn());
        EXPECT_FALSE(aimCursorShown());
        EXPECT_FALSE(pauseButton().interactable);
    }
}

// A battle the campaign table does not name is a skirmish: its result shows
// the stars of this battle but no rewards, pays nothing and writes nothing,
// and the save file stays as it was to the byte.
TEST_F(Menus, ASkirmishShowsItsResultButNeverWritesTheSave) {
    for (const bool N : {true, false}) {
        SCOPED_TRACE(N ? "no casualties" : "with casualties");
        writeSave(playedRecord());
        const std::string before = [this] {
            std::ifstream in(store().filePath(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }();
        loadFile("scenes/range.json", 4, "skirmish");
        eng::instantiate(eng::assets::loadTemplate("templates/sound_manager.json"));
        frames(1);
        ASSERT_EQ(gms().level, 0);
        gms().noCasualties = N;
        const std::vector<std::string> stars = gms().levelStars;
        const std::array<int32_t, 3> ammo = brask().ammoAllTypes;
        const int bonus = gms().bonusAtStartStandardHEammo;
        hud().MissionComplete();

        EXPECT_TRUE(shown("Canvas/GameMenuHolder/MissionComplete"));
        EXPECT_EQ(RunStats::current().result, "victory");
        EXPECT_EQ(RunStats::current().stars, N ? "111" : "101");
        EXPECT_EQ(shown(std::string(kMenu) + "NoCasualties/Yes"), N);
        EXPECT_EQ(comp<eng::Image>(std::string(kMenu) + "Stars/Star2")->sprite.texture == "ui/star_earned.png", N);
        EXPECT_FALSE(shown(std::string(kMenu) + "Rewards"));
        EXPECT_FALSE(shown(std::string(kMenu) + "RewardsLabel"));
        EXPECT_EQ(gms().levelStars, stars);
        EXPECT_EQ(brask().ammoAllTypes, ammo);
        EXPECT_EQ(gms().bonusAtStartStandardHEammo, bonus);
        // Nothing else in the battle can write it either.
        EXPECT_FALSE(gms().SaveGame());
        std::ifstream in(store().filePath(), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == before)
            << "the save file changed";
    }
}

// A battle lost in the same moment is not completed, and a won battle is won
// once: neither a second completion nor the camera's return gives anything back.
TEST_F(Menus, AWonBattleIsFinalAndALostOneIsNeverCompleted) {
    start();
    gms().gameOver = true;
    hud().MissionComplete();
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/MissionComplete"));
    EXPECT_EQ(store().SaveGameFile()->levelStars[3], "000");
    EXPECT_EQ(RunStats::current().stars, "");
    EXPECT_EQ(RunStats::current().result, "");

    start();
    hud().MissionComplete();
    const int bonus = gms().bonusAtStartStandardHEammo;
    // The menu hidden (as a map that is not there yet leaves it) must not matter.
    obj("Canvas/GameMenuHolder/MissionComplete")->setActive(false);
    hud().MissionComplete();
    EXPECT_EQ(gms().bonusAtStartStandardHEammo, bonus);
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/MissionComplete"));
    auto& cam = *rt->find("Main Camera")->component<CameraScript>();
    cam.setEnabled(true);
    cam.ReturnToDefaultPos();
    seconds(5);
    EXPECT_FALSE(inputOn());
}

// Pause and resume with the sound slider at 0.8: by name a quarter for driving
// sounds, half for turrets, the whole for the rest; the music left alone; only
// what was playing starts again, from the beginning; a source destroyed meanwhile
// is skipped.
TEST_F(Menus, PauseStopsTheSoundsAndResumeSetsTheirVolumesByName) {
    start();
    eng::AudioSource* moving = source("MovingAS", true);
    eng::AudioSource* turret = source("TurretAS", true);
    eng::AudioSource* quiet = source("Horn", false);
    eng::AudioSource* doomed = source("MovingAS", true);
    eng::AudioSource* music = sound().musicSource.get();
    music->clip.file = "sounds/engine_tank.wav";
    music->play();
    music->setVolume(0.33f);
    frames(30);

    hud().MainMenuOpenButton();
    EXPECT_EQ(timeScale(), 0.f);
    EXPECT_FALSE(inputOn());
    EXPECT_TRUE(shown("Canvas/GameMenuHolder/MainMenu"));
    for (eng::AudioSource* as : {moving, turret, doomed}) EXPECT_FALSE(as->isPlaying());
    EXPECT_TRUE(music->isPlaying());
    slider("SoundSlider").setValue(0.8f);
    EXPECT_FLOAT_EQ(sound().masterSoundVolume, 0.8f);
    eng::destroy(&doomed->sceneObject());
    frames(1);

    hud().MainMenuCloseButton();
    EXPECT_EQ(timeScale(), 1.f);
    EXPECT_TRUE(inputOn());
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/MainMenu"));
    for (eng::AudioSource* as : eng::audio::allSources()) {
        if (as == music) continue;
        const std::string& n = as->objectName();
        SCOPED_TRACE(n);
        EXPECT_FLOAT_EQ(as->volume(), n == "MovingAS" ? 0.2f : n == "TurretAS" ? 0.4f : 0.8f);
    }
    EXPECT_FLOAT_EQ(sound().soundSource->volume(), 0.8f);
    EXPECT_FLOAT_EQ(music->volume(), 0.33f);
    EXPECT_TRUE(moving->isPlaying());
    EXPECT_TRUE(turret->isPlaying());
    EXPECT_EQ(moving->time(), 0.f);
    EXPECT_FALSE(quiet->isPlaying());
    EXPECT_FLOAT_EQ(eng::services().settings->getFloat("soundVol", -1.f), 0.8f);
    EXPECT_FLOAT_EQ(eng::services().settings->getFloat("musicVol", -1.f), slider("MusicSlider").value());
}

// The music slider: at 0 the icon shows and the music, still playing, goes
// silent; from 0 to 0.6 with no music playing the first track starts at 0.3.
TEST_F(Menus, TheMusicSliderActsOnTheMusicAtOnce) {
    start();
    eng::AudioSource* music = sound().musicSource.get();
    ASSERT_FALSE(sound().musicSounds.empty());
    sound().PlayMusic(0.5f, sound().musicSounds[0]);
    hud().MainMenuOpenButton();
    slider("MusicSlider").setValue(0.f);
    EXPECT_TRUE(shown("Canvas/GameMenuHolder/MainMenu/MusicIcon/Forbid"));
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->volume(), 0.f);
    music->stop();
    slider("MusicSlider").setValue(0.6f);
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/MainMenu/MusicIcon/Forbid"));
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->clip, sound().musicSounds[0]);
    EXPECT_FLOAT_EQ(music->volume(), 0.3f);
    EXPECT_FLOAT_EQ(sound().masterMusicVolume, 0.6f);
}

// The scene buttons store the master volumes, not sliders that were never
// loaded; a scene the build list lacks leaves the battle as it was.
TEST_F(Menus, SceneButtonsStoreTheMastersAndAMissingSceneStaysInTheBattle) {
    start();
    sound().masterSoundVolume = 0.3f;
    sound().masterMusicVolume = 0.4f;
    // A loss: the restart button of the loss menu, the pause menu never opened.
    eng::services().settings->setFloat("soundVol", 1.f);
    hud().RestartButton();
    EXPECT_FLOAT_EQ(eng::services().settings->getFloat("soundVol", -1.f), 0.3f);
    EXPECT_FLOAT_EQ(eng::services().settings->getFloat("musicVol", -1.f), 0.4f);
    gms().bonusAtStartStandardHEammo = 777;  // gone with a reload
    frames(1);
    EXPECT_NE(gms().bonusAtStartStandardHEammo, 777);
    frames(1);

    hud().MainMenuOpenButton();
    lines.clear();
    hud().MapButton();
    EXPECT_TRUE(logged("no campaign map (scene 1, \"campaign_map\") in the build list yet"));
    hud().StartMenuButton();
    EXPECT_TRUE(logged("no main menu (scene 0, \"main_menu\")"));
    gms().bonusAtStartStandardHEammo = 777;
    frames(2);
    EXPECT_EQ(gms().bonusAtStartStandardHEammo, 777);
    EXPECT_EQ(timeScale(), 0.f);
    EXPECT_TRUE(shown("Canvas/GameMenuHolder/MainMenu"));
}

// Store pages open only from an http(s) address in the settings.
TEST_F(Menus, StorePagesOpenOnlyHttpAddressesFromTheSettings) {
    start();
    struct Case { const char* url; bool opened; };
    const Case cases[] = {{"https://example.org/orvane", true}, {"file:///etc/passwd", false}, {"", false},
                          {"javascript:alert(1)", false}, {"http://example.org/s", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        eng::services().settings->setString(GameMenuHolder::kSaltreachUrlKey, c.url);
        lines.clear();
        hud().Saltreach();
        EXPECT_EQ(logged(std::string("open-url: ") + c.url), c.opened && *c.url);
    }
    lines.clear();
    hud().Orvane();  // not set at all
    EXPECT_TRUE(logged("orvaneStoreUrl"));
}

// Resume and order OK give the howitzer's controls back as the menu found them:
// during a shot they stay off; after a loss input stays off.
TEST_F(Menus, ResumeAndOrderOkRestoreTheControlsAsTheyWere) {
    start();
    seconds(2);
    ASSERT_TRUE(fire().interactable);
    hud().FireButton();
    ASSERT_FALSE(ammoButton(0).interactable);
    hud().MainMenuOpenButton();
    hud().MainMenuCloseButton();
    EXPECT_TRUE(inputOn());  // resuming during a shot turns input on
    EXPECT_FALSE(fire().interactable);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ammoButton(i).interactable) << i;
    hud().OrderMenu("UI/DefendPositions");
    hud().OrderMenuOkButton();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ammoButton(i).interactable) << i;

    start();
    seconds(2);
    gms().gameOver = true;
    gms().InputEnabled(false);
    hud().MainMenuOpenButton();
    hud().MainMenuCloseButton();
    EXPECT_FALSE(inputOn());
    EXPECT_FALSE(aimCursorShown());
    EXPECT_FALSE(fire().interactable);
    EXPECT_TRUE(pauseButton().interactable);
    hud().OrderMenu("UI/DefendPositions");
    hud().OrderMenuOkButton();
    EXPECT_EQ(timeScale(), 1.f);
    EXPECT_FALSE(inputOn());
}

// An order stops the battle until its OK; under the pause menu its OK leaves
// the battle stopped, and resuming then starts it.
TEST_F(Menus, AnOrderStopsTheBattleUntilItsOk) {
    start();
    seconds(2);
    hud().OrderMenu("UI/DefendPositions");
    EXPECT_EQ(timeScale(), 0.f);
    EXPECT_FALSE(inputOn());
    EXPECT_FALSE(aimCursorShown());
    EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/OrderMenu/Text")->text, gms().Txt("UI/DefendPositions"));
    EXPECT_FALSE(gms().Txt("UI/DefendPositions").empty());
    hud().OrderMenuOkButton();
    EXPECT_EQ(timeScale(), 1.f);
    EXPECT_TRUE(inputOn());
    EXPECT_TRUE(aimCursorShown());
    EXPECT_TRUE(fire().interactable);
    EXPECT_TRUE(pauseButton().interactable);

    hud().MainMenuOpenButton();
    hud().OrderMenu("UI/DefendPositions");
    hud().OrderMenuOkButton();
    EXPECT_EQ(timeScale(), 0.f);
    EXPECT_FALSE(inputOn());
    hud().MainMenuCloseButton();
    EXPECT_EQ(timeScale(), 1.f);
    EXPECT_TRUE(inputOn());
    EXPECT_TRUE(fire().interactable);
}

// The loss menu comes after 3 s of game time, on top, and never while the
// battle is paused.
TEST_F(Menus, TheLossMenuShowsAfterThreeSecondsOfGameTime) {
    start();
    hud().startRoutine(hud().LostCoroutine());
    rt->time().timeScale = 0.f;
    seconds(10);
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/LostMenu"));
    rt->time().timeScale = 1.f;
    frames(175);  // 2.92 s
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/LostMenu"));
    frames(10);
    EXPECT_TRUE(shown("Canvas/GameMenuHolder/LostMenu"));
    EXPECT_EQ(obj("Canvas/GameMenuHolder/LostMenu")->transform().siblingIndex(),
              obj("Canvas/GameMenuHolder")->transform().childCount() - 1);
    EXPECT_NE(comp<eng::Text>("Canvas/GameMenuHolder/LostMenu/Summary")->text.find("Own losses: 0"),
              std::string::npos);
    hud().LostMenuCancelButton();
    EXPECT_FALSE(shown("Canvas/GameMenuHolder/LostMenu"));
}

// The summary reads in both languages: every label has its phrase.
TEST_F(Menus, TheSummaryHasEveryLabelInBothLanguages) {
    start();
    RunStats::current().destroyed = {{"tank", 1}, {"carrier", 2}, {"truck", 1}, {"vehicle", 1}, {"soldier", 3}};
    RunStats::current().battleTime = 125.9;
    const char* phrases[] = {"Summary/Time", "Summary/Shells", "Summary/StandardHE", "Summary/Mines",
                             "Summary/Cluster", "Summary/Hits", "Summary/Destroyed", "Summary/Losses",
                             "Summary/Kind/tank", "Summary/Kind/carrier", "Summary/Kind/truck",
                             "Summary/Kind/vehicle", "Summary/Kind/soldier"};
    for (const char* lang : {"English", "Ukrainian"}) {
        SCOPED_TRACE(lang);
        eng::services().localisation().setLanguage(lang);
        for (const char* p : phrases) EXPECT_FALSE(gms().Txt(p).empty()) << p;
        const std::string text = hud().summaryText();
        EXPECT_NE(text.find("2:05"), std::string::npos) << text;
        EXPECT_NE(text.find(gms().Txt("Summary/Kind/carrier") + " 2"), std::string::npos) << text;
    }
    EXPECT_NE(hud().summaryText().find("Власні втрати: 0"), std::string::npos);
    eng::services().localisation().setLanguage("English");
}

// A finger works the sound slider and the pause buttons on a phone-sized
// screen, also a little above the slider's bar.
TEST_F(Menus, AFingerWorksThePauseMenuOnAPhone) {
    start();
    rt->input().screenSize = eng::Vec2(1560.f, 720.f);
    auto tap = [this](eng::Vec2 p) {
        rt->input().touchDown(0, p);
        frames(1);
        rt->input().touchUp(0, p);
        frames(1);
    };
    auto rectOf = [this](const char* path) { return comp<eng::AnchoredRect>(path)->screenRect(); };
    tap(rectOf("Canvas/GameMenuHolder/PauseButton").center());
    ASSERT_TRUE(hud().paused());
    const eng::UiRect bar = rectOf("Canvas/GameMenuHolder/MainMenu/SoundSlider/Track");
    // 9 mm on a 5-inch 1560x720 screen is about 120 pixels: the slider's hit
    // area is at least that tall, so 40 pixels off the bar still moves it.
    EXPECT_GE(rectOf("Canvas/GameMenuHolder/MainMenu/SoundSlider").size().y, 120.f);
    tap(eng::Vec2(bar.min.x + 0.25f * bar.size().x, bar.center().y + 40.f));
    EXPECT_NEAR(slider("SoundSlider").value(), 0.25f, 0.02f);
    EXPECT_NEAR(sound().masterSoundVolume, 0.25f, 0.02f);
    for (const char* b : {"ResumeButton", "RestartButton", "MapButton", "StartMenuButton", "OrvaneButton",
                          "SaltreachButton"})
        EXPECT_GE(rectOf((std::string("Canvas/GameMenuHolder/MainMenu/") + b).c_str()).size().y, 120.f) << b;
    tap(rectOf("Canvas/GameMenuHolder/MainMenu/ResumeButton").center());
    EXPECT_FALSE(hud().paused());
    EXPECT_EQ(timeScale(), 1.f);
}

// Escape (and Android Back) opens the pause menu and closes it again.
TEST_F(Menus, EscapeAndBackOpenAndCloseThePauseMenu) {
    start();
    for (eng::Key k : {eng::Key::Escape, eng::Key::Back}) {
        rt->input().keyDown(k);
        frames(1);
        rt->input().keyUp(k);
        frames(1);
        EXPECT_TRUE(hud().paused());
        EXPECT_TRUE(shown("Canvas/GameMenuHolder/MainMenu"));
        rt->input().keyDown(k);
        frames(1);
        rt->input().keyUp(k);
        frames(1);
        EXPECT_FALSE(hud().paused());
        EXPECT_EQ(timeScale(), 1.f);
    }
}

// The pause menu never opens over the result or the loss menu, by Escape or
// by the pause button.
TEST_F(Menus, NoPauseOverTheResultOrTheLossMenu) {
    struct Case { const char* menu; bool won; bool byKey; };
    const Case cases[] = {
        {"Canvas/GameMenuHolder/LostMenu", false, true},
        {"Canvas/GameMenuHolder/LostMenu", false, false},
        {"Canvas/GameMenuHolder/MissionComplete", true, true},
        {"Canvas/GameMenuHolder/MissionComplete", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + (c.byKey ? " by Escape" : " by the pause button"));
        start();
        if (c.won) {
            hud().MissionComplete();
        } else {
            hud().startRoutine(hud().LostCoroutine());
            seconds(3.1);
        }
        ASSERT_TRUE(shown(c.menu));
        if (c.byKey) {
            rt->input().keyDown(eng::Key::Escape);
            frames(1);
            rt->input().keyUp(eng::Key::Escape);
            frames(1);
        } else {
            hud().MainMenuOpenButton();
        }
        EXPECT_FALSE(hud().paused());
        EXPECT_FALSE(shown("Canvas/GameMenuHolder/MainMenu"));
        EXPECT_TRUE(shown(c.menu));
    }
}

// The gun's health stands by the fire button all the time, shot or menu, falls
// with each hit, flashes for a moment and turns to its low colour when little is left.
TEST_F(Menus, TheGunsHealthIsAlwaysOnTheHudAndFlashesWhenHit) {
    start();
    auto& bar = *comp<GunHealthScript>("Canvas/GameMenuHolder/GunHealth");
    eng::Image& fill = *comp<eng::Image>("Canvas/GameMenuHolder/GunHealth/Fill");
    BraskScript& gun = brask();
    frames(1);
    EXPECT_FLOAT_EQ(fill.fillAmount, 1.f);
    EXPECT_EQ(fill.color, bar.color);
    EXPECT_FALSE(bar.flashing());
    hud().TurnOnBraskButtons(false);  // as a shot does
    hud().MainMenuOpenButton();
    frames(1);
    EXPECT_TRUE(obj("Canvas/GameMenuHolder/GunHealth")->activeWithParents());
    hud().MainMenuCloseButton();

    const float max = gun.maxHealth;
    gun.GetDamage(0.3f * max, false, eng::Vec3(0.f));
    frames(1);
    EXPECT_NEAR(fill.fillAmount, gun.health / max, 1e-4f);
    EXPECT_TRUE(bar.flashing());
    bool lit = false, unlit = false;
    for (int f = 0; f < 40 && bar.flashing(); ++f) {
        (fill.color == bar.flashColor ? lit : unlit) = true;
        frames(1);
    }
    EXPECT_TRUE(lit && unlit) << "it flashes";
    seconds(1.0);
    EXPECT_FALSE(bar.flashing());
    EXPECT_EQ(fill.color, bar.color);

    gun.GetDamage(gun.health - 0.2f * max, false, eng::Vec3(0.f));
    seconds(1.0);
    EXPECT_NEAR(fill.fillAmount, 0.2f, 1e-3f);
    EXPECT_EQ(fill.color, bar.lowColor);
}

}  // namespace
}  // namespace brask::test
