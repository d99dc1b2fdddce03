/*
 * Carries out the steps that level scripts are built from: giving bots orders, thinning a beaten
 * group, changing the howitzer's rounds, driving the HUD, and ending the battle. Start-up stores
 * the battle manager and the HUD holder and then starts the level's routine, which calls the rest.
 * Handles are read again after a wait, since a unit or the manager may have gone meanwhile, and a
 * null one makes a helper do nothing. Exit watches and the stand-off watch run as routines of
 * their own beside the level's, polling the battle and acting once.
 */
#include "game/missions/cut_scene.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "engine/math/math.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"
#include "game/core/battle_context.h"
#include "game/core/brask_script.h"
#include "game/core/effect_pools.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/unit_script.h"
#include "game/core/vocabulary.h"
#include "game/save/save_class.h"
#include "game/ui/game_menu_holder.h"

namespace brask {

// destroyAfter keeps its default of -1, so the vehicle stays in the scene as a switched-off
// object.
ExitSteps ExitSteps::convoy() {
    ExitSteps s;
    s.detach = true;
    return s;
}

// With an exclusive reach of 5, a bot exactly 5 away is still inside. Fade and switch-off share
// 1.3 s, so the motor has its whole fade before its object goes off.
ExitSteps ExitSteps::checkpoint() {
    ExitSteps s;
    s.reachInclusive = false;
    s.endsWhenTurned = true;
    s.motorFade = 1.3f;
    s.deactivateAfter = 1.3f;
    s.destroyAfter = 3.f;
    return s;
}

// endsWhenDead must be false here, or the watch would end at a death and leave the wreck standing.
// With no switch-off time, a unit past the line stays on until it is destroyed.
ExitSteps ExitSteps::survival() {
    ExitSteps s;
    s.byLine = true;
    s.endsWhenDead = false;
    s.escape = false;
    s.motorFade = 1.3f;
    s.deactivateAfter = -1.f;
    s.destroyAfter = 12.f;
    s.rebakeVehicle = true;
    return s;
}

// Both handles are set before the routine starts, because the level may use them from its first
// step. A HUD holder of another type leaves GMH null.
void CutScene::beforeFirstFrame() {
    const BattleContext& b = battle();
    GMS = b.GMS;
    GMH = dynamic_cast<GameMenuHolder*>(b.GMH.get());
    listenToBattle(*this);
    startRoutine(LevelCoroutine());
}

GameManagerScript* CutScene::gms() const { return GMS.get(); }

GameMenuHolder* CutScene::hud() const { return GMH.get(); }

// The component and its object are both asked, as either can be destroyed on its own. A requested
// destruction counts at once, while the pointer is still valid.
bool CutScene::gone(const UnitScript* u) { return !u || u->destroyRequested() || u->sceneObject().destroyRequested(); }

bool CutScene::deadOrGone(const UnitScript* u) { return gone(u) || u->dead; }

bool CutScene::retreating(const UnitScript* u) {
    const auto* b = dynamic_cast<const BotScript*>(u);
    return b && b->order == BotScript::Order::retreating;
}

// The sign is tested before the cast: -1 as a size_t would be a huge index.
bool CutScene::shellActive(int type) const {
    const EffectPools* pools = battle().AH.get();
    return type >= 0 && pools && switchedOn(pools->braskProjectile(static_cast<size_t>(type)));
}

void CutScene::Activate(eng::SceneObject* g) {
    if (g && !g->destroyRequested()) g->setActive(true);
}

void CutScene::Activate(const eng::Component* c) {
    if (c && !c->destroyRequested()) Activate(&c->sceneObject());
}

// Order and route are written before ExecuteOrder, which acts on them. With a route A, B,
// appending C gives A, B, C, while replacing with an empty list keeps A, B.
void CutScene::Command(BotScript* bot, BotScript::Order order, const std::vector<eng::Ref<eng::Transform>>& waypoints,
                       Route route) {
    if (deadOrGone(bot)) return;
    bot->order = order;
    if (route == Route::append)
        bot->waypointTsList.insert(bot->waypointTsList.end(), waypoints.begin(), waypoints.end());
    else if (!waypoints.empty()) bot->waypointTsList = waypoints;
    if (!bot->knocked) bot->ExecuteOrder();
}

bool CutScene::PruneGroup(std::vector<eng::Ref<BotScript>>& group) {
    // Going backwards, an erase shifts just the members already tested, so none is skipped. The
    // decrement inside the test lets the unsigned index stop after 0: three members are visited as
    // 2, 1, 0.
    for (size_t i = group.size(); i-- > 0;) {
        const BotScript* b = group[i].get();
        if (deadOrGone(b) || b->order == BotScript::Order::retreating)
            group.erase(group.begin() + static_cast<long>(i));
    }
    return group.empty();
}

void CutScene::TokenDamage(UnitScript* unit, float damage, eng::Vec3 hitPos) {
    if (!deadOrGone(unit)) unit->GetDamage(damage, false, hitPos);
}

// With maxPolls 2 and atEmptyingPrune, the group is pruned at 0 s and 1 s and the hold ends at 2 s
// without another pruning. With maxPolls 0 that mode returns unpruned, whereas secondAfter still
// prunes once and waits its second.
eng::Routine CutScene::WaitGroupBeaten(std::vector<eng::Ref<BotScript>>& group, int maxPolls, MoveOn moveOn) {
    if (moveOn == MoveOn::atEmptyingPrune) {
        for (int n = 0; maxPolls < 0 || n < maxPolls; ++n) {
            if (PruneGroup(group)) co_return;
            co_await eng::wait(1.0);
        }
        co_return;
    }
    // The test after each wait sees the group as the last pruning left it.
    if (group.empty()) co_return;
    for (int n = 0;;) {
        PruneGroup(group);
        ++n;
        co_await eng::wait(1.0);
        if (group.empty() || (maxPolls >= 0 && n >= maxPolls)) co_return;
    }
}

// Zero is also the answer when there is no howitzer or the type is outside 0 to 2.
int32_t CutScene::ammo(int type) const {
    const BraskScript* brask = battle().BraskSrpt.get();
    return brask && type >= 0 && type < 3 ? brask->ammoAllTypes[static_cast<size_t>(type)] : 0;
}

// The count is set even without a HUD, and the type's button is neither shown nor hidden.
void CutScene::SetAmmo(int type, int32_t count) {
    BraskScript* brask = battle().BraskSrpt.get();
    if (!brask || type < 0 || type >= 3) return;
    brask->ammoAllTypes[static_cast<size_t>(type)] = std::max<int32_t>(count, 0);
    if (GameMenuHolder* h = hud()) h->UpdateAmmo(type);
}

// Nothing is added unless both gun and HUD are there. Selection comes last, once the count is
// raised and the button is on.
void CutScene::HandOut(int type, int32_t n) {
    BraskScript* brask = battle().BraskSrpt.get();
    GameMenuHolder* h = hud();
    if (!brask || !h || type < 0 || type >= 3) return;
    auto& count = brask->ammoAllTypes[static_cast<size_t>(type)];
    count = addAmmoSaturating(count, n);
    h->UpdateAmmo(type);
    h->showAmmoButton(type, true);
    SelectAmmo(type);
}

// The selected type stands for the one fired. If one mine was handed out and a standard shell was
// fired, the mines go from 1 to 0 and their button hides; from 4 they go to 3 and it stays.
void CutScene::TakeBackUnfired(int type, int32_t n) {
    BraskScript* brask = battle().BraskSrpt.get();
    GameMenuHolder* h = hud();
    // Three seconds after a launch the fired type is still the selected one.
    if (!brask || !h || type < 0 || type >= 3 || brask->shellType == type) return;
    auto& count = brask->ammoAllTypes[static_cast<size_t>(type)];
    // Widened before the minus sign, since the lowest 32-bit value has no positive counterpart.
    count = addAmmoSaturating(count, -static_cast<int64_t>(n));  // never below 0
    h->UpdateAmmo(type);
    if (count == 0) h->showAmmoButton(type, false);
}

void CutScene::SelectAmmo(int type) const {
    GameMenuHolder* h = hud();
    if (!h) return;
    if (type == 0) h->StandardHE_Button();
    else if (type == 1) h->RemoteMines_Button();
    else if (type == 2) h->Cluster_Button();
}

bool CutScene::FireButtonUsable() const {
    const GameMenuHolder* h = GMH.get();
    const eng::Button* b = h ? h->fireButton.get() : nullptr;
    return b && b->sceneObject().activeWithParents() && b->interactable;
}

// Unlike FireButtonUsable, this ignores interactable: a button that is visible but locked counts
// as shown.
bool CutScene::FireButtonShown() const {
    const GameMenuHolder* h = GMH.get();
    const eng::Button* b = h ? h->fireButton.get() : nullptr;
    return b && b->sceneObject().activeWithParents();
}

void CutScene::ShowFireButton(bool on) const {
    if (GameMenuHolder* h = hud())
        if (eng::Button* b = h->fireButton.get()) b->sceneObject().setActive(on);
}

void CutScene::ShowHelpText(eng::Text* helpText, const std::string& phrase) const {
    if (!helpText) return;
    if (const GameManagerScript* g = GMS.get()) helpText->text = g->Txt(phrase);
    helpText->sceneObject().setActive(true);
}

// An empty phrase is passed on without a lookup. Without a manager the untranslated key becomes
// the label.
void CutScene::markObjective(ObjectiveMarkerScript* marker, std::vector<eng::Ref<UnitScript>> units,
                             const std::string& phrase) const {
    if (!marker) return;
    const GameManagerScript* g = GMS.get();
    marker->Mark(std::move(units), g && !phrase.empty() ? g->Txt(phrase) : phrase);
}

void CutScene::HideHelpText(eng::Text* helpText) {
    if (helpText) helpText->sceneObject().setActive(false);
}

void CutScene::OrderMenu(const std::string& phrase) const {
    if (GameMenuHolder* h = hud()) h->OrderMenu(phrase);
}

// The victory watch is started on the manager, the stand-off watch on this script. Without a
// manager neither starts.
void CutScene::StartVictoryCheck() {
    GameManagerScript* g = GMS.get();
    if (!g) return;
    g->startRoutine(g->CheckRusActiveCoroutine());
    if (standOffSeconds > 0.f) startRoutine(StandOffWatchCoroutine());
}

// If the last hit was at 100 s and the watch starts at 160 s, lastHurtTime is raised to 160, so a
// 90 s limit runs out at 250 s and not at 190 s. The watch calls the enemy on once and ends.
eng::Routine CutScene::StandOffWatchCoroutine() {
    // The quiet is counted from the last wave's release at the earliest.
    if (GameManagerScript* g = GMS.get()) g->lastHurtTime = std::max(g->lastHurtTime, eng::time().time);
    for (;;) {
        co_await eng::wait(1.0);
        GameManagerScript* g = GMS.get();
        if (!g || g->gameOver || g->battleFinished) co_return;
        if (eng::time().time - g->lastHurtTime < static_cast<double>(standOffSeconds)) continue;
        const eng::Transform* rus = g->rusT.get();
        if (!rus) co_return;
        eng::log::info("stand-off: nobody hit for " + std::to_string(static_cast<int>(standOffSeconds)) +
                       " s, the enemy comes on");
        standOffCalled_ = true;
        // Children may leave the group while orders are given: take the list first.
        std::vector<eng::Ref<BotScript>> bots;
        for (const eng::Transform* child : rus->children())
            if (BotScript* b = child->sceneObject().component<BotScript>()) bots.emplace_back(b);
        for (const eng::Ref<BotScript>& ref : bots) {
            BotScript* b = ref.get();
            // Units still switched off stay as they are, and a bot in flight is not turned back.
            if (deadOrGone(b) || !b->sceneObject().activeWithParents() || b->order == BotScript::Order::retreating)
                continue;
            // Cleared first, so that neither the order nor ResumeAttacking finds it set. Command
            // gets no waypoints here, so the bot's route list is kept.
            b->noAttack = false;
            Command(b, BotScript::Order::moveAndAttackNearest);
            b->ResumeAttacking();
        }
        co_return;
    }
}

// False also when there is no manager to take the defeat.
bool CutScene::LoseBattle(Loss why) {
    GameManagerScript* g = GMS.get();
    return g && g->LoseBattle(why);
}

void CutScene::GameOverConvoyNotStopped() { LoseBattle(Loss::convoyEscaped); }

// The title is changed before LostCoroutine starts. Other causes leave it as authored.
void CutScene::BattleLost(Loss why) {
    GameMenuHolder* h = GMH.get();
    if (!h) return;
    if (why == Loss::convoyEscaped)
        if (eng::SceneObject* lost = h->lostMenuObj.get())
            if (eng::Transform* title = lost->transform().find("Title")) {
                // The title keeps its authored phrase through this component; it must not win.
                if (auto* keep = title->sceneObject().component<eng::LocalizedText>()) {
                    // Switched off as well, because a destruction can stay pending for a while
                    // after it is requested.
                    keep->setEnabled(false);
                    eng::destroy(keep);
                }
                if (auto* text = title->sceneObject().component<eng::Text>())
                    if (const GameManagerScript* g = GMS.get()) text->text = g->Txt(kConvoyLostTitle);
            }
    h->startRoutine(h->LostCoroutine());
}

// The parameters are taken by value because the routine outlives the call that started it. It
// polls until the unit is out, settles the departure in one go, then removes the unit in timed
// steps.
eng::Routine CutScene::ExitWatchCoroutine(eng::Ref<BotScript> unit, eng::Ref<eng::Transform> exitPoint, ExitSteps steps,
                                          std::function<void(BotScript&)> onLeft) {
    bool switched = false;
    eng::Vec3 lastWaypoint(0.f);
    for (;;) {
        BotScript* u = unit.get();
        if (gone(u)) co_return;
        const bool dead = u->dead;
        if (dead && steps.endsWhenDead) co_return;
        if (!dead && steps.endsWhenTurned &&
            (u->order == BotScript::Order::moveAndAttackNearest || u->order == BotScript::Order::retreating))
            co_return;
        // A dead unit gets this far just when endsWhenDead is off, and then counts as out wherever
        // it lies.
        bool out = dead;
        const eng::Vec3 at = u->transform().position();
        if (steps.byLine) {
            out = out || at.z > steps.lineZ;
        } else {
            const eng::Transform* exitT = exitPoint.get();
            // With the exit point gone and no waypoint stored, no distance is tested and the watch
            // goes on.
            if (exitT || switched) {
                const float d = eng::math::distance(at, switched ? lastWaypoint : exitT->position());
                out = out || (steps.reachInclusive ? d <= steps.reach : d < steps.reach);
            }
        }
        if (out) break;
        // This follows the test, so the new target first counts at the next poll. The position is
        // copied, and the waypoint may then leave the list or vanish.
        if (steps.wheeledLastWaypoint && !switched && u->type == BotScript::Type::wheeled &&
            u->waypointTsList.size() == 1)
            if (const eng::Transform* w = u->waypointTsList[0].get()) {
                lastWaypoint = w->position();
                switched = true;
            }
        co_await eng::wait(steps.poll);
    }

    // No null check is needed: the loop was left without a wait since the last one.
    BotScript* u = unit.get();
    eng::SceneObject& g = u->sceneObject();
    const bool vehicle = g.hasTag(vocab::tag::Vehicle);
    if (steps.motorFade > 0.f && vehicle && !u->dead)
        if (eng::AudioSource* motor = u->movingAS.get(); motor && motor->isPlaying())
            if (SoundManager* sm = SoundManager::instance.get()) sm->FadeOut(motor, steps.motorFade, motor->volume());
    // A dead one (survival's watch takes the dead away too) has not left.
    if (!u->dead) {
        if (steps.detach) u->transform().setParent(nullptr, true);
        if (steps.escape) {
            if (GameManagerScript* gm = GMS.get()) gm->killAllEnemies = false;
            ++RunStats::current().escaped;
        }
        // Runs after the detaching and the escape count, so the level sees both done. The unit is
        // not touched after this without a new check.
        if (onLeft) onLeft(*u);
    }

    // Switched off, then destroyed, each at its time from the moment it left.
    double waited = 0.0;
    // Checkpoint's 1.3 and 3 give a wait of 1.3 s and then one of 1.7 s. Survival's -1 and 12 skip
    // the switch-off. A switch-off due later than the destruction is skipped too.
    const double off = steps.deactivateAfter, end = steps.destroyAfter;
    if (off >= 0.0 && (end < 0.0 || off <= end)) {
        if (off > 0.0) co_await eng::wait(off);
        waited = off;
        if (!gone(unit)) {
            unit->sceneObject().setActive(false);
            // A vehicle that stood at the exit took its cut out of the surfaces
            // with it: the one behind it may drive there now, not at the next
            // update someone else happens to ask for.
            if (vehicle)
                if (GameManagerScript* gm = GMS.get()) gm->CheckRebake();
        }
    }
    if (end < 0.0) co_return;
    if (end > waited) co_await eng::wait(end - waited);
    if (gone(unit)) co_return;
    eng::destroy(&unit->sceneObject());
    if (vehicle && steps.rebakeVehicle)
        if (GameManagerScript* gm = GMS.get()) gm->CheckRebake();
}

}  // namespace brask
