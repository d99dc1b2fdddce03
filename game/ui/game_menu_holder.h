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

namespace brask {

class GameManagerScript;
class AssetHolder;
class CameraScript;
class AimingScript;
class BraskScript;

class GameMenuHolder : public eng::Component {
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

    // Finds the partners and binds the fire and ammunition buttons.
    void onCreate() override;

    // Shows or hides the fire button and the ammunition buttons; showing never
    // brings back the button of a type that has no rounds.
    void TurnOnBraskButtons(bool isOn);
    // Fire and ammunition buttons usable or not; they stay shown or hidden. The
    // fire button stays unusable until the howitzer's reload is complete.
    void InteractableBraskButtons(bool isOn);
    void InteractableMenuButtons(bool isOn);
    // Writes the count of ammunition type `num` into its text.
    void UpdateAmmo(int num);

    // The fire button: starts a shot when input is on, the gun is reloaded and
    // the chosen type has a round; tells the player when it has none.
    void FireButton();
    void StandardHE_Button();
    void RemoteMines_Button();
    void Cluster_Button();

    // Circles the touch hint image for `time` seconds, then hides it.
    eng::Routine TouchImageRoundingCoroutine(float time);
    // Started on the battle manager when bonus rounds are due: hands them out
    // after a short notice, then makes the howitzer's buttons usable.
    eng::Routine AddBonusAtStartAmmoCoroutine();
    // Shows the mission result; input and buttons go off.
    void MissionComplete();
    // Shows the loss menu after 3 seconds.
    eng::Routine LostCoroutine();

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
    eng::Ref<AssetHolder> AH;
    eng::Ref<CameraScript> CamS;
    eng::Ref<AimingScript> AimS;
    eng::Ref<BraskScript> BraskSrpt;

    eng::Routine AmmoHelpTextCoroutine(eng::Ref<eng::SceneObject> textObj, std::string ammoText);
    void selectType(int type, const char* phrase);
    void playUiSound(size_t index);
    CameraScript* camera();
};

}  // namespace brask
