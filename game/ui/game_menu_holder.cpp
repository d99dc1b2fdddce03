#include "game/ui/game_menu_holder.h"

#include "engine/core/runtime.h"
#include "game/core/aiming_script.h"
#include "game/core/brask_script.h"
#include "game/core/find.h"
#include "game/core/game_manager_script.h"
#include "game/core/run_stats.h"
#include "game/core/vocabulary.h"
#include "game/save/save_class.h"

namespace brask {

void GameMenuHolder::awake() {
    GMS = findComponent<GameManagerScript>(*this, vocab::path::GameManager, "GameManagerScript");
    AimS = findComponent<AimingScript>(*this, vocab::path::AimCursor, "AimingScript");
    BraskSrpt = findComponent<BraskScript>(*this, vocab::path::Brask, "BraskScript");
}

void GameMenuHolder::InteractableBraskButtons(bool isOn) {
    if (eng::Button* b = fireButton.get()) b->interactable = isOn;
    const BraskScript* brask = BraskSrpt.get();
    const size_t types = brask ? brask->ammoAllTypes.size() : 0;
    for (size_t i = 0; i < types && i < changeAmmoButtons.size(); ++i)
        if (eng::Button* b = changeAmmoButtons[i].get()) b->interactable = isOn;
}

void GameMenuHolder::UpdateAmmo(int num) {
    const BraskScript* brask = BraskSrpt.get();
    if (!brask || num < 0 || num >= static_cast<int>(brask->ammoAllTypes.size())) return;
    const auto i = static_cast<size_t>(num);
    if (i >= ammoValues.size()) return;
    if (eng::Text* t = ammoValues[i].get()) t->text = std::to_string(brask->ammoAllTypes[i]);
}

eng::Routine GameMenuHolder::AddBonusAtStartAmmoCoroutine() {
    // Runs on the battle manager: this holder may be gone by the time it wakes.
    const eng::Ref<GameMenuHolder> self(this);
    co_await eng::wait(0.5);
    co_await eng::wait(0.7);
    if (!self) co_return;
    const GameManagerScript* gms = GMS.get();
    if (BraskScript* brask = BraskSrpt.get(); brask && gms) {
        brask->ammoAllTypes[0] = addAmmoSaturating(brask->ammoAllTypes[0], gms->bonusAtStartStandardHEammo);
        UpdateAmmo(0);
    }
    InteractableBraskButtons(true);
}

void GameMenuHolder::MissionComplete() {
    if (GameManagerScript* gms = GMS.get()) gms->InputEnabled(false);
    InteractableBraskButtons(false);
    if (eng::GameObject* menu = missionCompleteMenuObj.get()) {
        menu->transform().setAsLastSibling();
        menu->setActive(true);
    }
    RunStats::current().result = "victory";
}

eng::Routine GameMenuHolder::LostCoroutine() {
    co_await eng::wait(3.0);
    if (eng::GameObject* menu = lostMenuObj.get()) {
        menu->transform().setAsLastSibling();
        menu->setActive(true);
    }
    RunStats::current().result = "defeat";
}

}  // namespace brask
