#include "game/core/run_stats.h"

namespace brask {

RunStats& RunStats::current() {
    static RunStats s;
    return s;
}

}  // namespace brask
