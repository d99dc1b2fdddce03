#pragma once

namespace brask::core {

// Makes the battle's components known to the scene files, and has every
// scene file checked for the parts of a battle (battle_context.h).
void registerTypes();

}  // namespace brask::core
