#pragma once
// The score server's settings, from the command line and an optional JSON file.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brask::lbserver {

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8470;  // 0: any free port
    // An SQLite file, or a postgresql:// URI (several servers on one board).
    std::string database = "brask-scores.sqlite";
    int dbPool = 8;  // PostgreSQL connections per server
    std::vector<std::string> boards;  // the only ids scores are taken for
    int rateLimit = 5;                // scores per player...
    int rateWindowSeconds = 60;       // ...per window
    size_t maxBodyBytes = 4096;
    int signInLimit = 10;             // sign-ins (new players) per address...
    int signInWindowSeconds = 3600;   // ...per window
    int headerTimeoutSeconds = 5;     // the whole request line and headers
    int bodyTimeoutSeconds = 10;      // the whole body
    bool behindProxy = false;         // the address is X-Forwarded-For's when a proxy on this machine sends it
    int threads = 8;
    int maxConnections = 4096;  // open at once in all (and at most the file limit allows)
    int connectionsPerAddress = 32;  // open at once from one address (IPv6: one /64; not the proxy's)
    int maxTop = 100;
    bool fullSync = true;  // fsync every commit
    std::string logFile;
    bool quiet = false;    // no request lines on stderr
};

struct CommandLine {
    ServerConfig config;
    bool help = false;
    bool version = false;
    std::string exportFile;  // write the board of --db here and exit
    std::string importFile;  // read a board into --db (empty) and exit
};

// Throws ConfigError with one line naming the option, or the file and the place.
CommandLine parseCommandLine(const std::vector<std::string>& args);
// Applies a JSON settings file over `config`; relative paths in it are taken
// from the file's folder.
void loadConfigFile(const std::filesystem::path& file, ServerConfig& config);
// Adds the ids of a boards file (one a line, # starts a comment).
void loadBoardsFile(const std::filesystem::path& file, ServerConfig& config);
const char* usageText();

}  // namespace brask::lbserver
