#pragma once
// The settings panel of the main menu: music and sound volume, fullscreen and
// the UI scale, each stored in the settings file as it changes. The language
// buttons on it call the main menu's.
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/scene/fields.h"
#include "engine/ui/ui.h"

namespace brask {

class SettingsPanel : public eng::Component {
public:
    eng::Ref<eng::Slider> musicSlider;
    eng::Ref<eng::Slider> soundSlider;
    eng::Ref<eng::Slider> uiScaleSlider;  // authored over the range the settings allow
    eng::Ref<eng::Text> uiScaleValue;
    eng::Ref<eng::SceneObject> fullscreenMark;  // shown while fullscreen is on

    // The controls take the stored values each time the panel opens.
    void onEnable() override;

    void SetMusicVolume();
    void SetSoundVolume();
    void SetUiScale();
    void FullscreenButton();

    template <class F>
    static void describe(F& f) {
        f.add("musicSlider", &SettingsPanel::musicSlider);
        f.add("soundSlider", &SettingsPanel::soundSlider);
        f.add("uiScaleSlider", &SettingsPanel::uiScaleSlider);
        f.add("uiScaleValue", &SettingsPanel::uiScaleValue);
        f.add("fullscreenMark", &SettingsPanel::fullscreenMark);
    }

private:
    bool loading = false;  // the sliders set from the store do not write it back
    void showScale(float scale);
};

}  // namespace brask
