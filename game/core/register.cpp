#include "game/core/register.h"

#include "engine/core/builtin.h"

namespace brask {

void registerGameTypes() {
    eng::registerBuiltinComponents();
}

}  // namespace brask
