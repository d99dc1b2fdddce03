/*
 * Registers the battle's component types, the unit kinds and the campaign table with the engine,
 * and calls the blast types' and battle context's own registration.
 */
#include "game/core/types.h"

#include "engine/scene/assets.h"
#include "engine/scene/fields.h"
#include "game/core/aiming_script.h"
#include "game/core/battle_context.h"
#include "game/core/blast_types.h"
#include "game/core/brask_script.h"
#include "game/core/camera_script.h"
#include "game/core/campaign.h"
#include "game/core/game_manager_script.h"
#include "game/core/health_bar_script.h"
#include "game/core/range_script.h"
#include "game/core/screen_marker_script.h"
#include "game/core/unit_script.h"

namespace brask::core {

void registerTypes() {
    registerBlastTypes();
    using K = UnitScript::Kind;
    // Ties each text to its Kind value, so "truck" stands for K::truck; a new Kind needs its pair
    // here to have a name.
    eng::registerEnum<K>("UnitScript.Kind",
                         {{"none", K::none}, {"tank", K::tank}, {"carrier", K::carrier}, {"truck", K::truck}});
    auto& r = eng::componentRegistry();
    // The string is given separately from the class, so renaming a class in C++ leaves its
    // registered name unchanged.
    r.add<GameManagerScript>("GameManagerScript");
    r.add<UnitScript>("UnitScript");
    r.add<BraskScript>("BraskScript");
    r.add<HealthBarScript>("HealthBarScript");
    r.add<AimingScript>("AimingScript");
    r.add<ScreenMarkerScript>("ScreenMarkerScript");
    r.add<CameraScript>("CameraScript");
    r.add<RangeScript>("RangeScript");
    registerBattleContext();
    // The campaign table sits beside the scenes but is none.
    eng::assets::dataFile(campaign::kTableFile);
}

}  // namespace brask::core
