/*
 * Ties the names that scene files use to the C++ types behind them. registerTypes() enters the
 * enum spellings, then the component classes, and finally hands over a scene check that rejects a
 * scene if one of its bots reports a weapon problem.
 */
#include "game/units/register.h"

#include "engine/scene/assets.h"
#include "engine/scene/fields.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/units/asset_holder.h"
#include "game/units/bot_script.h"
#include "game/units/enemy_script.h"
#include "game/units/front_detector_script.h"
#include "game/units/human_script.h"
#include "game/units/set_equip_pos_script.h"
#include "game/units/tracked_script.h"
#include "game/units/wheeled_script.h"

namespace brask::units {

namespace {

// Builds the path from the object upwards, putting each parent's name in front: a Gun under Tank
// under Army gives "Army/Tank/Gun".
std::string pathOf(const eng::Transform& t) {
    std::string p = t.sceneObject().name();
    for (const eng::Transform* a = t.parent(); a; a = a->parent()) p = a->sceneObject().name() + "/" + p;
    return p;
}

// Every fighting unit of a scene is heard when it fires.
void checkUnitWeapons(const eng::Scene& scene, const std::string& rel) {
    // An empty string from weaponProblem() means the unit is in order. The first problem found
    // ends the check with an exception that names the scene and the unit's path, so later units
    // are not looked at.
    for (const eng::Transform* r : scene.roots())
        for (const BotScript* b : r->sceneObject().componentsInSubtree<BotScript>(true))
            if (const std::string problem = b->weaponProblem(); !problem.empty())
                throw eng::AssetError(eng::assets::display(rel) + ": " + pathOf(b->transform()) + ": " + problem);
}

}  // namespace

void registerTypes() {
    using B = BotScript;
    // The quoted strings are the file format. An enumerator can be renamed in C++ while its string
    // stays, but a changed string no longer matches files that use the old one.
    eng::registerEnum<B::Type>("BotScript.Type", {{"human", B::Type::human},
                                                  {"tracked", B::Type::tracked},
                                                  {"wheeled", B::Type::wheeled}});
    eng::registerEnum<B::Order>("BotScript.Order", {{"moveToWaypointAndAttack", B::Order::moveToWaypointAndAttack},
                                                    {"advanceForward", B::Order::advanceForward},
                                                    {"moveAndAttackNearest", B::Order::moveAndAttackNearest},
                                                    {"keepPosAndDefend", B::Order::keepPosAndDefend},
                                                    {"moveToNoAttacking", B::Order::moveToNoAttacking},
                                                    {"retreating", B::Order::retreating}});
    eng::registerEnum<B::State>("BotScript.State", {{"idle", B::State::idle},
                                                    {"movingToPos", B::State::movingToPos},
                                                    {"rotating", B::State::rotating},
                                                    {"attacking", B::State::attacking}});
    // These names are matched the same way; a new component class needs its own entry here before
    // scene files can use it.
    auto& r = eng::componentRegistry();
    r.add<BotScript>("BotScript");
    r.add<HumanScript>("HumanScript");
    r.add<SetEquipPosScript>("SetEquipPosScript");
    r.add<EnemyScript>("EnemyScript");
    r.add<TrackedScript>("TrackedScript");
    r.add<WheeledScript>("WheeledScript");
    r.add<FrontDetectorScript>("FrontDetectorScript");
    r.add<AssetHolder>("AssetHolder");
    r.add<FireParticlesStoppedScript>("FireParticlesStoppedScript");
    // This hands the function over without running it; the scene and its path are supplied when
    // the check is called.
    eng::assets::addSceneCheck("unit weapons", checkUnitWeapons);
}

}  // namespace brask::units
