#pragma once
// The main menu: the campaign and survival, the language, the settings panel
// and leaving the game.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/scene/fields.h"

namespace brask {

class MainMenuManager : public eng::Component {
public:
    eng::Ref<eng::SceneObject> settingsMenuObj;

    static constexpr int kMapScene = 1;
    static constexpr const char* kMapSceneName = "campaign_map";
    static constexpr int kSurvivalScene = 2;
    static constexpr const char* kSurvivalSceneName = "survival";

    // Escape and Android Back close the settings panel.
    void update() override;

    void CampaingButton();
    void SurvivalButton();
    // Makes languages[index] current, refreshes every translated text and
    // stores the choice; an index outside the list is logged and ignored.
    void LanguageButtons(int index);
    void ExitButton();
    void SettingsButton();
    void SettingsBackButton();
    void MainMenuButtonSound();
    void ButtonClickSound();
    void SliderClickSound();
    void ChangeAmmoSound();

    const std::vector<std::string>& languageList() const { return languages; }

    template <class F>
    static void describe(F& f) {
        f.add("settingsMenuObj", &MainMenuManager::settingsMenuObj);
    }

private:
    std::vector<std::string> languages{"English", "Ukrainian"};
};

}  // namespace brask
