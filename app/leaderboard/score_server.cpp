/*
 * Answers the leaderboard's HTTP requests: signing in, renaming, posting scores and reading
 * boards, with JSON replies. start() binds the port and hands the socket to a ConnectionGate,
 * which passes requests to httplib through HttpCore::serveOne. There admit() turns away bad
 * requests before their body is read, then a route handler reads the body, checks the token and
 * the fields, and calls the ScoreStore. Handlers write their own refusals with fail(); exceptions
 * from the store end in the exception handler, which makes them a 503 or 500. Routes and settings
 * are fixed in the constructor, so request threads read them without a lock.
 */
#include "app/leaderboard/score_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>
#include <unordered_map>

#include "app/leaderboard/connection_gate.h"
#include "app/leaderboard/db_uri.h"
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

// dump() throws on a string that is not valid UTF-8, so any text put in a reply has to be checked
// or come from parsed JSON.
void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Writes the answer but does not end the request: the caller must return right after, or a later
// reply() replaces this one.
void fail(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"error", message}});
}

// Empty text and broken JSON throw and land in the empty catch; valid JSON that is no object, such
// as [1], falls out of the try. Both end in the same 400, and the caller only has to return on
// nullopt.
std::optional<json> parseBody(const std::string& text, httplib::Response& res) {
    try {
        json j = json::parse(text);
        if (j.is_object()) return j;
    } catch (const json::exception&) {
    }
    fail(res, 400, "malformed JSON: expected an object");
    return std::nullopt;
}

// The whole string must be one decimal number. "12" gives 12 and "-3" gives -3, while "12a" stops
// before the end, "+5" and " 5" don't start with a digit, and a value beyond long long reports an
// error; those all give nullopt. Callers check the sign and range themselves.
std::optional<long long> wholeNumber(const std::string& s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Why `body` holds no name the board can show (the status and the message),
// or a status of 0 and the name. Sign-ins and renames are held to the same.
std::pair<int, std::string> nameFrom(const json& body) {
    // A missing name and one that is not a string are both a 400. The tests below run in a fixed
    // order, so a name that breaks several rules is answered for the first one only.
    const auto it = body.find("name");
    if (it == body.end() || !it->is_string()) return {400, "expected {\"name\": 1 to 64 bytes of text}"};
    std::string name = it->get<std::string>();
    // Such a name could pass for another one on the board.
    if (lb::hasControlOrBidiCharacters(name)) return {422, "a name can't hold control or text-direction characters"};
    if (!lb::validPlayerName(name)) return {400, "expected {\"name\": 1 to 64 bytes of text}"};
    if (lb::hasBlankOrInvisibleEnds(name))
        return {422, "a name can't be blank, nor begin or end with a space or an invisible character"};
    return {0, std::move(name)};
}

json entryJson(const BoardEntry& e) {
    return {{"rank", e.rank}, {"player_id", e.playerId}, {"player", e.player}, {"ms", e.ms}, {"date", e.date}};
}

// Messages for statuses that httplib sets without a body, used by the error handler. admit() takes
// its 411 and 415 texts from here too, so both ways give the same words. Statuses not listed get a
// general text, so 502 reads "server error" and 416 "request refused".
const char* statusText(int status) {
    switch (status) {
        case 400: return "bad request";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 408: return "the request took too long";
        case 411: return "a body needs a Content-Length or chunked transfer encoding";
        case 413: return "request body too large";
        case 414: return "request line too long";
        case 415: return "expected a JSON body";
        case 501: return "transfer encoding not supported";
        case 503: return "busy, try again";
        default: return status >= 500 ? "server error" : "request refused";
    }
}

// httplib's request handling, fed one request at a time by the connection gate.
class HttpCore final : public httplib::Server {
public:
    // process_request is a protected member of httplib::Server, hence the subclass. With `last`
    // set, httplib announces in its answer that the connection closes; `closed` comes back true
    // when the connection can't be used for another request.
    bool serveOne(httplib::Stream& stream, bool last, bool& closed) {
        return process_request(stream, last, closed, nullptr);
    }
    // The bound socket, handed over: httplib no longer knows it.
    int takeListeningSocket() { return svr_sock_.exchange(INVALID_SOCKET); }
};

}  // namespace

// The server's whole state, kept on the heap so that the callbacks that capture its address stay
// valid. The member order matters: the constructor builds `boards` and `store` from `config`, and
// destruction runs in the reverse order.
struct ScoreServer::Impl {
    // The paths there are, and the methods each takes.
    struct Route {
        std::regex path;
        bool post;  // POST only; else GET and HEAD
    };

