/*
 * Fills a ServerConfig from command-line arguments, JSON settings and board lists, and refuses bad
 * values with a ConfigError that says where they came from. parseCommandLine drives it: one pass
 * loads the settings files, a second applies the options over them, and checks that span several
 * settings come last. Both routes go through intIn, parseSync and addBoard, but each spells out
 * its own numeric ranges, so a changed limit has to be changed in both. A later source overwrites
 * a single value, while boards accumulate.
 */
#include "app/leaderboard/server_config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/leaderboard/db_uri.h"
#include "engine/leaderboard/protocol.h"
#include "engine/services/json_text.h"

namespace brask::lbserver {

using json = nlohmann::json;

// The defaults and option names in this text are written by hand, not taken from ServerConfig or
// the parser, so a new or changed option needs an edit here too. The pointer refers to a string
// literal and stays valid for the whole run.
const char* usageText() {
    return R"(brask-leaderboard: the score server for Brask's survival leaderboards.

Usage: brask-leaderboard --board ID [options]

Players sign in (POST /v1/signin) and get a player id and a secret token; a
score (POST /v1/boards/ID/scores, token as a bearer header) is taken only for
a configured board, within 0 < ms <= 24 h, and at most --rate-limit per player
per --rate-window. GET /v1/boards/ID?top=N&player=P reads the board as JSON.

Options:
  --board ID            accept scores for this leaderboard id (repeatable;
                        letters, digits, '_', '.', '-'; at most 64)
  --boards-file FILE    more ids, one a line ('#' starts a comment)
  --bind ADDR           address to listen on (default 127.0.0.1: this
                        machine only; plain HTTP, so put a TLS proxy in front
                        before opening it to others)
  --port N              TCP port, 0 picks a free one (default 8470)
  --db FILE|URI         score database: an SQLite file (default
                        brask-scores.sqlite), or a PostgreSQL URI such as
                        postgresql://brask@db.example/brask so that several
                        servers share one board (a password in it is never
                        shown; better keep it in ~/.pgpass)
  --db-pool N           PostgreSQL connections per server (default 8)
  --export FILE         write the board of --db to FILE (JSON lines) and exit
  --import FILE         read a board written by --export into --db, which
                        must hold none yet, and exit
  --rate-limit N        scores accepted per player per window (default 5)
  --rate-window SECONDS length of that window (default 60)
  --max-body BYTES      largest request body taken, however it is sent
                        (default 4096)
  --signin-limit N      sign-ins (new players) per address per window
                        (default 10)
  --signin-window SECONDS  length of that window (default 3600)
  --header-timeout SECONDS  time for a request's line and headers, all of
                        them, before a 408 (default 5)
  --body-timeout SECONDS  time for a request's body, all of it (default 10)
  --behind-proxy        a client's address is the last X-Forwarded-For entry
                        of requests from this machine (a proxy in front)
  --threads N           request threads (default 8)
  --max-connections N   connections open at once in all (default 4096, and
                        at most the open-file limit allows)
  --max-connections-per-address N  connections open at once from one address,
                        an IPv6 /64 counting as one (default 32); behind a
                        proxy its own count only in all, and each address it
                        forwards may hold a quarter of the request threads
  --max-top N           largest top N a reader may ask for (default 100)
  --sync full|normal    fsync every commit (full, default) or only at
                        checkpoints (normal: faster; a power cut may lose the
                        newest scores, never the database)
  --config FILE         JSON file with any of: bind, port, db, boards,
                        boards_file, rate_limit, rate_window, max_body,
                        db_pool, signin_limit, signin_window, header_timeout,
                        body_timeout, behind_proxy, threads,
                        max_connections, max_connections_per_address,
                        max_top, sync,
                        log, quiet; options given on the command line win,
                        boards add up
  --log FILE            also append the log to FILE
  --quiet               no request lines on stderr
  --help                this text
  --version             the version

Exit codes: 0 stopped by SIGINT/SIGTERM (or export/import done), 1 cannot
open the database or the port (or the import was refused), 2 bad arguments
or settings, or a bad import file.
)";
}

