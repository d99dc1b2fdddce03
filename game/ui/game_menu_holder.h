#pragma once
// The HUD and menu holder on "Canvas/GameMenuHolder": the fire button with its
// reload fill, the three ammunition buttons with their counts and highlights,
// the short ammunition notices that fade out, the start-of-battle bonus, the
// circling touch hint, and the battle menus.
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio.h"

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "engine/ui/ui.h"
#include "game/core/battle_hud.h"

namespace brask {

class GameManagerScript;
class EffectPools;
class CameraScript;
class AimingScript;
class BraskScript;

class GameMenuHolder : public BattleHud {
public:
    eng::Ref<eng::AnchoredRect> touchImageRT;
    eng::Ref<eng::Button> fireButton;
    eng::Ref<eng::SceneObject> noAmmoTextObj;
    eng::Ref<eng::SceneObject> ammoTypeTextObj;
    std::vector<eng::Ref<eng::Button>> changeAmmoButtons;      // by ammunition type
    eng::Ref<eng::SceneObject> bonusAmmoTextObj;
    std::vector<eng::Ref<eng::SceneObject>> selectionImages;  // highlight of the chosen type
    std::vector<eng::Ref<eng::Text>> ammoValues;             // count of each type
    eng::Ref<eng::SceneObject> mainMenuObj;  // the pause menu
    eng::Ref<eng::Slider> musicSlider;
    eng::Ref<eng::Slider> soundSlider;
    eng::Ref<eng::SceneObject> musicForbidObj;  // shown while the music volume is 0
    eng::Ref<eng::SceneObject> soundForbidObj;
    eng::Ref<eng::SceneObject> orderMenuObj;    // its child "Text" holds the order
    eng::Ref<eng::SceneObject> missionCompleteMenuObj;
    eng::Ref<eng::SceneObject> lostMenuObj;
    std::vector<eng::Ref<eng::Button>> menuButtons;  // the HUD buttons that open menus

    // A notice stays at full strength this long, then fades over about a second.
    static constexpr double kNoticeHold = 1.5;
    // Settings keys of the two store pages the pause menu links to.
    static constexpr const char* kOrvaneUrlKey = "orvaneStoreUrl";
    static constexpr const char* kSaltreachUrlKey = "saltreachStoreUrl";

    // Takes the partners from the battle context and binds the fire and
    // ammunition buttons.
    void onCreate() override;

    // The battle's operations on the HUD: see BattleHud.
    void TurnOnBraskButtons(bool isOn) override;
    void InteractableBraskButtons(bool isOn) override;
    void InteractableMenuButtons(bool isOn);
    void UpdateAmmo(int num) override;
    void showSelection(int type, bool on) override;
    void showAmmoButton(int type, bool on) override;
    eng::Image* fireButtonImage() const override;
    bool resultMenuShown() const override;

    // The fire button: starts a shot when input is on, the gun is reloaded and
    // the chosen type has a round; tells the player when it has none.
    void FireButton();
    void StandardHE_Button();
    void RemoteMines_Button();
    void Cluster_Button();

    // Circles the touch hint image for `time` seconds, then hides it.
    eng::Routine TouchImageRoundingCoroutine(float time);
    eng::Routine AddBonusAtStartAmmoCoroutine() override;
    void MissionComplete() override;
    eng::Routine LostCoroutine() override;

    // Escape and Android Back open the pause menu, or close it when open.
    void update() override;

    // The pause menu: time stopped, input off, every sound but the music
    // stopped; closing stores the volumes and undoes each step.
    void MainMenuOpenButton();
    void MainMenuCloseButton();
    bool paused() const { return triggersOn; }
    void SetMusicVolume();
    void SetSoundVolume();
    // Scene buttons: the volumes stored, then the scene loaded. A scene the
    // build list lacks is logged and the battle goes on as it was.
    void RestartButton();
    void MapButton();
    void StartMenuButton();
    // Store pages; addresses from the settings, opened only when http(s).
    void Orvane();
    void Saltreach();
    // A mission's order: the battle stopped until its OK.
    void OrderMenu(const std::string& order);
    void OrderMenuOkButton();
    void MissionCompletedOkButton();
    void LostMenuCancelButton();
    void MainMenuButtonSound();
    void ButtonClickSound();
    void SliderClickSound();
    void ChangeAmmoSound();
    // The battle's figures in the current language, for the result menus.
    std::string summaryText() const;

    template <class F>
    static void describe(F& f) {
        f.add("touchImageRT", &GameMenuHolder::touchImageRT);
        f.add("fireButton", &GameMenuHolder::fireButton);
        f.add("noAmmoTextObj", &GameMenuHolder::noAmmoTextObj);
        f.add("ammoTypeTextObj", &GameMenuHolder::ammoTypeTextObj);
        f.add("changeAmmoButtons", &GameMenuHolder::changeAmmoButtons);
        f.add("bonusAmmoTextObj", &GameMenuHolder::bonusAmmoTextObj);
        f.add("selectionImages", &GameMenuHolder::selectionImages);
        f.add("ammoValues", &GameMenuHolder::ammoValues);
        f.add("mainMenuObj", &GameMenuHolder::mainMenuObj);
        f.add("musicSlider", &GameMenuHolder::musicSlider);
        f.add("soundSlider", &GameMenuHolder::soundSlider);
        f.add("musicForbidObj", &GameMenuHolder::musicForbidObj);
        f.add("soundForbidObj", &GameMenuHolder::soundForbidObj);
        f.add("orderMenuObj", &GameMenuHolder::orderMenuObj);
        f.add("missionCompleteMenuObj", &GameMenuHolder::missionCompleteMenuObj);
        f.add("lostMenuObj", &GameMenuHolder::lostMenuObj);
        f.add("menuButtons", &GameMenuHolder::menuButtons);
    }

private:
    eng::Vec2 defaultTouchImagePos{0.f};
    eng::RoutineHandle noAmmoCor;
    eng::Ref<GameManagerScript> GMS;
    eng::Ref<EffectPools> AH;
    eng::Ref<CameraScript> CamS;
    eng::Ref<AimingScript> AimS;
    eng::Ref<BraskScript> BraskSrpt;

    eng::Routine AmmoHelpTextCoroutine(eng::Ref<eng::SceneObject> textObj, std::string ammoText);
    void selectType(int type, std::string_view notice);
    void playUiSound(size_t index, float volMultiplier = 1.f);

    bool triggersOn = false;  // the pause menu is open: the sliders act
    // Weak: a source destroyed during the pause is skipped.
    std::vector<eng::Ref<eng::AudioSource>> ASs_List;
    std::vector<eng::Ref<eng::AudioSource>> playingASs_List;
    // The howitzer's controls as a menu found them, given back as they were.
    std::vector<std::pair<eng::Ref<eng::Button>, bool>> heldControls;
    bool controlsHeld = false;
    void holdControls();
    void releaseControls(bool restore);
    bool orderShown() const;
    void storeVolumes() const;
    void leaveFor(int buildIndex, const char* name, const char* what);
    void openStorePage(const char* key) const;
    void showSummary(eng::SceneObject* menu) const;
    eng::SceneObject* aimCursorObj() const;
};

}  // namespace brask
