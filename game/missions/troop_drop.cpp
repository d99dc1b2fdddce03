/*
 * Puts one new soldier behind a carrier and sends him forward. troopGroup picks the parent by the
 * carrier's side; dropSoldier takes that parent as an argument, copies the template under it, then
 * names the copy and gives it its order. In survival mode it also starts the cut scene's removal
 * coroutine on him.
 */
#include "game/missions/troop_drop.h"

#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/core/vocabulary.h"
#include "game/missions/survival_mode_cut_scene.h"
#include "game/units/bot_script.h"

namespace brask {

eng::Transform* troopGroup(const BotScript& carrier) {
    const BattleContext& b = battle();
    return (carrier.team == vocab::kTeamRus ? b.rusT : b.ukrT).get();
}

eng::SceneObject* dropSoldier(const BotScript& carrier, eng::Transform* group, const eng::TemplateRef& prefab, int n,
                              float behind) {
    if (!prefab) {
        eng::log::error(carrier.objectName() + ": troopPrefab is not set");
        return nullptr;
    }
    const eng::Transform& t = carrier.transform();
    // With the carrier at z = 10 facing +z and `behind` = 4, the soldier lands at z = 6; a
    // negative distance would put him in front.
    const eng::Vec3 at = t.position() - behind * t.forward();
    eng::SceneObject* g = eng::instantiate(prefab, group, at, eng::Quat(1.f, 0.f, 0.f, 0.f));
    if (!g) return nullptr;
    g->setName("Soldier_" + std::to_string(n) + " from " + carrier.objectName());
    auto* bot = g->component<BotScript>();
    if (!bot) {
        eng::log::error(prefab.path() + " has no BotScript");
        // The object is already in the scene by now, so the caller gets it back, but without an
        // order or the survival watch.
        return g;
    }
    bot->order = BotScript::Order::advanceForward;
    // Survival takes every soldier away once he is dead or past the far line, as it does the waves.
    const GameManagerScript* gms = battle().GMS.get();
    if (gms && gms->survivalMode)
        if (eng::SceneObject* cs = eng::find(vocab::path::CutScene))
            if (auto* survival = cs->component<SurvivalModeCutScene>())
                survival->startRoutine(survival->CheckUnitToDeleteCoroutine(eng::Ref<BotScript>(bot)));
    return g;
}

}  // namespace brask
