#include <atomic>
#include <condition_variable>
#include <regex>

#include "engine/leaderboard/online_leaderboard.h"
#include "support.h"

using namespace eng;
using namespace lbtest;

namespace {

// Retries 20 to 100 ms apart let a board that found no server reach it soon after it starts, so
// tests need not wait long.
OnlineOptions quickOptions(const std::string& url) {
    OnlineOptions o;
    o.serverUrl = url;
    o.connectTimeout = std::chrono::seconds(2);
    o.readTimeout = std::chrono::seconds(5);
    o.retryMin = std::chrono::milliseconds(20);
    o.retryMax = std::chrono::milliseconds(100);
    return o;
}

// The online board takes ownership of the local one it is built on. A failed open throws, which
// the test framework reports as a failure, so callers never get a null board.
std::unique_ptr<OnlineLeaderboard> onlineBoard(const std::filesystem::path& dataDir, const std::string& player,
                                               const std::string& url) {
    std::string error;
    auto local = SqliteLeaderboard::open(dataDir / "leaderboard.sqlite", player, &error);
    if (!local) throw std::runtime_error(error);
    return std::make_unique<OnlineLeaderboard>(std::move(local), quickOptions(url));
}

std::string urlFor(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Members outlive the locals of a test body, so servers and boards created there are gone before
// their folders are removed.
struct OnlineBoardTest : ::testing::Test {
    TempDir serverDir, playerDir;
    LogCapture logs;  // keeps the service's lines off the test output
    // Reads the server's database file directly, so the count does not depend on what its HTTP
    // interface reports.
    int64_t serverScores() const {
        return countRows(serverDir.path / "scores.sqlite", "SELECT COUNT(*) FROM scores");
    }
    // Score reports that reached the server, from its request log (the server
    // would not store a resent report twice, so its table cannot tell).
    int reportsReceived() {
        // This relies on requests being logged, so a test that uses it must set quiet to false in
        // the server's settings.
        int n = 0;
        for (const auto& l : logs.snapshot())
            if (l.find("POST /v1/boards/") != std::string::npos && l.find("/scores") != std::string::npos) ++n;
        return n;
    }
};

TEST_F(OnlineBoardTest, QueuedReportIsSentOnceAfterTheServerComesUp) {
    // The port is picked before any server exists, so the board can be pointed at an address where
    // one will appear later.
    const int port = freePort();
    ASSERT_GT(port, 0);
    auto board = onlineBoard(playerDir.path, "Ann", urlFor(port));
    board->activate();
    // Empty means the callback has not run yet, which a plain bool could not tell apart from a
    // sign-in that failed.
    std::optional<bool> signedIn;
    std::thread::id calledOn;
    board->signIn([&](bool ok) {
        signedIn = ok;
        calledOn = std::this_thread::get_id();
    });
    board->reportScore(125900, kBoard);
    ASSERT_TRUE(eventually([&] { return signedIn.has_value(); }, [&] { board->poll(); }));
    EXPECT_FALSE(*signedIn);  // nobody listens yet
    // Callbacks run inside poll on the caller's thread, which is why they can write to plain
    // locals without a lock.
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_EQ(board->pendingReports(), 1);
    // Offline, the board is the local one, with the run in it.
    const auto offline = board->view(kBoard, 10);
    ASSERT_EQ(offline.top.size(), 1u);
    EXPECT_EQ(offline.top[0].milliseconds, 125900);

    auto cfg = serverConfig(serverDir.path);
    cfg.port = port;
    cfg.quiet = false;
    RunningServer server(cfg);
    ASSERT_TRUE(eventually([&] { return board->pendingReports() == 0; }, [&] { board->poll(); }));
    EXPECT_TRUE(board->signedIn());
    EXPECT_EQ(serverScores(), 1);

    // Nothing is sent again: not on a flush, not by the next session.
    board->flush();
    // The first session is closed before the next opens the same player folder. A report still
    // marked as unsent there would be sent again and raise the counts below.
    board.reset();
    auto next = onlineBoard(playerDir.path, "Ann", urlFor(port));
    next->activate();
    std::optional<bool> again;
    next->signIn([&](bool ok) { again = ok; });
    ASSERT_TRUE(eventually([&] { return again.has_value(); }, [&] { next->poll(); }));
    EXPECT_TRUE(*again);
    next.reset();
    EXPECT_EQ(reportsReceived(), 1);
    EXPECT_EQ(serverScores(), 1);
    // There is one row, so the query's single number is the stored time itself.
    EXPECT_EQ(countRows(serverDir.path / "scores.sqlite", "SELECT ms FROM scores"), 125900);
    // The second session signed in as the same player and did not create another.
    EXPECT_EQ(countRows(serverDir.path / "scores.sqlite", "SELECT COUNT(*) FROM players"), 1);
}

// The server holds every request until the test lets it go: if any call on
// the game thread waited for the network, the test would never get there.
TEST_F(OnlineBoardTest, GameThreadNeverWaitsForASlowServer) {
    httplib::Server slow;
    std::mutex m;
    std::condition_variable cv;
    bool released = false, timedOut = false;
    std::atomic<int> entered{0};
    auto hold = [&](const httplib::Request&, httplib::Response& res) {
        ++entered;
        std::unique_lock lk(m);
        // The condition is tested before waiting, so a request that arrives after the release
        // passes straight through. The 8 second limit keeps a failing test from hanging and is
        // remembered in timedOut.
        if (!cv.wait_for(lk, std::chrono::seconds(8), [&] { return released; })) timedOut = true;
        res.status = 503;
    };
    slow.Get(".*", hold);
    slow.Post(".*", hold);
    // Binding before the thread starts makes the port known here, in time to build the board's
    // address.
    const int port = slow.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { slow.listen_after_bind(); });

    auto board = onlineBoard(playerDir.path, "Ann", urlFor(port));
    board->activate();
    bool answered = false;
    board->signIn([&](bool) { answered = true; });
    board->reportScore(5000, kBoard);
    board->show(kBoard);
    const auto v = board->view(kBoard, 10);  // the local board meanwhile
    EXPECT_EQ(v.top.size(), 1u);
    board->poll();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(eventually([&] { return entered > 0; }, [&] { board->poll(); }));
    // A sign-in, a report and a board request are all queued by now, yet just one has reached the
    // server, because the worker waits for its answer before sending the next.
    EXPECT_EQ(entered.load(), 1);  // one request at a time, from the worker
    {
        std::lock_guard lk(m);
        // Set under the mutex, so a handler cannot test the old value and then miss the
        // notification.
        released = true;
    }
    cv.notify_all();
    board.reset();  // also ends promptly with the worker mid-request
    while (!slow.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slow.stop();
    // After the join no handler is left to write timedOut, so it can be read without the mutex.
    serving.join();
    EXPECT_FALSE(timedOut);
}

TEST_F(OnlineBoardTest, ShowsTheServersBoardWithOwnRank) {
    RunningServer server(serverConfig(serverDir.path));
    TempDir bobDir;
    auto ann = onlineBoard(playerDir.path, "Ann", server.url());
    auto bob = onlineBoard(bobDir.path, "Bob", server.url());
    for (auto* b : {ann.get(), bob.get()}) b->activate();
    ann->reportScore(60000, kBoard);
    bob->reportScore(90000, kBoard);
    auto pumpBoth = [&] {
        ann->poll();
        bob->poll();
    };
    // Both reports must have arrived before the board is asked for, or the fetched list could lack
    // one of the players.
    ASSERT_TRUE(eventually([&] { return ann->pendingReports() == 0 && bob->pendingReports() == 0; }, pumpBoth));

    ann->show(kBoard);
    ASSERT_TRUE(eventually([&] { return ann->onlineView(kBoard).has_value(); }, pumpBoth));
    const auto v = ann->view(kBoard, 10);
    ASSERT_EQ(v.top.size(), 2u);
    EXPECT_EQ(v.top[0].player, "Bob");
    EXPECT_EQ(v.top[0].rank, 1);
    EXPECT_EQ(v.top[1].player, "Ann");
    EXPECT_EQ(v.top[1].milliseconds, 60000);
    ASSERT_TRUE(v.own);
    EXPECT_EQ(v.own->player, "Ann");
    EXPECT_EQ(v.own->rank, 2);
    // The limit applies to the server's list as well as to the local one.
    EXPECT_EQ(ann->view(kBoard, 1).top.size(), 1u);
    // The local board keeps Ann's own runs only.
    EXPECT_EQ(ann->local().view(kBoard, 10).top.size(), 1u);
}

TEST_F(OnlineBoardTest, SignsInAgainWhenTheServerNoLongerKnowsThePlayer) {
    auto cfg = serverConfig(serverDir.path);
    // A fixed port lets the second server take the address the board already knows.
    cfg.port = freePort();
    auto server = std::make_unique<RunningServer>(cfg);
    auto board = onlineBoard(playerDir.path, "Ann", server->url());
    board->activate();
    std::optional<bool> ok;
    board->signIn([&](bool r) { ok = r; });
    ASSERT_TRUE(eventually([&] { return ok.has_value(); }, [&] { board->poll(); }));
    ASSERT_TRUE(*ok);

    // A new server with an empty database on the same address.
    server.reset();
    TempDir freshDir;
    cfg.database = freshDir.path / "scores.sqlite";
    // The board still holds a sign-in from the old server, which this empty one cannot know. The
    // report has to stay queued while the board signs in afresh, and then arrive once, under one
    // new player.
    server = std::make_unique<RunningServer>(cfg);
    board->reportScore(7000, kBoard);
    ASSERT_TRUE(eventually([&] { return board->pendingReports() == 0; }, [&] { board->poll(); }));
    board.reset();
    EXPECT_EQ(countRows(cfg.database, "SELECT COUNT(*) FROM scores"), 1);
    EXPECT_EQ(countRows(cfg.database, "SELECT COUNT(*) FROM players"), 1);
}

TEST_F(OnlineBoardTest, ReportsRefusedForGoodAreDroppedAndTheRestStillGo) {
    auto cfg = serverConfig(serverDir.path);
    cfg.boards = {"other_board"};  // the server does not know kBoard
    RunningServer server(cfg);
    auto board = onlineBoard(playerDir.path, "Ann", server.url());
    board->activate();
    board->reportScore(7000, kBoard);
    board->reportScore(8000, "other_board");
    // Zero pending covers both outcomes: the report for the unknown board is dropped after its
    // 404, and the one queued behind it is delivered. If the refused one were retried forever,
    // this would time out.
    ASSERT_TRUE(eventually([&] { return board->pendingReports() == 0; }, [&] { board->poll(); }));
    // Picks up a result that came in after the last poll of the loop, before lastError is read.
    board->poll();
    EXPECT_NE(board->lastError().find("404"), std::string::npos) << board->lastError();
    board.reset();
    EXPECT_EQ(serverScores(), 1);
    // Both runs stay on the local board.
    auto local = SqliteLeaderboard::open(playerDir.path / "leaderboard.sqlite", "Ann");
    // The online board has been closed, so this reads what was really stored in the player's file;
    // the refusal by the server must not have removed the run.
    ASSERT_TRUE(local);
    EXPECT_EQ(local->runs(kBoard).size(), 1u);
}

// A new name reaches the server at once when it answers, and at the next
// session's sign-in when it did not; the account (and its scores) stays one.
// Runs on the local board keep the name they were made under.
TEST_F(OnlineBoardTest, ANewNameReachesTheServerNowOrAtTheNextSignIn) {
    auto cfg = serverConfig(serverDir.path);
    cfg.port = freePort();
    auto server = std::make_unique<RunningServer>(cfg);
    auto serverName = [&] {
        eng::sql::Db db(cfg.database, false, false);
        eng::sql::Stmt s(db, "SELECT group_concat(name, ',') FROM players");
        return s.step() ? s.getText(0) : std::string();
    };
    auto board = onlineBoard(playerDir.path, "Ann", server->url());
    board->activate();
    board->signIn();
    board->reportScore(9000, kBoard);
    ASSERT_TRUE(eventually([&] { return board->pendingReports() == 0; }, [&] { board->poll(); }));
    ASSERT_EQ(serverName(), "Ann");

    board->setPlayerName("Олена");
    ASSERT_TRUE(eventually([&] { return serverName() == "Олена"; }, [&] { board->poll(); }));
    // The server's board, fetched again, shows the earlier run under the new name.
    ASSERT_TRUE(eventually(
        [&] {
            const auto v = board->view(kBoard, 10);
            return v.top.size() == 1 && v.top[0].player == "Олена" && v.own && v.own->player == "Олена";
        },
        [&] { board->poll(); }));
    board->reportScore(5000, kBoard);
    ASSERT_TRUE(eventually([&] { return board->pendingReports() == 0; }, [&] { board->poll(); }));
    const auto runs = board->local().runs(kBoard);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].player, "Ann");
    EXPECT_EQ(runs[1].player, "Олена");

