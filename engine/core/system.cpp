#include "engine/core/system.h"

#include "engine/services/log.h"

namespace eng {

bool NullRenderer::screenshot(const std::string& path) {
    log::error("no screenshot of " + path + ": nothing is drawn in headless mode");
    return false;
}

}  // namespace eng
