#pragma once

namespace brask::units {

// Makes the pool holder and the fire pool return known to the scene files.
void registerTypes();

}  // namespace brask::units
