/*
 * Ties each concrete demo component to the type name used for it in scene files; the abstract
 * ExplosionDemo can't be created, so it has no entry.
 */
#include "game/effects/register.h"

#include "engine/scene/fields.h"
#include "game/effects/explosions.h"
#include "game/effects/tracer_demo.h"

namespace brask::effects {

void registerTypes() {
    auto& r = eng::componentRegistry();
    r.add<Crate_Explode>("Crate_Explode");
    r.add<Explode_DetailedExplosion>("Explode_DetailedExplosion");
    r.add<Explode_PlasmaExplosion>("Explode_PlasmaExplosion");
    r.add<TracerDemo>("TracerDemo");
}

}  // namespace brask::effects
