/*
 * Accepts TCP connections and holds them on a single polling thread until a request has arrived,
 * so that as a rule a slow sender ties up no request thread. The gate thread reads into the
 * connection's buffer, finds and checks the head, and queues a pool job. The job serves the
 * request through a stream over those bytes and hands the connection back for its next request or
 * for draining. Connections come back through a list under a mutex, with an eventfd to wake the
 * poll. Deadlines and counts per address bound what one client can hold.
 */
#include "app/leaderboard/connection_gate.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brask::lbserver {
namespace {

using Clock = std::chrono::steady_clock;

// Also the most the gate reads before it has found the end of a head; a buffer this full without
// one is answered with 431.
constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr auto kWriteTime = std::chrono::seconds(5);
// After a last answer with bytes left unread, the client gets this long (and
// this much) to stop sending, so that a reset does not wipe the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 1 << 20;

// Set by serveOne only while the serve callback runs, so code under that callback can reach its
// connection's record without being passed it.
thread_local RequestConnection* tCurrent = nullptr;

// How many of something each address holds; shared by the gate thread and
// the request threads, where the last owner of a connection lets it go.
class AddressCounts {
public:
    bool take(const std::string& key, int cap) {
        std::lock_guard lk(m_);
        int& n = counts_[key];
        if (n >= cap) {
            // The lookup above may just have made this entry; erasing it keeps refused addresses
            // from piling up in the map.
            if (n == 0) counts_.erase(key);
            return false;
        }
        ++n;
        return true;
    }
    void give(const std::string& key) {
        std::lock_guard lk(m_);
        const auto it = counts_.find(key);
        // An entry goes when its count reaches zero, so the map's size follows the addresses that
        // hold something now.
        if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
    }

private:
    std::mutex m_;
    std::unordered_map<std::string, int> counts_;
};

// One client connection with its buffer and state. Its pointer sits in the gate's waiting list, in
// a pool job or in the list of those handed back, and whoever holds it for work may change the
// fields without a lock.
struct Connection {
    int fd = -1;
    // Points at the gate's count of open connections, which the destructor lowers; the gate
    // therefore has to outlive its connections.
    std::atomic<int>* open = nullptr;
    std::string peer, local;
    int peerPort = 0, localPort = 0;
    std::string in;          // received and not yet taken by a request
    size_t headEnd = 0;      // end of the waiting request's head in `in`; 0 until it is complete
    bool continued = false;  // "100 Continue" sent for the waiting request
    bool headChecked = false;  // the waiting request's head passed headProblem
    Clock::time_point deadline;
    bool fresh = true;       // no request on it yet
    bool lingering = false;  // answered for the last time; draining until the client closes
    size_t drained = 0;
    int served = 0;
    RequestConnection request;
    std::shared_ptr<AddressCounts> counted;  // where this connection counts for its address
    std::string key;

    // Runs on whichever thread drops the last pointer. Closing the socket and giving back both
    // counts here covers every way a connection can end.
    ~Connection() {
        if (fd >= 0) ::close(fd);
        if (open) --*open;
        if (counted) counted->give(key);
    }
};
using ConnectionPtr = std::shared_ptr<Connection>;

std::string addressText(const sockaddr_storage& a, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    std::string s = text;
    // A socket listening on IPv6 reports IPv4 clients with this 7-character prefix. Without it
    // they get the same text, and so the same count and loopback test, as on an IPv4 socket.
    if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos) s.erase(0, 7);  // IPv4 over IPv6
    return s;
}

// Until `events` (or a hang-up) on `fd`, or false once `by` has passed.
bool waitFor(int fd, short events, Clock::time_point by) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now()).count();
        pollfd p{fd, events, 0};
        // A deadline already passed becomes a timeout of 0, so data that is there now is still
        // reported. The time left is worked out anew after a signal interrupts the poll.
        const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 600000)));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// The socket as httplib reads a request from it: first the bytes the gate
