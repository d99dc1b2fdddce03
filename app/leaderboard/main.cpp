// brask-leaderboard: the score server. See --help and docs/leaderboard.md.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/leaderboard/score_server.h"
#include "engine/services/log.h"

#ifndef BRASK_VERSION
#define BRASK_VERSION "dev"
#endif

using namespace brask::lbserver;

int main(int argc, char** argv) {
    // SIGINT/SIGTERM are taken by sigwait below, so every thread must block them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit this mask when they are created, so it has to be set before ScoreServer
    // starts its own.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    CommandLine cl;
    try {
        // Exit status 2 marks a bad command line or log file, 1 a server that failed to start or
        // run.
        cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ConfigError& e) {
        std::fprintf(stderr, "brask-leaderboard: %s\n(brask-leaderboard --help lists the options)\n", e.what());
        return 2;
    }
    if (cl.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("brask-leaderboard %s\n", BRASK_VERSION);
        return 0;
    }
    const ServerConfig& c = cl.config;
    // Opened before the server is built, so that its start-up errors reach the file too; with no
    // file named this step is skipped.
    if (!c.logFile.empty() && !eng::log::openFile(c.logFile)) {
        std::fprintf(stderr, "brask-leaderboard: %s: cannot open the log file\n", c.logFile.c_str());
        return 2;
    }
    try {
        ScoreServer server(c);
        const int port = server.start();
        std::string boards;
        for (const auto& b : c.boards) boards += (boards.empty() ? "" : ", ") + b;
        eng::log::info("brask-leaderboard: listening on http://" + c.bind + ":" + std::to_string(port) +
                       " (boards: " + boards + "; database " + c.database.string() + ")");
        if (c.bind != "127.0.0.1" && c.bind != "::1" && c.bind != "localhost")
            eng::log::warn("brask-leaderboard: reachable from other machines over plain HTTP; "
                           "put a TLS proxy in front so that tokens are not sent in the clear");
        int sig = 0;
        // The main thread only sleeps here; requests are served on the gate's threads.
        sigwait(&stopSignals, &sig);
        eng::log::info("brask-leaderboard: stopping");
        // Waits for the requests being served. The destructor calls stop() again, which then finds
        // nothing left to do.
        server.stop();
    } catch (const std::exception& e) {
        eng::log::error(std::string("brask-leaderboard: ") + e.what());
        return 1;
    }
    return 0;
}
