/*
 * Puts a carrier's soldiers into the battle: troopGroup picks the parent by team, and dropSoldier
 * copies the template behind the hull, names the copy and gives it its order.
 */
#include "game/missions/troop_drop.h"

#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/core/battle_context.h"
#include "game/core/game_manager_script.h"
#include "game/core/vocabulary.h"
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
    // With the carrier at the origin, forward (0, 0, 1) and behind 4.3, the soldier appears at (0,
    // 0, -4.3).
    const eng::Vec3 at = t.position() - behind * t.forward();
    eng::SceneObject* g = eng::instantiate(prefab, group, at, eng::Quat(1.f, 0.f, 0.f, 0.f));
    if (!g) return nullptr;
    g->setName("Soldier_" + std::to_string(n) + " from " + carrier.objectName());
    // An object without a BotScript is logged but still returned, so a non-null result does not
    // prove that the soldier has an order.
    if (auto* bot = g->component<BotScript>()) bot->order = BotScript::Order::advanceForward;
    else eng::log::error(prefab.path() + " has no BotScript");
    return g;
}

}  // namespace brask
