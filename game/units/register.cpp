#include "game/units/register.h"

#include "engine/scene/fields.h"
#include "game/units/asset_holder.h"

namespace brask::units {

void registerTypes() {
    auto& r = eng::componentRegistry();
    r.add<AssetHolder>("AssetHolder");
    r.add<FireParticlesStoppedScript>("FireParticlesStoppedScript");
}

}  // namespace brask::units
