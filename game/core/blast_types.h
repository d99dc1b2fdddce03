#pragma once

namespace brask::core {

// Makes the blast components (shell impact, remote mines) known to the scene
// files. Safe to call more than once.
void registerBlastTypes();

}  // namespace brask::core
