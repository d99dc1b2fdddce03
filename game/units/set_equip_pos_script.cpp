/*
 * Copies the referenced bone's position and rotation; without a bone nothing moves.
 */
#include "game/units/set_equip_pos_script.h"

namespace brask {

void SetEquipPosScript::afterUpdate() {
    if (const eng::Transform* bone = referenceT.get())
        transform().setPositionAndRotation(bone->position(), bone->rotation());
}

}  // namespace brask
