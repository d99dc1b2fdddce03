#pragma once
// brask-leaderboard as a process of its own on a free loopback port, its
// output in a file; SIGTERM'd by stop(), killed when it goes (and when this
// process dies first).
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/postgres_server.h"

namespace testsupport {

// The open-file limits a process starts with; 0: as this process's.
struct FileLimit {
    rlim_t soft = 0, hard = 0;
};

struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    std::filesystem::path log;

    // `args` come after the port.
    ServerProcess(const std::string& binary, const std::filesystem::path& logFile, std::vector<std::string> args,
                  FileLimit files = {})
        : port(PostgresServer::freeLoopbackPort()), log(logFile) {
        args.insert(args.begin(), {binary, "--port", std::to_string(port)});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(125);
            if (files.soft > 0) {
                const rlimit limit{files.soft, files.hard > 0 ? files.hard : files.soft};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ServerProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Until it answers its health path; false after 10 s or when it exited.
    bool ready() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            httplib::Client c("127.0.0.1", port);
            c.set_connection_timeout(std::chrono::milliseconds(200));
            auto r = c.Get("/v1/health");
            if (r && r->status == 200) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // SIGTERM; the exit code.
    int stop() {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_connection_timeout(std::chrono::seconds(5));
        c->set_read_timeout(std::chrono::seconds(10));
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        return c;
    }
};

}  // namespace testsupport
