// The score server under hostile or careless clients: bodies too large however
// they are sent, clients that trickle their requests, floods of sign-ins,
// names that disguise themselves, malformed heads, one address holding
// connections, and methods no path takes.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/leaderboard/connection_gate.h"
#include "engine/leaderboard/protocol.h"
#include "support.h"
#include "tests/support/server_process.h"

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
    // A rename is held to the same: the player keeps the old name.
    const SignedIn keeper = signIn(*c, "Keeper");
    auto rename = [&](const std::string& name) { return lbtest::rename(*c, keeper.token, name); };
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
        EXPECT_EQ(rename(name), 422) << json(name).dump();
        EXPECT_TRUE(eng::lb::hasControlOrBidiCharacters(name)) << json(name).dump();
        const std::string cleaned = eng::lb::cleanPlayerName(name);
        EXPECT_FALSE(eng::lb::hasControlOrBidiCharacters(cleaned)) << json(cleaned).dump();
        EXPECT_TRUE(eng::lb::validPlayerName(cleaned)) << json(cleaned).dump();
    }
    EXPECT_EQ(players(), 1);
    EXPECT_EQ(countRows(db(), "SELECT COUNT(*) FROM players WHERE name = 'Keeper'"), 1);
    for (const char* name : {"Ann", "Олена", "عمر", "Zoë 🎯", "李"}) {
        auto r = c->Post("/v1/signin", json{{"name", name}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 201) << name;
        EXPECT_EQ(rename(name), 200) << name;
    }
    EXPECT_EQ(players(), 6);
}

