#pragma once
// A private X server for tests that need a real window: uses $DISPLAY when it
// is set, else starts Xvfb on a free display number for the test run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

class XServer {
public:
    // Empty when a display is there; else why there is none.
    static const std::string& problem() {
        static XServer s;
        return s.problem_;
    }

private:
    XServer() {
        if (const char* d = std::getenv("DISPLAY"); d && *d) return;
        std::string xvfb;
        for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (std::filesystem::exists(p)) xvfb = p;
        if (xvfb.empty()) {
            problem_ = "no DISPLAY and no Xvfb installed";
            return;
        }
        for (int n = 91; n < 120; ++n) {
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(sock) || std::filesystem::exists(lock)) continue;
            const std::string display = ":" + std::to_string(n);
            pid_ = fork();
            if (pid_ == 0) {
                execl(xvfb.c_str(), "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            bool exited = false;
            for (int i = 0; i < 100 && !std::filesystem::exists(sock) && !exited; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
            }
            // Another test may have taken this number at the same moment: then ours exits.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            exited = exited || waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (exited) {
                pid_ = -1;
                continue;
            }
            if (std::filesystem::exists(sock)) {
                setenv("DISPLAY", display.c_str(), 1);
                return;
            }
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        problem_ = "Xvfb did not start";
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string problem_;
    pid_t pid_ = -1;
};
