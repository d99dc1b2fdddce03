#pragma once
// The soldiers a carrier lets out: one copy of the soldier template behind the
// hull, in the carrier's own side's group, sent forward.
#include "engine/core/scene_object.h"
#include "engine/scene/fields.h"

namespace brask {

class BotScript;

// The group the carrier's soldiers join: "Rus" for team 1, else "Ukr"; null outside a battle.
eng::Transform* troopGroup(const BotScript& carrier);
// Creates soldier `n` `behind` metres behind the carrier, named "Soldier_<n> from <carrier>",
// with the order advanceForward; in survival mode the run's unit watch takes him
// over. Null (logged) when the template gives no object.
eng::SceneObject* dropSoldier(const BotScript& carrier, eng::Transform* group, const eng::TemplateRef& prefab, int n,
                              float behind);

}  // namespace brask
