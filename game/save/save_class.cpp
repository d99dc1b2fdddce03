/*
 * Builds progress records and decides whether one may be used. findRecordFault is the shared gate:
 * the save path calls it before writing and the XML reader after parsing, so both apply the same
 * limits. addAmmoSaturating clamps to the same kMaxAmmoCount that the check enforces, so its
 * results pass the count test.
 */
#include "game/save/save_class.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brask {

SaveClass::SaveClass(std::vector<std::string> levelStars_, bool noAds_, std::array<int32_t, 3> ammoAllTypes_,
                     int32_t bonusAtStartStandardHEammo_, float survivalBestTime_)
    : levelStars(std::move(levelStars_)),
      noAds(noAds_),
      ammoAllTypes(ammoAllTypes_),
      bonusAtStartStandardHEammo(bonusAtStartStandardHEammo_),
      survivalBestTime(survivalBestTime_) {}

// With fewer than kMinLevelStarsCount levels the result fails findRecordFault, so it could not be
// saved.
SaveClass firstRunDefaults(std::size_t levelCount) {
    return SaveClass(std::vector<std::string>(levelCount, "000"), false, {20, 0, 0}, 0, 0.0f);
}

namespace {
bool isStarsString(const std::string& s) {
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c == '0' || c == '1'; });
}
bool isCount(int32_t n) { return n >= 0 && n <= kMaxAmmoCount; }
}  // namespace

std::optional<std::string> findRecordFault(const SaveClass& r) {
    if (r.levelStars.size() < kMinLevelStarsCount)
        return "levelStars has " + std::to_string(r.levelStars.size()) + " entries, at least " +
               std::to_string(kMinLevelStarsCount) + " are needed";
    for (std::size_t i = 0; i < r.levelStars.size(); ++i)
        if (!isStarsString(r.levelStars[i]))
            return "levelStars entry " + std::to_string(i) + " is not three characters 0 or 1";
    for (std::size_t i = 0; i < r.ammoAllTypes.size(); ++i)
        if (!isCount(r.ammoAllTypes[i]))
            return "ammoAllTypes entry " + std::to_string(i) + " is outside 0.." + std::to_string(kMaxAmmoCount);
    if (!isCount(r.bonusAtStartStandardHEammo))
        return "bonusAtStartStandardHEammo is outside 0.." + std::to_string(kMaxAmmoCount);
    // isfinite is needed beside the range test, because NaN compares false with everything and
    // would get past the test for negative values.
    if (!std::isfinite(r.survivalBestTime) || r.survivalBestTime < 0.0f)
        return "survivalBestTime is not a finite time of 0 or more";
    return std::nullopt;
}

// Whatever passes a limit is dropped: 999,990 plus 25 gives 1,000,000, and 5 minus 8 gives 0.
int32_t addAmmoSaturating(int32_t count, int64_t delta) {
    // Clamp the delta first so the sum itself cannot overflow 64 bits.
    delta = std::clamp<int64_t>(delta, -int64_t{1} << 40, int64_t{1} << 40);
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{count} + delta, 0, kMaxAmmoCount));
}

}  // namespace brask