// read already, then the socket itself, within the body time and limit.
class ConnectionStream final : public httplib::Stream {
public:
    // Both times are fixed points, not time allowed per call: a client that sends or takes a byte
    // now and then does not extend them.
    ConnectionStream(Connection& c, Clock::time_point readBy, size_t bodyLimit)
        : c_(c), readBy_(readBy), writeBy_(Clock::now() + kWriteTime), bodyLimit_(bodyLimit) {}

    using httplib::Stream::write;

    bool is_readable() const override { return taken_ < c_.in.size() || waitFor(c_.fd, POLLIN, readBy_); }
    bool is_writable() const override { return waitFor(c_.fd, POLLOUT, writeBy_); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        // A read stops at the end of the head, so the bytes counted against the body limit start
        // exactly at headEnd.
        if (taken_ < c_.headEnd) {
            size = std::min(size, c_.headEnd - taken_);
        } else {
            const size_t body = taken_ - c_.headEnd;
            if (body >= bodyLimit_) {
                // Tells serveOne that the body was not read to its end. The connection then can't
                // carry another request, because the rest of this body would be taken for one.
                c_.request.overLimit = true;
                return -1;
            }
            size = std::min(size, bodyLimit_ - body);
        }
        if (taken_ < c_.in.size()) {
            const size_t n = std::min(size, c_.in.size() - taken_);
            std::memcpy(ptr, c_.in.data() + taken_, n);
            taken_ += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!waitFor(c_.fd, POLLIN, readBy_)) {
                c_.request.timedOut = true;
                return -1;
            }
            const ssize_t n = ::recv(c_.fd, ptr, size, 0);
            if (n >= 0) {
                // A 0 from recv means the client has closed its side; it is passed on as the end
                // of the stream.
                taken_ += static_cast<size_t>(n);
                return n;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        size_t off = 0;
        while (off < size) {
            // The socket does not block, so a large answer may go out in pieces. MSG_NOSIGNAL
            // turns a write to a closed connection into an error instead of a SIGPIPE that could
            // end the process.
            const ssize_t n = ::send(c_.fd, ptr + off, size - off, MSG_NOSIGNAL);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!waitFor(c_.fd, POLLOUT, writeBy_)) return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.peer;
        port = c_.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.local;
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

    // What the client sent past this request stays for the next one.
    void keepTheRest() {
        // taken_ can be larger than the buffer when part of the body came straight from the
        // socket; then nothing is left over and the whole buffer is cleared.
        c_.in.erase(0, std::min(taken_, c_.in.size()));
        c_.headEnd = 0;
    }

private:
    Connection& c_;
    Clock::time_point readBy_, writeBy_;
    size_t bodyLimit_;
    size_t taken_ = 0;  // bytes of this request read so far, head included
};

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The value of the first header `name` (any case) in a request head.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    // Starting at the first line end skips the request line. The search ends at the empty line, so
    // text in the body is never taken for a header.
    size_t line = head.find("\r\n");
    while (line != std::string_view::npos && line + 2 < head.size()) {
        const size_t start = line + 2;
        const size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos || end == start) break;
        const std::string_view text = head.substr(start, end - start);
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && sameLetters(text.substr(0, colon), name)) {
            std::string_view v = text.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
            return v;
        }
        line = end;
    }
    return std::nullopt;
}

// Whether a chunked body starting at `at` is all in `in`: nullopt while more
// is to come, true when it is, false when its framing is bad or its chunks
// add up to more than `maxBody` (the request thread refuses it at once).
std::optional<bool> chunkedBodyIn(const std::string& in, size_t at, size_t maxBody) {
    size_t total = 0;
    for (;;) {
        const size_t eol = in.find("\r\n", at);
        if (eol == std::string::npos) return std::nullopt;
        size_t size = 0;
        const char* p = in.data() + at;
        // Parsing stops at the first character that is not a hex digit, so a chunk extension after
        // the size is passed over. A size too large for size_t sets ec and counts as bad framing.
        const auto r = std::from_chars(p, in.data() + eol, size, 16);
        if (r.ec != std::errc() || r.ptr == p) return false;
        at = eol + 2;
        if (size == 0) {
            // After the last chunk comes either the empty line at once or trailer lines that end
            // with one.
            if (in.compare(at, 2, "\r\n") == 0) return true;
            return in.find("\r\n\r\n", at) != std::string::npos ? std::optional<bool>(true) : std::nullopt;
        }
        // Written as a subtraction so that a huge size can't overflow a sum. With maxBody 100 and
        // total 80, a chunk of 21 is refused and one of 20 passes.
        if (size > maxBody - std::min(total, maxBody)) return false;
        total += size;
        if (in.size() < at + size + 2) return std::nullopt;
        at += size + 2;
    }
}

