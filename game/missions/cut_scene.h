#pragma once
// What every level's mission script shares: the start-up that starts its one
// main routine, and the helpers the levels sequence a battle with (bringing
// groups into play, orders that wait for a knocked bot, pruning a wave, token
// damage, help texts, what the fire button says about the player, the victory
// watch and the convoy defeat). A level derives and writes LevelCoroutine.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/routine/routine.h"
#include "engine/ui/ui.h"
#include "game/units/bot_script.h"

namespace brask {

class GameManagerScript;
class GameMenuHolder;
class UnitScript;

class CutScene : public eng::Component {
public:
    // Finds the battle manager and the HUD holder, then starts LevelCoroutine on this script.
    void beforeFirstFrame() override;

    // Activates every member in index order, in one frame.
    static void ActivateGroup(const std::vector<eng::Ref<eng::SceneObject>>& group);
    // Gives `bot` an order now: a knocked bot takes it up itself when it stands again.
    // `waypoints` replace the route when given. A dead or destroyed bot is left alone.
    static void Command(BotScript* bot, BotScript::Order order, const std::vector<eng::Ref<eng::Transform>>& waypoints = {});
    // Drops, from the last member to the first, every member that is dead, retreating or
    // destroyed; true when none is left (the group is beaten).
    static bool PruneGroup(std::vector<eng::Ref<BotScript>>& group);
    // A hit that harms nothing but sets off the unit's reactions (unloading, panic).
    static void TokenDamage(UnitScript* unit, float damage = 0.01f, eng::Vec3 hitPos = eng::Vec3(0.f));

    // The player may fire: the fire button is shown and usable.
    bool FireButtonUsable() const;
    // The fire button is shown (a shot under way hides it).
    bool FireButtonShown() const;
    void ShowHelpText(eng::Text* helpText, const std::string& phrase) const;
    static void HideHelpText(eng::Text* helpText);
    // Starts the battle manager's watch for an empty "Rus" group.
    void StartVictoryCheck() const;
    // Lost because too many convoy vehicles got through; acts once, and not after another defeat.
    void GameOverConvoyNotStopped();

    GameManagerScript* gms() const;
    GameMenuHolder* hud() const;

protected:
    // The level's steps in order; ends once it has started the victory check.
    virtual eng::Routine LevelCoroutine() = 0;
    // Prunes `group` once a second until it is beaten or `maxPolls` polls have passed (-1: no bound).
    eng::Routine WaitGroupBeaten(std::vector<eng::Ref<BotScript>>& group, int maxPolls = -1);

    eng::Ref<GameManagerScript> GMS;
    eng::Ref<GameMenuHolder> GMH;
};

}  // namespace brask
