#pragma once
// The main menu: the campaign and survival, the language, the settings panel
// and leaving the game.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/scene/fields.h"
#include "game/core/phrases.h"

namespace brask {

class MainMenuManager : public eng::Component {
public:
    eng::Ref<eng::SceneObject> settingsMenuObj;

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
    // The languages of the phrase files, in button order.
    std::vector<std::string> languages{std::begin(phrase::kLanguages), std::end(phrase::kLanguages)};
};

}  // namespace brask
