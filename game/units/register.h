#pragma once

namespace brask::units {

// Makes the AI components and their enums known to the scene files.
void registerTypes();

}  // namespace brask::units
