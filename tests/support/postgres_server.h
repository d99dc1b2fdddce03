#pragma once
// A throwaway PostgreSQL server for tests and benchmarks: initdb into a fresh
// temporary folder, postgres on a free loopback port, a password for the one
// user, and stopped (and the folder removed) when it goes. As root, both run
// as `nobody`, which PostgreSQL insists on, with the folder owned by it. The
// server gets SIGQUIT if this process dies, so a crashed test leaves none
// running.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"

namespace testsupport {

class PostgresServer {
public:
    static constexpr const char* kUser = "brask";

    // Throws std::runtime_error with a clear line when PostgreSQL is missing
    // or will not start. Tests run without fsync; `durable` keeps it, for
    // figures comparable with an fsync'd SQLite board.
    explicit PostgresServer(bool durable = false) : durable_(durable) {
        const char* env = std::getenv("BRASK_PG_BIN");
        bin_ = env && *env ? env : "/usr/lib/postgresql/15/bin";
        if (!std::filesystem::exists(bin_ / "initdb") || !std::filesystem::exists(bin_ / "postgres"))
            throw std::runtime_error("PostgreSQL server programs not found in " + bin_.string() +
                                     " (scripts/install-deps installs postgresql; BRASK_PG_BIN points elsewhere)");
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            if (!pw) throw std::runtime_error("running as root and there is no user 'nobody' to run PostgreSQL as");
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
        // Under /tmp, which `nobody` can reach whatever TMPDIR says.
        std::string tmpl = "/tmp/brask-pg-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        try {
            if (uid_ && ::chown(dir_.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand the folder to nobody");
            password_ = randomHex(12);
            const auto pwfile = dir_ / "pw";
            std::ofstream(pwfile) << password_ << "\n";
            if (uid_ && ::chown(pwfile.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand the file to nobody");
            const int rc = runAs({(bin_ / "initdb").string(), "-D", data().string(), "-U", kUser, "-A", "scram-sha-256",
                                  "--pwfile=" + pwfile.string(), "--no-sync", "-E", "UTF8", "--no-locale"},
                                 dir_ / "initdb.log");
            if (rc != 0) throw std::runtime_error("initdb failed: " + tail(dir_ / "initdb.log"));
            start();
        } catch (...) {
            removeFolder();
            throw;
        }
    }
    ~PostgresServer() {
        stop();
        removeFolder();
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return port_; }
    const std::string& password() const { return password_; }
    std::string uri(const std::string& db) const {
        return "postgresql://" + std::string(kUser) + ":" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + db;
    }
    bool running() const { return pid_ > 0; }

    // Starts it (again, on the same port and data) and waits until it takes connections.
    void start() {
        if (pid_ > 0) return;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A restart keeps its port, which clients were given.
            if (!started_) port_ = freeLoopbackPort();
            pid_ = spawn({(bin_ / "postgres").string(), "-D", data().string(), "-p", std::to_string(port_), "-k",
                          dir_.string(), "-c", "listen_addresses=127.0.0.1", "-c",
                          durable_ ? "fsync=on" : "fsync=off", "-c", durable_ ? "full_page_writes=on" : "full_page_writes=off",
                          "-c", "max_connections=60"},
                         dir_ / "server.log");
            if (waitReady()) {
                started_ = true;
                return;
            }
            stop();
            if (started_) break;
        }
        throw std::runtime_error("postgres did not start: " + tail(dir_ / "server.log"));
    }
    // fast: clients are cut off and the server shuts down cleanly (SIGINT);
    // else an immediate stop, as if it crashed (SIGQUIT).
    void stop(bool fast = true) {
        if (pid_ <= 0) return;
        ::kill(pid_, fast ? SIGINT : SIGQUIT);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    // A new, empty database; its URI.
    std::string createDatabase(const std::string& name) {
        PGconn* c = PQconnectdb(("host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres user=" + kUser +
                                 " password=" + password_ + " connect_timeout=5")
                                    .c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            const std::string e = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("cannot connect to the test server: " + e);
        }
        char* quoted = PQescapeIdentifier(c, name.c_str(), name.size());
        PGresult* r = PQexec(c, ("CREATE DATABASE " + std::string(quoted)).c_str());
        PQfreemem(quoted);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string e = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + e);
        return uri(name);
    }

    // One value of a query (no parameters), e.g. a count; throws when it fails.
    std::string query(const std::string& db, const std::string& sql) const {
        PGconn* c = PQconnectdb(("host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + db + " user=" + kUser +
                                 " password=" + password_ + " connect_timeout=5")
                                    .c_str());
        std::string out, err;
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* r = PQexec(c, sql.c_str());
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
                out = PQgetvalue(r, 0, 0);
            else
                err = PQerrorMessage(c);
            PQclear(r);
        } else {
            err = PQerrorMessage(c);
        }
        PQfinish(c);
        if (!err.empty()) throw std::runtime_error("query failed: " + err);
        return out;
    }

    static int freeLoopbackPort() { return testsupport::freeLoopbackPort(); }

private:
    std::filesystem::path data() const { return dir_ / "data"; }

    static std::string randomHex(int bytes) {
        std::random_device rd;
        std::string s;
        for (int i = 0; i < bytes; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(rd() & 0xff));
            s += b;
        }
        return s;
    }

    static std::string tail(const std::filesystem::path& log) {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string s = ss.str();
        if (s.size() > 600) s = s.substr(s.size() - 600);
        for (char& ch : s)
            if (ch == '\n') ch = ' ';
        return s;
    }

    // fork and exec `args` as the server's user, output to `log`.
    pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        // The child: only async-signal-safe calls from here.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (uid_) {
            if (fd >= 0 && ::fchown(fd, uid_, gid_) != 0) ::_exit(126);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
        }
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        if (::getppid() != parent) ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    int runAs(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        const pid_t pid = spawn(args, log);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool waitReady() {
        const std::string info = "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres user=" + kUser +
                                 " connect_timeout=2";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (PQping(info.c_str()) == PQPING_OK) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void removeFolder() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path bin_, dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
    bool durable_ = false;
};

}  // namespace testsupport
