#pragma once
// The HUD and menu holder on "Canvas/GameMenuHolder": the fire button with its
// reload fill, the three ammunition buttons with their counts and highlights,
// the short ammunition notices that fade out, the start-of-battle bonus, the
// circling touch hint, and the battle menus.
#include <string>
#include <vector>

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
    eng::Ref<eng::SceneObject> missionCompleteMenuObj;
    eng::Ref<eng::SceneObject> lostMenuObj;
    std::vector<eng::Ref<eng::Button>> menuButtons;  // the HUD buttons that open menus

    // Phrase names of the notices.
    static constexpr const char* kNoAmmoPhrase = "HelpMessage/NoAmmo";
    static constexpr const char* kStandardHEPhrase = "HelpMessage/StandardHE";
    static constexpr const char* kRemoteMinesPhrase = "HelpMessage/RemoteMines";
    static constexpr const char* kClusterPhrase = "HelpMessage/Cluster";
    static constexpr const char* kBonusAmmoPhrase = "HelpMessage/BonusAmmo";
    // A notice stays at full strength this long, then fades over about a second.
    static constexpr double kNoticeHold = 1.5;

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
    void selectType(int type, const char* phrase);
    void playUiSound(size_t index);
};

}  // namespace brask
