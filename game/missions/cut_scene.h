#pragma once
// The mission API every level's script is written against: the start-up that
// starts its one main routine, what the script can ask of a unit and of the
// player's gun, bringing groups into play and commanding bots, holds on a
// wave, exit watches, handing out and taking back rounds, help texts, the
// victory watch and the one defeat path. A level derives and writes
// LevelCoroutine; docs/missions.md shows how.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/routine/routine.h"
#include "engine/ui/ui.h"
#include "game/core/mission_listener.h"
#include "game/ui/objective_marker.h"
#include "game/units/bot_script.h"

namespace brask {

class GameManagerScript;
class GameMenuHolder;
class UnitScript;

// The steps of an exit watch, for a bot that leaves the battle by one of the
// mission's exits. Levels leave in different ways, so each step is a value;
// convoy(), checkpoint() and survival() are the three the game uses, and a
// level authors one (registered as "ExitSteps") to tune it.
struct ExitSteps {
    // Where the exit is: within `reach` of the exit point (inclusive: a distance
    // of exactly `reach` counts), or, with `byLine`, beyond z `lineZ`.
    float reach = 5.f;
    bool reachInclusive = true;
    bool byLine = false;
    float lineZ = 125.f;
    // A wheeled vehicle leaves at the point of its last waypoint once only one
    // is left in its list at a test (it switches once); others keep the exit point.
    bool wheeledLastWaypoint = false;
    // A dead unit ends the watch; otherwise it is taken away like one that left.
    bool endsWhenDead = true;
    // A bot that turned to fight (moveAndAttackNearest) or to flee is no longer watched.
    bool endsWhenTurned = false;
    // Once out: leaves its team group at once.
    bool detach = false;
    // Costs the third star and counts in the report as escaped.
    bool escape = true;
    // Seconds over which a vehicle's driving sound fades; 0 none.
    float motorFade = 0.f;
    // Seconds after leaving until the unit is switched off, or destroyed; < 0 never.
    float deactivateAfter = 0.f;
    float destroyAfter = -1.f;
    // A vehicle destroyed by the watch asks for a navigation update.
    bool rebakeVehicle = false;
    // Seconds between tests; the first test is made at once.
    float poll = 1.f;

    // Convoy exits: detached and switched off at once, an escape, no fade.
    static ExitSteps convoy();
    // Checkpoint exits: not detached; the motor fades over 1.3 s, switched off
    // at 1.3 s and destroyed at 3 s; an escape. A bot that turned is let go.
    static ExitSteps checkpoint();
    // Survival's far line: past z 125 (or dead), destroyed 12 s later, not an escape.
    static ExitSteps survival();

    template <class F>
    static void describe(F& f) {
        f.add("reach", &ExitSteps::reach);
        f.add("reachInclusive", &ExitSteps::reachInclusive);
        f.add("byLine", &ExitSteps::byLine);
        f.add("lineZ", &ExitSteps::lineZ);
        f.add("wheeledLastWaypoint", &ExitSteps::wheeledLastWaypoint);
        f.add("endsWhenDead", &ExitSteps::endsWhenDead);
        f.add("endsWhenTurned", &ExitSteps::endsWhenTurned);
        f.add("detach", &ExitSteps::detach);
        f.add("escape", &ExitSteps::escape);
        f.add("motorFade", &ExitSteps::motorFade);
        f.add("deactivateAfter", &ExitSteps::deactivateAfter);
        f.add("destroyAfter", &ExitSteps::destroyAfter);
        f.add("rebakeVehicle", &ExitSteps::rebakeVehicle);
        f.add("poll", &ExitSteps::poll);
    }
};

// When a hold on a beaten group moves on: at the pruning that empties the
// group, or one second after it (the poll's wait runs out first).
enum class MoveOn { atEmptyingPrune, secondAfter };

// What a command does with the bot's route.
enum class Route { replace, append };

class CutScene : public MissionListener {
public:
    // Finds the battle manager and the HUD holder, registers as the battle's
    // mission script, then starts LevelCoroutine on this script.
    void beforeFirstFrame() override;

    // --- Units. A unit that other code destroyed (a retreat's end, an exit) is gone.
    static bool gone(const UnitScript* u);
    static bool deadOrGone(const UnitScript* u);
    // The bot has taken the order to flee; false for a unit that is no bot.
    static bool retreating(const UnitScript* u);
    template <class T>
    static bool gone(const eng::Ref<T>& u) {
        return gone(u.get());
    }
    template <class T>
    static bool deadOrGone(const eng::Ref<T>& u) {
        return deadOrGone(u.get());
    }
    template <class T>
    static bool retreating(const eng::Ref<T>& u) {
        return retreating(u.get());
    }
    // A shell of ammunition type `type` is in the air: the pool holder's shell object is on.
    bool shellActive(int type) const;
    // The object is there and switched on (a shell object a level authored itself).
    static bool switchedOn(const eng::SceneObject* g) { return g && g->switchedOn(); }

    // --- Bringing units into play. Switches on one handle's object: a scene
    // object, a component (unit, bot, any), raw or as a Ref; null and gone ones are skipped.
    static void Activate(eng::SceneObject* g);
    static void Activate(const eng::Component* c);
    template <class T>
    static void Activate(const eng::Ref<T>& r) {
        Activate(r.get());
    }
    // Switches on every member of a group (a list or an array of any of those
    // handles) in index order, in one frame.
    template <class Group>
    static void ActivateGroup(const Group& group) {
        for (const auto& m : group) Activate(m);
    }

