// The score server on each of its stores: one suite of behaviours run over
// the SQLite file and a PostgreSQL database, the same answers from both, the
// same tables in both, and schemas created, migrated and guarded at start.
#include <atomic>
#include <map>

#include "app/leaderboard/db_uri.h"
#include "app/leaderboard/score_store.h"
#include "engine/leaderboard/protocol.h"
#include "store_support.h"

using namespace lbtest;
using brask::lbserver::ServerConfig;

namespace {

struct StoreBehaviour : ::testing::TestWithParam<StoreKind> {
    LogCapture logs;
    Backend store{GetParam()};
    int64_t scores() const { return store.count("SELECT COUNT(*) FROM scores"); }
};

std::string boardUrl(const std::string& query = "") { return std::string("/v1/boards/") + kBoard + query; }

TEST_P(StoreBehaviour, BoardGivesTopWithSharedRanksAndOwnRank) {
    RunningServer s(store.config());
    auto c = s.client();
    std::map<std::string, SignedIn> p;
    for (const char* n : {"Ann", "Bob", "Cid", "Dan"}) p[n] = signIn(*c, n);
    ASSERT_EQ(report(*c, p["Ann"].token, 5000), 201);
    ASSERT_EQ(report(*c, p["Bob"].token, 7000), 201);
    ASSERT_EQ(report(*c, p["Ann"].token, 9000), 201);
    ASSERT_EQ(report(*c, p["Cid"].token, 7000), 201);
    ASSERT_EQ(report(*c, p["Dan"].token, 1000), 201);
    ASSERT_EQ(report(*c, p["Bob"].token, 3000), 201);  // worse than Bob's best: the best stays
    ASSERT_EQ(report(*c, p["Dan"].token, 99000, "other_board"), 201);

    auto r = c->Get(boardUrl("?top=3&player=" + std::to_string(p["Dan"].id)));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json j = json::parse(r->body);
    const auto& top = j.at("top");
    ASSERT_EQ(top.size(), 3u);
    const std::pair<int, std::string> want[] = {{1, "Ann"}, {2, "Bob"}, {2, "Cid"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(top[i].at("rank").get<int>(), want[i].first) << i;
        EXPECT_EQ(top[i].at("player").get<std::string>(), want[i].second) << i;
    }
    EXPECT_EQ(top[0].at("ms").get<int64_t>(), 9000);
    EXPECT_EQ(top[1].at("ms").get<int64_t>(), 7000);
    EXPECT_EQ(j.at("own").at("rank").get<int>(), 4);
    EXPECT_EQ(j.at("own").at("ms").get<int64_t>(), 1000);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM best"), 5);
    auto none = c->Get(boardUrl("?player=999"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(json::parse(none->body).at("own").is_null());

    for (const char* q : {"?top=0", "?top=101", "?top=ten", "?player=-1", "?player=x"}) {
        auto bad = c->Get(boardUrl(q));
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << q;
    }
    auto unknown = c->Get("/v1/boards/no_such_board");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

// A player renames their account: the board shows the new name with every
// score of theirs, and only the token's holder can, with a name the board can show.
TEST_P(StoreBehaviour, RenameShowsTheNewNameWithEveryScore) {
    RunningServer s(store.config());
    auto c = s.client();
    const SignedIn ann = signIn(*c, "Ann"), bob = signIn(*c, "Bob");
    ASSERT_EQ(report(*c, ann.token, 9000), 201);
    ASSERT_EQ(report(*c, bob.token, 7000), 201);
    auto rename = [&](const std::string& token, const json& body) {
        return c->Post("/v1/me/name", bearer(token), body.dump(), "application/json");
    };
    auto r = rename(ann.token, json{{"name", "Олена"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body), (json{{"player_id", ann.id}, {"name", "Олена"}}));
    const std::pair<std::string, json> refused[] = {
        {std::string(64, 'a'), json{{"name", "Eve"}}},                  // no such token
        {ann.token, json{{"name", ""}}}, {ann.token, json{{"name", 7}}}, {ann.token, json::object()},
        {ann.token, json{{"name", std::string(65, 'n')}}}, {ann.token, json{{"name", " Ann"}}},
        {ann.token, json{{"name", "\u202Enimda"}}}};
    const int want[] = {401, 400, 400, 400, 400, 422, 422};
    for (size_t i = 0; i < std::size(refused); ++i) {
        auto q = rename(refused[i].first, refused[i].second);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->status, want[i]) << refused[i].second.dump();
    }
    auto me = c->Get("/v1/me", bearer(ann.token));
    ASSERT_TRUE(me);
    EXPECT_EQ(json::parse(me->body).at("name"), "Олена");
    auto b = c->Get(boardUrl("?top=5&player=" + std::to_string(ann.id)));
    ASSERT_TRUE(b);
    const json j = json::parse(b->body);
    EXPECT_EQ(j.at("top")[0].at("player"), "Олена");
    EXPECT_EQ(j.at("top")[1].at("player"), "Bob");
    EXPECT_EQ(j.at("own").at("player"), "Олена");
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM players"), 2);
}

TEST_P(StoreBehaviour, ResentReportIsCountedOnceAndAnsweredWithTheBest) {
    RunningServer s(store.config());
    auto c = s.client();
    const SignedIn ann = signIn(*c, "Ann");
    const SignedIn bob = signIn(*c, "Bob");
    const std::string id = eng::lb::randomHex(16);
    EXPECT_EQ(report(*c, ann.token, 5000, kBoard, id), 201);
    auto again = c->Post("/v1/boards/" + std::string(kBoard) + "/scores", bearer(ann.token),
                         json{{"ms", 5000}, {"report_id", id}}.dump(), "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    const json j = json::parse(again->body);
    EXPECT_TRUE(j.at("duplicate").get<bool>());
    EXPECT_EQ(j.at("best_ms").get<int64_t>(), 5000);
    EXPECT_EQ(j.at("rank").get<int>(), 1);
    EXPECT_EQ(report(*c, bob.token, 6000, kBoard, id), 201);  // ids are per player
    EXPECT_EQ(report(*c, ann.token, 4000), 201);              // without an id every report counts
    EXPECT_EQ(report(*c, ann.token, 4000), 201);
    EXPECT_EQ(scores(), 4);
}

TEST_P(StoreBehaviour, RateLimitIsPerPlayerAndReopensWithTheWindow) {
    ServerConfig cfg = store.config();
    cfg.rateLimit = 3;
    cfg.rateWindowSeconds = 1;
    RunningServer s(cfg);
    auto c = s.client();
    const SignedIn ann = signIn(*c, "Ann");
    const SignedIn bob = signIn(*c, "Bob");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(report(*c, ann.token, 1000 + i), 201) << i;
    auto r = c->Post(boardUrl("/scores"), bearer(ann.token), R"({"ms": 9999})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(r->get_header_value("Retry-After"), "1");
    EXPECT_EQ(report(*c, ann.token, 9999, "other_board"), 429);  // per player, not per board
    EXPECT_EQ(report(*c, bob.token, 2000), 201);  // and other players are not held up
    EXPECT_EQ(scores(), 4);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM scores WHERE ms = 9999"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(report(*c, ann.token, 9999), 201);
}

// The sign-in bucket lives in the database: a server started afresh on it
// still refuses an address that used its sign-ins up.
TEST_P(StoreBehaviour, SignInLimitPerAddressOutlivesTheServer) {
    ServerConfig cfg = store.config();
    cfg.signInLimit = 3;
    cfg.signInWindowSeconds = 3600;
    auto signInFrom = [](int port, const char* from) {
        RawClient raw(port, from);
        const std::string body = R"({"name": "Flood"})";
        raw.send("POST /v1/signin HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
        return raw.receive();
    };
    {
        RunningServer s(cfg);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(signInFrom(s.port, "127.0.0.5")), 201) << i;
        const std::string refused = signInFrom(s.port, "127.0.0.5");
        EXPECT_EQ(statusOf(refused), 429) << refused;
        EXPECT_NE(refused.find("Retry-After: 1200"), std::string::npos) << refused;  // a sign-in every 1200 s
    }
    RunningServer again(cfg);
    EXPECT_EQ(statusOf(signInFrom(again.port, "127.0.0.5")), 429);
    EXPECT_EQ(statusOf(signInFrom(again.port, "127.0.0.6")), 201) << "another address";
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM players"), 4);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM signin_buckets"), 2);
}

TEST_P(StoreBehaviour, ConcurrentReportsFromManyClientsLoseNothing) {
    RunningServer s(store.config());
    constexpr int kClients = 8, kEach = 20;
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    std::vector<int64_t> ids(kClients);
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            auto c = s.client();
            c->set_keep_alive(t % 2 == 0);  // half keep their connection, half reconnect
            const SignedIn me = signIn(*c, "p" + std::to_string(t));
            ids[t] = me.id;
            for (int i = 1; i <= kEach; ++i)
                (report(*c, me.token, t * 1000 + i, kBoard, eng::lb::randomHex(16)) == 201 ? accepted : refused)++;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted, kClients * kEach);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(scores(), kClients * kEach);
    auto r = s.client()->Get(boardUrl("?top=" + std::to_string(kClients)));
    ASSERT_TRUE(r);
    const json top = json::parse(r->body).at("top");
    ASSERT_EQ(top.size(), static_cast<size_t>(kClients));
    for (int i = 0; i < kClients; ++i) {
        const int t = kClients - 1 - i;
        EXPECT_EQ(top[i].at("player_id").get<int64_t>(), ids[t]);
        EXPECT_EQ(top[i].at("ms").get<int64_t>(), t * 1000 + kEach);
        EXPECT_EQ(top[i].at("rank").get<int>(), i + 1);
    }
}

// Created with a version at the first start, kept at the next; a database
// from a newer server is refused, named, and left as it is.
TEST_P(StoreBehaviour, SchemaIsVersionedAndANewerOneIsRefused) {
    { RunningServer s(store.config()); }
    EXPECT_EQ(store.count("SELECT MAX(version) FROM schema_version"), brask::lbserver::kSchemaVersion);
    { RunningServer s(store.config()); }
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM schema_version"), 1);
    if (store.kind == StoreKind::Sqlite) {
        eng::sql::Db d(store.database, false, false);
        d.exec("UPDATE schema_version SET version = 99");
    } else {
        store.pg->query(Backend::kDbName, "UPDATE schema_version SET version = 99 RETURNING version");
    }
    try {
        brask::lbserver::ScoreServer s(store.config());
        FAIL() << "opened a database of a newer schema";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("newer server (schema 99)"), std::string::npos) << what;
        EXPECT_NE(what.find(brask::lbserver::maskedDatabase(store.database)), std::string::npos) << what;
        if (store.pg) {
            EXPECT_EQ(what.find(store.pg->password()), std::string::npos) << what;
        }
    }
    EXPECT_EQ(store.count("SELECT MAX(version) FROM schema_version"), 99);
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreBehaviour, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return kindName(info.param); });

// One script of requests, answered alike by both stores (tokens and dates
// aside, which differ by nature).
TEST(BothStores, GiveTheSameAnswers) {
    LogCapture logs;
    auto play = [](const Backend& b) {
        ServerConfig cfg = b.config();
        cfg.rateLimit = 4;
        cfg.signInLimit = 5;
        RunningServer s(cfg);
        auto c = s.client();
        std::vector<std::string> answers;
        auto keep = [&](const httplib::Result& r) {
            if (!r) return answers.push_back("no answer");
            json j = json::parse(r->body, nullptr, false);
            if (j.is_object()) {
                j.erase("token");
                for (const char* list : {"top"})
                    if (j.contains(list))
                        for (auto& e : j[list]) e.erase("date");
                if (j.contains("own") && j["own"].is_object()) j["own"].erase("date");
            }
            answers.push_back(std::to_string(r->status) + " " + r->get_header_value("Retry-After") + " " + j.dump());
        };
        std::vector<std::string> tokens;
        for (const char* name : {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay"}) {
            auto r = c->Post("/v1/signin", json{{"name", name}}.dump(), "application/json");
            keep(r);
            if (r && r->status == 201) tokens.push_back(json::parse(r->body).at("token").get<std::string>());
        }
        const std::string rid = "00112233445566778899aabbccddeeff";
        const std::pair<int, int64_t> runs[] = {{0, 5000}, {1, 7000}, {2, 7000}, {0, 9000}, {3, 100},
                                                {0, 8000}, {0, 1},    {0, 2},    {4, 7000}, {1, 6999}};
        for (const auto& [who, ms] : runs) {
            keep(c->Post(boardUrl("/scores"), bearer(tokens[who]), json{{"ms", ms}}.dump(), "application/json"));
            keep(c->Get(boardUrl("?top=4&player=" + std::to_string(who + 1))));
        }
        for (int i = 0; i < 2; ++i)
            keep(c->Post(boardUrl("/scores"), bearer(tokens[3]), json{{"ms", 4242}, {"report_id", rid}}.dump(),
                         "application/json"));
        keep(c->Post("/v1/boards/other_board/scores", bearer(tokens[2]), R"({"ms": 31})", "application/json"));
        keep(c->Get("/v1/boards/other_board?top=100"));
        keep(c->Get("/v1/me", bearer(tokens[4])));
        keep(c->Get("/v1/me", bearer(std::string(64, 'a'))));
        keep(c->Post("/v1/me/name", bearer(tokens[1]), R"({"name": "Богдан"})", "application/json"));
        keep(c->Post("/v1/me/name", bearer(tokens[1]), R"({"name": "Bob "})", "application/json"));
        keep(c->Post("/v1/me/name", bearer(std::string(64, 'a')), R"({"name": "Eve"})", "application/json"));
        keep(c->Get(boardUrl("?top=4&player=2")));
        return answers;
    };
    const Backend sqlite(StoreKind::Sqlite), pg(StoreKind::Postgres);
    const auto a = play(sqlite);
    const auto b = play(pg);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "answer " << i;
    // The script does meet the limits it is about.
    EXPECT_NE(std::find_if(a.begin(), a.end(), [](const std::string& s) { return s.rfind("429", 0) == 0; }), a.end());
}

// The same tables with the same columns, in the same order.
TEST(BothStores, KeepTheSameTables) {
    LogCapture logs;
    const Backend sqlite(StoreKind::Sqlite), pg(StoreKind::Postgres);
    { RunningServer a(sqlite.config()); }
    { RunningServer b(pg.config()); }
    std::map<std::string, std::string> fromSqlite, fromPg;
    {
        eng::sql::Db d(sqlite.database, false, false);
        eng::sql::Stmt s(d, "SELECT m.name, group_concat(c.name, ',') FROM sqlite_master m, pragma_table_info(m.name) c "
                            "WHERE m.type = 'table' GROUP BY m.name");
        while (s.step()) fromSqlite[s.getText(0)] = s.getText(1);
    }
    const std::string tables = pg.pg->query(
        Backend::kDbName,
        "SELECT string_agg(table_name || '=' || cols, ';') FROM (SELECT table_name, string_agg(column_name, ',' "
        "ORDER BY ordinal_position) AS cols FROM information_schema.columns WHERE table_schema = 'public' "
        "GROUP BY table_name) t");
    std::stringstream ss(tables);
    for (std::string item; std::getline(ss, item, ';');) fromPg[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
    EXPECT_EQ(fromSqlite, fromPg);
    EXPECT_EQ(fromSqlite.size(), 5u) << "players, scores, best, signin_buckets, schema_version";
}

// A board from before the version table (its version in user_version, no
// sign-in buckets) is brought up to date with everything in it kept.
TEST(SqliteStore, OldBoardIsMigratedKeepingItsScores) {
    LogCapture logs;
    TempDir dir;
    const auto file = dir.path / "scores.sqlite";
    {
        eng::sql::Db d(file, true, false);
        d.exec("CREATE TABLE players(id INTEGER PRIMARY KEY, name TEXT NOT NULL, token_hash BLOB NOT NULL UNIQUE, "
               "created TEXT NOT NULL);"
               "CREATE TABLE scores(id INTEGER PRIMARY KEY, board TEXT NOT NULL, player_id INTEGER NOT NULL "
               "REFERENCES players(id), ms INTEGER NOT NULL CHECK (ms > 0 AND ms <= 86400000), report_id TEXT, "
               "received_ms INTEGER NOT NULL, date TEXT NOT NULL, UNIQUE (player_id, report_id));"
               "CREATE TABLE best(board TEXT NOT NULL, player_id INTEGER NOT NULL REFERENCES players(id), ms INTEGER "
               "NOT NULL, date TEXT NOT NULL, score_id INTEGER NOT NULL, PRIMARY KEY (board, player_id));"
               "PRAGMA user_version = 1;");
        eng::sql::Stmt p(d, "INSERT INTO players(id, name, token_hash, created) VALUES (1, 'Old', ?1, '2026-01-01T00:00:00Z')");
        p.bindBlob(1, brask::lbserver::sha256(std::string(64, 'c'))).exec();
        d.exec("INSERT INTO scores VALUES (1, 'survival_time_best', 1, 4321, NULL, 0, '2026-01-01T00:00:00Z');"
               "INSERT INTO best VALUES ('survival_time_best', 1, 4321, '2026-01-01T00:00:00Z', 1);");
    }
    ServerConfig cfg = serverConfig(dir.path);
    RunningServer s(cfg);
    auto c = s.client();
    auto me = c->Get("/v1/me", bearer(std::string(64, 'c')));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    auto board = c->Get(boardUrl());
    ASSERT_TRUE(board);
    EXPECT_EQ(json::parse(board->body).at("top").at(0).at("ms").get<int64_t>(), 4321);
    EXPECT_EQ(signIn(*c, "New").id, 2);
    EXPECT_EQ(countRows(file, "SELECT MAX(version) FROM schema_version"), 2);
    EXPECT_EQ(countRows(file, "SELECT COUNT(*) FROM signin_buckets"), 1);
}

TEST(DatabaseUri, PasswordsAreMaskedWhereverTheyAre) {
    using brask::lbserver::maskedDatabase;
    using brask::lbserver::safeMessage;
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://brask:hunter22@db.example:5432/board", "postgresql://brask:***@db.example:5432/board"},
        {"POSTGRES://brask:p%40ss@db/board", "POSTGRES://brask:***@db/board"},
        {"postgresql://brask:a@b@db/board", "postgresql://brask:***@db/board"},
        {"postgresql://db/board?user=brask&password=hunter22&sslmode=require",
         "postgresql://db/board?user=brask&password=***&sslmode=require"},
        {"postgresql://brask@db/board", "postgresql://brask@db/board"},
        {"postgresql:///board?host=/run/postgresql", "postgresql:///board?host=/run/postgresql"},
        {"/var/lib/brask/user:pw@scores.sqlite", "/var/lib/brask/user:pw@scores.sqlite"},  // a file, not a URI
    };
    for (const Case& k : cases) EXPECT_EQ(maskedDatabase(k.given), k.shown) << k.given;
    EXPECT_TRUE(brask::lbserver::isPostgresUri("PostgreSQL://x"));
    EXPECT_FALSE(brask::lbserver::isPostgresUri("scores.sqlite"));
    const std::string uri = "postgresql://brask:p%40ss@db/board";
    EXPECT_EQ(safeMessage("password for p@ss failed\n\tline two", uri), "password for *** failed line two");
    EXPECT_EQ(safeMessage("bad token p%40ss", uri), "bad token ***");
}

}  // namespace
