#include "app/leaderboard/score_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app/leaderboard/score_store.h"
#include "engine/leaderboard/protocol.h"
#include "engine/leaderboard/sqlite_db.h"
#include "engine/services/log.h"

namespace brask::lbserver {

using json = nlohmann::json;
namespace lb = eng::lb;

namespace {

// Request threads log at once; the log service expects one caller at a time.
std::mutex gLogMutex;
void logLine(eng::log::Level level, const std::string& line) {
    std::lock_guard lk(gLogMutex);
    eng::log::write(level, line);
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"error", message}});
}

std::optional<json> parseBody(const httplib::Request& req, httplib::Response& res) {
    try {
        json j = json::parse(req.body);
        if (j.is_object()) return j;
    } catch (const json::exception&) {
    }
    fail(res, 400, "malformed JSON: expected an object");
    return std::nullopt;
}

std::optional<long long> wholeNumber(const std::string& s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

json entryJson(const BoardEntry& e) {
    return {{"rank", e.rank}, {"player_id", e.playerId}, {"player", e.player}, {"ms", e.ms}, {"date", e.date}};
}

const char* statusText(int status) {
    switch (status) {
        case 400: return "bad request";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 413: return "request body too large";
        case 414: return "request line too long";
        case 503: return "busy, try again";
        default: return status >= 500 ? "server error" : "request refused";
    }
}

}  // namespace

struct ScoreServer::Impl {
    ServerConfig config;
    std::set<std::string> boards;
    ScoreStore store;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::atomic<bool> finished{false};
    int listenSocket = -1;
    std::mutex stopMutex;

    explicit Impl(ServerConfig c)
        : config(std::move(c)), boards(config.boards.begin(), config.boards.end()),
          store(config.database, config.fullSync) {
        routes();
    }

    // The player behind the bearer token; without one, a 401 is written.
    std::optional<Player> authenticate(const httplib::Request& req, httplib::Response& res) {
        const std::string h = req.get_header_value("Authorization");
        constexpr std::string_view scheme = "bearer ";
        std::string token;
        if (h.size() > scheme.size()) {
            std::string head = h.substr(0, scheme.size());
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (head == scheme) token = h.substr(scheme.size());
        }
        std::optional<Player> p;
        if (token.size() == 2 * lb::kTokenBytes && lb::isHex(token)) p = store.playerByTokenHash(sha256(token));
        if (!p) {
            res.set_header("WWW-Authenticate", "Bearer");
            fail(res, 401, "missing or wrong token");
        }
        return p;
    }

    bool knownBoard(const std::string& id, httplib::Response& res) {
        if (boards.count(id)) return true;
        fail(res, 404, "unknown leaderboard");
        return false;
    }

