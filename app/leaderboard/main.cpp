// brask-leaderboard: the score server. See --help and docs/leaderboard.md.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/leaderboard/board_transfer.h"
#include "app/leaderboard/db_uri.h"
#include "app/leaderboard/score_server.h"
#include "app/leaderboard/score_store.h"
#include "engine/services/log.h"

#ifndef BRASK_VERSION
#define BRASK_VERSION "dev"
#endif

using namespace brask::lbserver;

namespace {

// --export / --import: the board of --db to or from a file.
int transfer(const CommandLine& cl) {
    const ServerConfig& c = cl.config;
    try {
        auto store = openStore(c.database, c.fullSync, 1);
        if (!cl.exportFile.empty()) {
            const TransferCounts n = exportBoard(*store, cl.exportFile);
            eng::log::info("brask-leaderboard: exported " + std::to_string(n.players) + " players and " +
                           std::to_string(n.scores) + " scores from " + store->describe() + " to " + cl.exportFile);
        } else {
            const TransferCounts n = importBoard(*store, cl.importFile);
            eng::log::info("brask-leaderboard: imported " + std::to_string(n.players) + " players and " +
                           std::to_string(n.scores) + " scores from " + cl.importFile + " into " + store->describe());
        }
    } catch (const TransferError& e) {
        eng::log::error(std::string("brask-leaderboard: ") + safeMessage(e.what(), c.database));
        return 2;
    } catch (const std::exception& e) {
        eng::log::error(std::string("brask-leaderboard: ") + safeMessage(e.what(), c.database));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT/SIGTERM are taken by sigwait below, so every thread must block them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CommandLine cl;
    try {
        cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ConfigError& e) {
        // The message may quote a --db URI.
        std::string line = e.what();
        for (int i = 1; i < argc; ++i) line = safeMessage(line, argv[i]);
        std::fprintf(stderr, "brask-leaderboard: %s\n(brask-leaderboard --help lists the options)\n", line.c_str());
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
    if (!c.logFile.empty() && !eng::log::openFile(c.logFile)) {
        std::fprintf(stderr, "brask-leaderboard: %s: cannot open the log file\n", c.logFile.c_str());
        return 2;
    }
    if (!cl.exportFile.empty() || !cl.importFile.empty()) return transfer(cl);
    try {
        ScoreServer server(c);
        const int port = server.start();
        std::string boards;
        for (const auto& b : c.boards) boards += (boards.empty() ? "" : ", ") + b;
        eng::log::info("brask-leaderboard: listening on http://" + c.bind + ":" + std::to_string(port) +
                       " (boards: " + boards + "; database " + maskedDatabase(c.database) + ")");
        if (c.bind != "127.0.0.1" && c.bind != "::1" && c.bind != "localhost")
            eng::log::warn("brask-leaderboard: reachable from other machines over plain HTTP; "
                           "put a TLS proxy in front so that tokens are not sent in the clear");
        int sig = 0;
        sigwait(&stopSignals, &sig);
        eng::log::info("brask-leaderboard: stopping");
        server.stop();
    } catch (const std::exception& e) {
        eng::log::error(std::string("brask-leaderboard: ") + safeMessage(e.what(), c.database));
        return 1;
    }
    return 0;
}
