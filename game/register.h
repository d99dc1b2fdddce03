#pragma once

namespace brask {

// Makes every game component, enum and struct known to the scene files.
void registerGameTypes();

}  // namespace brask
