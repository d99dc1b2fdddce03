#pragma once

namespace brask::core {

// Makes the battle core's components (and the HUD holder, the pool holder and
// the aim cursor they are wired to) known to the scene files.
void registerTypes();

}  // namespace brask::core
