#pragma once

namespace eng::render {

// Registers the render components and the installer that adds the particle
// updater to every runtime, and the GL renderer (or the null one when headless).
void registerModule();

}  // namespace eng::render
