#pragma once
// What the battle asks of the HUD and menu holder. The holder itself
// (GameMenuHolder) sits above the battle, in game/ui; the battle reaches it
// through the battle context and knows only these operations.
#include "engine/core/component.h"
#include "engine/routine/routine.h"

namespace eng {
class Image;
}

namespace brask {

class BattleHud : public eng::Component {
public:
    // Shows or hides the fire button and the ammunition buttons; showing never
    // brings back the button of a type that has no rounds.
    virtual void TurnOnBraskButtons(bool isOn) = 0;
    // Fire and ammunition buttons usable or not; they stay shown or hidden. The
    // fire button stays unusable until the howitzer's reload is complete.
    virtual void InteractableBraskButtons(bool isOn) = 0;
    // Writes the count of ammunition type `num` into its text.
    virtual void UpdateAmmo(int num) = 0;
    // Shows the mission result; input and buttons go off.
    virtual void MissionComplete() = 0;
    // Shows the loss menu after 3 seconds. Started on the holder.
    virtual eng::Routine LostCoroutine() = 0;
    // Started on the battle manager when bonus rounds are due: hands them out
    // after a short notice, then makes the howitzer's buttons usable.
    virtual eng::Routine AddBonusAtStartAmmoCoroutine() = 0;

    // The highlight of ammunition type `type`, and its button, shown or hidden
    // (nothing when the HUD has none for that type).
    virtual void showSelection(int type, bool on) = 0;
    virtual void showAmmoButton(int type, bool on) = 0;
    // The fire button's image, whose fill shows the reload; null when it has none.
    virtual eng::Image* fireButtonImage() const = 0;
    // The mission-complete or the loss menu is showing.
    virtual bool resultMenuShown() const = 0;
};

}  // namespace brask