// A name that is blank, or begins or ends with a space or a character that
// draws nothing, could pass for another (" Ann", "Ann\u200B") or for none:
// 422, one table row for each kind of such character. Inside a name they are
// taken, and so are well-formed emoji endings. The game's client trims them.
TEST_F(AbuseTest, NamesBlankOrWithInvisibleEndsAreRefused) {
    RunningServer s(serverConfig(dir.path));
    auto c = s.client();
    const SignedIn keeper = signIn(*c, "Keeper");
    auto rename = [&](const std::string& name) { return lbtest::rename(*c, keeper.token, name); };
    struct Case {
        const char* what;
        const char* name;
        const char* cleaned;  // what the game's client would send instead
    };
    const Case refused[] = {
        {"byte order mark first", "\uFEFFAnn", "Ann"},
        {"byte order mark alone", "\uFEFF", "Player"},
        {"zero-width space alone", "\u200B", "Player"},
        {"zero-width space last", "Ann\u200B", "Ann"},
        {"zero-width joiner last", "Ann\u200D", "Ann"},
        {"no-break space first", "\u00A0Ann", "Ann"},
        {"no-break spaces only", "\u00A0\u00A0", "Player"},
        {"word joiner last", "Ann\u2060", "Ann"},
        {"soft hyphen first", "\u00ADAnn", "Ann"},
        {"soft hyphen alone", "\u00AD", "Player"},
        {"tag characters after a name", "Ann\U000E0041\U000E0042", "Ann"},
        {"tag characters only", "\U000E0041\U000E007F", "Player"},
        {"spaces only", "   ", "Player"},
        {"space first", " Ann", "Ann"},
        {"space last", "Ann ", "Ann"},
        {"ideographic space last", "Ann\u3000", "Ann"},
        {"em space first", "\u2003Ann", "Ann"},
        {"braille blank alone", "\u2800", "Player"},
        {"Hangul filler alone", "\u3164", "Player"},
        {"variation selector first", "\uFE0FAnn", "Ann"},
        {"variation selector after a letter", "Ann\uFE0F", "Ann"},
        {"Mongolian vowel separator last", "Ann\u180E", "Ann"},
    };
    for (const Case& k : refused) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(eng::lb::hasBlankOrInvisibleEnds(k.name));
        auto r = c->Post("/v1/signin", json{{"name", k.name}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << r->body;
        EXPECT_NE(r->body.find("\"error\""), std::string::npos) << r->body;
        EXPECT_EQ(rename(k.name), 422);
        EXPECT_EQ(eng::lb::cleanPlayerName(k.name), k.cleaned);
    }
    EXPECT_EQ(players(), 1);
    EXPECT_EQ(countRows(db(), "SELECT COUNT(*) FROM players WHERE name = 'Keeper'"), 1);
    const char* taken[] = {
        "Ann Lee",  // a space inside
        "a\u00ADb",  // a soft hyphen inside
        "Zoë 🎯",
        "\u2764\uFE0F",  // heart, shown as emoji
        "Ann \U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",  // a flag by its tags
        "\U0001F468\u200D\U0001F692",  // joined emoji
    };
    for (const char* name : taken) {
        SCOPED_TRACE(json(name).dump());
        EXPECT_FALSE(eng::lb::hasBlankOrInvisibleEnds(name));
        EXPECT_EQ(eng::lb::cleanPlayerName(name), name);
        auto r = c->Post("/v1/signin", json{{"name", name}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 201) << r->body;
        EXPECT_EQ(rename(name), 200);
    }
    EXPECT_EQ(players(), 1 + static_cast<int64_t>(std::size(taken)));
}

// Request heads are read strictly: a header line without a colon, a folded
// line, a control character (a NUL after a token among them) or a header name
// that is not a token gets 400 before any handler sees it; a good head on the
// same server is answered.
TEST_F(AbuseTest, MalformedHeadersGet400) {
    using namespace std::string_literals;  // "...\0..."s keeps the NUL
    RunningServer s(serverConfig(dir.path));
    const std::string get = "GET /v1/health HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"no colon", get + "X-Thing value\r\n\r\n", 400},
        {"folded line", get + "X-Thing: a\r\n  b\r\n\r\n", 400},
        {"folded with a tab", get + "X-Thing: a\r\n\tb\r\n\r\n", 400},
        {"NUL after a token", get + "X-Thing: a\0b\r\n\r\n"s, 400},
        {"NUL in a name", get + "X-Th\0ing: a\r\n\r\n"s, 400},
        {"bare LF in a value", get + "X-Thing: a\nHost: y\r\n\r\n", 400},
        {"bare CR in a value", get + "X-Thing: a\rb\r\n\r\n", 400},
        {"space before the colon", get + "X-Thing : a\r\n\r\n", 400},
        {"no name", get + ": a\r\n\r\n", 400},
        {"NUL in the request line", "GET /v1/health\0 HTTP/1.1\r\nHost: x\r\n\r\n"s, 400},
        {"a tab and an empty value", get + "X-Thing:\ta b\r\nX-Empty:\r\nConnection: close\r\n\r\n", 200},
        {"plain", get + "Connection: close\r\n\r\n", 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RawClient raw(s.port);
        ASSERT_TRUE(raw.send(k.head));
        const std::string answer = raw.receive(std::chrono::seconds(3));
        EXPECT_EQ(statusOf(answer), k.status) << answer;
        if (k.status == 400) {
            EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer;
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        }
    }
    EXPECT_TRUE(healthy(s));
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
        {"GET", "/v1/me/name", "POST"},          {"PUT", "/v1/me/name", "POST"},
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

// The soft open-file limit of a process, as /proc shows it.
long softFileLimit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 26);
    return -1;
}

// 1,100 idle sockets from one address, the server started under a soft limit
// of 1024 open files (and a hard one of 1024, where raising it does not help,
// or 4096, where the server raises it at start): the address gets its few
// connections and 503 for the rest, and a client from another address is
// answered every time.
TEST(ConnectionCaps, IdleSocketsFromOneAddressLeaveOthersServed) {
    const std::string binary = std::string(BRASK_BINARY_DIR) + "/bin/brask-leaderboard";
    for (const rlim_t hard : {rlim_t{1024}, rlim_t{4096}}) {
        SCOPED_TRACE("hard limit " + std::to_string(hard));
        TempDir dir;
        testsupport::ServerProcess server(binary, dir.path / "server.log",
                                          {"--board", kBoard, "--db", (dir.path / "scores.sqlite").string(), "--sync",
                                           "normal", "--quiet"},
                                          {1024, hard});
        ASSERT_TRUE(server.ready()) << readBytes(dir.path / "server.log");
        EXPECT_EQ(softFileLimit(server.pid), static_cast<long>(hard));

        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 1100; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.port, "127.0.0.1"));
            ASSERT_GE(idle.back()->fd, 0) << i;
        }
        int answered = 0;
        for (int i = 0; i < 50; ++i) {
            RawClient other(server.port, "127.0.0.2");
            other.send("GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            if (statusOf(other.receive(std::chrono::seconds(5))) == 200) ++answered;
        }
        EXPECT_EQ(answered, 50);
        // All but the address's own few were turned away at once, not left waiting.
        int refused = 0;
        for (auto& c : idle)
            if (c->answered() && statusOf(c->receive(std::chrono::milliseconds(200))) == 503) ++refused;
        EXPECT_GE(refused, 1100 - 32);
        EXPECT_LT(refused, 1100);
    }
}