    ServerConfig config;
    // The same ids as config.boards, as a set for quick lookup. The health reply sends the
    // configured list instead, which keeps its order.
    std::set<std::string> boards;
    std::unique_ptr<ScoreStore> store;
    HttpCore http;
    std::vector<Route> known;
    // Null until start() succeeds. Its callbacks use `http` and `config`, so it is declared after
    // them and destroyed before them.
    std::unique_ptr<ConnectionGate> gate;
    int port = 0;
    std::mutex stopMutex;

    // `c` has been moved from once `config` is built, so the later initializers must read
    // `config`. An exception from openStore leaves no server behind.
    explicit Impl(ServerConfig c)
        : config(std::move(c)), boards(config.boards.begin(), config.boards.end()),
          store(openStore(config.database, config.fullSync, config.dbPool)) {
        // The store's own messages are logged even when config.quiet is set, since that setting
        // only silences the request lines and those of the gate.
        store->setLog([](const std::string& line) { logLine(eng::log::Level::Warning, line); });
        routes();
    }

    // The client's address: the peer's, or behind a proxy on this machine the
    // last X-Forwarded-For entry (the one that proxy added).
    std::string clientAddress(const httplib::Request& req) const {
        // The header counts only when the proxy setting is on and the peer is on this machine.
        // Otherwise a client that connects directly could name any address and so escape the
        // sign-in limit, which is kept per address.
        if (!config.behindProxy || !isLoopback(req.remote_addr) || !req.has_header("X-Forwarded-For"))
            return req.remote_addr;
        const std::string last = lastForwardedAddress(req.get_header_value("X-Forwarded-For"));
        return last.empty() ? req.remote_addr : last;
    }

    // A refusal before the body is read: the connection closes after it.
    static void refuseUnread(httplib::Response& res, int status, const std::string& message) {
        // Body bytes that nobody read would be taken for the start of the next request on this
        // connection. closeAfter tells the gate to close it, and the header tells the client.
        if (RequestConnection* c = currentConnection()) c->closeAfter = true;
        res.set_header("Connection", "close");
        fail(res, status, message);
    }

    // Before any body is read: unknown paths, methods a path does not take,
    // and bodies that are too large, unmeasured or of a kind no route reads.
    bool admit(const httplib::Request& req, httplib::Response& res) const {
        const Route* route = nullptr;
        // The whole path must match. There is no break, so the last match would win, but the two
        // board patterns can't both match: a board id holds no slash, so /v1/boards/a/scores fits
        // only the one for posting.
        for (const Route& r : known)
            if (std::regex_match(req.path, r.path)) route = &r;
        if (!route) {
            refuseUnread(res, 404, "not found");
            return false;
        }
        const bool reading = req.method == "GET" || req.method == "HEAD";
        if (route->post ? req.method != "POST" : !reading) {
            res.set_header("Allow", route->post ? "POST" : "GET, HEAD");
            refuseUnread(res, 405, "method not allowed: " + std::string(route->post ? "POST" : "GET, HEAD"));
            return false;
        }
        const bool chunked = req.has_header("Transfer-Encoding");
        const std::string length = req.get_header_value("Content-Length");
        // Two lengths, or a length along with a transfer encoding, leave it unclear where the body
        // ends and the next request begins, so neither is picked.
        if (req.get_header_value_count("Content-Length") > 1 || (chunked && req.has_header("Content-Length"))) {
            refuseUnread(res, 400, "one Content-Length or chunked transfer encoding, not both");
            return false;
        }
        if (reading) {
            // "Content-Length: 0" is let through, as some clients send it with a GET.
            if (chunked || (!length.empty() && length != "0")) {
                refuseUnread(res, 400, "a GET takes no body");
                return false;
            }
            return true;
        }
        // Only the single word "chunked", in any letter case, passes. A list such as "gzip,
        // chunked" gets the 501.
        if (chunked && strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") != 0) {
            refuseUnread(res, 501, "transfer encoding not supported: only chunked");
            return false;
        }
        if (!chunked) {
            const auto n = wholeNumber(length);
            // A missing length also makes `n` empty, so this test has to come before the next one,
            // or the client would get a 400 instead of the 411.
            if (length.empty()) {
                refuseUnread(res, 411, statusText(411));
                return false;
            }
            if (!n || *n < 0) {
                refuseUnread(res, 400, "bad Content-Length");
                return false;
            }
            // The test above has ruled out negative values, so the cast can't turn one into a huge
            // length. A body of exactly maxBodyBytes is accepted.
            if (static_cast<unsigned long long>(*n) > config.maxBodyBytes) {
                refuseUnread(res, 413,
                             "request body too large: at most " + std::to_string(config.maxBodyBytes) + " bytes");
                return false;
            }
        }
        // Other content types are not checked here: whatever they claim, the body has to parse as
        // a JSON object later.
        if (req.is_multipart_form_data()) {
            refuseUnread(res, 415, statusText(415));
            return false;
        }
        return true;
    }

