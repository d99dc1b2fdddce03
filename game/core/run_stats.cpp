#include "game/core/run_stats.h"

#include "engine/core/runtime.h"

namespace brask {

RunStats& RunStats::current() {
    if (eng::Runtime::exists()) return eng::rt().state<RunStats>();
    // No runtime, no battle: a blank record each time, so nothing set here is
    // seen by the next runtime.
    thread_local RunStats none;
    none.reset();
    return none;
}

}  // namespace brask
