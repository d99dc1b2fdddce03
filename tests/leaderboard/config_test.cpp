#include <cstdio>
#include <sys/wait.h>

#include "tests/support/run_command.h"
#include "app/leaderboard/server_config.h"
#include "support.h"

using namespace brask::lbserver;
using namespace lbtest;

namespace {

CommandLine parse(std::vector<std::string> args) { return parseCommandLine(args); }

// An empty result means the arguments were accepted. Searching it for a non-empty word finds
// nothing, so input that is wrongly accepted fails the caller's check too. Exceptions of other
// types pass through and fail the test.
std::string errorOf(const std::vector<std::string>& args) {
    try {
        parseCommandLine(args);
    } catch (const ConfigError& e) {
        return e.what();
    }
    return "";
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before
// the parser opens it. Opening truncates, which lets a loop reuse one path for case after case.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(ServerCommandLine, ReadsOptionsAndKeepsSafeDefaults) {
    const auto cl = parse({"--board", "a", "--board", "b.c-d_e", "--board", "a", "--port", "0", "--rate-limit",
                           "3", "--rate-window", "10", "--max-body", "2048", "--sync", "normal"});
    const ServerConfig& c = cl.config;
    // The repeated "a" is dropped and the order of first mention is kept: a, b.c-d_e, a gives two
    // boards.
    EXPECT_EQ(c.boards, (std::vector<std::string>{"a", "b.c-d_e"}));
    EXPECT_EQ(c.bind, "127.0.0.1");  // this machine only unless told otherwise
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.rateLimit, 3);
    EXPECT_EQ(c.rateWindowSeconds, 10);
    EXPECT_EQ(c.maxBodyBytes, 2048u);
    EXPECT_FALSE(c.fullSync);
    EXPECT_TRUE(parse({"--help"}).help);  // needs no board
}

TEST(ServerCommandLine, LimitsOnClientsAreSettingsWithSafeDefaults) {
    const ServerConfig d = parse({"--board", "a"}).config;
    EXPECT_EQ(d.signInLimit, 10);
    EXPECT_EQ(d.signInWindowSeconds, 3600);
    EXPECT_EQ(d.headerTimeoutSeconds, 5);
    EXPECT_EQ(d.bodyTimeoutSeconds, 10);
    EXPECT_FALSE(d.behindProxy);  // a forwarded-for header counts only when asked
    EXPECT_EQ(d.maxConnections, 4096);
    EXPECT_EQ(d.connectionsPerAddress, 32);
    TempDir dir;
    write(dir.path / "server.json",
          R"({"boards": ["a"], "signin_limit": 4, "signin_window": 60, "header_timeout": 3, "body_timeout": 7,
              "behind_proxy": true, "max_connections": 900, "max_connections_per_address": 9})");
    const ServerConfig f = parse({"--config", (dir.path / "server.json").string(), "--header-timeout", "2"}).config;
    EXPECT_EQ(f.signInLimit, 4);
    EXPECT_EQ(f.signInWindowSeconds, 60);
    EXPECT_EQ(f.headerTimeoutSeconds, 2);
    EXPECT_EQ(f.bodyTimeoutSeconds, 7);
    EXPECT_TRUE(f.behindProxy);
    EXPECT_EQ(f.maxConnections, 900);
    EXPECT_EQ(f.connectionsPerAddress, 9);
    const ServerConfig c = parse({"--board", "a", "--signin-limit", "2", "--signin-window", "30", "--body-timeout", "1",
                                  "--behind-proxy"}).config;
    EXPECT_EQ(c.signInLimit, 2);
    EXPECT_EQ(c.signInWindowSeconds, 30);
    EXPECT_EQ(c.bodyTimeoutSeconds, 1);
    EXPECT_TRUE(c.behindProxy);
    EXPECT_EQ(parse({"--board", "a", "--max-connections-per-address", "4"}).config.connectionsPerAddress, 4);
    for (const char* bad : {"--signin-limit", "--signin-window", "--header-timeout", "--body-timeout",
                            "--max-connections", "--max-connections-per-address"})
        EXPECT_NE(errorOf({"--board", "a", bad, "0"}).find(bad), std::string::npos) << bad;
}

