#pragma once

namespace brask::effects {

// Makes the effect demonstration components known to the scene files.
void registerTypes();

}  // namespace brask::effects
