// The score server under hostile or careless clients: bodies too large however
// they are sent, clients that trickle their requests, floods of sign-ins,
// names that disguise themselves and methods no path takes.
#include <atomic>
#include <thread>

#include "engine/leaderboard/protocol.h"
#include "support.h"

using namespace lbtest;
using brask::lbserver::ServerConfig;

namespace {

struct AbuseTest : ::testing::Test {
    TempDir dir;
    LogCapture logs;
    std::filesystem::path db() const { return dir.path / "scores.sqlite"; }
    int64_t players() const { return countRows(db(), "SELECT COUNT(*) FROM players"); }
    static bool healthy(const RunningServer& s) {
        auto r = s.client()->Get("/v1/health");
        return r && r->status == 200;
    }
};

std::string chunked(size_t chunkBytes, size_t chunks) {
    std::string body;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunkBytes);
    for (size_t i = 0; i < chunks; ++i) body += size + std::string(chunkBytes, 'x') + "\r\n";
    return body;
}

// However the body comes, past the limit it is refused with 413 while the
// client is still sending, and nothing of it is kept.
TEST_F(AbuseTest, OversizedBodiesAreRefusedHoweverTheyAreSent) {
    ServerConfig cfg = serverConfig(dir.path);
    cfg.maxBodyBytes = 1024;
    RunningServer s(cfg);
    const std::string post = "POST /v1/signin HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string body;  // sent over and over until the server answers; empty: nothing
        int status;
    };
    const Case cases[] = {
        {"declared too large", post + "Content-Length: 300000000\r\n\r\n", std::string(64 * 1024, 'x'), 413},
        {"chunked, large chunks", post + "Transfer-Encoding: chunked\r\n\r\n", chunked(1024, 64), 413},
        {"chunked, one huge chunk", post + "Transfer-Encoding: chunked\r\n\r\n10000000\r\n",
         std::string(64 * 1024, 'x'), 413},
        {"chunked, one-byte chunks", post + "Transfer-Encoding: chunked\r\n\r\n", chunked(1, 8192), 413},
        {"chunked, endless size line", post + "Transfer-Encoding: chunked\r\n\r\n", std::string(64 * 1024, 'f'), 413},
        {"neither length nor chunks", post + "\r\n", std::string(64 * 1024, 'x'), 411},
        {"another transfer encoding", post + "Transfer-Encoding: gzip\r\n\r\n", std::string(64 * 1024, 'x'), 501},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RawClient raw(s.port);
        ASSERT_TRUE(raw.send(k.head));
        // Up to 300 MiB if the server let it; the answer must come long before.
        size_t sent = 0;
        while (!raw.answered() && sent < (300u << 20) && raw.send(k.body)) sent += k.body.size();
        const std::string answer = raw.receive();
        EXPECT_EQ(statusOf(answer), k.status) << answer.substr(0, 200);
        EXPECT_LT(sent, 64u << 20) << "the server read far past the limit";
        EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer;
    }
    EXPECT_EQ(players(), 0);
    EXPECT_TRUE(healthy(s));
    // A chunked body within the limit is taken like any other.
    RawClient raw(s.port);
    const std::string name = R"({"name": "Ann"})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", name.size());
    ASSERT_TRUE(raw.send(post + "Transfer-Encoding: chunked\r\n\r\n" + size + name + "\r\n0\r\n\r\n"));
    EXPECT_EQ(statusOf(raw.receive(std::chrono::seconds(2))), 201);
    EXPECT_EQ(players(), 1);
    // So is a request whose client closed its sending side after it.
    RawClient done(s.port);
    ASSERT_TRUE(done.send(post + "Content-Length: " + std::to_string(name.size()) + "\r\n\r\n" + name));
    ::shutdown(done.fd, SHUT_WR);
    EXPECT_EQ(statusOf(done.receive(std::chrono::seconds(2))), 201);
    EXPECT_EQ(players(), 2);
}