    void routes() {
        http.Get(lb::kHealthPath, [this](const httplib::Request&, httplib::Response& res) {
            reply(res, 200, json{{"ok", true}, {"boards", config.boards}});
        });

        http.Post(lb::kSignInPath, [this](const httplib::Request& req, httplib::Response& res) {
            auto body = parseBody(req, res);
            if (!body) return;
            const auto it = body->find("name");
            if (it == body->end() || !it->is_string() || !lb::validPlayerName(it->get<std::string>()))
                return fail(res, 400, "expected {\"name\": 1 to 64 bytes of text}");
            const std::string token = lb::randomHex(lb::kTokenBytes);
            const Player p = store.createPlayer(it->get<std::string>(), sha256(token));
            logLine(eng::log::Level::Info, "signed in player " + std::to_string(p.id));
            reply(res, 201, json{{"player_id", p.id}, {"name", p.name}, {"token", token}});
        });

        http.Get(lb::kMePath, [this](const httplib::Request& req, httplib::Response& res) {
            if (auto p = authenticate(req, res)) reply(res, 200, json{{"player_id", p->id}, {"name", p->name}});
        });

        http.Post(R"(/v1/boards/([A-Za-z0-9_.\-]{1,64})/scores)",
                  [this](const httplib::Request& req, httplib::Response& res) { postScore(req, res); });

        http.Get(R"(/v1/boards/([A-Za-z0-9_.\-]{1,64}))",
                 [this](const httplib::Request& req, httplib::Response& res) { getBoard(req, res); });

        // httplib listens with a backlog of 5: a burst of new connections
        // beyond it waits a second for a SYN resend. Keep the socket to widen it.
        http.set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            listenSocket = sock;
        });
        http.set_payload_max_length(config.maxBodyBytes);
        http.set_tcp_nodelay(true);
        http.set_read_timeout(5, 0);
        http.set_write_timeout(5, 0);
        const int threads = config.threads;
        http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };

        http.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request&, httplib::Response& res) {
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                fail(res, res.status, statusText(res.status));
                return httplib::Server::HandlerResponse::Handled;
            }));
        http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown";
            bool busy = false;
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const eng::sql::Error& e) {
                what = e.what();
                busy = (e.code & 0xff) == 5 /* SQLITE_BUSY */ || (e.code & 0xff) == 6 /* SQLITE_LOCKED */;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            logLine(eng::log::Level::Error, req.method + " " + req.path + ": " + what);
            if (busy) res.set_header("Retry-After", "1");
            fail(res, busy ? 503 : 500, busy ? "busy, try again" : "server error");
        });
        // Method, path and status only: never headers (the token) or bodies.
        http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            if (config.quiet) return;
            logLine(eng::log::Level::Info, req.remote_addr + " " + req.method + " " + req.path + " " +
                                               std::to_string(res.status));
        });
    }

    void postScore(const httplib::Request& req, httplib::Response& res) {
        auto p = authenticate(req, res);
        if (!p) return;
        const std::string board = req.matches[1];
        if (!knownBoard(board, res)) return;
        auto body = parseBody(req, res);
        if (!body) return;
        const auto ms = body->find("ms");
        if (ms == body->end() || !ms->is_number_integer())
            return fail(res, 400, "expected {\"ms\": whole milliseconds}");
        // Unsigned values beyond int64 fail the bound check below, not wrap.
        const bool big = ms->is_number_unsigned() && ms->get<uint64_t>() > static_cast<uint64_t>(lb::kMaxScoreMs);
        const int64_t value = big ? lb::kMaxScoreMs + 1 : ms->get<int64_t>();
        if (!lb::scoreInBounds(value))
            return fail(res, 422, "score out of bounds: 0 < ms <= " + std::to_string(lb::kMaxScoreMs));
        std::string reportId;
        if (const auto rid = body->find("report_id"); rid != body->end() && !rid->is_null()) {
            if (!rid->is_string()) return fail(res, 400, "report_id: expected 16 to 64 hex digits");
            reportId = rid->get<std::string>();
            if (reportId.size() < 16 || reportId.size() > 64 || !lb::isHex(reportId))
                return fail(res, 400, "report_id: expected 16 to 64 hex digits");
        }
        const RateLimit limit{config.rateLimit, static_cast<int64_t>(config.rateWindowSeconds) * 1000};
        const SubmitResult r = store.submit(p->id, board, value, reportId, lb::nowUnixMs(), limit);
        switch (r.outcome) {
            case Submit::RateLimited:
                res.set_header("Retry-After", std::to_string(r.retryAfterSeconds));
                return fail(res, 429, "too many scores; try again later");
            case Submit::Duplicate:
                return reply(res, 200, json{{"stored", false}, {"duplicate", true}, {"rank", r.rank}, {"best_ms", r.bestMs}});
            case Submit::Stored:
                return reply(res, 201, json{{"stored", true}, {"rank", r.rank}, {"best_ms", r.bestMs}});
        }
    }

    void getBoard(const httplib::Request& req, httplib::Response& res) {
        const std::string board = req.matches[1];
        if (!knownBoard(board, res)) return;
        int top = std::min(10, config.maxTop);
        if (req.has_param("top")) {
            const auto v = wholeNumber(req.get_param_value("top"));
            if (!v || *v < 1 || *v > config.maxTop)
                return fail(res, 400, "top: expected 1 to " + std::to_string(config.maxTop));
            top = static_cast<int>(*v);
        }
        std::optional<int64_t> player;
        if (req.has_param("player")) {
            const auto v = wholeNumber(req.get_param_value("player"));
            if (!v || *v < 1) return fail(res, 400, "player: expected a player id");
            player = *v;
        }
        const BoardView v = store.board(board, top, player);
        json top_ = json::array();
        for (const auto& e : v.top) top_.push_back(entryJson(e));
        reply(res, 200, json{{"board", board}, {"top", top_}, {"own", v.own ? entryJson(*v.own) : json(nullptr)}});
    }
};

ScoreServer::ScoreServer(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

ScoreServer::~ScoreServer() { stop(); }

int ScoreServer::start() {
    Impl& m = *impl_;
    if (m.thread.joinable()) return m.port;
    const ServerConfig& c = m.config;
    if (c.port == 0) {
        m.port = m.http.bind_to_any_port(c.bind);
        if (m.port <= 0) throw std::runtime_error("cannot listen on " + c.bind + " (any port)");
    } else {
        if (!m.http.bind_to_port(c.bind, c.port))
            throw std::runtime_error("cannot listen on " + c.bind + ":" + std::to_string(c.port));
        m.port = c.port;
    }
    // Linux takes a second listen() on a listening socket as a new backlog.
    if (m.listenSocket >= 0) ::listen(m.listenSocket, SOMAXCONN);
    m.thread = std::thread([&m] {
        m.http.listen_after_bind();
        m.finished = true;
    });
    return m.port;
}

void ScoreServer::stop() {
    Impl& m = *impl_;
    std::lock_guard lk(m.stopMutex);
    if (!m.thread.joinable()) return;
    // Server::stop() does nothing until the accept loop runs: wait for it.
    while (!m.http.is_running() && !m.finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m.http.is_running()) m.http.stop();
    m.thread.join();
}

int ScoreServer::port() const { return impl_->port; }
const ServerConfig& ScoreServer::config() const { return impl_->config; }

}  // namespace brask::lbserver