TEST(ServerCommandLine, BadArgumentsNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // With no arguments the complaint is about the missing board. 70000 is above 65535, the
    // highest port, and "80x" shows that digits followed by other text are not read as 80. Bad
    // board names are expected back in quotes.
    const Case cases[] = {
        {{}, "--board"},
        {{"--board"}, "--board"},
        {{"--board", "a b"}, "'a b'"},
        {{"--board", "../x"}, "'../x'"},
        {{"--board", "a", "--port", "70000"}, "--port"},
        {{"--board", "a", "--port", "80x"}, "--port"},
        {{"--board", "a", "--rate-limit", "0"}, "--rate-limit"},
        {{"--board", "a", "--max-body", "-1"}, "--max-body"},
        {{"--board", "a", "--sync", "off"}, "--sync"},
        {{"--board", "a", "--frobnicate"}, "--frobnicate"},
        {{"--config"}, "--config"},
    };
    for (const Case& k : cases) {
        const std::string e = errorOf(k.args);
        EXPECT_NE(e.find(k.mentions), std::string::npos) << "[" << e << "] should mention " << k.mentions;
    }
}

TEST(ServerCommandLine, ConfigFileIsReadAndTheCommandLineWins) {
    TempDir dir;
    const auto file = dir.path / "server.json";
    // A # starts a comment, also after a name, blank lines are skipped and surrounding spaces are
    // trimmed, so the last line yields "weekly".
    write(dir.path / "boards.txt", "# survival\nsurvival_time_best\n\n  weekly  # the week's\n");
    write(file, R"({"port": 9000, "db": "scores.sqlite", "boards": ["a"], "boards_file": "boards.txt",
                    "rate_limit": 4, "quiet": true})");
    const auto c = parse({"--config", file.string(), "--port", "9100", "--board", "b"}).config;
    EXPECT_EQ(c.port, 9100);
    EXPECT_EQ(c.rateLimit, 4);
    EXPECT_TRUE(c.quiet);
    EXPECT_EQ(c.database, dir.path / "scores.sqlite");  // relative to the file's folder
    // The order is fixed: the boards listed in the JSON, then those of the boards file, then those
    // given as flags.
    EXPECT_EQ(c.boards, (std::vector<std::string>{"a", "survival_time_best", "weekly", "b"}));
}

TEST(ServerCommandLine, BadConfigFilesNameTheFileAndThePlace) {
    TempDir dir;
    struct Case {
        const char* text;
        std::vector<const char*> mentions;
    };
    // A syntax error is reported by line, a wrong value by its key or index. Columns count from 1
    // and point at the start of the number: in the "port" case 1e999 begins at character 27. 1e999
    // and -2e308 are beyond what a double holds. The last two numbers are 2^64 and 2^63, one past
    // the largest unsigned and signed 64-bit values, and there the key must be named.
    const Case cases[] = {
        {"{\n  \"port\": 80,\n  \"boards\": [\"a\",]\n}", {"server.json", "line 3"}},
        {R"({"port": "80", "boards": ["a"]})", {"server.json", "'port'"}},
        {R"({"boards": ["a"], "colour": "red"})", {"server.json", "'colour'"}},
        {R"({"boards": ["a", 5]})", {"server.json", "boards", "[1]"}},
        {R"(["a"])", {"server.json", "object"}},
        {R"({"boards": ["a"], "port": 1e999})", {"server.json", "line 1, column 27", "out of range"}},
        {R"({"boards": ["a"], "rate_limit": -2e308})", {"server.json", "line 1, column 33", "out of range"}},
        {R"({"boards": ["a"], "threads": 18446744073709551616})", {"server.json", "'threads'"}},
        {R"({"boards": ["a"], "port": 9223372036854775808})", {"server.json", "'port'"}},
    };
    for (const Case& k : cases) {
        write(dir.path / "server.json", k.text);
        const std::string e = errorOf({"--config", (dir.path / "server.json").string()});
        for (const char* m : k.mentions) EXPECT_NE(e.find(m), std::string::npos) << "[" << e << "] lacks " << m;
    }
    write(dir.path / "boards.txt", "ok\nalso_ok\nnot ok\n");
    // The first two names are fine; the space in "not ok" makes the third line bad, hence ":3"
    // after the file name.
    const std::string e = errorOf({"--boards-file", (dir.path / "boards.txt").string()});
    EXPECT_NE(e.find("boards.txt:3"), std::string::npos) << e;
    EXPECT_NE(errorOf({"--config", (dir.path / "missing.json").string()}).find("missing.json"), std::string::npos);
}

