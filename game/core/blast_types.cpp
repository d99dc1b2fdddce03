/*
 * Enters the shell and mine scripts in the component registry under the names used to look them
 * up.
 */
#include "game/core/blast_types.h"

#include "engine/scene/fields.h"
#include "game/core/braskstandart_shell_script.h"
#include "game/core/mine_script.h"

namespace brask::core {

void registerBlastTypes() {
    auto& r = eng::componentRegistry();
    r.add<BraskStandartShellScript>("BraskStandartShellScript");
    r.add<MineScript>("MineScript");
}

}  // namespace brask::core
