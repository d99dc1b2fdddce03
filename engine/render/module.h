#pragma once

namespace eng {
class Runtime;
}

namespace eng::render {

// Registers the render components and the installer that adds the particle
// updater to every runtime, and the GL renderer (or the null one when headless).
void registerModule();

// Puts the runtime's window in or out of fullscreen, as F11 does; false when it
// has no window (headless).
bool setWindowFullscreen(Runtime& rt, bool on);

}  // namespace eng::render
