// The battle manager: what it takes over from the save file, how it sets up the
// ammunition and the HUD, and the two watch routines that end a mission.
#include <fstream>
#include <optional>

#include "battle_fixture.h"
#include "game/core/aiming_script.h"

namespace brask::test {
namespace {

using Ammo = std::array<int32_t, 3>;

// ---- creation --------------------------------------------------------------

// The level is the campaign table's, from the scene's name, with a save or
// without: a first run of a scene outside the campaign is no level 1. A
// menu's battle is a backdrop that reads nothing of the save.
TEST_F(Battle, CreationTakesOverTheSaveOrStartsAFirstRun) {
    enum class File { None, Played, Garbage };
    struct Case {
        const char* what;
        File file;
        int buildIndex;
        const char* scene;
        Ammo ammo;
        int level;
        const char* stars3;
        int bonus;
        float best;
    };
    const Case cases[] = {
        // Standard rounds come from the level (15 in the range), the rest carry over.
        {"saved level 3", File::Played, kLevel3Scene, "range", {15, 3, 2}, 3, "110", 2, 83.25f},
        {"saved, survival scene", File::Played, campaign::kSurvivalScene, "survival", {15, 3, 2}, 0, "110", 2, 83.25f},
        // A battle the table does not name, wherever it sits, is no campaign level.
        {"saved, outside the campaign", File::Played, kLevel3Scene, "skirmish", {15, 3, 2}, 0, "110", 2, 83.25f},
        {"saved, the main menu's backdrop", File::Played, campaign::kMainMenuScene, "main_menu", {15, 0, 0}, 0, "000",
         0, 0.f},
        {"no save, level 3", File::None, kLevel3Scene, "range", {20, 0, 0}, 3, "000", 0, 0.f},
        {"no save, survival scene", File::None, campaign::kSurvivalScene, "survival", {20, 0, 0}, 0, "000", 0, 0.f},
        {"no save, outside the campaign", File::None, 4, "skirmish", {20, 0, 0}, 0, "000", 0, 0.f},
        {"unreadable save", File::Garbage, kLevel3Scene, "range", {20, 0, 0}, 3, "000", 0, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty data folder, as a record left by the row before would turn
        // a "no save" row into a saved one. The file has to be in place before load(), because the
        // save is taken over during the scene's creation and no frame is run here.
        std::filesystem::remove_all(dataDir);
        std::filesystem::create_directories(dataDir);
        if (c.file == File::Played) writeSave(playedRecord());
        if (c.file == File::Garbage) std::ofstream(store().filePath()) << "not a save file";
        load(c.buildIndex, c.scene);
        // The played record holds 7 standard rounds, 3 mines and 2 cluster: a battle that reads it
        // starts with {15, 3, 2}, so the 7 is dropped. Without a readable record the same range
        // starts with 20.
        EXPECT_EQ(brask().ammoAllTypes, c.ammo);
        EXPECT_EQ(gms().level, c.level);
        // This one is an ASSERT because entry 3 is indexed on the next line, which a shorter list
        // would not have.
        ASSERT_EQ(gms().levelStars.size(), kDefaultLevelStarsCount);
        EXPECT_EQ(gms().levelStars[3], c.stars3);
        EXPECT_EQ(gms().bonusAtStartStandardHEammo, c.bonus);
        EXPECT_FLOAT_EQ(gms().survivalBestTime, c.best);
        // A record on disk is not enough: the main_menu row writes one too and must still come up
        // with the defaults. The played record sets noAds, so hasNoAds() tells the two apart.
        const bool readSave = c.file == File::Played && std::string(c.scene) != "main_menu";
        EXPECT_EQ(gms().hasNoAds(), readSave);
        if (!readSave) {
            for (const auto& s : gms().levelStars) EXPECT_EQ(s, "000");
        }
    }
}

TEST_F(Battle, SaveGameWritesWhatTheBattleHolds) {
    writeSave(playedRecord());
    load();
    frames(1);
    gms().levelStars[3] = "111";
    brask().ammoAllTypes = {4, 1, 0};
    gms().bonusAtStartStandardHEammo = 5;
    gms().survivalBestTime = 12.5f;
    ASSERT_TRUE(gms().SaveGame());
    const std::optional<SaveClass> back = store().SaveGameFile();
    ASSERT_TRUE(back);
    // The expected record starts from the played one and takes the same four changes, so comparing
    // whole records also catches the loss of a field the battle did not touch, such as noAds or
    // the stars of level 1.
    SaveClass want = playedRecord();
    want.levelStars[3] = "111";
    want.ammoAllTypes = {4, 1, 0};
    want.bonusAtStartStandardHEammo = 5;
    want.survivalBestTime = 12.5f;
    EXPECT_EQ(*back, want);
}

// ---- InitLevel ----------------------------------------------------------------

TEST_F(Battle, InitLevelSelectsTheFirstTypeInStockAndShowsOnlyStockedButtons) {
    struct Case {
        const char* what;
        Ammo ammo;
        // Where something is in stock this differs from the expected selection (0 to 2, 2 to 0, 0
        // to 1), so a row cannot pass by the type simply being left alone.
        int shellTypeBefore;
        int selected;  // shellType after
        std::array<bool, 3> shown;
        std::array<const char*, 3> counts;
    };
    const Case cases[] = {
        {"cluster only", {0, 0, 4}, 0, 2, {false, false, true}, {"", "", "4"}},
        {"nothing at all keeps the authored type", {0, 0, 0}, 1, 1, {false, false, false}, {"", "", ""}},
        {"standard and mines", {15, 3, 0}, 2, 0, {true, true, false}, {"15", "3", ""}},
        {"mines and cluster", {0, 1, 1}, 0, 1, {false, true, true}, {"", "1", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: load() stops before the first frame, so the stock and type set next
        // are what the first frame sets the HUD up from.
        load();
        brask().ammoAllTypes = c.ammo;
        brask().shellType = c.shellTypeBefore;
        frames(1);
        EXPECT_EQ(brask().shellType, c.selected);
        for (size_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(hud().changeAmmoButtons[t]->sceneObject().switchedOn(), c.shown[t]);
            // Both conditions are needed: with an empty stock type 1 stays selected, yet its image
            // must be off because it has no rounds.
            EXPECT_EQ(hud().selectionImages[t]->switchedOn(), c.shown[t] && static_cast<int>(t) == c.selected);
            EXPECT_EQ(hud().ammoValues[t]->text, c.counts[t]);
        }
        // No bonus due: the buttons are usable at once.
        EXPECT_TRUE(hud().fireButton->interactable);
    }
}

TEST_F(Battle, BonusRoundsArriveBeforeTheButtonsWork) {
    SaveClass s = playedRecord();
    s.bonusAtStartStandardHEammo = 3;
    writeSave(s);
    load();
    frames(1);
    // The three bonus rounds are still held back here: the 15 are the level's own, and 18 is due
    // only after the wait.
    EXPECT_EQ(brask().ammoAllTypes[0], 15);
    EXPECT_FALSE(hud().fireButton->interactable);
    // seconds(1.1) runs 66 frames, 67 steps with the one above, about 1.12 s. The 12 frames of
    // seconds(0.2) bring it to about 1.32 s, so the bonus has to arrive between those two moments.
    seconds(1.1);
    EXPECT_EQ(brask().ammoAllTypes[0], 15);
    EXPECT_FALSE(hud().fireButton->interactable);
    seconds(0.2);
    EXPECT_EQ(brask().ammoAllTypes[0], 18);
    EXPECT_EQ(hud().ammoValues[0]->text, "18");
    EXPECT_TRUE(hud().fireButton->interactable);
    EXPECT_TRUE(hud().changeAmmoButtons[1]->interactable);
}

// ---- input and texts ----------------------------------------------------------

TEST_F(Battle, InputEnabledSwitchesBothFlags) {
    load();
    auto* aim = comp<AimingScript>(vocab::path::AimCursor);
    // Off, on and off again: neither flag can pass by just keeping the value it started with.
    for (bool on : {false, true, false}) {
        gms().InputEnabled(on);
        EXPECT_EQ(gms().inputEnabled, on);
        EXPECT_EQ(aim->aimingInputEnabled, on);
    }
}

TEST_F(Battle, TxtTranslatesWithoutFallback) {
    load();
    EXPECT_EQ(gms().Txt("UI/Campaign"), "Campaign");
    // An unknown phrase gives an empty text and not its own key.
    EXPECT_EQ(gms().Txt("No/Such/Phrase"), "");
    eng::services().localisation().setLanguage("Ukrainian");
    EXPECT_EQ(gms().Txt("UI/Campaign"), "Кампанія");
    eng::services().localisation().setLanguage("English");
}

// ---- the retreat watch ----------------------------------------------------------

TEST_F(Battle, RetreatWatchLetsAnEnemyEscapeOnlyAliveAndAtZ98) {
    enum class Then { Nothing, Kill, Destroy, WalkOut };
    struct Case {
        const char* what;
        float z;
        Then then;
        bool escaped;
    };
    const Case cases[] = {
        {"exactly at 98", 98.f, Then::Nothing, true},
        {"short of it", 97.9f, Then::Nothing, false},
        {"killed short of it, body thrown past it", 97.9f, Then::Kill, false},
        {"destroyed by other code", 97.9f, Then::Destroy, false},
        {"walks out later", 90.f, Then::WalkOut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunStats::current().reset();
        load();
        frames(1);
        UnitScript& u = unit("Rus/Soldier1");
        // The checks after the wait go through this reference. In the Destroy row the unit is gone
        // by then, so that row looks only at the statistics, the manager's flag and the watch.
        const eng::Ref<UnitScript> ref(&u);
        u.transform().setPosition({0.f, 0.f, c.z});
        const eng::RoutineHandle watch = gms().startRoutine(gms().RusRetreatCheckerCoroutine(ref));
        // The watch runs for half a second before anything happens to the unit, so the later steps
        // meet a watch that has already seen it short of the line.
        seconds(0.5);
        switch (c.then) {
            case Then::Nothing: break;
            case Then::Kill: u.GetDamage(u.health, false, {}); break;
            case Then::Destroy: eng::destroy(&u.sceneObject()); break;
            case Then::WalkOut: u.transform().setPosition({0.f, 0.f, 98.5f}); break;
        }
        // The body goes to 99, past the line, after the damage has taken all its health. A watch
        // that looked at the position alone would count an escape here.
        if (c.then == Then::Kill) u.transform().setPosition({0.f, 0.f, 99.f});
        seconds(3);
        // The flag falls only through an escape: a unit killed, or destroyed by other code, leaves
        // it true and adds nothing to the escaped count.
        EXPECT_EQ(gms().killAllEnemies, !c.escaped);
        EXPECT_EQ(RunStats::current().escaped, c.escaped ? 1 : 0);
        if (c.escaped) {
            EXPECT_EQ(ref->transform().parent(), nullptr);  // no longer in play
            EXPECT_FALSE(watch.running());
        }
        if (c.then == Then::Nothing && !c.escaped) {
            EXPECT_EQ(ref->transform().parent(), &obj("Rus")->transform());
            EXPECT_TRUE(watch.running());  // still watching
        }
        if (c.then == Then::Kill) {
            // A killed unit ends up under Deads, whereas an escaped one has no parent at all. Both
            // have left Rus, whose children the victory check counts.
            EXPECT_EQ(ref->transform().parent(), &obj("Deads")->transform());
        }
        if (c.then == Then::Kill || c.then == Then::Destroy) {
            EXPECT_FALSE(watch.running());
        }
    }
}

// ---- the run statistics -------------------------------------------------------------

// Each runtime counts its own battle: a second one in the same process starts
// from nothing without anyone resetting it, and never adds to the first's.
TEST_F(Battle, EachRuntimeCountsOnlyItsOwnBattle) {
    load();
    frames(1);
    UnitScript& u = unit("Rus/Soldier1");
    u.GetDamage(u.health, false, {});
    const size_t team = static_cast<size_t>(u.team);
    ASSERT_EQ(RunStats::current().deaths[team], 1);

    // Creating a runtime makes its statistics the current ones, hence 0 deaths at once. Destroying
    // it hands the place back to the first, whose 1 death is still there, while the 5 explosions
    // went with the second.
    auto other = std::make_unique<eng::Runtime>();  // beside the first, and current
    EXPECT_EQ(RunStats::current().deaths[team], 0);
    RunStats::current().explosions = 5;
    other.reset();
    EXPECT_EQ(RunStats::current().deaths[team], 1);
    EXPECT_EQ(RunStats::current().explosions, 0);

    // load() drops the old runtime before it creates the next, and no reset() is called in
    // between, so the zeros come from the new runtime itself.
    load();  // a new runtime in place of the first
    EXPECT_EQ(RunStats::current().deaths[team], 0);
    EXPECT_EQ(RunStats::current().result, "");
}

// ---- the victory check ------------------------------------------------------------

struct VictoryCheck : Battle {
    eng::SceneObject& menu() const { return *hud().missionCompleteMenuObj; }
    // Takes every unit out of Rus in one of two ways. Moving them under Deads lowers the child
    // count at once; destroyed ones remain children until the frame ends.
    void emptyRus(bool destroy) {
        eng::Transform& rus = obj("Rus")->transform();
        // A copy of the list, since setParent() takes entries out of the children being walked.
        const std::vector<eng::Transform*> kids = rus.children();
        for (eng::Transform* k : kids) {
            if (destroy) eng::destroy(&k->sceneObject());
            else k->setParent(&obj("Deads")->transform());
        }
    }
    void startCheck() { gms().startRoutine(gms().CheckRusActiveCoroutine()); }
    // Asks for both the menu and the recorded result, so a false answer shows only that one of
    // them is missing.
    bool completed() const { return menu().switchedOn() && RunStats::current().result == "victory"; }
};

TEST_F(VictoryCheck, CompletesOneSecondAfterRusIsSeenEmpty) {
    load();
    frames(1);
    startCheck();
    seconds(3);
    EXPECT_FALSE(completed());  // enemies still in play
    emptyRus(false);
    seconds(1);  // the check running now still read the old count
    EXPECT_FALSE(completed());
    // The check reads the count, waits a second and then acts on what it read. Emptied just after
    // a reading, Rus costs up to one more round: the 60 frames above and these 63 make 2.05 s,
    // enough for the round that read 0 to finish.
    seconds(1.05);
    EXPECT_TRUE(completed());
    EXPECT_FALSE(gms().inputEnabled);
    EXPECT_FALSE(hud().fireButton->interactable);
}

TEST_F(VictoryCheck, EmptiedForAMomentStillCompletes) {
    load();
    frames(1);
    eng::Transform& rus = obj("Rus")->transform();
    eng::Transform* late = rus.child(0);
    // Detached first, so that emptyRus() does not put it under Deads and it can come back later.
    late->setParent(nullptr);
    emptyRus(false);
    startCheck();  // counts 0 now
    seconds(0.5);
    late->setParent(&rus);  // a new group comes into play within the second
    // 30 frames and 33 more make 1.05 s since the check began. It completes although Rus has a
    // child again, because the count is not read a second time after the wait.
    seconds(0.55);
    EXPECT_EQ(rus.childCount(), 1);
    EXPECT_TRUE(completed());
}

TEST_F(VictoryCheck, DestroyedEnemiesCountAsGone) {
    load();
    frames(1);
    emptyRus(true);
    startCheck();  // same frame: the destroyed units are still children until the frame ends
    // Only one round fits into this time, so its first reading must already leave the destroyed
    // units out. Were they counted, victory would come about a second later.
    seconds(1.05);
    EXPECT_TRUE(completed());
}

TEST_F(VictoryCheck, ALostBattleEmptiedOfEnemiesStaysLost) {
    load();
    frames(1);
    startCheck();
    // Set while the check is already running, so the loss must be noticed by a check that began
    // before it.
    gms().gameOver = true;
    emptyRus(false);
    // About twice the two seconds a victory can take at most after Rus is emptied, so a late one
    // would show as well.
    seconds(4);
    EXPECT_FALSE(completed());
    // Checked apart from completed(), which would also be false with the menu showing and no
    // result recorded.
    EXPECT_FALSE(menu().switchedOn());
    EXPECT_EQ(RunStats::current().result, "");
}

}  // namespace
}  // namespace brask::test
