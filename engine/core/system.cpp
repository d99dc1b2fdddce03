/*
 * Answers a headless screenshot request with a log line and false, and keeps the process-wide list
 * of installers that installSystems runs on a runtime, in registration order.
 */
#include "engine/core/system.h"

#include <vector>

#include "engine/services/log.h"

namespace eng {

bool NullRenderer::screenshot(const std::string& path) {
    log::error("no screenshot of " + path + ": nothing is drawn in headless mode");
    return false;
}

}  // namespace eng

namespace eng {
namespace {
// A function-local static, so the list exists even for a registration made during static
// initialisation.
std::vector<std::function<void(Runtime&, const RuntimeSetup&)>>& installers() {
    static std::vector<std::function<void(Runtime&, const RuntimeSetup&)>> list;
    return list;
}
}  // namespace

void addRuntimeInstaller(std::function<void(Runtime&, const RuntimeSetup&)> installer) {
    installers().push_back(std::move(installer));
}

void installSystems(Runtime& rt, const RuntimeSetup& setup) {
    for (auto& i : installers()) i(rt, setup);
}

}  // namespace eng
