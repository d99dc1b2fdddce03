// Several servers on one PostgreSQL board, the database going away and
// coming back under load, a database that can't be reached at start, and a
// board moved from SQLite to PostgreSQL.
#include <atomic>
#include <set>

#include "app/leaderboard/score_store.h"
#include "engine/leaderboard/protocol.h"
#include "store_support.h"
#include "tests/support/run_command.h"
#include "tests/support/server_process.h"

using namespace lbtest;
using brask::lbserver::ServerConfig;

namespace {

const std::string kServerBinary = std::string(BRASK_BINARY_DIR) + "/bin/brask-leaderboard";

// A server process on the test's board.
struct ServerProcess : testsupport::ServerProcess {
    ServerProcess(const std::filesystem::path& dir, const std::string& name, std::vector<std::string> args)
        : testsupport::ServerProcess(kServerBinary, dir / (name + ".log"), withBoard(std::move(args))) {}
    static std::vector<std::string> withBoard(std::vector<std::string> args) {
        args.insert(args.begin(), {"--board", kBoard});
        return args;
    }
};

int signInStatusFrom(int port, const char* from) {
    RawClient raw(port, from);
    const std::string body = R"({"name": "Flood"})";
    raw.send("POST /v1/signin HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body);
    return statusOf(raw.receive());
}

// Two server processes on one database, as behind a proxy that sends each
// request to either: a report resent to the other is counted once, and the
// per-player and per-address limits hold across both.
TEST(TwoServers, ShareOneBoardAndItsLimits) {
    Backend b(StoreKind::Postgres);
    const std::vector<std::string> args = {"--db", b.database, "--rate-limit", "3", "--signin-limit", "2", "--db-pool", "2"};
    ServerProcess one(b.dir.path, "one", args), two(b.dir.path, "two", args);
    ASSERT_TRUE(one.ready()) << readBytes(one.log);
    ASSERT_TRUE(two.ready()) << readBytes(two.log);
    auto c1 = one.client();
    auto c2 = two.client();
    const SignedIn ann = signIn(*c1, "Ann");
    auto me = c2->Get("/v1/me", bearer(ann.token));  // known to the other one at once
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);

    const std::string id = eng::lb::randomHex(16);
    EXPECT_EQ(report(*c1, ann.token, 5000, kBoard, id), 201);
    EXPECT_EQ(report(*c2, ann.token, 5000, kBoard, id), 200) << "resent to the other server";
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM scores"), 1);

    EXPECT_EQ(report(*c2, ann.token, 6000), 201);
    EXPECT_EQ(report(*c1, ann.token, 7000), 201);
    EXPECT_EQ(report(*c2, ann.token, 8000), 429) << "the fourth in the window, whichever server takes it";
    EXPECT_EQ(report(*c1, ann.token, 8000), 429);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM scores"), 3);

    // Two sign-ins per address in all, wherever they land.
    EXPECT_EQ(signInStatusFrom(one.port, "127.0.0.9"), 201);
    EXPECT_EQ(signInStatusFrom(two.port, "127.0.0.9"), 201);
    EXPECT_EQ(signInStatusFrom(one.port, "127.0.0.9"), 429);
    EXPECT_EQ(signInStatusFrom(two.port, "127.0.0.9"), 429);

    // Both stop cleanly, and neither wrote the password anywhere.
    EXPECT_EQ(one.stop(), 0);
    EXPECT_EQ(two.stop(), 0);
    for (const auto& log : {one.log, two.log}) {
        const std::string text = readBytes(log);
        EXPECT_NE(text.find("postgresql://brask:***@127.0.0.1"), std::string::npos) << text;
        EXPECT_EQ(text.find(b.pg->password()), std::string::npos) << text;
    }
}

// The database stops while clients report, as the game does (a report that
// got no acknowledgement is sent again with its id): 503s with Retry-After
// while it is down, nothing acknowledged is lost, nothing counted twice, and
// the same server serves again once the database is back. The database stops
// cleanly (fast shutdown) or as if it crashed (immediate).
struct DatabaseRestart : ::testing::TestWithParam<bool> {};

TEST_P(DatabaseRestart, UnderLoadLosesNoAcknowledgedScore) {
    LogCapture logs;
    Backend b(StoreKind::Postgres);
    ServerConfig cfg = b.config();
    cfg.dbPool = 3;
    RunningServer s(cfg);
    constexpr int kClients = 6;
    std::atomic<bool> stopping{false};
    std::atomic<int> acknowledged{0}, unavailable{0}, other{0}, noRetryAfter{0};
    std::vector<std::set<std::string>> acked(kClients);
    std::vector<std::string> tokens(kClients);
    {
        auto c = s.client();
        for (int t = 0; t < kClients; ++t) tokens[t] = signIn(*c, "p" + std::to_string(t)).token;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            auto c = s.client();
            int n = 0;
            while (!stopping) {
                const std::string id = eng::lb::randomHex(16);
                ++n;
                // The same report until it is acknowledged.
                for (int tries = 0; tries < 2000; ++tries) {
                    auto r = c->Post(std::string("/v1/boards/") + kBoard + "/scores", bearer(tokens[t]), json{{"ms", n}, {"report_id", id}}.dump(),
                                     "application/json");
                    const int st = r ? r->status : 0;
                    if (st == 201 || st == 200) {
                        acked[t].insert(id);
                        ++acknowledged;
                        break;
                    }
                    if (st == 503) {
                        ++unavailable;
                        if (r->get_header_value("Retry-After").empty()) ++noRetryAfter;
                    } else {
                        ++other;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return acknowledged >= 60; }));
    b.pg->stop(GetParam());
    EXPECT_TRUE(eventually([&] { return unavailable >= 20; })) << "no 503 while the database was down";
    const int before = acknowledged;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(acknowledged - before, kClients) << "acknowledged while the database was down";
    b.pg->start();
    EXPECT_TRUE(eventually([&] { return acknowledged >= before + 120; })) << "not serving again";
    stopping = true;
    for (auto& th : threads) th.join();

    EXPECT_EQ(other, 0) << "answers other than 201, 200 and 503 (or none)";
    EXPECT_EQ(noRetryAfter, 0);
    size_t total = 0;
    for (int t = 0; t < kClients; ++t) total += acked[t].size();
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM scores"), static_cast<int64_t>(total)) << "lost or counted twice";
    EXPECT_EQ(b.count("SELECT COUNT(DISTINCT report_id) FROM scores"), static_cast<int64_t>(total));
    for (int t = 0; t < kClients; ++t)
        for (const auto& id : acked[t])
            EXPECT_EQ(b.count("SELECT COUNT(*) FROM scores WHERE report_id = '" + id + "'"), 1) << id;  // test's own hex
    bool lost = false, back = false;
    for (const auto& line : logs.snapshot()) {
        lost = lost || line.find("lost the score database") != std::string::npos;
        back = back || line.find("reached the score database again") != std::string::npos;
        EXPECT_EQ(line.find(b.pg->password()), std::string::npos) << line;
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(back);
}

INSTANTIATE_TEST_SUITE_P(Stops, DatabaseRestart, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fast" : "Immediate"; });

// No database at start: exit 1 with one line, which hides the password.
TEST(ServerExecutable, UnreachableDatabaseExitsWithOneLine) {
    const int port = freePort();  // nobody listens there
    const auto r = testsupport::runCommand(kServerBinary + " --board a --db 'postgresql://brask:topsecret77@127.0.0.1:" +
                                           std::to_string(port) + "/board' 2>&1");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("cannot reach the score database postgresql://brask:***@127.0.0.1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("topsecret77"), std::string::npos) << r.out;
}

// A board built on SQLite, exported, imported into PostgreSQL: the same
// board, the same players (their tokens still work), ids going on after them.
TEST(BoardTransfer, FromSqliteIntoPostgresGivesTheSameBoard) {
    LogCapture logs;
    Backend sqlite(StoreKind::Sqlite), pg(StoreKind::Postgres);
    std::vector<SignedIn> players;
    auto boardOf = [](const RunningServer& s, const std::string& board, int64_t player) {
        auto r = s.client()->Get("/v1/boards/" + board + "?top=100&player=" + std::to_string(player));
        return r ? std::to_string(r->status) + " " + r->body : std::string("no answer");
    };
    std::string before, beforeOther;
    {
        RunningServer s(sqlite.config());
        auto c = s.client();
        for (const char* n : {"Ann", "Bob", "Олена", "Zoë 🎯"}) players.push_back(signIn(*c, n));
        const std::pair<int, int64_t> runs[] = {{0, 5000}, {1, 7000}, {2, 7000}, {0, 9000}, {3, 9000}, {1, 2}};
        for (const auto& [who, ms] : runs) ASSERT_EQ(report(*c, players[who].token, ms, kBoard, eng::lb::randomHex(16)), 201);
        ASSERT_EQ(report(*c, players[2].token, 77, "other_board"), 201);
        before = boardOf(s, kBoard, players[1].id);
        beforeOther = boardOf(s, "other_board", players[2].id);
    }
    const auto out = sqlite.dir.path / "board.jsonl";
    const auto again = sqlite.dir.path / "again.jsonl";
    auto run = [](const std::string& args) { return testsupport::runCommand(kServerBinary + " " + args + " 2>&1"); };
    const auto exported = run("--db " + sqlite.database + " --export " + out.string());
    ASSERT_EQ(exported.code, 0) << exported.out;
    EXPECT_NE(exported.out.find("exported 4 players and 7 scores"), std::string::npos) << exported.out;
    EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto imported = run("--db '" + pg.database + "' --import " + out.string());
    ASSERT_EQ(imported.code, 0) << imported.out;
    EXPECT_EQ(imported.out.find(pg.pg->password()), std::string::npos) << imported.out;
    // Row for row the same, read back out of PostgreSQL.
    ASSERT_EQ(run("--db '" + pg.database + "' --export " + again.string()).code, 0);
    EXPECT_EQ(readBytes(again), readBytes(out));
    // And back again into a new SQLite file.
    const auto back = sqlite.dir.path / "back.sqlite";
    const auto backOut = sqlite.dir.path / "back.jsonl";
    ASSERT_EQ(run("--db " + back.string() + " --import " + again.string()).code, 0);
    ASSERT_EQ(run("--db " + back.string() + " --export " + backOut.string()).code, 0);
    EXPECT_EQ(readBytes(backOut), readBytes(out));

    RunningServer s(pg.config());
    EXPECT_EQ(boardOf(s, kBoard, players[1].id), before);
    EXPECT_EQ(boardOf(s, "other_board", players[2].id), beforeOther);
    auto c = s.client();
    auto me = c->Get("/v1/me", bearer(players[3].token));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(json::parse(me->body).at("name").get<std::string>(), "Zoë 🎯");
    EXPECT_EQ(signIn(*c, "New").id, 5);
    EXPECT_EQ(report(*c, players[0].token, 12345), 201);
    EXPECT_EQ(pg.count("SELECT MAX(id) FROM scores"), 8);

    // Into a board that holds one already: refused, nothing changed.
    const auto twice = run("--db '" + pg.database + "' --import " + out.string());
    EXPECT_EQ(twice.code, 1) << twice.out;
    EXPECT_NE(twice.out.find("already holds a board"), std::string::npos) << twice.out;
    EXPECT_EQ(pg.count("SELECT COUNT(*) FROM scores"), 8);
}

// Files that are not a sound export name the file and the line, and leave
// the target empty.
TEST(BoardTransfer, BadFilesAreRefusedAndNothingIsKept) {
    LogCapture logs;
    TempDir dir;
    const std::string player = R"({"player":{"id":1,"name":"Ann","token_hash":")" + std::string(64, 'a') +
                               R"(","created":"2026-01-01T00:00:00Z"}})";
    const std::string score = R"({"score":{"id":1,"board":"survival_time_best","player_id":1,"ms":500,"report_id":null,"received_ms":1,"date":"d"}})";
    const std::string head = R"({"brask_leaderboard_export":1})";
    const std::string end = R"({"end":{"players":1,"scores":1}})";
    struct Case {
        const char* what;
        std::string text;
        const char* mentions;
    };
    const Case cases[] = {
        {"cut short", head + "\n" + player + "\n" + score + "\n", "cut short"},
        {"counts differ", head + "\n" + player + "\n" + R"({"end":{"players":1,"scores":2}})" + "\n", ":3: says"},
        {"not an export", R"({"players":[]})", ":1: not a board"},
        {"score of nobody", head + "\n" + score + "\n" + end + "\n", ":2:"},
        {"score out of bounds", head + "\n" + player + "\n" + std::string(score).replace(score.find("500"), 3, "86400001") + "\n" + end, ":3: 'ms'"},
        {"bad json", head + "\n" + player + "\n{\"score\": \n", ":3: expected one JSON object"},
        {"same id twice", head + "\n" + player + "\n" + player + "\n", ":3:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto file = dir.path / "bad.jsonl";
        std::ofstream(file, std::ios::binary) << k.text;
        const auto db = dir.path / (std::string("target-") + std::to_string(&k - cases) + ".sqlite");
        const auto r = testsupport::runCommand(kServerBinary + " --db " + db.string() + " --import " + file.string() + " 2>&1");
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(file.string()), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(k.mentions), std::string::npos) << r.out;
        EXPECT_EQ(countRows(db, "SELECT (SELECT COUNT(*) FROM players) + (SELECT COUNT(*) FROM scores)"), 0);
    }
    // An export never overwrites a file.
    const auto kept = dir.path / "kept.jsonl";
    std::ofstream(kept) << "precious";
    const auto r = testsupport::runCommand(kServerBinary + " --db " + (dir.path / "x.sqlite").string() + " --export " +
                                           kept.string() + " 2>&1");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(readBytes(kept), "precious");
}

}  // namespace
