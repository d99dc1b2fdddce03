#pragma once

namespace brask::missions {

// Makes the troop carriers known to the scene files.
void registerTypes();

}  // namespace brask::missions