// Clients that send their request a line at a time, or their body a byte at
// a time, hold no request thread: with a single one, another client is served
// while they trickle, and they get 408 once their time is up, though every
// single line arrives quickly.
TEST_F(AbuseTest, SlowClientsAreCutOffWhileOthersAreServed) {
    ServerConfig cfg = serverConfig(dir.path);
    cfg.threads = 1;
    cfg.headerTimeoutSeconds = 2;
    cfg.bodyTimeoutSeconds = 2;
    RunningServer s(cfg);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(s.port));
        ASSERT_TRUE(slow.back()->send("GET /v1/health HTTP/1.1\r\n"));
    }
    // This one's head is whole; its body never is.
    auto slowBody = std::make_unique<RawClient>(s.port);
    ASSERT_TRUE(slowBody->send("POST /v1/signin HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        for (int line = 0; trickling && line < 200; ++line) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (auto& c : slow) c->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
            slowBody->send(" ");
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto normal = s.client();
    auto r = normal->Get("/v1/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Answered while every slow client was still being waited for.
    for (auto& c : slow) EXPECT_FALSE(c->answered()) << c->receive(std::chrono::milliseconds(100));
    EXPECT_FALSE(slowBody->answered());

    for (auto& c : slow) EXPECT_EQ(statusOf(c->receive()), 408);
    EXPECT_EQ(statusOf(slowBody->receive()), 408);
    trickling = false;
    trickle.join();
    EXPECT_EQ(players(), 0);
    EXPECT_TRUE(healthy(s));
}

// One address gets a handful of new players per window; others are not held
// up, and a forwarded-for header counts only behind a proxy that says so.
TEST_F(AbuseTest, SignInFloodFromOneAddressGets429AfterTheLimit) {
    ServerConfig cfg = serverConfig(dir.path);
    cfg.signInLimit = 3;
    cfg.signInWindowSeconds = 3600;
    auto signInFrom = [](int port, const char* from, const std::string& extraHeaders = {}) {
        RawClient raw(port, from);
        const std::string body = R"({"name": "Flood"})";
        raw.send("POST /v1/signin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extraHeaders +
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return raw.receive();
    };
    {
        RunningServer s(cfg);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(signInFrom(s.port, "127.0.0.1")), 201) << i;
        for (int i = 0; i < 20; ++i) {
            const std::string spoofed = "X-Forwarded-For: 198.51.100." + std::to_string(i) + "\r\n";
            const std::string answer = signInFrom(s.port, "127.0.0.1", spoofed);
            ASSERT_EQ(statusOf(answer), 429) << answer;
            EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
        }
        EXPECT_EQ(statusOf(signInFrom(s.port, "127.0.0.2")), 201) << "another address";
        EXPECT_EQ(players(), 4);
    }
    cfg.behindProxy = true;
    RunningServer s(cfg);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(statusOf(signInFrom(s.port, "127.0.0.1", "X-Forwarded-For: 10.0.0.1, 203.0.113.7\r\n")), 201);
    EXPECT_EQ(statusOf(signInFrom(s.port, "127.0.0.1", "X-Forwarded-For: 203.0.113.7\r\n")), 429);
    EXPECT_EQ(statusOf(signInFrom(s.port, "127.0.0.1", "X-Forwarded-For: 203.0.113.8\r\n")), 201);
    EXPECT_EQ(players(), 8);
}

// Characters that hide or reorder text make one name pass for another: 422.
// The game's client drops them before it signs in.
TEST_F(AbuseTest, NamesWithControlOrTextDirectionCharactersAreRefused) {
    RunningServer s(serverConfig(dir.path));
    auto c = s.client();
    const char* refused[] = {
        "\u202Enimda",      // right-to-left override: shows as "admin"
        "Ann\u202C",        // pop directional formatting
        "a\u2066b\u2069",   // left-to-right isolate, pop isolate
        "\u200FAnn",        // right-to-left mark
        "Ann\u061C",        // Arabic letter mark
        "a\u0007b",         // bell
        "a\u0085b",         // next line (C1)
        "a\u2028b",         // line separator
        "tab\there",
    };
    for (const char* name : refused) {
        auto r = c->Post("/v1/signin", json{{"name", name}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << json(name).dump();
        EXPECT_TRUE(eng::lb::hasControlOrBidiCharacters(name)) << json(name).dump();
        const std::string cleaned = eng::lb::cleanPlayerName(name);
        EXPECT_FALSE(eng::lb::hasControlOrBidiCharacters(cleaned)) << json(cleaned).dump();
        EXPECT_TRUE(eng::lb::validPlayerName(cleaned)) << json(cleaned).dump();
    }
    EXPECT_EQ(players(), 0);
    for (const char* name : {"Ann", "Олена", "عمر", "Zoë 🎯", "李"}) {
        auto r = c->Post("/v1/signin", json{{"name", name}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 201) << name;
    }
    EXPECT_EQ(players(), 5);
}

// Known paths answer other methods with 405 and the methods they take; no body
// of such a request is read.
TEST_F(AbuseTest, OtherMethodsOnKnownPathsGet405) {
    RunningServer s(serverConfig(dir.path));
    struct Case {
        const char* method;
        std::string path;
        const char* allow;  // null: an unknown path, 404
    };
    const std::string board = std::string("/v1/boards/") + kBoard;
    const Case cases[] = {
        {"DELETE", "/v1/signin", "POST"},        {"PUT", "/v1/signin", "POST"},
        {"GET", "/v1/signin", "POST"},           {"DELETE", board, "GET, HEAD"},
        {"PATCH", board + "/scores", "POST"},    {"DELETE", board + "/scores", "POST"},
        {"POST", "/v1/health", "GET, HEAD"},     {"OPTIONS", "/v1/me", "GET, HEAD"},
        {"TRACE", "/v1/health", "GET, HEAD"},    {"DELETE", "/v1/players/1", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + k.path);
        RawClient raw(s.port);
        ASSERT_TRUE(raw.send(std::string(k.method) + " " + k.path +
                             " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1000000\r\n"));
        const std::string answer = raw.receive();
        EXPECT_EQ(statusOf(answer), k.allow ? 405 : 404) << answer;
        if (k.allow) {
            EXPECT_NE(answer.find(std::string("Allow: ") + k.allow + "\r\n"), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(players(), 0);
    auto c = s.client();
    auto head = c->Head("/v1/health");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(healthy(s));
}

}  // namespace
