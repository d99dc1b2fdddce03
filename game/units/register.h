#pragma once

namespace brask::units {

// Makes the AI components, their enums, the pool holder and the fire pool
// return known to the scene files.
void registerTypes();

}  // namespace brask::units
