#pragma once
// The HUD and menu holder on "Canvas/GameMenuHolder": the fire and ammunition
// controls and the battle menus. So far the part of it the battle manager
// drives at the start and the end of a battle.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/routine/routine.h"
#include "engine/scene/fields.h"
#include "engine/ui/ui.h"

namespace brask {

class GameManagerScript;
class AimingScript;
class BraskScript;

class GameMenuHolder : public eng::Component {
public:
    eng::Ref<eng::Button> fireButton;
    std::vector<eng::Ref<eng::Button>> changeAmmoButtons;      // by ammunition type
    std::vector<eng::Ref<eng::GameObject>> selectionImages;  // highlight of the chosen type
    std::vector<eng::Ref<eng::Text>> ammoValues;             // count of each type
    eng::Ref<eng::GameObject> missionCompleteMenuObj;
    eng::Ref<eng::GameObject> lostMenuObj;

    void awake() override;

    // Fire and ammunition buttons usable or not; they stay shown or hidden.
    void InteractableBraskButtons(bool isOn);
    // Writes the count of ammunition type `num` into its text.
    void UpdateAmmo(int num);
    // Started on the battle manager when bonus rounds are due: hands them out
    // after a short notice, then makes the howitzer's buttons usable.
    eng::Routine AddBonusAtStartAmmoCoroutine();
    // Shows the mission result; input and buttons go off.
    void MissionComplete();
    // Shows the loss menu after 3 seconds.
    eng::Routine LostCoroutine();

    template <class F>
    static void describe(F& f) {
        f.add("fireButton", &GameMenuHolder::fireButton);
        f.add("changeAmmoButtons", &GameMenuHolder::changeAmmoButtons);
        f.add("selectionImages", &GameMenuHolder::selectionImages);
        f.add("ammoValues", &GameMenuHolder::ammoValues);
        f.add("missionCompleteMenuObj", &GameMenuHolder::missionCompleteMenuObj);
        f.add("lostMenuObj", &GameMenuHolder::lostMenuObj);
    }

private:
    eng::Ref<GameManagerScript> GMS;
    eng::Ref<AimingScript> AimS;
    eng::Ref<BraskScript> BraskSrpt;
};

}  // namespace brask
