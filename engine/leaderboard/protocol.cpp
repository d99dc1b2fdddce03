/*
 * Checks and builds the strings that client and server exchange: board ids, request paths, player
 * names, random hex identifiers and timestamps. The name functions walk the text one UTF-8
 * sequence at a time: utf8Length sizes it, isControl decodes and tests it, and the loop advances
 * by that size. Broken bytes are treated differently by each: the validator rejects them, the
 * cleaner drops them and the search steps over them. Nothing here keeps state between calls.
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
        // Explicit ranges do not depend on the locale, as isalnum would. '/', '?' and '%' fail,
        // which lets boardPath append an id without escaping.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string boardPath(std::string_view board) { return "/v1/boards/" + std::string(board); }
std::string scoresPath(std::string_view board) { return boardPath(board) + "/scores"; }

namespace {
// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid one.
size_t utf8Length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so 3 bytes. A continuation
    // byte (0x80 to 0xBF) matches no pattern and yields 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    return n;
}
uint32_t codePoint(std::string_view s, size_t i, size_t n) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1fu) : n == 3 ? (b & 0x0fu) : (b & 0x07u);
    // Needs n from a successful utf8Length. E2 80 AE starts as 0x02, becomes 0x80, then 0x202E.
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3fu);
    return c;
}
// Controls (C0, DEL, C1), line and paragraph separators, and the marks,
// embeddings, overrides and isolates that reorder the text around them.
bool isControl(std::string_view s, size_t i, size_t n) {
    const uint32_t c = codePoint(s, i, n);
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

bool hasControlOrBidiCharacters(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8Length(text, i);
        if (n > 0 && isControl(text, i, n)) return true;
        // After a broken byte the scan moves just one byte, so a control character right behind it
        // is still found.
        i += n > 0 ? n : 1;
    }
    return false;
}

bool validPlayerName(std::string_view name) {
    if (name.empty() || name.size() > kMaxPlayerNameBytes) return false;
    for (size_t i = 0; i < name.size();) {
        const size_t n = utf8Length(name, i);
        if (n == 0 || isControl(name, i, n)) return false;
        i += n;
    }
    return true;
}

std::string cleanPlayerName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t n = utf8Length(name, i);
        if (n == 0) {
            ++i;
            continue;
        }
        if (!isControl(name, i, n)) {
            // Tested before appending, so a character is never split: with 63 bytes kept, a
            // two-byte character ends the loop.
            if (out.size() + n > kMaxPlayerNameBytes) break;
            out.append(name.substr(i, n));
        }
        i += n;
    }
    // With this fallback the result passes validPlayerName whatever the input was.
    return out.empty() ? "Player" : out;
}

std::string randomHex(size_t n) {
    std::vector<unsigned char> bytes(n);
    if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes available");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (unsigned char b : bytes) {
        // High nibble first, so byte 0xAF becomes "af".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool isHex(std::string_view s) {
    // An empty string passes and upper-case digits fail; length is left to the caller.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int64_t nowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoUtc(int64_t unixMs) {
    // Whole seconds only: 1500 ms gives 1970-01-01T00:00:01Z.
    const std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace eng::lb