    // --- Commanding. Gives `bot` an order now: the route is replaced by
    // `waypoints` when some are given, or they are appended to it; a knocked
    // bot takes the order up itself when it stands again. A dead or gone bot is left alone.
    static void Command(BotScript* bot, BotScript::Order order,
                        const std::vector<eng::Ref<eng::Transform>>& waypoints = {}, Route route = Route::replace);
    // Drops, from the last member to the first, every member that is dead, retreating or
    // destroyed; true when none is left (the group is beaten).
    static bool PruneGroup(std::vector<eng::Ref<BotScript>>& group);
    // A hit that harms nothing but sets off the unit's reactions (unloading, panic).
    static void TokenDamage(UnitScript* unit, float damage = 0.01f, eng::Vec3 hitPos = eng::Vec3(0.f));

    // --- The player's gun. The howitzer's count of `type` (0 standard, 1 mines, 2 cluster).
    int32_t ammo(int type) const;
    // Sets the count of `type` and shows it on the HUD (survival's stock).
    void SetAmmo(int type, int32_t count);
    // `n` rounds of `type` added, the type's button shown and the type selected
    // as the player's button would (with its notice).
    void HandOut(int type, int32_t n = 1);
    // Takes back `n` handed-out rounds of `type` unless that type is the one
    // selected (the one just fired, while its shot lasts); never below 0. The
    // button hides when none is left.
    void TakeBackUnfired(int type, int32_t n = 1);
    // Selects `type` as the player's button does.
    void SelectAmmo(int type) const;

    // --- What the player sees. The fire button shown and usable: the player may fire.
    bool FireButtonUsable() const;
    // The fire button is shown (a shot under way hides it).
    bool FireButtonShown() const;
    // Shows or hides the fire button: how a script holds the player's fire.
    void ShowFireButton(bool on) const;
    void ShowHelpText(eng::Text* helpText, const std::string& phrase) const;
    void markObjective(ObjectiveMarkerScript* marker, std::vector<eng::Ref<UnitScript>> units,
                       const std::string& phrase) const;
    template <class T>
    static UnitScript* unitOfHandle(const eng::Ref<T>& h) {
        if constexpr (std::is_base_of_v<UnitScript, T>) {
            return h.get();
        } else {
            const eng::SceneObject* g = h.get();
            return g ? g->component<UnitScript>() : nullptr;
        }
    }
    static void HideHelpText(eng::Text* helpText);
    // The next objective marked on the field: `marker` over the first living unit of
    // `units` (any handles: units, bots, their objects), labelled with `phrase` in the
    // player's language, until they are all destroyed; no units clears the mark.
    template <class Group>
    void MarkObjective(ObjectiveMarkerScript* marker, const Group& units, const std::string& phrase) const {
        std::vector<eng::Ref<UnitScript>> list;
        for (const auto& h : units)
            if (UnitScript* u = unitOfHandle(h)) list.emplace_back(u);
        markObjective(marker, std::move(list), phrase);
    }
    template <class T>
    void MarkObjective(ObjectiveMarkerScript* marker, const eng::Ref<T>& unit, const std::string& phrase) const {
        MarkObjective(marker, std::vector<eng::Ref<T>>{unit}, phrase);
    }
    // The objective in the order menu; the battle stands still until its OK.
    void OrderMenu(const std::string& phrase) const;

    // --- Ends. Starts the battle manager's watch for an empty "Rus" group, and the
    // stand-off watch: once every wave is out, a front where nobody has been hit for
    // `standOffSeconds` sends the enemy's remaining units on to the nearest target,
    // so a battle the player does not fight still comes to an end.
    void StartVictoryCheck();
    float standOffSeconds = 90.f;  // 0 or less: no watch
    bool standOffCalled() const { return standOffCalled_; }
    // The one defeat path (the howitzer's destruction comes here too, through
    // BattleLost): acts once; false when the battle was lost already.
    bool LoseBattle(Loss why);
    // Lost because too many convoy vehicles got through.
    void GameOverConvoyNotStopped();
    // Told by the battle once it is lost: the lost menu, titled for the cause.
    // Survival's script shows the end of its run instead.
    void BattleLost(Loss why) override;
    static constexpr const char* kConvoyLostTitle = "UI/ConvoySurived";

    // --- Routines a level starts on itself (startRoutine) or waits on (co_await).
    // Watches `unit` until it leaves by the exit at `exitPoint` (its position at
    // each test; unused with a line) the way `steps` say, or dies, or is gone.
    // `onLeft` runs at the moment it is out (a level's count, its defeat).
    eng::Routine ExitWatchCoroutine(eng::Ref<BotScript> unit, eng::Ref<eng::Transform> exitPoint, ExitSteps steps,
                                    std::function<void(BotScript&)> onLeft = {});
    // Holds until `group` is beaten (PruneGroup, once a second) or `maxPolls`
    // polls have passed (-1: no bound), moving on as `moveOn` says. A group
    // empty from the start moves on at once. The hold prunes `group` itself, so
    // it must outlive the hold (a field of the level, or a local of the routine).
    eng::Routine WaitGroupBeaten(std::vector<eng::Ref<BotScript>>& group, int maxPolls = -1,
                                 MoveOn moveOn = MoveOn::atEmptyingPrune);

    GameManagerScript* gms() const;
    GameMenuHolder* hud() const;

protected:
    // The level's steps in order; ends once it has started the victory check.
    virtual eng::Routine LevelCoroutine() = 0;

    eng::Ref<GameManagerScript> GMS;
    eng::Ref<GameMenuHolder> GMH;

private:
    eng::Routine StandOffWatchCoroutine();
    bool standOffCalled_ = false;
};

}  // namespace brask
