#pragma once

namespace brask {

// Makes every game component, enum and struct known to the scene files: the
// engine modules first, then every game folder.
void registerGameTypes();
// Binds the effect demonstrations' ports to the engine (registerGameTypes does it once).
void bindEffectPorts();

}  // namespace brask
