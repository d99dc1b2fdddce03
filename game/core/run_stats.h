#pragma once
// What a battle did, for the end-of-run report: filled in by the battle code.
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace brask {

struct RunStats {
    // "victory"; "game-over" (the howitzer destroyed) or "defeat" (lost otherwise); empty while the battle goes on
    std::string result;
    std::array<int64_t, 3> shots{};     // by ammunition type
    int64_t explosions = 0;
    std::array<int64_t, 2> deaths{};    // by team
    int64_t escaped = 0;
    int64_t hits = 0;                   // the player's rounds whose blast reached a live enemy
    // Enemies destroyed by kind: "tank", "carrier", "truck", "vehicle", "soldier".
    std::map<std::string, int64_t> destroyed;
    double battleTime = -1;             // game time when the result came; -1 none yet
    std::string stars;                  // the finished level's stars, e.g. "110"
    std::array<int64_t, 3> ammo{};      // left in the howitzer
    bool ammoKnown = false;
    int shellType = -1;                 // the selected ammunition type; -1 none
    double survivalTime = 0;            // survival: game time the howitzer held out
    int64_t survivalWaves = 0;          // survival: waves spawned

    // Those of the current runtime: each runtime starts with its own, empty.
    static RunStats& current();
    void reset() { *this = RunStats{}; }
};

}  // namespace brask
