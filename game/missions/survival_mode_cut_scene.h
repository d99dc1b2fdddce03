#pragma once
// Survival: endless waves copied from seven authored lists of templates, a
// delay that shrinks after every wave, the clock, and at the end the time held
// out, the best time (saved when beaten) and the run reported to the
// leaderboard. The run ends only when the howitzer is destroyed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/ui.h"
#include "game/missions/cut_scene.h"
#include "game/ui/leaderboard_screen.h"

namespace brask {

class VehicleScript;

class SurvivalModeCutScene final : public CutScene {
private:
    bool _gameOver = false;

public:
    float timer = 0.f;
    eng::Ref<eng::Text> helpText;
    eng::Ref<eng::Text> timerValue;
    eng::Ref<eng::SceneObject> gameOverMunuObj;
    std::vector<eng::Ref<eng::Text>> timeSurvivedValuesTexts;  // minutes, seconds
    eng::Ref<eng::SceneObject> yourBestTimeTextObj;
    std::vector<eng::Ref<eng::Text>> bestTimeValuesTexts;  // minutes, seconds

private:
    std::array<std::vector<eng::Ref<eng::SceneObject>>*, 7> enemyWavesListsArray{};

public:
    std::vector<eng::Ref<eng::SceneObject>> enemyWaveList_0, enemyWaveList_1, enemyWaveList_2, enemyWaveList_3,
        enemyWaveList_4, enemyWaveList_5, enemyWaveList_6;
    int enemyWaveNum = 0;
    float nextWaveDelay = 10.f;

    static constexpr const char* _BMP = "BMP";
    static constexpr const char* _Kamaz = "Kamaz";
    static constexpr const char* _Add = "Add";
    // The board every run is reported to.
    static constexpr const char* leaderBoard = "survival_time_best";

    // Authored beside the design's fields, with its values as defaults.
    // Live attackers at most, soldiers still aboard a carrier counted: a wave that
    // would pass the cap waits for room, so a long run's frame cost stays bounded.
    int maxLiveUnits = 150;
    float delayFactor = 1.05f;  // the delay is divided by this after every wave
    float emptyFieldWait = 3.f;  // to the next wave once nobody of the snapshot is left
    float disembarkSpeed = 1.7f;  // a carrier at the end of its route
    ExitSteps unitWatch = ExitSteps::survival();
    // The leaderboard screen the game-over menu opens.
    eng::Ref<LeaderboardScreen> leaderboardScreen;

    template <class F>
    static void describe(F& f) {
        f.add("helpText", &SurvivalModeCutScene::helpText);
        f.add("timerValue", &SurvivalModeCutScene::timerValue);
        f.add("gameOverMunuObj", &SurvivalModeCutScene::gameOverMunuObj);
        f.add("timeSurvivedValuesTexts", &SurvivalModeCutScene::timeSurvivedValuesTexts);
        f.add("yourBestTimeTextObj", &SurvivalModeCutScene::yourBestTimeTextObj);
        f.add("bestTimeValuesTexts", &SurvivalModeCutScene::bestTimeValuesTexts);
        f.add("enemyWaveList_0", &SurvivalModeCutScene::enemyWaveList_0);
        f.add("enemyWaveList_1", &SurvivalModeCutScene::enemyWaveList_1);
        f.add("enemyWaveList_2", &SurvivalModeCutScene::enemyWaveList_2);
        f.add("enemyWaveList_3", &SurvivalModeCutScene::enemyWaveList_3);
        f.add("enemyWaveList_4", &SurvivalModeCutScene::enemyWaveList_4);
        f.add("enemyWaveList_5", &SurvivalModeCutScene::enemyWaveList_5);
        f.add("enemyWaveList_6", &SurvivalModeCutScene::enemyWaveList_6);
        f.add("enemyWaveNum", &SurvivalModeCutScene::enemyWaveNum);
        f.add("nextWaveDelay", &SurvivalModeCutScene::nextWaveDelay);
        f.add("maxLiveUnits", &SurvivalModeCutScene::maxLiveUnits);
        f.add("delayFactor", &SurvivalModeCutScene::delayFactor);
        f.add("emptyFieldWait", &SurvivalModeCutScene::emptyFieldWait);
        f.add("disembarkSpeed", &SurvivalModeCutScene::disembarkSpeed);
        f.add("unitWatch", &SurvivalModeCutScene::unitWatch);
        f.add("leaderboardScreen", &SurvivalModeCutScene::leaderboardScreen);
    }

    void onCreate() override;
    // Hands the leaderboard service's finished background work over, once a frame.
    void update() override;
    // The mission start-up, the leaderboard's sign-in, then the clock and the waves.
    void beforeFirstFrame() override;

    // Ends the run: the game-over menu with the time held out and the best time,
    // a new best saved, the run reported. Once; the howitzer's destruction
    // reaches it through the battle's one defeat path.
    void GameOver();
    void BattleLost(Loss why) override;
    // Takes a unit away 12 s after it died or passed the far line.
    eng::Routine CheckUnitToDeleteCoroutine(eng::Ref<BotScript> BS);
    // The game-over menu's buttons.
    void ShowLB();
    void GameOverMenuCancelButton();

    // "mm:ss" of whole seconds, minutes not wrapped at 60 ("100:00" at 6000 s).
    static std::string clockText(float seconds);
    // Whole milliseconds of a run, from the product in float as the board takes it.
    static int64_t scoreOf(float seconds);
    // Attackers in play (alive, under "Rus") and the soldiers their carriers still hold.
    int liveUnits() const;
    // Waves spawned so far; the report's waves reached.
    int wavesSpawned() const { return waves_; }
    bool gameOver() const { return _gameOver; }
    bool firstPass() const { return firstPass_; }

protected:
    eng::Routine LevelCoroutine() override;

private:
    eng::Routine TimerCoroutine();
    eng::Routine SpawnEnemyWavesCoroutine();
    eng::Routine BMP_DisembarkCoroutine(eng::Ref<VehicleScript> VS);
    // One copy of a template in play: turned round, under "Rus", switched on and watched.
    void spawn(const eng::SceneObject& unitTemplate);
    // How many live units a template adds: itself and the soldiers it carries.
    static int unitsOf(const eng::SceneObject& unitTemplate);

    bool firstPass_ = true;
    int waves_ = 0;
};

}  // namespace brask
