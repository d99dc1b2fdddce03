#pragma once

namespace brask::ui {

// Makes the HUD and menu holder known to the scene files.
void registerTypes();

}  // namespace brask::ui
