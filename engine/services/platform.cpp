/*
 * Opens web addresses in the user's browser and counts the cores the process may use. An address
 * passes the scheme and whitespace check first, then the on/off switch, and only then reaches the
 * browser or xdg-open.
 */
#include "engine/services/platform.h"

#include <sched.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <thread>

#include "engine/services/log.h"

#if !defined(__EMSCRIPTEN__)
extern char** environ;
#endif

namespace eng::platform {
namespace {
bool gEnabled = true;
}

void setOpenUrlEnabled(bool on) { gEnabled = on; }

int usableCores() {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks about the caller itself: on a machine with 8 cores and an affinity of 2 this
    // gives 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool openUrl(const std::string& url) {
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!web || url.find_first_of(" \t\r\n") != std::string::npos) {
        log::error("open-url: refused \"" + url + "\" (only http and https addresses)");
        return false;
    }
    if (!gEnabled) {
        log::info("open-url: " + url);
        return true;
    }
#if defined(__EMSCRIPTEN__)
    // A new tab; the address is passed as a string, never as code.
    EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener"); }, url.c_str());
    return true;
#else
    // No shell: the address is one argument of xdg-open.
    pid_t pid;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        log::error("open-url: xdg-open is not available");
        return false;
    }
    // True means that xdg-open was started, not that a page opened.
    return true;
#endif
}

}  // namespace eng::platform
