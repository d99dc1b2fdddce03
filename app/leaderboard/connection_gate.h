#pragma once
// The score server's front door: accepts connections and reads each request's
// line and headers on a thread of its own, so that a slow or silent client
// holds no request thread. A request whose head is complete goes to a request
// thread; one that is not complete within the header time gets 408, one whose
// head is too large 431. The body is read on the request thread, within the
// body time and a byte limit. After an answer the connection comes back for
// its next request (keep-alive), or is closed, lingering for the client to
// read the answer when unread bytes are left.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Stream;
}

namespace brask::lbserver {

struct GateLimits {
    int headerTimeoutSeconds = 5;  // the whole request line and headers, from the first wait
    int bodyTimeoutSeconds = 10;   // the whole body, once the head is in
    size_t maxBodyBytes = 4096;    // bodies beyond this (chunk framing allowed for) are cut off
    int threads = 8;               // request threads
    int requestsPerConnection = 100;
    int reservedFiles = 64;        // descriptors kept for the database, the log and the like
    int maxConnections = 4096;  // open at once in all (and at most the file limit allows)
    int connectionsPerAddress = 32;  // open at once from one address (IPv6: one /64)
    // Behind a proxy on this machine its connections count only in all; the
    // address it forwards may hold this many request threads at once.
    bool behindProxy = false;
    int requestsPerForwardedAddress = 2;
};

// The key an address counts under: itself, or for IPv6 its /64, which one
// host usually holds whole.
std::string addressKey(const std::string& address);
bool isLoopback(const std::string& address);
// The last entry of an X-Forwarded-For value (the one the proxy in front
// added), when it is an address; empty otherwise.
std::string lastForwardedAddress(std::string_view forwardedFor);
// What is wrong with a request's line and headers (`head`, up to and with the
// blank line), or empty: a header line without a colon or with a name that is
// not a token, a folded line, a control character (NUL and bare CR or LF
// among them) anywhere. Such a request gets 400.
std::string headProblem(std::string_view head);

// What a handler may learn of, and ask from, the connection of its request.
struct RequestConnection {
    bool closeAfter = false;  // close once the answer is out (the body was not read to its end)
    bool timedOut = false;    // the body did not arrive within the body time
    bool overLimit = false;   // the body ran past the byte limit
    std::string peer;         // the client's address
};

// The connection of the request being served on this thread; null elsewhere.
RequestConnection* currentConnection();

class ConnectionGate {
public:
    // Answers one request read from `stream`; `last` asks it to close the
    // connection after, `closed` tells that the client asked for that.
    // False when the answer could not be written.
    using Serve = std::function<bool(httplib::Stream& stream, bool last, bool& closed)>;
    using Log = std::function<void(const std::string&)>;

    // Takes over `listenFd` (bound and listening) and starts serving on it.
    ConnectionGate(int listenFd, GateLimits limits, Serve serve, Log log);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Stops taking connections, closes the waiting ones and waits for the
    // requests being served.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brask::lbserver
