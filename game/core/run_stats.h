#pragma once
// What a battle did, for the end-of-run report: filled in by the battle code.
#include <array>
#include <cstdint>
#include <string>

namespace brask {

struct RunStats {
    // "victory"; "game-over" (the howitzer destroyed) or "defeat" (lost otherwise); empty while the battle goes on
    std::string result;
    std::array<int64_t, 3> shots{};     // by ammunition type
    int64_t explosions = 0;
    std::array<int64_t, 2> deaths{};    // by team
    int64_t escaped = 0;
    std::string stars;                  // the finished level's stars, e.g. "110"
    std::array<int64_t, 3> ammo{};      // left in the howitzer
    bool ammoKnown = false;
    int shellType = -1;                 // the selected ammunition type; -1 none
    double survivalTime = 0;

    // Those of the current runtime: each runtime starts with its own, empty.
    static RunStats& current();
    void reset() { *this = RunStats{}; }
};

}  // namespace brask
