/*
 * Runs a score server in-process and talks to it over real HTTP on a loopback port, then checks
 * the outcome twice: by the status and JSON of each answer, and by reading the SQLite file behind
 * the server's back. The usual path is sign-in for a player id and token, then reports sent with
 * that token, then a look at the board or at row counts. Each test gets its own temporary folder,
 * so no scores carry over from one to another.
 */
#include <atomic>
#include <map>

#include "app/leaderboard/score_store.h"
#include "engine/leaderboard/protocol.h"
#include "support.h"

using namespace lbtest;
using brask::lbserver::ServerConfig;

namespace {

// The server in a test body is a local, so it is gone before these members are. Members are
// destroyed in reverse order, so log capture ends first and the folder is deleted last.
struct ScoreServerTest : ::testing::Test {
    TempDir dir;
    LogCapture logs;
    std::filesystem::path db() const { return dir.path / "scores.sqlite"; }
    // Opens a connection of its own on each call, so rows can be counted while the server is still
    // running.
    int64_t scores() const { return countRows(db(), "SELECT COUNT(*) FROM scores"); }
    int64_t bests() const { return countRows(db(), "SELECT COUNT(*) FROM best"); }
};

TEST_F(ScoreServerTest, SignInIssuesATokenKeptOnlyAsItsHash) {
    auto cfg = serverConfig(dir.path);
    // serverConfig() sets quiet, which would leave the log search at the end of this test without
    // the request lines it is meant to cover.
    cfg.quiet = false;  // request lines too
    RunningServer s(cfg);
    auto c = s.client();
    const SignedIn a = signIn(*c, "Ann");
    const SignedIn b = signIn(*c, "Ann");  // names need not be unique; ids and tokens are
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.token, b.token);
    EXPECT_EQ(a.token.size(), 64u);
    EXPECT_TRUE(eng::lb::isHex(a.token));

    auto me = c->Get("/v1/me", bearer(a.token));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(json::parse(me->body).at("player_id").get<int64_t>(), a.id);
    ASSERT_EQ(report(*c, a.token, 5000), 201);

    // The client drops its connection before the server stops, and the files are read only after
    // that.
    c.reset();
    s.server->stop();
    // The database holds the hash, and nothing holds the token itself.
    eng::sql::Db raw(db(), false, false);
    std::string stored;
    {
        // SQLite's hex() writes uppercase digits, so the expected text below is built from an
        // uppercase table.
        eng::sql::Stmt blob(raw, "SELECT hex(token_hash) FROM players WHERE id = ?1");
        blob.bind(1, a.id);
        ASSERT_TRUE(blob.step());
        stored = blob.getText(0);
    }
    std::string expected;
    // The hash is taken over the 64 characters of the token as sent, not over the bytes they
    // encode. Each hash byte gives two digits, high half first: 0xAF gives index 10, 'A', then
    // index 15, 'F'. The unsigned type matters, since a negative char would index before the
    // table.
    for (unsigned char ch : brask::lbserver::sha256(a.token)) {
        static const char* d = "0123456789ABCDEF";
        expected += d[ch >> 4];
        expected += d[ch & 15];
    }
    EXPECT_EQ(stored, expected);
    // Recent writes may still sit in SQLite's write-ahead log, so both files are searched.
    // readBytes() gives an empty string for a file that does not exist, so a missing log does no
    // harm.
    const std::string everything = readBytes(db()) + readBytes(db().string() + "-wal");
    EXPECT_EQ(everything.find(a.token), std::string::npos);
    const auto lines = logs.snapshot();
    // Without a minimum count the loop below would pass on an empty log and prove nothing.
    EXPECT_GE(lines.size(), 4u);  // two sign-ins, their requests, and more
    for (const auto& line : lines) EXPECT_EQ(line.find(a.token), std::string::npos) << line;
}