namespace {

// Succeeds only when the whole string is one decimal number: for "12x" from_chars stops at the x,
// so p differs from e. A leading minus is read, but a plus sign or a space is refused, and a
// number too big for long long comes back as an error in ec. After a failure `out` may still have
// been written, as with the 12 above, so look at the result first.
bool parseInt(const std::string& s, long long& out) {
    const char* b = s.data();
    const char* e = s.data() + s.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return !s.empty() && ec == std::errc() && p == e;
}

// `what` opens the message, so pass the option or the file and key. The cast to int loses nothing
// because the widest upper bound any caller gives is 1048576; a bound beyond int would break that.
int intIn(const std::string& what, const std::string& value, long long lo, long long hi) {
    long long v = 0;
    if (!parseInt(value, v) || v < lo || v > hi)
        throw ConfigError(what + ": expected a whole number from " + std::to_string(lo) + " to " +
                          std::to_string(hi) + ", got '" + value + "'");
    return static_cast<int>(v);
}

// An id that is already listed is skipped without an error, so the same board may come from a file
// and from the command line. The first mention decides its place in the list.
void addBoard(ServerConfig& c, const std::string& id, const std::string& where) {
    if (!eng::lb::validBoardId(id)) throw ConfigError(where + ": bad leaderboard id '" + id + "'");
    if (std::find(c.boards.begin(), c.boards.end(), id) == c.boards.end()) c.boards.push_back(id);
}

// Returns the value for fullSync. The match is exact, so "Full" is refused.
bool parseSync(const std::string& v, const std::string& where) {
    if (v == "full") return true;
    if (v == "normal") return false;
    throw ConfigError(where + ": expected 'full' or 'normal', got '" + v + "'");
}

// Relative paths in a settings file count from that file's directory, not from the working
// directory: "scores.sqlite" in conf/server.json becomes conf/scores.sqlite. Paths given on the
// command line don't pass through here.
std::filesystem::path fromFile(const std::filesystem::path& file, const std::string& p) {
    std::filesystem::path path(p);
    return path.is_absolute() ? path : file.parent_path() / path;
}

}  // namespace

void loadBoardsFile(const std::filesystem::path& file, ServerConfig& config) {
    std::ifstream in(file);
    if (!in) throw ConfigError(file.string() + ": cannot read");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The comment is cut before trimming, so "arena_1  # main" yields "arena_1" and a line
        // holding only a comment counts as blank. Such lines still advance n, which keeps the line
        // number in an error right.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        // The \r is there for files with Windows line ends, where getline leaves it on the line
        // and it would become part of the id.
        const auto b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        const auto e = line.find_last_not_of(" \t\r");
        addBoard(config, line.substr(b, e - b + 1), file.string() + ":" + std::to_string(n));
    }
}

// Settings are written into c as they are read, so a throw halfway leaves the earlier ones
// applied; drop the config after a ConfigError. Keys missing from the file leave their fields
// untouched.
void loadConfigFile(const std::filesystem::path& file, ServerConfig& c) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConfigError(file.string() + ": cannot read");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    json j;
    eng::jsontext::Problem problem;
    if (!eng::jsontext::parse(text, j, problem)) throw ConfigError(file.string() + ": " + problem.text());
    if (!j.is_object()) throw ConfigError(file.string() + ": expected a JSON object");
    const std::string f = file.string();
    // nlohmann::json keeps an object's keys sorted, so settings apply in alphabetical order,
    // whatever their order in the file. Ids from "boards" therefore come before those from
    // "boards_file".
    for (auto& [key, v] : j.items()) {
        const std::string where = f + ": key '" + key + "'";
        // The type is checked before get, which would otherwise throw the JSON library's own
        // exception instead of a ConfigError naming the key.
        auto str = [&]() -> std::string {
            if (!v.is_string()) throw ConfigError(where + ": expected a string");
            return v.get<std::string>();
        };
        // A number written as 5.0 is a float to the JSON library and is refused. The value goes
        // back through text so that intIn applies the same check and wording as for an option. An
        // unsigned number beyond long long turns negative in get, and as no range here starts
        // below 0, it is refused as well.
        auto num = [&](long long lo, long long hi) -> int {
            if (!v.is_number_integer()) throw ConfigError(where + ": expected a whole number");
            return intIn(where, std::to_string(v.get<long long>()), lo, hi);
        };
        if (key == "bind") c.bind = str();
        else if (key == "port") c.port = num(0, 65535);
        else if (key == "db") {
            // A URI must stay as written; joining it to the file's directory would turn it into a
            // path.
            const std::string db = str();
            c.database = isPostgresUri(db) ? db : fromFile(file, db).string();
        } else if (key == "db_pool") c.dbPool = num(1, 64);
        else if (key == "boards") {
            if (!v.is_array()) throw ConfigError(where + ": expected an array of ids");
            for (size_t i = 0; i < v.size(); ++i) {
                if (!v[i].is_string()) throw ConfigError(where + "[" + std::to_string(i) + "]: expected a string");
                addBoard(c, v[i].get<std::string>(), where + "[" + std::to_string(i) + "]");
            }
        } else if (key == "boards_file") loadBoardsFile(fromFile(file, str()), c);
        else if (key == "rate_limit") c.rateLimit = num(1, 1000000);
        else if (key == "rate_window") c.rateWindowSeconds = num(1, 86400);
        else if (key == "max_body") c.maxBodyBytes = static_cast<size_t>(num(256, 1 << 20));
        else if (key == "signin_limit") c.signInLimit = num(1, 1000000);
        else if (key == "signin_window") c.signInWindowSeconds = num(1, 86400 * 7);
        else if (key == "header_timeout") c.headerTimeoutSeconds = num(1, 300);
        else if (key == "body_timeout") c.bodyTimeoutSeconds = num(1, 300);
        else if (key == "behind_proxy") {
            if (!v.is_boolean()) throw ConfigError(where + ": expected true or false");
            c.behindProxy = v.get<bool>();
        }
        else if (key == "threads") c.threads = num(1, 256);
        else if (key == "max_connections") c.maxConnections = num(1, 1000000);
        else if (key == "max_connections_per_address") c.connectionsPerAddress = num(1, 1000000);
        else if (key == "max_top") c.maxTop = num(1, 1000);
        else if (key == "sync") c.fullSync = parseSync(str(), where);
        else if (key == "log") c.logFile = fromFile(file, str()).string();
        else if (key == "quiet") {
            if (!v.is_boolean()) throw ConfigError(where + ": expected true or false");
            c.quiet = v.get<bool>();
        } else throw ConfigError(where + ": unknown setting");
    }
}

