/*
 * Connects the controls of the settings panel to the stored preferences and to the running game.
 * Opening the panel fills the sliders, the scale text and the fullscreen mark; after that each
 * control's handler applies its new value at once and stores it. The loading flag keeps the two
 * directions apart: while it is set, the slider handlers return before they apply or store
 * anything. The sound manager and the settings store are each used only when present.
 */
#include "game/ui/settings_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/render/module.h"
#include "engine/services/preferences.h"
#include "engine/services/services.h"
#include "game/audio/sound_manager.h"

namespace brask {

namespace {


}  // namespace

// A running sound manager's volume wins over the stored one; with neither, the slider shows 1.
void SettingsPanel::onEnable() {
    const SoundManager* sm = SoundManager::instance.get();
    const eng::Settings* store = eng::services().settings.get();
    loading = true;
    if (eng::Slider* s = musicSlider.get())
        s->setValue(sm ? sm->masterMusicVolume : store ? store->getFloat("musicVol", 1.f) : 1.f);
    if (eng::Slider* s = soundSlider.get())
        s->setValue(sm ? sm->masterSoundVolume : store ? store->getFloat("soundVol", 1.f) : 1.f);
    const float scale = store ? eng::prefs::uiScale(*store) : 1.f;
    if (eng::Slider* s = uiScaleSlider.get()) s->setValue(scale);
    showScale(scale);
    if (eng::SceneObject* m = fullscreenMark.get()) m->setActive(store && eng::prefs::fullscreen(*store));
    loading = false;
}

void SettingsPanel::SetMusicVolume() {
    const eng::Slider* s = musicSlider.get();
    if (loading || !s) return;
    const float v = s->value();
    if (SoundManager* sm = SoundManager::instance.get()) sm->SetMusicVolume(v);
    if (eng::Settings* store = eng::services().settings.get()) store->setFloat("musicVol", v);
}

void SettingsPanel::SetSoundVolume() {
    const eng::Slider* s = soundSlider.get();
    if (loading || !s) return;
    const float v = s->value();
    if (SoundManager* sm = SoundManager::instance.get()) sm->masterSoundVolume = v;
    if (eng::Settings* store = eng::services().settings.get()) store->setFloat("soundVol", v);
}

// Rounding comes before clamping: a slider at 0.83 gives 16.6, rounds to 17 and becomes 0.85,
// unless the allowed range cuts it.
void SettingsPanel::SetUiScale() {
    const eng::Slider* s = uiScaleSlider.get();
    if (loading || !s) return;
    // Steps of 0.05, so the stored value reads as the player chose it.
    const float scale = std::clamp(std::round(s->value() * 20.f) / 20.f, eng::prefs::kUiScaleMin, eng::prefs::kUiScaleMax);
    if (eng::Settings* store = eng::services().settings.get()) eng::prefs::setUiScale(*store, scale);
    eng::ui::setUserScale(scale);
    showScale(scale);
}

void SettingsPanel::FullscreenButton() {
    eng::Settings* store = eng::services().settings.get();
    // Without a store the present state counts as off, so the press asks for fullscreen.
    const bool on = !(store && eng::prefs::fullscreen(*store));
    if (store) eng::prefs::setFullscreen(*store, on);
    eng::render::setWindowFullscreen(eng::rt(), on);
    if (eng::SceneObject* m = fullscreenMark.get()) m->setActive(on);
}

void SettingsPanel::showScale(float scale) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(scale));
    if (eng::Text* t = uiScaleValue.get()) t->text = text;
}

}  // namespace brask
