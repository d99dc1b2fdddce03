#include "game/ui/register.h"

#include <utility>

#include "engine/scene/fields.h"
#include "engine/ui/ui.h"
#include "game/ui/game_menu_holder.h"

namespace brask::ui {

void registerTypes() {
    eng::componentRegistry().add<GameMenuHolder>("GameMenuHolder");
    using H = GameMenuHolder;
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
    for (const auto& [call, method] : actions) eng::ui::registerAction<H>(call, method);
}

}  // namespace brask::ui
