#pragma once
// The game in a browser (the web build only): the page drives the frames
// (emscripten_set_main_loop), so nothing here blocks. The page reads how the
// run goes through brask_status() (docs/web.md).
#include <memory>

namespace eng {
class Runtime;
}

namespace brask {

class FrameTimes;

// Starts the browser's frame loop over a runtime whose first scene is loaded,
// and returns at once; the runtime lives on in the loop. `stepsPerFrame` > 0
// steps that many fixed deltas of `fixedDt` each frame (a built-in player may
// play faster than real time); 0 steps by the real time between frames.
void runInBrowser(std::unique_ptr<eng::Runtime> rt, int stepsPerFrame, float fixedDt);

}  // namespace brask
