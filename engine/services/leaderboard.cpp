/*
 * Keeps scores in one list for all boards and filters and ranks them when a view is asked for. It
 * also holds the single Services object, built on the first call.
 */
#include "engine/services/leaderboard.h"

#include <algorithm>

namespace eng {

void MemoryLeaderboard::reportScore(int64_t ms, const std::string& board) {
    if (ms <= 0) return;
    scores_.push_back({board, ms});
}

LeaderboardView MemoryLeaderboard::view(const std::string& board, int topN) {
    std::vector<int64_t> list;
    for (auto& s : scores_)
        if (s.board == board) list.push_back(s.ms);
    // Sorting through reverse iterators puts the longest time first, so the front is the player's
    // best. A topN of zero or less leaves top empty, but own is still set.
    std::sort(list.rbegin(), list.rend());
    LeaderboardView v;
    for (size_t i = 0; i < list.size() && static_cast<int>(i) < topN; ++i)
        v.top.push_back({static_cast<int>(i) + 1, "player", list[i], ""});
    if (!list.empty()) v.own = LeaderboardEntry{1, "player", list.front(), ""};
    return v;
}

}  // namespace eng

#include "engine/services/services.h"

namespace eng {

Services& services() {
    static Services s;
    return s;
}

}  // namespace eng