// The key an address counts under: an IPv4 address by itself, an IPv6 one by
// its /64; the forwarded address is the last entry, when it is one.
TEST(ConnectionCaps, AddressesCountByTheirKey) {
    using brask::lbserver::addressKey;
    using brask::lbserver::lastForwardedAddress;
    EXPECT_EQ(addressKey("203.0.113.7"), "203.0.113.7");
    EXPECT_NE(addressKey("203.0.113.7"), addressKey("203.0.113.8"));
    EXPECT_EQ(addressKey("2001:db8:1:2::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(addressKey("2001:db8:1:2:ffff:eeee:dddd:9"), addressKey("2001:db8:1:2::1"));
    EXPECT_NE(addressKey("2001:db8:1:3::1"), addressKey("2001:db8:1:2::1"));
    EXPECT_EQ(lastForwardedAddress("198.51.100.1, 203.0.113.7 "), "203.0.113.7");
    EXPECT_EQ(lastForwardedAddress("2001:db8::1"), "2001:db8::1");
    EXPECT_EQ(lastForwardedAddress("203.0.113.7, unknown"), "");
    EXPECT_EQ(lastForwardedAddress(""), "");
}

// A listening loopback socket for a gate of the test's own.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

// Behind a proxy every connection comes from the proxy: those count only in
// all, while each address it forwards (an IPv6 /64 as one) holds at most its
// share of the request threads, the next request from it getting 503 at once.
// Without the proxy setting the same address gets its few connections only.
TEST(ConnectionCaps, BehindAProxyTheForwardedAddressIsCappedPerRequestThread) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> inside{0};
    auto serve = [&](httplib::Stream& stream, bool, bool& closed) {
        ++inside;
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return release; });
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        closed = true;
        return stream.write(ok.data(), ok.size()) == static_cast<ssize_t>(ok.size());
    };
    auto request = [](const std::string& forwardedFor) {
        return "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwardedFor + "\r\n\r\n";
    };
    brask::lbserver::GateLimits limits;
    limits.threads = 4;
    limits.connectionsPerAddress = 2;
    limits.requestsPerForwardedAddress = 1;
    limits.behindProxy = true;
    int port = 0;
    const int fd = listenOnLoopback(port);
    ASSERT_GE(fd, 0);
    {
        brask::lbserver::ConnectionGate gate(fd, limits, serve, [](const std::string&) {});
        RawClient first(port), v6(port);
        ASSERT_TRUE(first.send(request("203.0.113.7")));
        ASSERT_TRUE(v6.send(request("2001:db8:1:2::1")));
        ASSERT_TRUE(eventually([&] { return inside == 2; }));
        struct Case {
            const char* forwardedFor;
            int status;  // 0: let in (it waits with the others)
        };
        const Case cases[] = {
            {"203.0.113.7", 503},      {"198.51.100.1, 203.0.113.7", 503},  // the proxy's entry is the last
            {"2001:db8:1:2::99", 503},  // the same /64
            {"2001:db8:1:3::1", 0},    {"203.0.113.8", 0},
        };
        std::vector<std::unique_ptr<RawClient>> waiting;
        for (const Case& k : cases) {
            SCOPED_TRACE(k.forwardedFor);
            auto c = std::make_unique<RawClient>(port);
            ASSERT_TRUE(c->send(request(k.forwardedFor)));
            if (k.status) {
                EXPECT_EQ(statusOf(c->receive(std::chrono::seconds(5))), k.status);
            } else {
                waiting.push_back(std::move(c));
            }
        }
        // Five connections from the proxy at once, over the two of one address: none refused.
        ASSERT_TRUE(eventually([&] { return inside == 4; }));
        {
            std::lock_guard lk(m);
            release = true;
        }
        cv.notify_all();
        for (RawClient* c : {&first, &v6, waiting[0].get(), waiting[1].get()})
            EXPECT_EQ(statusOf(c->receive(std::chrono::seconds(5))), 200);
    }
    // The same address without the setting: two connections, then 503.
    limits.behindProxy = false;
    const int plain = listenOnLoopback(port);
    ASSERT_GE(plain, 0);
    release = false;
    inside = 0;
    {
        brask::lbserver::ConnectionGate gate(plain, limits, serve, [](const std::string&) {});
        RawClient a(port), b(port), c(port);
        EXPECT_EQ(statusOf(c.receive(std::chrono::seconds(5))), 503);
        RawClient fromElsewhere(port, "127.0.0.2");
        ASSERT_TRUE(fromElsewhere.send(request("203.0.113.7")));
        ASSERT_TRUE(eventually([&] { return inside == 1; }));
        {
            std::lock_guard lk(m);
            release = true;
        }
        cv.notify_all();
        EXPECT_EQ(statusOf(fromElsewhere.receive(std::chrono::seconds(5))), 200);
    }
}

}  // namespace
