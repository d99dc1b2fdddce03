/*
 * Tests the board kept in an SQLite file on the player's machine, and the factory that chooses
 * between it and the online one. Boards opened on the same file under different names stand for
 * several players sharing a machine. Single runs are stored as they come, while a view reduces
 * them to the longest time per player, with ranks and the player's own line beside the top list.
 * Whether a report was accepted is read from lastError right after it.
 */
#include <regex>

#include "engine/leaderboard/leaderboard_factory.h"
#include "engine/leaderboard/online_leaderboard.h"
#include "engine/leaderboard/sqlite_leaderboard.h"
#include "support.h"

using namespace eng;
using namespace lbtest;

namespace {

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is recorded with
// its error text and the null pointer still goes back to the caller.
std::unique_ptr<SqliteLeaderboard> openBoard(const std::filesystem::path& file, const std::string& player) {
    std::string error;
    auto b = SqliteLeaderboard::open(file, player, &error);
    EXPECT_TRUE(b) << error;
    return b;
}

TEST(LocalBoard, KeepsEveryRunWithTimeAndDateAcrossSessions) {
    TempDir dir;
    const auto file = dir.path / "data" / kLeaderboardFile;  // the folder does not exist yet
    {
        auto b = openBoard(file, "Ann");
        b->reportScore(125900, kBoard);
        b->reportScore(64000, kBoard);
        b->reportScore(125900, kBoard);  // the same time again is a run of its own
        b->reportScore(3000, "other_board");
        EXPECT_EQ(b->lastError(), "");
    }
    auto b = openBoard(file, "Ann");
    const auto runs = b->runs(kBoard);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].milliseconds, 125900);
    EXPECT_EQ(runs[1].milliseconds, 64000);
    EXPECT_EQ(runs[2].milliseconds, 125900);
    // regex_match has to cover the whole string, so the date must be to the second and end in Z,
    // with nothing after it.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    for (const auto& r : runs) {
        EXPECT_EQ(r.player, "Ann");
        EXPECT_TRUE(std::regex_match(r.date, iso)) << r.date;
    }
    const auto v = b->view(kBoard, 10);
    ASSERT_EQ(v.top.size(), 1u);  // best per player
    EXPECT_EQ(v.top[0].milliseconds, 125900);
    ASSERT_TRUE(v.own);
    EXPECT_EQ(v.own->rank, 1);
    EXPECT_EQ(b->runs("other_board").size(), 1u);
}

TEST(LocalBoard, RefusesScoresOutsideBoundsAndBadIds) {
    TempDir dir;
    auto b = openBoard(dir.path / kLeaderboardFile, "Ann");
    struct Case {
        int64_t ms;
        std::string board;
    };
    // The upper bound is 24 hours, or 86,400,000 ms, and one millisecond more is refused. The bad
    // ids are an empty one, one with a path in it and one of 65 characters.
    for (const Case& c : {Case{0, kBoard}, Case{-5, kBoard}, Case{24LL * 3600 * 1000 + 1, kBoard},
                          Case{1000, ""}, Case{1000, "../evil"}, Case{1000, std::string(65, 'a')}}) {
        b->reportScore(c.ms, c.board);
        EXPECT_NE(b->lastError(), "") << c.ms << " " << c.board;
    }
    b->reportScore(24LL * 3600 * 1000, kBoard);  // the bound itself is a valid run
    EXPECT_EQ(b->lastError(), "");
    // One stored run shows that none of the refused reports above reached the table.
    EXPECT_EQ(b->runs(kBoard).size(), 1u);
}