    // Renamed while the server is down: the next session, under that name, renames.
    server.reset();
    board->setPlayerName("Богдан");
    ASSERT_TRUE(eventually([&] { return !board->lastError().empty(); }, [&] { board->poll(); }));
    board.reset();
    server = std::make_unique<RunningServer>(cfg);
    EXPECT_EQ(serverName(), "Олена");
    auto next = onlineBoard(playerDir.path, "Богдан", server->url());
    next->activate();
    next->signIn();
    ASSERT_TRUE(eventually([&] { return serverName() == "Богдан"; }, [&] { next->poll(); }));
    next.reset();
    EXPECT_EQ(countRows(cfg.database, "SELECT COUNT(*) FROM players"), 1);
    EXPECT_EQ(countRows(cfg.database, "SELECT COUNT(*) FROM scores"), 2);
}

}  // namespace

// The service's own log is off unless asked for; when on it says what happened
// and never who the player is to the server (the account's id) or its token.
TEST_F(OnlineBoardTest, DebugLogIsOffByDefaultAndNeverNamesTheAccount) {
    auto cfg = serverConfig(serverDir.path);
    cfg.port = freePort();
    ASSERT_GT(cfg.port, 0);
    RunningServer server(cfg);
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        TempDir dir;
        const size_t before = logs.snapshot().size();
        auto board = onlineBoard(dir.path, "Ann", urlFor(cfg.port));
        board->activate(debug);
        board->signIn();
        board->reportScore(125900, kBoard);
        ASSERT_TRUE(eventually([&] { return board->signedIn() && board->pendingReports() == 0; }, [&] { board->poll(); }));
        std::vector<std::string> own;
        const auto all = logs.snapshot();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].find("leaderboard: ") != std::string::npos) own.push_back(all[i]);
        if (!debug) {
            EXPECT_TRUE(own.empty()) << own.front();
            continue;
        }
        ASSERT_FALSE(own.empty());
        bool signedInLine = false;
        const std::regex id("player [0-9]"), secret("[A-Za-z0-9+/_=-]{20,}");
        for (const std::string& l : own) {
            signedInLine |= l.find("signed in") != std::string::npos;
            EXPECT_FALSE(std::regex_search(l, id)) << l;
            EXPECT_FALSE(std::regex_search(l, secret)) << l;
        }
        EXPECT_TRUE(signedInLine);
    }
}
