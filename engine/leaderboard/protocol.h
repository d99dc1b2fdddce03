#pragma once
// What the game's leaderboard client and the score server agree on: the paths,
// the bounds of a score and the shape of identifiers.
#include <cstdint>
#include <string>
#include <string_view>

namespace eng::lb {

// A survival run is accepted when 0 < ms <= 24 h.
constexpr int64_t kMaxScoreMs = 24LL * 60 * 60 * 1000;
inline bool scoreInBounds(int64_t ms) { return ms > 0 && ms <= kMaxScoreMs; }

constexpr size_t kMaxBoardIdLength = 64;
constexpr size_t kMaxPlayerNameBytes = 64;
constexpr size_t kTokenBytes = 32;      // random bytes; sent as 64 hex digits
constexpr size_t kReportIdBytes = 16;   // client-chosen, makes a resent report harmless

constexpr const char* kSignInPath = "/v1/signin";
constexpr const char* kMePath = "/v1/me";
constexpr const char* kRenamePath = "/v1/me/name";  // POST {"name": ...} with the bearer token
constexpr const char* kHealthPath = "/v1/health";
// Board ids go into URL paths, so they are kept to [A-Za-z0-9_.-].
bool validBoardId(std::string_view id);
std::string boardPath(std::string_view board);   // GET: the board as JSON
std::string scoresPath(std::string_view board);  // POST: report a score

// A display name the server accepts: 1 to kMaxPlayerNameBytes bytes of UTF-8,
// no control or bidirectional formatting characters.
bool validPlayerName(std::string_view name);
// Controls, line separators, or the bidirectional marks, overrides and
// isolates (U+200E, U+202A..U+202E, U+2066..U+2069 and the like) that can
// make a name read as another on a board.
bool hasControlOrBidiCharacters(std::string_view text);
// A name that could pass for another, or for none: empty, or beginning or
// ending with a space (U+0020, U+00A0, U+3000, ...) or an invisible or format
// character (U+200B, U+2060, U+FEFF, U+00AD, tag characters, variation
// selectors, fillers, ...); a name of only those does both. A presentation
// selector after a symbol ("\u2764\uFE0F") and a tag flag's closing tags end
// a name well.
bool hasBlankOrInvisibleEnds(std::string_view name);
// Those characters dropped, blank and invisible ends trimmed, cut to the size
// limit on a character boundary, "Player" when nothing is left. Assumes UTF-8 input.
std::string cleanPlayerName(std::string_view name);
// The same, empty when nothing is left (a name the player typed that is no name).
std::string tidyPlayerName(std::string_view name);

// Lower-case hex of `n` bytes from OpenSSL's generator; throws std::runtime_error
// when it has no entropy.
std::string randomHex(size_t n);
bool isHex(std::string_view s);

int64_t nowUnixMs();
// 2024-05-01T12:34:56Z
std::string isoUtc(int64_t unixMs);

}  // namespace eng::lb
