// The rules of a player's display name, shared by the game's name field, the
// leaderboard client and the score server; in the core because the browser
// build, which has no leaderboard module, still lets the player name himself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/leaderboard/protocol.h"

namespace eng::lb {

namespace {
// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid one.
size_t utf8Length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    return n;
}
uint32_t codePoint(std::string_view s, size_t i, size_t n) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1fu) : n == 3 ? (b & 0x0fu) : (b & 0x07u);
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
bool isSpace(uint32_t c) {
    return c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}
// Characters that draw nothing: format characters, joiners, fillers, tags,
// variation selectors.
bool isInvisible(uint32_t c) {
    return c == 0xad || c == 0x34f || c == 0x61c || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x206f) || c == 0x2800 || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff ||
           c == 0xffa0 || (c >= 0xfff0 && c <= 0xfffb) || (c >= 0x1bca0 && c <= 0x1bca3) ||
           (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe0fff);
}
bool isBlank(uint32_t c) { return isSpace(c) || isInvisible(c); }

// The code points of valid UTF-8 text; the invalid bytes skipped.
std::vector<uint32_t> codePoints(std::string_view s, std::vector<size_t>* starts = nullptr) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8Length(s, i);
        if (n == 0) {
            ++i;
            continue;
        }
        out.push_back(codePoint(s, i, n));
        if (starts) starts->push_back(i);
        i += n;
    }
    if (starts) starts->push_back(s.size());
    return out;
}

// How many of the last code points are a well-formed invisible ending: a
// presentation selector after a visible symbol, or a flag's tags with their
// cancel tag after the black flag.
size_t wellFormedInvisibleEnd(const std::vector<uint32_t>& c) {
    const size_t n = c.size();
    if (n >= 2 && (c[n - 1] == 0xfe0e || c[n - 1] == 0xfe0f) && c[n - 2] >= 0xa9 && !isBlank(c[n - 2])) return 1;
    if (n >= 3 && c[n - 1] == 0xe007f) {
        size_t i = n - 1;
        while (i > 0 && c[i - 1] >= 0xe0020 && c[i - 1] <= 0xe007e) --i;
        if (i < n - 1 && i > 0 && c[i - 1] == 0x1f3f4) return n - i;
    }
    return 0;
}

}  // namespace

bool hasBlankOrInvisibleEnds(std::string_view name) {
    const std::vector<uint32_t> c = codePoints(name);
    if (c.empty()) return true;
    if (isBlank(c.front())) return true;
    return isBlank(c.back()) && wellFormedInvisibleEnd(c) == 0;
}

bool hasControlOrBidiCharacters(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8Length(text, i);
        if (n > 0 && isControl(text, i, n)) return true;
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
    std::string out = tidyPlayerName(name);
    return out.empty() ? "Player" : out;
}

std::string tidyPlayerName(std::string_view name) {
    std::string kept;
    for (size_t i = 0; i < name.size();) {
        const size_t n = utf8Length(name, i);
        if (n == 0) {
            ++i;
            continue;
        }
        if (!isControl(name, i, n)) kept.append(name.substr(i, n));
        i += n;
    }
    // Blank and invisible ends go; a flag or a selector that ends the name well stays.
    std::vector<size_t> starts;
    std::vector<uint32_t> c = codePoints(kept, &starts);
    size_t first = 0;
    while (first < c.size() && isBlank(c[first])) ++first;
    size_t last = c.size();
    while (last > first && isBlank(c[last - 1])) {
        const std::vector<uint32_t> head(c.begin() + static_cast<std::ptrdiff_t>(first),
                                         c.begin() + static_cast<std::ptrdiff_t>(last));
        if (wellFormedInvisibleEnd(head) > 0) break;
        --last;
    }
    std::string out;
    for (size_t k = first; k < last; ++k) {
        const size_t n = starts[k + 1] - starts[k];
        if (out.size() + n > kMaxPlayerNameBytes) break;
        out.append(kept, starts[k], n);
    }
    // The cut may leave a blank end of its own.
    while (!out.empty() && hasBlankOrInvisibleEnds(out)) {
        std::vector<size_t> s2;
        const std::vector<uint32_t> c2 = codePoints(out, &s2);
        if (c2.empty()) {
            out.clear();
            break;
        }
        if (isBlank(c2.front())) out.erase(0, s2[1]);
        else out.erase(s2[c2.size() - 1]);
    }
    return out;
}

}  // namespace eng::lb
