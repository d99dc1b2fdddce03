/*
 * Makes the interface components and their handlers known by name. A class goes into the component
 * registry under a string, and its handlers are registered as actions under "Class.Method"
 * strings. Handlers without arguments mostly sit in a table per class and are registered in a
 * loop, while those that take a value get a call of their own. It has to run before anything looks
 * these names up.
 */
#include "game/ui/register.h"

#include <utility>

#include "engine/scene/fields.h"
#include "engine/ui/ui.h"
#include "game/ui/game_menu_holder.h"
#include "game/ui/gun_health.h"
#include "game/ui/leaderboard_screen.h"
#include "game/ui/main_menu_manager.h"
#include "game/ui/map1_manager.h"
#include "game/ui/objective_marker.h"
#include "game/ui/placeholder_scene.h"
#include "game/ui/settings_panel.h"
#include "game/ui/start_video_script.h"

namespace brask::ui {

// The strings are what a lookup matches, not the C++ names: a class or method can be renamed
// freely while its string stays, but a changed string leaves whoever uses the old one without a
// match. A new handler needs an entry here besides its declaration.
void registerTypes() {
    eng::componentRegistry().add<GameMenuHolder>("GameMenuHolder");
    eng::componentRegistry().add<GunHealthScript>("GunHealthScript");
    eng::componentRegistry().add<ObjectiveMarkerScript>("ObjectiveMarkerScript");
    using H = GameMenuHolder;
    // The pair's second type is a pointer to a member function that takes nothing and returns
    // nothing, so a handler with a parameter does not compile as a row. The table is local and
    // gone after the call, but its names are string literals and last for the whole run.
    const std::pair<const char*, void (H::*)()> actions[] = {
        {"GameMenuHolder.MainMenuOpenButton", &H::MainMenuOpenButton},
        {"GameMenuHolder.MainMenuCloseButton", &H::MainMenuCloseButton},
        {"GameMenuHolder.SetMusicVolume", &H::SetMusicVolume},
        {"GameMenuHolder.SetSoundVolume", &H::SetSoundVolume},
        {"GameMenuHolder.RestartButton", &H::RestartButton},
        {"GameMenuHolder.MapButton", &H::MapButton},
        {"GameMenuHolder.StartMenuButton", &H::StartMenuButton},
        {"GameMenuHolder.Orvane", &H::Orvane},
        {"GameMenuHolder.Saltreach", &H::Saltreach},
        {"GameMenuHolder.OrderMenuOkButton", &H::OrderMenuOkButton},
        {"GameMenuHolder.MissionCompletedOkButton", &H::MissionCompletedOkButton},
        {"GameMenuHolder.LostMenuCancelButton", &H::LostMenuCancelButton},
        {"GameMenuHolder.MainMenuButtonSound", &H::MainMenuButtonSound},
        {"GameMenuHolder.ButtonClickSound", &H::ButtonClickSound},
        {"GameMenuHolder.SliderClickSound", &H::SliderClickSound},
        {"GameMenuHolder.ChangeAmmoSound", &H::ChangeAmmoSound},
    };
    // The class is given explicitly as the template argument, matching the object the member
    // pointer has to be called on.
    for (const auto& [call, method] : actions) eng::ui::registerAction<H>(call, method);

    eng::componentRegistry().add<MainMenuManager>("MainMenuManager");
    using M = MainMenuManager;
    // The sound handlers have the same method names in several classes; the class prefix keeps
    // their entries apart, as with MainMenuManager.ButtonClickSound and
    // Map1_Manager.ButtonClickSound.
    const std::pair<const char*, void (M::*)()> menu[] = {
        {"MainMenuManager.CampaingButton", &M::CampaingButton},
        {"MainMenuManager.SurvivalButton", &M::SurvivalButton},
        {"MainMenuManager.ExitButton", &M::ExitButton},
        {"MainMenuManager.SettingsButton", &M::SettingsButton},
        {"MainMenuManager.SettingsBackButton", &M::SettingsBackButton},
        {"MainMenuManager.MainMenuButtonSound", &M::MainMenuButtonSound},
        {"MainMenuManager.ButtonClickSound", &M::ButtonClickSound},
        {"MainMenuManager.SliderClickSound", &M::SliderClickSound},
        {"MainMenuManager.ChangeAmmoSound", &M::ChangeAmmoSound},
    };
    for (const auto& [call, method] : menu) eng::ui::registerAction<M>(call, method);
    // Takes the language's index as an int, so it does not fit the table's type.
    eng::ui::registerAction<M>("MainMenuManager.LanguageButtons", &M::LanguageButtons);

    eng::componentRegistry().add<SettingsPanel>("SettingsPanel");
    using S = SettingsPanel;
    // Even the volume and scale setters take no argument, so the new value does not arrive through
    // the call.
    const std::pair<const char*, void (S::*)()> settings[] = {
        {"SettingsPanel.SetMusicVolume", &S::SetMusicVolume},
        {"SettingsPanel.SetSoundVolume", &S::SetSoundVolume},
        {"SettingsPanel.SetUiScale", &S::SetUiScale},
        {"SettingsPanel.FullscreenButton", &S::FullscreenButton},
    };
    for (const auto& [call, method] : settings) eng::ui::registerAction<S>(call, method);

    eng::componentRegistry().add<Map1_Manager>("Map1_Manager");
    using P = Map1_Manager;
    const std::pair<const char*, void (P::*)()> map[] = {
        {"Map1_Manager.StartLevelOkButton", &P::StartLevelOkButton},
        {"Map1_Manager.StartLevelCancelButton", &P::StartLevelCancelButton},
        {"Map1_Manager.GameInDevelopmentMenu", &P::GameInDevelopmentMenu},
        {"Map1_Manager.GameInDevelopmentMenuOkButton", &P::GameInDevelopmentMenuOkButton},
        {"Map1_Manager.RateItButton", &P::RateItButton},
        {"Map1_Manager.MainMenuButton", &P::MainMenuButton},
        {"Map1_Manager.MainMenuButtonSound", &P::MainMenuButtonSound},
        {"Map1_Manager.ButtonClickSound", &P::ButtonClickSound},
        {"Map1_Manager.SliderClickSound", &P::SliderClickSound},
        {"Map1_Manager.ChangeAmmoSound", &P::ChangeAmmoSound},
    };
    for (const auto& [call, method] : map) eng::ui::registerAction<P>(call, method);
    // Takes the level number, so several level buttons can share this one action, each with its
    // own number.
    eng::ui::registerAction<P>("Map1_Manager.LevelButton", &P::LevelButton);

    eng::componentRegistry().add<LeaderboardScreen>("LeaderboardScreen");
    eng::ui::registerAction<LeaderboardScreen>("LeaderboardScreen.Open", &LeaderboardScreen::Open);
    eng::ui::registerAction<LeaderboardScreen>("LeaderboardScreen.CloseButton", &LeaderboardScreen::CloseButton);
    eng::ui::registerAction<LeaderboardScreen>("LeaderboardScreen.ChangeNameButton", &LeaderboardScreen::ChangeNameButton);
    eng::ui::registerAction<LeaderboardScreen>("LeaderboardScreen.ConfirmNameButton", &LeaderboardScreen::ConfirmNameButton);
    // Takes the typed text as a string, unlike the four actions before it, which take nothing.
    eng::ui::registerAction<LeaderboardScreen>("LeaderboardScreen.SetPlayerName", &LeaderboardScreen::SetPlayerName);
    // Registered as a type with no actions here, like GunHealthScript and ObjectiveMarkerScript
    // above.
    eng::componentRegistry().add<StartVideoScript>("StartVideoScript");
    eng::componentRegistry().add<PlaceholderScene>("PlaceholderScene");
    eng::ui::registerAction<PlaceholderScene>("PlaceholderScene.MainMenuButton", &PlaceholderScene::MainMenuButton);
}

}  // namespace brask::ui
