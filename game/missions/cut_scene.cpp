#include "game/missions/cut_scene.h"

#include "engine/core/runtime.h"
#include "engine/services/log.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/core/unit_script.h"
#include "game/ui/game_menu_holder.h"

namespace brask {

void CutScene::beforeFirstFrame() {
    const BattleContext& b = battle();
    GMS = b.GMS;
    GMH = dynamic_cast<GameMenuHolder*>(b.GMH.get());
    startRoutine(LevelCoroutine());
}

GameManagerScript* CutScene::gms() const { return GMS.get(); }

GameMenuHolder* CutScene::hud() const { return GMH.get(); }

void CutScene::ActivateGroup(const std::vector<eng::Ref<eng::SceneObject>>& group) {
    for (const auto& m : group)
        if (eng::SceneObject* g = m.get()) g->setActive(true);
}

void CutScene::Command(BotScript* bot, BotScript::Order order, const std::vector<eng::Ref<eng::Transform>>& waypoints) {
    if (!bot || bot->dead) return;
    bot->order = order;
    if (!waypoints.empty()) bot->waypointTsList = waypoints;
    if (!bot->knocked) bot->ExecuteOrder();
}

bool CutScene::PruneGroup(std::vector<eng::Ref<BotScript>>& group) {
    for (size_t i = group.size(); i-- > 0;) {
        const BotScript* b = group[i].get();
        if (!b || b->dead || b->order == BotScript::Order::retreating) group.erase(group.begin() + static_cast<long>(i));
    }
    return group.empty();
}

void CutScene::TokenDamage(UnitScript* unit, float damage, eng::Vec3 hitPos) {
    if (unit && !unit->dead) unit->GetDamage(damage, false, hitPos);
}

eng::Routine CutScene::WaitGroupBeaten(std::vector<eng::Ref<BotScript>>& group, int maxPolls) {
    for (int n = 0; maxPolls < 0 || n < maxPolls; ++n) {
        if (PruneGroup(group)) co_return;
        co_await eng::wait(1.0);
    }
}

bool CutScene::FireButtonUsable() const {
    const GameMenuHolder* h = GMH.get();
    const eng::Button* b = h ? h->fireButton.get() : nullptr;
    return b && b->sceneObject().activeWithParents() && b->interactable;
}

bool CutScene::FireButtonShown() const {
    const GameMenuHolder* h = GMH.get();
    const eng::Button* b = h ? h->fireButton.get() : nullptr;
    return b && b->sceneObject().activeWithParents();
}

void CutScene::ShowHelpText(eng::Text* helpText, const std::string& phrase) const {
    if (!helpText) return;
    if (const GameManagerScript* g = GMS.get()) helpText->text = g->Txt(phrase);
    helpText->sceneObject().setActive(true);
}

void CutScene::HideHelpText(eng::Text* helpText) {
    if (helpText) helpText->sceneObject().setActive(false);
}

void CutScene::StartVictoryCheck() const {
    if (GameManagerScript* g = GMS.get()) g->startRoutine(g->CheckRusActiveCoroutine());
}

void CutScene::GameOverConvoyNotStopped() {
    GameManagerScript* g = GMS.get();
    if (!g || g->gameOver) return;
    g->gameOver = true;
    eng::log::error("Game Over");
    g->InputEnabled(false);
    if (AimingScript* aim = battle().AimS.get()) aim->aimingInputEnabled = false;
    GameMenuHolder* h = GMH.get();
    if (!h) return;
    h->TurnOnBraskButtons(false);
    if (eng::SceneObject* lost = h->lostMenuObj.get())
        if (eng::Transform* title = lost->transform().find("Title")) {
            // The title keeps its authored phrase through this component; it must not win.
            if (auto* keep = title->sceneObject().component<eng::LocalizedText>()) {
                keep->setEnabled(false);
                eng::destroy(keep);
            }
            if (auto* text = title->sceneObject().component<eng::Text>()) text->text = g->Txt("UI/ConvoySurived");
        }
    h->startRoutine(h->LostCoroutine());
}

}  // namespace brask
