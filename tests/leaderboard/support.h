#pragma once
// Shared pieces of the leaderboard tests: temporary folders, free ports, a
// score server run in-process, and direct looks into its database.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/leaderboard/score_server.h"
#include "engine/leaderboard/sqlite_db.h"
#include "engine/services/log.h"
#include "tests/support/free_port.h"

namespace lbtest {

using json = nlohmann::json;
constexpr const char* kBoard = "survival_time_best";

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "brask-lb-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// A loopback port nobody listens on (for now).
inline int freePort() { return testsupport::freeLoopbackPort(); }

// Calls `step` until `done` holds; false if it never did within `limit`
// (a safety net against hangs, not a speed check).
inline bool eventually(const std::function<bool()>& done, const std::function<void()>& step = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline int64_t countRows(const std::filesystem::path& db, const char* sqlText) {
    eng::sql::Db d(db, false, false);
    eng::sql::Stmt s(d, sqlText);
    return s.step() ? s.getInt(0) : -1;
}

inline std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline brask::lbserver::ServerConfig serverConfig(const std::filesystem::path& dir) {
    brask::lbserver::ServerConfig c;
    c.port = 0;
    c.database = dir / "scores.sqlite";
    c.boards = {kBoard, "other_board"};
    c.rateLimit = 1000;
    c.signInLimit = 1000000;  // every client here comes from one address
    c.quiet = true;
    c.fullSync = false;
    return c;
}

// A score server on a free loopback port, stopped when it goes.
struct RunningServer {
    std::unique_ptr<brask::lbserver::ScoreServer> server;
    int port = 0;
    explicit RunningServer(brask::lbserver::ServerConfig c)
        : server(std::make_unique<brask::lbserver::ScoreServer>(std::move(c))), port(server->start()) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_connection_timeout(std::chrono::seconds(5));
        c->set_read_timeout(std::chrono::seconds(10));
        c->set_tcp_nodelay(true);  // else Nagle and delayed ACKs add 40 ms a request
        return c;
    }
};

struct SignedIn {
    int64_t id = 0;
    std::string token;
};

inline SignedIn signIn(httplib::Client& c, const std::string& name) {
    auto r = c.Post("/v1/signin", json{{"name", name}}.dump(), "application/json");
    if (!r || r->status != 201) throw std::runtime_error("sign-in failed");
    const json j = json::parse(r->body);
    return {j.at("player_id").get<int64_t>(), j.at("token").get<std::string>()};
}

inline httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Status of a rename, 0 when there was no answer.
inline int rename(httplib::Client& c, const std::string& token, const std::string& name) {
    auto r = c.Post("/v1/me/name", bearer(token), json{{"name", name}}.dump(), "application/json");
    return r ? r->status : 0;
}

// Status of a score report, 0 when there was no answer.
inline int report(httplib::Client& c, const std::string& token, int64_t ms, const std::string& board = kBoard,
                  const std::string& reportId = {}) {
    json body = {{"ms", ms}};
    if (!reportId.empty()) body["report_id"] = reportId;
    auto r = c.Post("/v1/boards/" + board + "/scores", bearer(token), body.dump(), "application/json");
    return r ? r->status : 0;
}

// A plain TCP connection to a test server, for requests no HTTP client would
// send (or would send this slowly).
struct RawClient {
    int fd = -1;
    explicit RawClient(int port, const char* from = "127.0.0.1") {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);  // any 127.x.y.z is this machine
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient() {
        if (fd >= 0) ::close(fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    // False once the server stopped taking bytes (it answered and closed).
    bool send(const std::string& bytes) const {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    // True when the server has sent something (or closed), without waiting.
    bool answered() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // What the server sends until it closes, or until `limit` passes.
    std::string receive(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + limit;
        char buf[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
};

// The status of an HTTP answer's first line, 0 when there is none.
inline int statusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

// Keeps the log off stderr for a test and records its lines.
struct LogCapture {
    std::vector<std::string> lines;
    std::mutex m;
    int id;
    LogCapture() {
        eng::log::setQuiet(true);
        id = eng::log::addSink([this](eng::log::Level, std::string_view l) {
            std::lock_guard lk(m);
            lines.emplace_back(l);
        });
    }
    ~LogCapture() {
        eng::log::removeSink(id);
        eng::log::setQuiet(false);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lk(m);
        return lines;
    }
};

}  // namespace lbtest