    // The body, however it was sent, up to the limit; false (and the answer
    // written) when it is too large, too slow or cut short.
    bool readBody(httplib::Response& res, const httplib::ContentReader& read, std::string& body) const {
        // A chunked body declares no size, so admit() can't measure it and the limit is kept here
        // while it arrives. With a limit of 1000 and 900 bytes held, a piece of 100 fits and one
        // of 101 stops the reading. The piece that goes over is not appended.
        bool tooLarge = false;
        const bool ok = read([&](const char* data, size_t n) {
            if (body.size() + n > config.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
        if (ok) return true;
        // Reading stopped partway, so the rest of the body may still be on its way and the
        // connection can't carry another request. The flags on the connection tell a body that was
        // too large or too slow from one that broke off, and size is tested before time.
        RequestConnection* c = currentConnection();
        if (c) c->closeAfter = true;
        res.set_header("Connection", "close");
        if (tooLarge || (c && c->overLimit))
            fail(res, 413, "request body too large: at most " + std::to_string(config.maxBodyBytes) + " bytes");
        else if (c && c->timedOut)
            fail(res, 408, "the body did not arrive within " + std::to_string(config.bodyTimeoutSeconds) + " s");
        else
            fail(res, 400, "the body was cut short or badly framed");
        return false;
    }

    // The player behind the bearer token; without one, a 401 is written.
    std::optional<Player> authenticate(const httplib::Request& req, httplib::Response& res) {
        const std::string h = req.get_header_value("Authorization");
        constexpr std::string_view scheme = "bearer ";
        std::string token;
        // The scheme may be in any letter case, but exactly one space is cut off: a second one
        // becomes part of the token and fails the hex test. A bare "Bearer " leaves the token
        // empty.
        if (h.size() > scheme.size()) {
            std::string head = h.substr(0, scheme.size());
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (head == scheme) token = h.substr(scheme.size());
        }
        std::optional<Player> p;
        // Tokens of the wrong length or with other characters than hex digits are refused without
        // asking the store. The store is given the hash, made the same way as at sign-in, and not
        // the token.
        if (token.size() == 2 * lb::kTokenBytes && lb::isHex(token)) p = store->playerByTokenHash(sha256(token));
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

    // Runs once, from the constructor, before any request can arrive. The handlers capture `this`,
    // which is why Impl must outlive the gate.
    void routes() {
        http.Get(lb::kHealthPath, [this](const httplib::Request&, httplib::Response& res) {
            reply(res, 200, json{{"ok", true}, {"boards", config.boards}});
        });

        // Must list the same paths and methods as the handlers registered in this function. A
        // handler whose path is missing here is never reached, because admit() answers 404 first.
        known = {{std::regex(lb::kHealthPath), false},
                 {std::regex(lb::kSignInPath), true},
                 {std::regex(lb::kMePath), false},
                 {std::regex(lb::kRenamePath), true},
                 {std::regex(R"(/v1/boards/([A-Za-z0-9_.\-]{1,64})/scores)"), true},
                 {std::regex(R"(/v1/boards/([A-Za-z0-9_.\-]{1,64}))"), false}};
        // httplib calls this before it reads a body or looks for a handler. Handled means the
        // refusal is already written and routing is skipped.
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });

        http.Post(lb::kSignInPath, [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& read) {
            std::string text;
            if (!readBody(res, read, text)) return;
            auto body = parseBody(text, res);
            if (!body) return;
            // The second value is the name only when the first is 0; otherwise it is the message
            // to send.
            const auto [refused, name] = nameFrom(*body);
            if (refused) return fail(res, refused, name);
            // This reply is the one place where the token itself goes out. The store gets its hash
            // and the log gets the player's id, so a lost token can't be looked up again.
            const std::string token = lb::randomHex(lb::kTokenBytes);
            // The cast comes before the multiplication to keep it in 64 bits: 30 days are
            // 2,592,000 s, or 2,592,000,000 ms, more than a 32-bit int can hold.
            const SignInLimit limit{config.signInLimit, static_cast<int64_t>(config.signInWindowSeconds) * 1000};
            const SignInResult r =
                store->signIn(addressKey(clientAddress(req)), name, sha256(token), lb::nowUnixMs(), limit);
            // No player means that the address has used up its sign-ins for the window. The token
            // made above is then dropped.
            if (!r.player) {
                res.set_header("Retry-After", std::to_string(r.retryAfterSeconds));
                return fail(res, 429, "too many sign-ins from this address; try again later");
            }
            logLine(eng::log::Level::Info, "signed in player " + std::to_string(r.player->id));
            reply(res, 201, json{{"player_id", r.player->id}, {"name", r.player->name}, {"token", token}});
        });

        http.Get(lb::kMePath, [this](const httplib::Request& req, httplib::Response& res) {
            if (auto p = authenticate(req, res)) reply(res, 200, json{{"player_id", p->id}, {"name", p->name}});
        });

        // The name is the player's own to change; every score of theirs shows the new one.
        http.Post(lb::kRenamePath, [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& read) {
            std::string text;
            if (!readBody(res, read, text)) return;
            // The token is checked after the body has been read, here and in postScore().
            // authenticate() does not close the connection, so with a 401 sent earlier the unread
            // body would be left on it.
            auto p = authenticate(req, res);
            if (!p) return;
            auto body = parseBody(text, res);
            if (!body) return;
            const auto [refused, name] = nameFrom(*body);
            if (refused) return fail(res, refused, name);
            const auto renamed = store->renamePlayer(p->id, name);
            if (!renamed) return fail(res, 401, "missing or wrong token");  // gone since the token was checked
            logLine(eng::log::Level::Info, "renamed player " + std::to_string(renamed->id));
            reply(res, 200, json{{"player_id", renamed->id}, {"name", renamed->name}});
        });

        http.Post(R"(/v1/boards/([A-Za-z0-9_.\-]{1,64})/scores)",
                  [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                      postScore(req, res, read);
                  });

        http.Get(R"(/v1/boards/([A-Za-z0-9_.\-]{1,64}))",
                 [this](const httplib::Request& req, httplib::Response& res) { getBoard(req, res); });

        // What httplib says in its Keep-Alive header; the gate keeps to it.
        http.set_payload_max_length(config.maxBodyBytes);
        http.set_keep_alive_timeout(config.headerTimeoutSeconds);
        // start() leaves requestsPerConnection at its default, so this is the number the gate
        // works with. Setting it there means setting it here as well.
        http.set_keep_alive_max_count(static_cast<size_t>(GateLimits{}.requestsPerConnection));

        http.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request&, httplib::Response& res) {
                // A request httplib could not read leaves the connection where nobody can tell.
                if (res.status == 400 || res.status == 414 || res.status >= 500)
                    if (RequestConnection* c = currentConnection()) c->closeAfter = true;
                // Answers that fail() has written already have a body and are kept. Only a bare
                // status from httplib gets its text here.
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                fail(res, res.status, statusText(res.status));
                return httplib::Server::HandlerResponse::Handled;
            }));
        // Rethrows the exception to sort it by type, from the most specific to the most general.
        // The details go to the log, while the client gets a general message.
        http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown";
            bool busy = false;
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const StoreUnavailable&) {
                // The store logs losing and finding its database; each request's 503 is in the request lines.
                res.set_header("Retry-After", "2");
                return fail(res, 503, "the score database is unavailable; try again later");
            } catch (const eng::sql::Error& e) {
                what = e.what();
                // SQLite's extended codes keep the primary code in the low byte:
                // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5. Without the mask such a
                // passing conflict would be answered as a 500 instead of a 503 with Retry-After.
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

    // The checks run from the body through token, board, and fields to the store, and the first
    // that fails writes the answer. Nothing is stored before all have passed.
    void postScore(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        std::string text;
        if (!readBody(res, read, text)) return;
        auto p = authenticate(req, res);
        if (!p) return;
        const std::string board = req.matches[1];
        if (!knownBoard(board, res)) return;
        auto body = parseBody(text, res);
        if (!body) return;
        const auto ms = body->find("ms");
        // 12.0 and "12" are refused, being a float and a string. A number too large for 64
        // unsigned bits is parsed as a float and ends here too.
        if (ms == body->end() || !ms->is_number_integer())
            return fail(res, 400, "expected {\"ms\": whole milliseconds}");
        // Unsigned values beyond int64 fail the bound check below, not wrap.
        const bool big = ms->is_number_unsigned() && ms->get<uint64_t>() > static_cast<uint64_t>(lb::kMaxScoreMs);
        // Any value above the limit becomes kMaxScoreMs + 1, which is enough for the bound check
        // to refuse it with the proper message.
        const int64_t value = big ? lb::kMaxScoreMs + 1 : ms->get<int64_t>();
        if (!lb::scoreInBounds(value))
            return fail(res, 422, "score out of bounds: 0 < ms <= " + std::to_string(lb::kMaxScoreMs));
        std::string reportId;
        // A null report_id counts as absent. One that is given must have 16 to 64 hex digits; a
        // bad one is refused rather than ignored, so the client learns that it would not guard
        // against a repeat.
        if (const auto rid = body->find("report_id"); rid != body->end() && !rid->is_null()) {
            if (!rid->is_string()) return fail(res, 400, "report_id: expected 16 to 64 hex digits");
            reportId = rid->get<std::string>();
            if (reportId.size() < 16 || reportId.size() > 64 || !lb::isHex(reportId))
                return fail(res, 400, "report_id: expected 16 to 64 hex digits");
        }
        const RateLimit limit{config.rateLimit, static_cast<int64_t>(config.rateWindowSeconds) * 1000};
        const SubmitResult r = store->submit(p->id, board, value, reportId, lb::nowUnixMs(), limit);
        // A repeated report still gets a success, 200 rather than 201, with its rank and best
        // time, so a client that missed the first answer can simply send again. There is no
        // default: a new outcome needs its own case, or no reply is written.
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
        // The default respects a smaller maximum: with maxTop 5 it is 5, with maxTop 100 it is 10.
        // A `top` outside the range is refused, not clamped, and so is an empty one.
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
        const BoardView v = store->board(board, top, player);
        json top_ = json::array();
        for (const auto& e : v.top) top_.push_back(entryJson(e));
        // "own" is always present, and is null when the store returned no entry for the player or
        // none was asked for.
        reply(res, 200, json{{"board", board}, {"top", top_}, {"own", v.own ? entryJson(*v.own) : json(nullptr)}});
    }
};