// A PostgreSQL URI is taken as it is (never as a path beside the file), and
// moving a board needs no board ids.
TEST(ServerCommandLine, DatabaseUriPoolAndBoardTransfer) {
    TempDir dir;
    write(dir.path / "server.json",
          R"({"boards": ["a"], "db": "postgresql://brask:pw@db.example/board", "db_pool": 3})");
    const ServerConfig f = parse({"--config", (dir.path / "server.json").string()}).config;
    EXPECT_EQ(f.database, "postgresql://brask:pw@db.example/board");
    EXPECT_EQ(f.dbPool, 3);
    EXPECT_EQ(parse({"--board", "a", "--db-pool", "12"}).config.dbPool, 12);
    const auto ex = parse({"--db", "scores.sqlite", "--export", "board.jsonl"});
    EXPECT_EQ(ex.exportFile, "board.jsonl");
    EXPECT_EQ(parse({"--import", "board.jsonl"}).importFile, "board.jsonl");
    EXPECT_NE(errorOf({"--export", "a", "--import", "b"}).find("one at a time"), std::string::npos);
    EXPECT_NE(errorOf({"--board", "a", "--db-pool", "0"}).find("--db-pool"), std::string::npos);
    write(dir.path / "server.json", R"({"boards": ["a"], "db_pool": 65})");
    EXPECT_NE(errorOf({"--config", (dir.path / "server.json").string()}).find("'db_pool'"), std::string::npos);
}

// Error output is merged into standard output, so callers can search one string for help and
// complaints alike. The arguments go into the command without quoting, so each word must be free
// of spaces and shell characters. Output is appended to what out already holds.
int run(const std::string& args, std::string* out) {
    const std::string cmd = std::string(BRASK_BINARY_DIR) + "/bin/brask-leaderboard " + args + " 2>&1";
    const auto r = testsupport::runCommand(cmd);
    out->append(r.out);
    return r.code;
}

TEST(ServerExecutable, HelpDocumentsItAndBadArgumentsExitWithTwo) {
    std::string help;
    ASSERT_EQ(run("--help", &help), 0);
    for (const char* opt : {"--board", "--bind", "--port", "--db", "--rate-limit", "--rate-window", "--max-body",
                            "--config", "127.0.0.1"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    std::string bad;
    // A port alone is not enough to start: without a board the program must stop with code 2
    // instead of serving.
    EXPECT_EQ(run("--port 1", &bad), 2);
    EXPECT_NE(bad.find("--board"), std::string::npos) << bad;
    // A number the parser can't hold is a bad settings file too, not an abort.
    TempDir dir;
    write(dir.path / "server.json", R"({"boards": ["a"], "max_body": 1e999})");
    std::string huge;
    EXPECT_EQ(run("--config " + (dir.path / "server.json").string(), &huge), 2);
    EXPECT_NE(huge.find((dir.path / "server.json").string() + ": line 1, column 31"), std::string::npos) << huge;
}

}  // namespace
