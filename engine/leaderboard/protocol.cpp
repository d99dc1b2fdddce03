/*
 * Checks board ids and builds URL paths from them, makes random hex identifiers and turns the
 * system clock into timestamps. The functions share no state.
 */
#include "engine/leaderboard/protocol.h"

#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace eng::lb {

bool validBoardId(std::string_view id) {
    if (id.empty() || id.size() > kMaxBoardIdLength) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The id goes in unescaped, so it must have passed validBoardId() first.
std::string boardPath(std::string_view board) { return "/v1/boards/" + std::string(board); }
std::string scoresPath(std::string_view board) { return boardPath(board) + "/scores"; }

std::string randomHex(size_t n) {
    std::vector<unsigned char> bytes(n);
    if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes available");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (unsigned char b : bytes) {
        // High half first: 0x3f gives 3 then 15, written "3f", so n bytes make 2n digits.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// An empty string passes and upper-case digits do not; the length is left to the caller.
bool isHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int64_t nowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoUtc(int64_t unixMs) {
    // Whole seconds only: 1714566896123 ms becomes 1714566896 s and prints as
    // 2024-05-01T12:34:56Z.
    const std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace eng::lb
