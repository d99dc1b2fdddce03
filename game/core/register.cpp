/*
 * Registers the engine's built-in components first, then the tracer types and the effect types.
 */
#include "game/core/register.h"

#include "engine/core/builtin.h"
#include "game/effects/register.h"
#include "game/tracer/register.h"

namespace brask {

void registerGameTypes() {
    eng::registerBuiltinComponents();
    tracer::registerTypes();
    effects::registerTypes();
}

}  // namespace brask
