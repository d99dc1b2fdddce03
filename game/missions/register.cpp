#include "game/missions/register.h"

#include "engine/scene/fields.h"
#include "game/missions/bmp2_disembark_script.h"
#include "game/missions/kamaz_disembark_script.h"

namespace brask::missions {

void registerTypes() {
    auto& r = eng::componentRegistry();
    r.add<BMP2DisembarkScript>("BMP2DisembarkScript");
    r.add<KamazDisembarkScript>("KamazDisembarkScript");
}

}  // namespace brask::missions
