/*
 * Holds reported scores in memory and ranks them afresh whenever a board is viewed; also owns the
 * one process-wide services object.
 */
#include "engine/services/leaderboard.h"

#include <algorithm>

namespace eng {

void MemoryLeaderboard::reportScore(int64_t ms, const std::string& board) {
    if (ms <= 0) return;
    scores_.push_back({board, ms, player_});
}

LeaderboardView MemoryLeaderboard::view(const std::string& board, int topN) {
    std::vector<const Score*> list;
    for (auto& s : scores_)
        if (s.board == board) list.push_back(&s);
    // Longest time first; the sort is stable, so of two equal times the one reported earlier ranks
    // higher.
    std::stable_sort(list.begin(), list.end(), [](const Score* a, const Score* b) { return a->ms > b->ms; });
    LeaderboardView v;
    for (size_t i = 0; i < list.size() && static_cast<int>(i) < topN; ++i)
        v.top.push_back({static_cast<int>(i) + 1, list[i]->player, list[i]->ms, ""});
    // Searches past topN too, so a player ranked 12th still gets an own entry in a top-10 view.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->player == player_) {
            v.own = LeaderboardEntry{static_cast<int>(i) + 1, player_, list[i]->ms, ""};
            break;
        }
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