// Knows 400, 408 and 431; any other status gets the wording of 503. Content-Length is taken from
// the finished body, so the texts can change freely.
std::string cannedAnswer(int status) {
    const char* reason = status == 400   ? "Bad Request"
                         : status == 408 ? "Request Timeout"
                         : status == 431 ? "Request Header Fields Too Large"
                                         : "Service Unavailable";
    const char* why = status == 400   ? "malformed request line or headers"
                      : status == 408 ? "the request took too long to arrive"
                      : status == 431 ? "the request line and headers are too large"
                                      : "busy, try again";
    const std::string body = std::string("{\"error\":\"") + why + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           (status == 503 ? "\r\nRetry-After: 1" : "") + "\r\nConnection: close\r\n\r\n" + body;
}

bool isToken(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

}  // namespace

// Gives the key under which an address is counted. An IPv6 client commonly has a whole /64 to pick
// addresses from, so the last 8 of the 16 bytes are cleared and the network counts as one. IPv4
// and text that is no IPv6 address are returned as they are.
std::string addressKey(const std::string& address) {
    in6_addr a{};
    if (address.find(':') == std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &a) != 1) return address;
    char text[INET6_ADDRSTRLEN] = "";
    std::memset(a.s6_addr + 8, 0, 8);
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    return std::string(text) + "/64";
}

// Relies on addressText having removed the IPv6 prefix from IPv4 addresses; with the prefix, a
// local IPv4 peer would not match.
bool isLoopback(const std::string& address) { return address == "::1" || address.rfind("127.", 0) == 0; }

std::string lastForwardedAddress(std::string_view forwardedFor) {
    // The last entry is the one the nearest proxy added, while those before it may come from the
    // client itself. Of "a, b" only "b" is looked at.
    if (const auto comma = forwardedFor.rfind(','); comma != std::string_view::npos)
        forwardedFor.remove_prefix(comma + 1);
    while (!forwardedFor.empty() && (forwardedFor.front() == ' ' || forwardedFor.front() == '\t'))
        forwardedFor.remove_prefix(1);
    while (!forwardedFor.empty() && (forwardedFor.back() == ' ' || forwardedFor.back() == '\t'))
        forwardedFor.remove_suffix(1);
    const std::string last(forwardedFor);
    in6_addr a6{};
    in_addr a4{};
    const bool ip = ::inet_pton(AF_INET, last.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, last.c_str(), &a6) == 1;
    // Text that is not an IP address gives an empty result, and dispatch then applies no count for
    // forwarded addresses.
    return ip ? last : std::string();
}

// Returns an empty string for a head in order, otherwise the words for the log line of the 400. It
// checks the form of lines and header names and leaves the meaning of the values to others.
std::string headProblem(std::string_view head) {
    bool first = true;
    for (size_t at = 0; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) return "a line not ended by CR LF";
        const std::string_view line = head.substr(at, end - at);
        at = end + 2;
        if (line.empty()) {
            if (first) continue;  // an empty line before the request line is let pass
            break;
        }
        for (const char ch : line) {
            const auto u = static_cast<unsigned char>(ch);
            // Lines are split at CR LF only, so a lone CR or LF is still inside the line here and
            // is refused as a control character. A tab is let through.
            if ((u < 0x20 && ch != '\t') || u == 0x7f)
                return std::string("a control character in ") + (first ? "the request line" : "a header line");
        }
        if (first) {
            first = false;
            continue;
        }
        // Folding continues the header above. headerValue reads line by line and would not see the
        // continued part, so such a head is refused.
        if (line.front() == ' ' || line.front() == '\t') return "a folded header line";
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return "a header line without a colon";
        if (colon == 0) return "a header without a name";
        for (size_t i = 0; i < colon; ++i)
            if (!isToken(line[i])) return "a header name that is not a token";
    }
    return {};
}

