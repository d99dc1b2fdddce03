/*
 * Turns button presses into scene loads, a language switch, quitting, or showing and hiding the
 * settings panel. The handlers keep no state between calls: whether the panel is open lives in its
 * scene object's active flag. Escape and Back go through SettingsBackButton, so closing by key and
 * by button stay alike.
 */
#include "game/ui/main_menu_manager.h"

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/services/preferences.h"
#include "engine/services/services.h"
#include "engine/ui/ui.h"
#include "game/core/campaign.h"
#include "game/ui/scene_links.h"

namespace brask {

void MainMenuManager::update() {
    const eng::Input& in = eng::rt().input();
    if (!in.keyPressedThisFrame(eng::Key::Escape) && !in.keyPressedThisFrame(eng::Key::Back)) return;
    SettingsBackButton();
}

void MainMenuManager::CampaingButton() {
    loadSceneIfBuilt(campaign::kCampaignMapScene, campaign::kCampaignMapName, "campaign map");
}
void MainMenuManager::SurvivalButton() {
    loadSceneIfBuilt(campaign::kSurvivalScene, campaign::kSurvivalName, "survival mode");
}

void MainMenuManager::LanguageButtons(int index) {
    const std::string language = eng::prefs::languageAt(languages, index);
    if (language.empty()) return;
    // The language is switched before the texts are refreshed, since the refresh needs the new one
    // to be current. Storing comes last and is skipped without a settings store, in which case the
    // choice is not kept for the next run.
    eng::services().localisation().setLanguage(language);
    eng::ui::refreshLocalizedTexts();
    if (eng::Settings* s = eng::services().settings.get()) eng::prefs::storeLanguage(*s, language, languages);
}

void MainMenuManager::ExitButton() { eng::rt().quit(); }

void MainMenuManager::SettingsButton() {
    if (eng::SceneObject* m = settingsMenuObj.get()) {
        m->transform().moveLastAmongSiblings();
        m->setActive(true);
    }
}

void MainMenuManager::SettingsBackButton() {
    if (eng::SceneObject* m = settingsMenuObj.get()) m->setActive(false);
}

void MainMenuManager::MainMenuButtonSound() { playInterfaceSound(0); }
void MainMenuManager::ButtonClickSound() { playInterfaceSound(1, 0.6f); }
void MainMenuManager::SliderClickSound() { playInterfaceSound(2); }
void MainMenuManager::ChangeAmmoSound() { playInterfaceSound(3); }

}  // namespace brask
