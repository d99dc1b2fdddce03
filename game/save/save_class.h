#pragma once
// The player's progress record, as stored in the save file, and the rules a
// record must meet before the game will trust it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brask {

struct SaveClass {
    std::vector<std::string> levelStars;       // one "000".."111" per level index; 0 is no level
    bool noAds = false;                        // carried through unchanged
    std::array<int32_t, 3> ammoAllTypes{};     // standard HE, remote mines, cluster
    int32_t bonusAtStartStandardHEammo = 0;
    float survivalBestTime = 0.0f;             // seconds

    SaveClass() = default;
    SaveClass(std::vector<std::string> levelStars, bool noAds, std::array<int32_t, 3> ammoAllTypes,
              int32_t bonusAtStartStandardHEammo, float survivalBestTime);

    bool operator==(const SaveClass&) const = default;
};

// Length of levelStars the battle manager and the campaign map start from.
inline constexpr std::size_t kDefaultLevelStarsCount = 31;
// Index 0 plus the seven campaign levels: the callers read up to index 7.
inline constexpr std::size_t kMinLevelStarsCount = 8;
// No campaign comes near this many rounds; more means a damaged or edited file.
inline constexpr int32_t kMaxAmmoCount = 1'000'000;

// What a first run starts from: every level "000", ammunition {20, 0, 0}.
SaveClass firstRunDefaults(std::size_t levelCount = kDefaultLevelStarsCount);

// The first reason the record cannot be trusted, or nothing when it is sound.
// The text names the field, never its value.
std::optional<std::string> findRecordFault(const SaveClass& record);

// count + delta, kept within [0, kMaxAmmoCount] so rewards never overflow and
// every stock the game can reach still passes findRecordFault.
int32_t addAmmoSaturating(int32_t count, int64_t delta);

}  // namespace brask