ScoreServer::ScoreServer(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// Stops the gate while the store and the HTTP core still exist, since requests under way use both.
ScoreServer::~ScoreServer() { stop(); }

// Binds the port, builds the gate and returns the port in use. Throws std::runtime_error when the
// address can't be bound.
int ScoreServer::start() {
    Impl& m = *impl_;
    // A second call changes nothing and returns the same port. That holds after stop() as well,
    // which keeps the gate, so a stopped server is not started again.
    if (m.gate) return m.port;
    const ServerConfig& c = m.config;
    if (c.port == 0) {
        // With port 0 the system picks a free one, and the result is what port() reports from then
        // on.
        m.port = m.http.bind_to_any_port(c.bind);
        if (m.port <= 0) throw std::runtime_error("cannot listen on " + c.bind + " (any port)");
    } else {
        if (!m.http.bind_to_port(c.bind, c.port))
            throw std::runtime_error("cannot listen on " + c.bind + ":" + std::to_string(c.port));
        m.port = c.port;
    }
    // httplib listens with a backlog of 5: a burst of new connections beyond
    // it would wait a second for a SYN resend. Linux takes a second listen()
    // on a listening socket as a new backlog.
    const int fd = m.http.takeListeningSocket();
    ::listen(fd, SOMAXCONN);
    // Fields not set here keep their defaults. The share per forwarded address is at least 1: 16
    // threads give 4, while 3 threads would give 0 without the max.
    GateLimits limits;
    limits.headerTimeoutSeconds = c.headerTimeoutSeconds;
    limits.bodyTimeoutSeconds = c.bodyTimeoutSeconds;
    limits.maxBodyBytes = c.maxBodyBytes;
    limits.threads = c.threads;
    limits.maxConnections = c.maxConnections;
    limits.connectionsPerAddress = c.connectionsPerAddress;
    limits.behindProxy = c.behindProxy;
    // A quarter of the request threads: one client behind the proxy leaves the rest to others.
    limits.requestsPerForwardedAddress = std::max(1, c.threads / 4);
    // A PostgreSQL store holds a socket for each pooled connection.
    if (isPostgresUri(c.database)) limits.reservedFiles += c.dbPool;
    m.gate = std::make_unique<ConnectionGate>(
        fd, limits, [&m](httplib::Stream& s, bool last, bool& closed) { return m.http.serveOne(s, last, closed); },
        [&m](const std::string& line) {
            if (!m.config.quiet) logLine(eng::log::Level::Info, line);
        });
    return m.port;
}

// Does nothing before start(). The lock makes calls from several threads take turns, and the
// destructor calls it again after an explicit stop, so the gate's stop() has to bear being
// repeated.
void ScoreServer::stop() {
    Impl& m = *impl_;
    std::lock_guard lk(m.stopMutex);
    if (m.gate) m.gate->stop();
}

int ScoreServer::port() const { return impl_->port; }
const ServerConfig& ScoreServer::config() const { return impl_->config; }

}  // namespace brask::lbserver