// Several players on one machine share the file; each sees the same board.
TEST(LocalBoard, OrdersBestTimesAndSharesRanksOnTies) {
    TempDir dir;
    const auto file = dir.path / kLeaderboardFile;
    struct Run {
        const char* player;
        int64_t ms;
    };
    const Run runs[] = {{"Ann", 5000}, {"Bob", 7000}, {"Ann", 9000}, {"Cid", 7000},
                        {"Dan", 1000}, {"Bob", 3000}, {"Eve", 8000}};
    // One open board per player, created at that player's first report and kept, so that several
    // connections work on the file at once.
    std::map<std::string, std::unique_ptr<SqliteLeaderboard>> boards;
    for (const auto& r : runs) {
        auto& b = boards[r.player];
        if (!b) b = openBoard(file, r.player);
        b->reportScore(r.ms, kBoard);
    }
    // This would lead the list if scores of different boards were mixed.
    boards["Ann"]->reportScore(99000, "other_board");

    struct Want {
        int rank;
        const char* player;
        int64_t ms;
    };
    // Longer times rank higher, and Ann's 9000 replaces her 5000 while Bob's later 3000 does not
    // replace his 7000. Bob and Cid tie at 7000 and share rank 3; rank 4 is then left out and Dan
    // gets 5.
    const Want want[] = {{1, "Ann", 9000}, {2, "Eve", 8000}, {3, "Bob", 7000}, {3, "Cid", 7000}, {5, "Dan", 1000}};
    const auto v = boards["Cid"]->view(kBoard, 10);
    ASSERT_EQ(v.top.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(v.top[i].rank, want[i].rank) << i;
        EXPECT_EQ(v.top[i].player, want[i].player) << i;
        EXPECT_EQ(v.top[i].milliseconds, want[i].ms) << i;
    }
    ASSERT_TRUE(v.own);
    EXPECT_EQ(v.own->player, "Cid");
    EXPECT_EQ(v.own->rank, 3);

    const auto top2 = boards["Dan"]->view(kBoard, 2);
    ASSERT_EQ(top2.top.size(), 2u);
    EXPECT_EQ(top2.top[1].player, "Eve");
    ASSERT_TRUE(top2.own);  // the player's own line even when outside the top
    EXPECT_EQ(top2.own->rank, 5);

    // A limit of zero empties the top list but does not suppress the player's own line.
    const auto none = boards["Ann"]->view(kBoard, 0);
    EXPECT_TRUE(none.top.empty());
    ASSERT_TRUE(none.own);
    EXPECT_EQ(none.own->milliseconds, 9000);

    auto fresh = openBoard(file, "Zed");
    // A player without runs on the board has no own line.
    EXPECT_FALSE(fresh->view(kBoard, 10).own);
    EXPECT_TRUE(fresh->view("unknown_board", 10).top.empty());
}

TEST(LocalBoard, UsesWriteAheadLog) {
    TempDir dir;
    const auto file = dir.path / kLeaderboardFile;
    auto b = openBoard(file, "Ann");
    b->reportScore(1000, kBoard);
    // A second connection can check this because SQLite records write-ahead mode in the database
    // file itself.
    eng::sql::Db raw(file, false, false);
    eng::sql::Stmt s(raw, "PRAGMA journal_mode");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.getText(0), "wal");
}

TEST(LocalBoard, DamagedFileGetsOneErrorAndIsLeftAsItIs) {
    TempDir dir;
    const auto file = dir.path / kLeaderboardFile;
    // SQLite recognises its files by a fixed header, which this text does not start with.
    const std::string junk = "this is not a database, but it is somebody's file\n" + std::string(4096, 'x');
    {
        std::ofstream(file, std::ios::binary) << junk;
    }
    // Has to exist before the factory runs, since the error is logged while the board is being
    // made.
    LogCapture logs;
    auto board = makeLeaderboard({"", dir.path, "Ann"});
    ASSERT_TRUE(board);
    const auto lines = logs.snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
    // The session still keeps its scores, and the file is untouched.
    board->reportScore(5000, kBoard);
    EXPECT_EQ(board->view(kBoard, 10).top.size(), 1u);
    // Closing the board first means that anything it might write on closing would show up in the
    // comparison.
    board.reset();
    EXPECT_EQ(readBytes(file), junk);
}

TEST(LeaderboardFactory, PicksTheBoardBySettings) {
    TempDir dir;
    auto local = makeLeaderboard({"", dir.path, "Ann"});
    EXPECT_NE(dynamic_cast<SqliteLeaderboard*>(local.get()), nullptr);
    local.reset();
    auto online = makeLeaderboard({"http://127.0.0.1:1", dir.path, "Ann"});
    EXPECT_NE(dynamic_cast<OnlineLeaderboard*>(online.get()), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.path / kLeaderboardFile));
}

}  // namespace
