#pragma once
// The name survival runs go under: `playerName` in the settings store, set on
// the leaderboard screen. One place reads and changes it, so the screen, the
// leaderboard service and the settings file agree.
#include <cstddef>
#include <string>
#include <string_view>

namespace brask::player_name {

inline constexpr const char* kSetting = "playerName";
inline constexpr const char* kDefault = "player";
inline constexpr size_t kMaxLength = 16;  // code points

// The name now: the one set this session when it could not be stored, else
// the settings store's, else "player".
std::string current();

// What the player typed, as a name: controls and text-direction characters
// dropped, blank and invisible ends trimmed, cut to kMaxLength code points.
// Empty when nothing is left.
std::string tidy(std::string_view typed);

// A name as a board row shows it: longer ones (a server takes up to 64 bytes)
// cut to kMaxLength code points and an ellipsis.
std::string shown(std::string_view name);

enum class Outcome {
    Unchanged,  // empty once tidied, or the name already: the old name stays
    Saved,  // stored in the settings file
    NotSaved,  // in use for this session; the settings file could not be written or no longer reads
};
// Makes the tidied name the player's: the settings store (never over a file
// that no longer reads as settings) and the leaderboard service, which also
// renames the player on a score server.
Outcome change(std::string_view typed);

}  // namespace brask::player_name