TEST_F(ScoreServerTest, SignInRefusesBadNames) {
    RunningServer s(serverConfig(dir.path));
    auto c = s.client();
    // Names with control characters get 422 (abuse_test.cpp).
    const std::vector<std::string> bodies = {R"({"name": ""})", R"({"name": 5})", R"({})",
                                             "{\"name\": \"" + std::string(65, 'n') + "\"}", "not json"};
    for (const std::string& body : bodies) {
        auto r = c->Post("/v1/signin", body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body;
    }
    c.reset();
    // Counted once after all the bodies, so a name that was refused but stored anyway still fails
    // the test.
    EXPECT_EQ(countRows(db(), "SELECT COUNT(*) FROM players"), 0);
}

TEST_F(ScoreServerTest, RefusesBadReportsWithClearStatusAndStoresNothing) {
    ServerConfig cfg = serverConfig(dir.path);
    // Small enough that the 2000-character padding in the last case goes over it, while the other
    // bodies stay well under.
    cfg.maxBodyBytes = 1024;
    RunningServer s(cfg);
    auto c = s.client();
    const SignedIn p = signIn(*c, "Ann");
    const std::string good = p.token;
    std::string wrong = good;
    // Changes one digit to another valid hex digit. The wrong token keeps its length and form, so
    // it can only be refused for being unknown; "short token" covers the malformed kind.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';

    struct Case {
        const char* what;
        std::string auth;  // the Authorization header, empty for none
        std::string board;
        std::string body;
        int status;
    };
    const std::string ok = "Bearer " + good;
    // A whole number outside the range gets 422, while a missing, fractional or text score gets
    // 400. A day is 86400000 ms, so 86400001 is the first value past it. 18446744073709551615 is
    // 2^64 - 1, which would turn into -1 if forced into a signed 64-bit integer.
    const Case cases[] = {
        {"no token", "", kBoard, R"({"ms": 5000})", 401},
        {"wrong token", "Bearer " + wrong, kBoard, R"({"ms": 5000})", 401},
        {"not a bearer token", "Basic " + good, kBoard, R"({"ms": 5000})", 401},
        {"short token", "Bearer abc", kBoard, R"({"ms": 5000})", 401},
        {"unknown board", ok, "no_such_board", R"({"ms": 5000})", 404},
        {"negative score", ok, kBoard, R"({"ms": -1})", 422},
        {"zero score", ok, kBoard, R"({"ms": 0})", 422},
        {"over a day", ok, kBoard, R"({"ms": 86400001})", 422},
        {"absurd score", ok, kBoard, R"({"ms": 18446744073709551615})", 422},
        {"fractional score", ok, kBoard, R"({"ms": 5000.5})", 400},
        {"score as text", ok, kBoard, R"({"ms": "5000"})", 400},
        {"no score", ok, kBoard, R"({"time": 5000})", 400},
        {"malformed JSON", ok, kBoard, R"({"ms": 5000)", 400},
        {"not an object", ok, kBoard, R"([5000])", 400},
        {"bad report id", ok, kBoard, R"({"ms": 5000, "report_id": "zz"})", 400},
        {"oversized body", ok, kBoard, "{\"ms\": 5000, \"pad\": \"" + std::string(2000, 'p') + "\"}", 413},
    };
    for (const Case& k : cases) {
        httplib::Headers h;
        // An empty entry sends no header at all, which is a different request from one with an
        // empty header.
        if (!k.auth.empty()) h.emplace("Authorization", k.auth);
        auto r = c->Post("/v1/boards/" + k.board + "/scores", h, k.body, "application/json");
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what;
        // Every refusal says why, as JSON.
        EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << k.what << ": " << r->body;
        // Checked within the loop so that a stored row is pinned on the case that caused it.
        EXPECT_EQ(scores(), 0) << k.what;
    }
    EXPECT_EQ(bests(), 0);
    // The same client and token do get through with a sound report.
    EXPECT_EQ(report(*c, good, 1), 201);
    // With the report of 1 ms before it, this shows that both ends of the range are accepted.
    EXPECT_EQ(report(*c, good, eng::lb::kMaxScoreMs), 201);
    EXPECT_EQ(scores(), 2);
}

TEST_F(ScoreServerTest, BurstOverTheRateLimitIsRefusedUntilTheWindowPasses) {
    ServerConfig cfg = serverConfig(dir.path);
    cfg.rateLimit = 3;
    // The reports up to the refused ones have to land within this one second for the limit to
    // apply.
    cfg.rateWindowSeconds = 1;
    RunningServer s(cfg);
    auto c = s.client();
    const SignedIn ann = signIn(*c, "Ann");
    const SignedIn bob = signIn(*c, "Bob");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(report(*c, ann.token, 1000 + i), 201) << i;
    // Posted by hand because report() returns only the status, and the Retry-After header is
    // needed too.
    auto r = c->Post(std::string("/v1/boards/") + kBoard + "/scores", bearer(ann.token), R"({"ms": 9999})",
                     "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(r->get_header_value("Retry-After"), "1");
    EXPECT_EQ(report(*c, ann.token, 9999, "other_board"), 429);  // the limit is per player, not per board
    EXPECT_EQ(report(*c, bob.token, 2000), 201);                 // and other players are not held up
    // Three from Ann and one from Bob; the refused reports left no row.
    EXPECT_EQ(scores(), 4);
    EXPECT_EQ(countRows(db(), "SELECT COUNT(*) FROM scores WHERE ms = 9999"), 0);

    // Outlasts the one-second window by a margin. The score that was refused is then accepted from
    // the same player.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(report(*c, ann.token, 9999), 201);
}

TEST_F(ScoreServerTest, ResentReportIsStoredOnce) {
    RunningServer s(serverConfig(dir.path));
    auto c = s.client();
    const SignedIn ann = signIn(*c, "Ann");
    const SignedIn bob = signIn(*c, "Bob");
    const std::string id = eng::lb::randomHex(16);
    EXPECT_EQ(report(*c, ann.token, 5000, kBoard, id), 201);
    // 200 instead of 201 tells a client that resends after a lost answer that the report was
    // already in.
    EXPECT_EQ(report(*c, ann.token, 5000, kBoard, id), 200);
    EXPECT_EQ(report(*c, bob.token, 6000, kBoard, id), 201);  // ids are per player
    EXPECT_EQ(scores(), 2);
}

TEST_F(ScoreServerTest, BoardGivesTopWithRanksAndOwnRank) {
    RunningServer s(serverConfig(dir.path));
    auto c = s.client();
    std::map<std::string, SignedIn> p;
    for (const char* n : {"Ann", "Bob", "Cid", "Dan"}) p[n] = signIn(*c, n);
    // Bests on this board end up as Ann 9000, Bob and Cid 7000, Dan 1000. Dan's 99000 goes to the
    // other board and must not lift him here.
    ASSERT_EQ(report(*c, p["Ann"].token, 5000), 201);
    ASSERT_EQ(report(*c, p["Bob"].token, 7000), 201);
    ASSERT_EQ(report(*c, p["Ann"].token, 9000), 201);
    ASSERT_EQ(report(*c, p["Cid"].token, 7000), 201);
    ASSERT_EQ(report(*c, p["Dan"].token, 1000), 201);
    ASSERT_EQ(report(*c, p["Bob"].token, 3000), 201);  // worse than Bob's best: the best stays
    ASSERT_EQ(report(*c, p["Dan"].token, 99000, "other_board"), 201);

    auto r = c->Get(std::string("/v1/boards/") + kBoard + "?top=3&player=" + std::to_string(p["Dan"].id));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json j = json::parse(r->body);
    const auto& top = j.at("top");
    ASSERT_EQ(top.size(), 3u);
    // Equal scores share a rank and the next rank is skipped: 9000 is 1, both 7000s are 2, and
    // Dan, with three players ahead, is 4 and not 3. Bob, who reported 7000 first, is expected
    // before Cid.
    const std::pair<int, std::string> want[] = {{1, "Ann"}, {2, "Bob"}, {2, "Cid"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(top[i].at("rank").get<int>(), want[i].first) << i;
        EXPECT_EQ(top[i].at("player").get<std::string>(), want[i].second) << i;
    }
    EXPECT_EQ(top[1].at("ms").get<int64_t>(), 7000);
    // Dan is outside the three rows asked for, so his place has to come from "own".
    EXPECT_EQ(j.at("own").at("rank").get<int>(), 4);
    EXPECT_EQ(j.at("own").at("ms").get<int64_t>(), 1000);

    auto none = c->Get(std::string("/v1/boards/") + kBoard + "?player=999");
    ASSERT_TRUE(none);
    EXPECT_TRUE(json::parse(none->body).at("own").is_null());

    for (const char* q : {"?top=0", "?top=101", "?top=ten", "?player=-1", "?player=x"}) {
        auto bad = c->Get(std::string("/v1/boards/") + kBoard + q);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << q;
    }
    auto unknown = c->Get("/v1/boards/no_such_board");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(ScoreServerTest, ConcurrentReportsFromManyClientsLoseNothing) {
    RunningServer s(serverConfig(dir.path));
    constexpr int kClients = 8, kEach = 30;
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes only its own element and no lock is
    // needed.
    std::vector<int64_t> ids(kClients);
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            auto c = s.client();
            c->set_keep_alive(t % 2 == 0);  // half keep their connection, half reconnect
            const SignedIn me = signIn(*c, "p" + std::to_string(t));
            ids[t] = me.id;
            // Starts at 1 because thread 0 would otherwise report 0 ms, which is refused. Thread 3
            // sends 3001 to 3030, so no two players share a best.
            for (int i = 1; i <= kEach; ++i) {
                // A fresh id each time keeps a report from being taken for a resent one. A request
                // without an answer gives 0 and counts as refused.
                const int st = report(*c, me.token, t * 1000 + i, kBoard, eng::lb::randomHex(16));
                (st == 201 ? accepted : refused)++;
            }
        });
    }
    // The ids and both counters are complete only once all threads have joined.
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted, kClients * kEach);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(scores(), kClients * kEach);
    // Each player's best is their last (longest) time.
    auto c = s.client();
    auto r = c->Get(std::string("/v1/boards/") + kBoard + "?top=" + std::to_string(kClients));
    ASSERT_TRUE(r);
    const json top = json::parse(r->body).at("top");
    ASSERT_EQ(top.size(), static_cast<size_t>(kClients));
    for (int i = 0; i < kClients; ++i) {
        // Higher thread numbers have longer times, so the board runs backwards through them: row 0
        // is thread 7 with 7030 ms.
        const int t = kClients - 1 - i;
        EXPECT_EQ(top[i].at("player_id").get<int64_t>(), ids[t]);
        EXPECT_EQ(top[i].at("ms").get<int64_t>(), t * 1000 + kEach);
        EXPECT_EQ(top[i].at("rank").get<int>(), i + 1);
    }
}

TEST_F(ScoreServerTest, DamagedDatabaseIsNamedAndLeftAsItIs) {
    const std::string junk(8192, 'j');
    {
        // The unnamed stream closes at the end of this statement, so the junk is written out
        // before the server opens the file.
        std::ofstream(db(), std::ios::binary) << junk;
    }
    try {
        // The constructor itself has to throw; start() is never reached.
        brask::lbserver::ScoreServer s(serverConfig(dir.path));
        FAIL() << "opened a damaged database";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(db().string()), std::string::npos) << e.what();
    }
    // The same bytes as before show that the file was neither repaired nor replaced by a new
    // database.
    EXPECT_EQ(readBytes(db()), junk);
}

TEST_F(ScoreServerTest, StopsCleanlyRightAfterStarting) {
    for (int i = 0; i < 5; ++i) {
        // Every round uses the same folder, so from the second on the server opens the database
        // the previous one left. The destructor also runs after an explicit stop().
        brask::lbserver::ScoreServer s(serverConfig(dir.path));
        EXPECT_GT(s.start(), 0);
        s.stop();
    }
}

}  // namespace
