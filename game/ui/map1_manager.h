#pragma once
// The campaign map: the level buttons unlocked in order with their flags and
// stars, the next level pulsing, the stock of shells, and the start-level
// panel with the chosen level's stars and rewards. It reads the save file
// once and never writes it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui.h"
#include "game/save/cryptography.h"
#include "game/save/save_class.h"

namespace brask {

class Map1_Manager : public eng::Component {
public:
    eng::Ref<eng::SceneObject> startLevelMenuObj;
    std::vector<eng::Ref<eng::Button>> levelButtons;  // by level number; 0 unused, 8 the levels to come
    std::vector<eng::Ref<eng::Text>> ammoValues;      // by ammunition type
    eng::Ref<eng::SceneObject> gameInDevelopmentMenuObj;
    std::vector<std::string> levelStars = std::vector<std::string>(kDefaultLevelStarsCount, "000");
    // 0-2 stars 1-3 earned, 3-5 stars 1-3 not earned.
    std::vector<eng::Sprite> starSprites;
    std::array<int32_t, 3> ammoAllTypes{};
    eng::Sprite ukrFlagImage;

    // The in-development button, and the settings key of this game's store page.
    static constexpr int kMoreLevelsButton = 8;
    static constexpr const char* kRateUrlKey = "braskStoreUrl";

    void beforeFirstFrame() override;
    // Escape and Android Back: the panel or notice closes, else the main menu.
    void update() override;

    void LevelButton(int lvl);
    void StartLevelOkButton();
    void StartLevelCancelButton();
    void GameInDevelopmentMenu();
    void GameInDevelopmentMenuOkButton();
    void RateItButton();
    void MainMenuButton();
    void MainMenuButtonSound();
    void ButtonClickSound();
    void SliderClickSound();
    void ChangeAmmoSound();

    // For the built-in player and tests.
    int selected() const { return selectedLevel; }
    bool flashing() const { return doFlashing; }
    int flashingButton() const { return flashingNum; }

    template <class F>
    static void describe(F& f) {
        f.add("startLevelMenuObj", &Map1_Manager::startLevelMenuObj);
        f.add("levelButtons", &Map1_Manager::levelButtons);
        f.add("ammoValues", &Map1_Manager::ammoValues);
        f.add("gameInDevelopmentMenuObj", &Map1_Manager::gameInDevelopmentMenuObj);
        f.add("levelStars", &Map1_Manager::levelStars);
        f.add("starSprites", &Map1_Manager::starSprites);
        f.add("ukrFlagImage", &Map1_Manager::ukrFlagImage);
    }

private:
    std::optional<SaveClass> save;
    bool doFlashing = false;
    int selectedLevel = 0;
    const Cryptography cryptography;  // the battle manager's key
    // The one pulse running, so a new one can stop it and reset its button.
    eng::RoutineHandle flashCor;
    int flashingNum = 0;

    std::optional<SaveClass> SaveGameFile() const;
    eng::Routine LevelButtonFlashingCoroutine(int buttonNum);
    void startFlashing(int buttonNum);
    // The in-development notice, with the start-level panel closed.
    void showInDevelopment();
    void resetButton(int buttonNum);
    // "000" for a level the list does not reach, so no read goes past it.
    std::string starsOf(int lvl) const;
    eng::Button* button(int num) const;
    void setSprite(std::string_view path, const eng::Sprite& sprite) const;
    const eng::Sprite& starSprite(size_t i) const;
};

}  // namespace brask