RequestConnection* currentConnection() { return tCurrent; }

struct ConnectionGate::Impl {
    int listenFd;
    GateLimits limits;
    Serve serve;
    Log log;
    int wakeFd = -1;
    size_t maxOpen = 1u << 20;
    std::atomic<int> open{0};
    std::shared_ptr<AddressCounts> perAddress = std::make_shared<AddressCounts>();
    std::shared_ptr<AddressCounts> perForwarded = std::make_shared<AddressCounts>();
    std::atomic<bool> stopping{false};
    bool stopped = false;
    // Guards back, and also the change of stopping, so that giveBack can't add a connection after
    // stop has emptied the list.
    std::mutex backMutex;
    std::vector<ConnectionPtr> back;  // handed back by request threads
    std::vector<ConnectionPtr> waiting;  // the gate thread's own
    httplib::ThreadPool pool;
    std::thread gate;

    Impl(int fd, GateLimits l, Serve s, Log lg)
        : listenFd(fd), limits(l), serve(std::move(s)), log(std::move(lg)),
          pool(static_cast<size_t>(std::max(1, l.threads))) {
        // Lets other threads end the gate thread's poll. It does not block, so neither wake nor
        // the read in run can get stuck on it.
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
        // Every file the system lets this process have; then room for the
        // database, the log and the like beside the connections.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            if (files.rlim_cur < files.rlim_max) {
                const rlim_t was = files.rlim_cur;
                files.rlim_cur = files.rlim_max;
                // When the raise fails, the old limit is put back in files, because the sum below
                // has to use the limit really in force.
                if (::setrlimit(RLIMIT_NOFILE, &files) != 0) files.rlim_cur = was;
                else
                    log("open files: soft limit raised from " + std::to_string(was) + " to " +
                        std::to_string(files.rlim_cur));
            }
            if (files.rlim_cur != RLIM_INFINITY)
                maxOpen = static_cast<size_t>(std::max<rlim_t>(files.rlim_cur, 16 + l.reservedFiles) - l.reservedFiles);
        }
        // The smaller of the two limits holds. With 1024 files, 64 of them reserved, and
        // maxConnections 5000, maxOpen is 960.
        maxOpen = std::min(maxOpen, static_cast<size_t>(std::max(1, l.maxConnections)));
        // Started last, because run uses the descriptors and limits set up above as soon as it
        // begins.
        gate = std::thread([this] { run(); });
    }

    std::chrono::seconds headerTime() const { return std::chrono::seconds(limits.headerTimeoutSeconds); }

    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void giveBack(ConnectionPtr c) {
        {
            std::lock_guard lk(backMutex);
            // While stopping, the pointer is simply dropped, and the connection closes with its
            // last owner.
            if (stopping) return;
            back.push_back(std::move(c));
        }
        wake();
    }

    void linger(const ConnectionPtr& c) {
        ::shutdown(c->fd, SHUT_WR);
        // From here on bytes from the client are read and thrown away by onReadable, until it
        // closes, sends too much or the deadline passes.
        c->lingering = true;
        c->deadline = Clock::now() + kLingerTime;
    }

    void refuse(ConnectionPtr& c, int status, const std::string& why = {}) {
        const std::string answer = cannedAnswer(status);
        // One attempt without waiting: the gate thread serves all connections and must not be held
        // up by a client that takes no data.
        [[maybe_unused]] const ssize_t n = ::send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        log(c->peer + " " + std::to_string(status) +
            (status == 408
                 ? (c->headEnd == 0 ? " (request line and headers not in within " : " (body not in within ") +
                       std::to_string(c->headEnd == 0 ? limits.headerTimeoutSeconds : limits.bodyTimeoutSeconds) + " s)"
             : status == 431 ? " (request head over " + std::to_string(kMaxHeadBytes) + " bytes)"
             : status == 400 ? " (" + why + ")"
                             : " (" + (why.empty() ? std::string("too many connections") : why) + ")"));
        // A 503 closes at once, to free the descriptor when there are too many. The other answers
        // go to clients in the middle of sending and drain first. The caller has to expect c to be
        // null afterwards.
        if (status == 503) c.reset();
        else linger(c);
    }

    // Bounds the raw bytes after the head, framing included. For a maxBodyBytes of 1000 this gives
    // 8000 + 16384 = 24384.
    size_t bodyLimit() const { return limits.maxBodyBytes * 8 + 16 * 1024; }  // chunk framing allowed for

    // A request goes to a request thread once it is all here: its head and
    // its body as it declares it. One the request thread refuses unread
    // (too large, framed in a way it does not take) goes at once.
    bool requestReady(Connection& c) {
        if (c.headEnd == 0) {
            const auto end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            // Found once per request. It also swaps the header deadline for the body's, so time
            // spent on the head does not shorten the time for the body.
            c.headEnd = end + 4;
            c.deadline = Clock::now() + std::chrono::seconds(limits.bodyTimeoutSeconds);
            c.headChecked = false;
        }
        // More than this will not be read, so waiting would never complete the request; the
        // request thread deals with it.
        if (c.in.size() >= c.headEnd + bodyLimit()) return true;
        const std::string_view head(c.in.data(), c.headEnd);
        bool waiting = false;
        if (const auto te = headerValue(head, "Transfer-Encoding")) {
            // Any other transfer coding is passed on, since the gate can't tell where such a body
            // ends.
            if (!sameLetters(*te, "chunked")) return true;
            const auto in = chunkedBodyIn(c.in, c.headEnd, limits.maxBodyBytes);
            // Both answers send it on: true because the body is complete, false because its
            // framing or size is to be refused without waiting for more.
            if (in) return true;
            waiting = true;
        } else if (const auto cl = headerValue(head, "Content-Length")) {
            size_t n = 0;
            const auto r = std::from_chars(cl->data(), cl->data() + cl->size(), n);
            // The number has to fill the whole value. "12abc", an overflow or a length above the
            // limit goes to the request thread without waiting for the body.
            if (r.ec != std::errc() || r.ptr != cl->data() + cl->size() || n > limits.maxBodyBytes) return true;
            if (c.in.size() >= c.headEnd + n) return true;
            waiting = true;
        }
        if (!waiting) return true;
        // A client that waits for leave to send its body gets it here.
        if (!c.continued) {
            // Set whether or not the header is there, so it is looked for once per request and the
            // interim answer is sent at most once. serveOne clears it for the next request.
            c.continued = true;
            if (const auto e = headerValue(head, "Expect"); e && sameLetters(*e, "100-continue")) {
                static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] const ssize_t n = ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
            }
        }
        return false;
    }

    void dispatch(ConnectionPtr& c) {
        const std::string_view head(c->in.data(), c->headEnd);
        if (!c->headChecked) {
            c->headChecked = true;
            if (const std::string problem = headProblem(head); !problem.empty()) {
                // The buffered bytes can't be split into requests with any certainty after a
                // malformed head, so they are dropped and the connection only drains.
                c->in.clear();
                c->headEnd = 0;
                refuse(c, 400, problem);
                return;
            }
        }
        // Behind the proxy the client is known by its request: it may hold
        // only a few request threads at once, whatever the proxy's connections.
        std::string forwarded;
        // The header counts only from a loopback peer with behindProxy set; a client connecting
        // directly could write any address into it.
        if (limits.behindProxy && isLoopback(c->peer))
            if (const auto v = headerValue(head, "X-Forwarded-For")) forwarded = lastForwardedAddress(*v);
        if (!forwarded.empty()) {
            forwarded = addressKey(forwarded);
            if (!perForwarded->take(forwarded, std::max(1, limits.requestsPerForwardedAddress))) {
                refuse(c, 503, "too many requests at once from " + forwarded);
                return;
            }
        }
        // The job holds its own pointer to the connection, which is why it is shared: a pool job
        // has to be copyable. The forwarded address gives its place back once the request is done,
        // not when the connection closes.
        pool.enqueue([this, c, forwarded] {
            serveOne(c);
            if (!forwarded.empty()) perForwarded->give(forwarded);
        });
        // Takes the connection out of the gate's hands. The empty slot stays in waiting until
        // compact, because run still goes through that list by index.
        c.reset();
    }

    void serveOne(ConnectionPtr c) {
        // The gate waited for the body already; this is for what it could not tell.
        const auto bodyBy = Clock::now() + std::chrono::seconds(limits.bodyTimeoutSeconds);
        ConnectionStream stream(*c, bodyBy, bodyLimit());
        c->request = RequestConnection{};
        c->request.peer = c->peer;
        tCurrent = &c->request;
        bool closed = false;
        // Tells the callback that this is the final answer. With requestsPerConnection 100, the
        // request that finds served at 99 is the last.
        const bool last = stopping || c->served + 1 >= limits.requestsPerConnection;
        bool written = false;
        try {
            written = serve(stream, last, closed);
        } catch (...) {
        }
        // Cleared on the exception path too, so the pool thread's next job does not find a pointer
        // to an old connection.
        tCurrent = nullptr;
        ++c->served;
        c->fresh = false;
        c->continued = false;
        // Has to come before giveBack: once handed back, the gate thread may read and change the
        // buffer.
        stream.keepTheRest();
        if (!written) return;  // the client is gone
        // In each of these cases no further request may follow: the answer announced the close, or
        // the body was not read to its end.
        if (last || closed || c->request.closeAfter || c->request.timedOut || c->request.overLimit) linger(c);
        else c->deadline = Clock::now() + headerTime();
        giveBack(std::move(c));
    }

    void acceptAll() {
        for (;;) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            // The new socket gets its own non-blocking flag here, since Linux does not pass on
            // that of the listening socket. The loop ends when accept has nothing more to give.
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of files: wait a little rather than spin on the same pending connection.
                if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            auto c = std::make_shared<Connection>();
            c->fd = fd;
            c->open = &open;
            ++open;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            c->peer = addressText(a, c->peerPort);
            sockaddr_storage l{};
            len = sizeof l;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&l), &len) == 0) c->local = addressText(l, c->localPort);
            c->deadline = Clock::now() + headerTime();
            // The new connection is already in the count, so with maxOpen 100 the 101st is
            // refused.
            if (static_cast<size_t>(open.load()) > maxOpen) {
                refuse(c, 503);
            } else if (!(limits.behindProxy && isLoopback(c->peer))) {
                // One address can't hold the server; the proxy's count only in all.
                const std::string key = addressKey(c->peer);
                if (perAddress->take(key, std::max(1, limits.connectionsPerAddress))) {
                    // Set only after take succeeded, so the destructor of a refused connection
                    // gives back no place it never had.
                    c->counted = perAddress;
                    c->key = key;
                } else {
                    refuse(c, 503, "too many connections from " + key);
                }
            }
            if (c) waiting.push_back(std::move(c));
        }
    }

    // Reads what arrived; the connection goes on, to a request thread, or away.
    void onReadable(ConnectionPtr& c) {
        char buf[4096];
        if (c->lingering) {
            for (;;) {
                const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
                if (n > 0 && (c->drained += static_cast<size_t>(n)) < kLingerBytes) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
                c.reset();  // closed, failed or too much
                return;
            }
        }
        // Until the head is complete only a head's worth is read; afterwards the room grows to the
        // body limit. Data left in the socket makes the next poll report it again.
        const size_t room = c->headEnd == 0 ? kMaxHeadBytes : c->headEnd + bodyLimit();
        bool ended = false;  // the client sent all it will (it may still read the answer)
        while (c->in.size() < room) {
            const ssize_t n = ::recv(c->fd, buf, std::min(sizeof buf, room - c->in.size()), 0);
            if (n > 0) {
                c->in.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ended = true;
            break;
        }
        // A complete request is served even if the client has closed its sending side, since it
        // may still read the answer. An incomplete one can then never finish, and the connection
        // is dropped.
        if (!c->in.empty() && requestReady(*c)) dispatch(c);
        else if (ended) c.reset();
        else if (c->headEnd == 0 && c->in.size() >= kMaxHeadBytes) refuse(c, 431);
    }

    void expire(ConnectionPtr& c) {
        if (c->lingering) c.reset();
        else if (c->fresh || !c->in.empty()) refuse(c, 408);
        else c.reset();  // idle between requests: closed without a word
    }

    void takeBack() {
        std::lock_guard lk(backMutex);
        for (auto& c : back) waiting.push_back(std::move(c));
        back.clear();
    }

    void compact() { std::erase_if(waiting, [](const ConnectionPtr& c) { return !c; }); }

    void run() {
        // Entry 0 is the wake descriptor, entry 1 the listening socket, and entry i + 2 belongs to
        // waiting[i].
        std::vector<pollfd> fds;
        while (!stopping) {
            takeBack();
            // A client may send its next request together with the last one.
            for (auto& c : waiting)
                if (!c->lingering && !c->in.empty() && requestReady(*c)) dispatch(c);
            compact();
            fds.assign({{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}});
            auto next = Clock::now() + std::chrono::seconds(1);
            for (const auto& c : waiting) {
                fds.push_back({c->fd, POLLIN, 0});
                next = std::min(next, c->deadline);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            // The cast to milliseconds cuts off the fraction, so 1 is added; otherwise the loop
            // would spin with a timeout of 0 just before a deadline.
            const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(left + 1, 0, 1000)));
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents) {
                uint64_t v = 0;
                // Reading sets the eventfd back to zero, so several wakes end up as one round of
                // the loop.
                [[maybe_unused]] const ssize_t r = ::read(wakeFd, &v, sizeof v);
            }
            // Taken before acceptAll, which adds connections at the end that have no entry in fds
            // yet; they are polled in the next round.
            const size_t polled = waiting.size();
            if (fds[1].revents & POLLIN) acceptAll();
            const auto now = Clock::now();
            for (size_t i = 0; i < polled; ++i) {
                ConnectionPtr& c = waiting[i];
                if (fds[i + 2].revents) onReadable(c);
                // onReadable may have emptied the slot, and it may have moved the deadline, so
                // both are looked at afterwards.
                if (c && now >= c->deadline) expire(c);
            }
            compact();
        }
        waiting.clear();
    }

    // The order matters: the gate thread ends first so that no new jobs are queued, then the pool
    // finishes its work, and only then are the descriptors closed, since a job may still call
    // wake. A second call, as from the destructor, does nothing.
    void stop() {
        if (stopped) return;
        stopped = true;
        {
            std::lock_guard lk(backMutex);
            stopping = true;
        }
        wake();
        if (gate.joinable()) gate.join();
        pool.shutdown();
        {
            std::lock_guard lk(backMutex);
            back.clear();
        }
        ::close(listenFd);
        ::close(wakeFd);
    }
};

ConnectionGate::ConnectionGate(int listenFd, GateLimits limits, Serve serve, Log log)
    : impl_(std::make_unique<Impl>(listenFd, limits, std::move(serve), std::move(log))) {}

// Stops the threads while Impl is still whole, because both the gate thread and the pool jobs use
// its members.
ConnectionGate::~ConnectionGate() { stop(); }

void ConnectionGate::stop() { impl_->stop(); }

}  // namespace brask::lbserver