// `args` must not include the program name, since the second pass would refuse it as an unknown
// option. A value is an argument of its own: "--port 9000" works, "--port=9000" is unknown. With
// port 8000 in the settings file, "--port 9000" wins even when it stands before --config.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    ServerConfig& c = cl.config;
    // The file first, so that the command line wins over it.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config") {
            // Refusing a missing file name here lets the second pass step over the name without
            // checking again.
            if (i + 1 >= args.size()) throw ConfigError("--config: needs a file");
            loadConfigFile(args[i + 1], c);
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so a branch must call this once and no more, or the next option
        // would be swallowed. `a` is a reference to the option's own element and still names it in
        // messages after i has moved.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw ConfigError(a + ": needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") cl.help = true;
        else if (a == "--version") cl.version = true;
        else if (a == "--config") ++i;
        else if (a == "--board") addBoard(c, value(), a);
        else if (a == "--boards-file") loadBoardsFile(value(), c);
        else if (a == "--bind") c.bind = value();
        else if (a == "--port") c.port = intIn(a, value(), 0, 65535);
        else if (a == "--db") c.database = value();
        else if (a == "--db-pool") c.dbPool = intIn(a, value(), 1, 64);
        else if (a == "--export") cl.exportFile = value();
        else if (a == "--import") cl.importFile = value();
        else if (a == "--rate-limit") c.rateLimit = intIn(a, value(), 1, 1000000);
        else if (a == "--rate-window") c.rateWindowSeconds = intIn(a, value(), 1, 86400);
        else if (a == "--max-body") c.maxBodyBytes = static_cast<size_t>(intIn(a, value(), 256, 1 << 20));
        else if (a == "--signin-limit") c.signInLimit = intIn(a, value(), 1, 1000000);
        else if (a == "--signin-window") c.signInWindowSeconds = intIn(a, value(), 1, 86400 * 7);
        else if (a == "--header-timeout") c.headerTimeoutSeconds = intIn(a, value(), 1, 300);
        else if (a == "--body-timeout") c.bodyTimeoutSeconds = intIn(a, value(), 1, 300);
        else if (a == "--behind-proxy") c.behindProxy = true;
        else if (a == "--threads") c.threads = intIn(a, value(), 1, 256);
        else if (a == "--max-connections") c.maxConnections = intIn(a, value(), 1, 1000000);
        else if (a == "--max-connections-per-address") c.connectionsPerAddress = intIn(a, value(), 1, 1000000);
        else if (a == "--max-top") c.maxTop = intIn(a, value(), 1, 1000);
        else if (a == "--sync") c.fullSync = parseSync(value(), a);
        else if (a == "--log") c.logFile = value();
        else if (a == "--quiet") c.quiet = true;
        else throw ConfigError("unknown option '" + a + "'");
    }
    // Checked after the loop, so the order of the two options doesn't matter.
    if (!cl.exportFile.empty() && !cl.importFile.empty())
        throw ConfigError("--export and --import: one at a time");
    const bool transfer = !cl.exportFile.empty() || !cl.importFile.empty();
    if (!cl.help && !cl.version && c.database.empty()) throw ConfigError("--db: needs a file or a URI");
    // An export or import works on the database and exits without listening, so it needs neither a
    // board nor an address. --help and --version skip these checks and the database one.
    if (!cl.help && !cl.version && !transfer) {
        if (c.boards.empty()) throw ConfigError("no leaderboard configured: give --board ID (or --boards-file, --config)");
        if (c.bind.empty()) throw ConfigError("--bind: needs an address");
    }
    return cl;
}

}  // namespace brask::lbserver
