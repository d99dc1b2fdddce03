#pragma once
// What a battle did, for the end-of-run report: filled in by the battle code.
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace brask {

// Whose fire a blow comes from: the player's gun (shells, mines, bomblets), a
// unit of team 0 or of team 1, or nobody known.
enum class DamageSide : int8_t { none, player, team0, team1 };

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
    // Enemy deaths by the side of what killed them: player, defenders (team 0
    // units), own side (team 1 units), other (no cause known).
    std::array<int64_t, 4> enemyDeaths{};
    // The side whose fire the damage being dealt now comes from (DamageScope).
    DamageSide cause = DamageSide::none;

    // Those of the current runtime: each runtime starts with its own, empty.
    static RunStats& current();
    void reset() { *this = RunStats{}; }
};

// The side of the fire that deals what damage follows, for as long as it lives;
// the side before it comes back after (blasts set off inside blasts).
class DamageScope {
public:
    explicit DamageScope(DamageSide side) : prev_(RunStats::current().cause) { RunStats::current().cause = side; }
    ~DamageScope() { RunStats::current().cause = prev_; }
    DamageScope(const DamageScope&) = delete;
    DamageScope& operator=(const DamageScope&) = delete;

    static DamageSide ofTeam(int team) {
        return team == 0 ? DamageSide::team0 : team == 1 ? DamageSide::team1 : DamageSide::none;
    }

private:
    DamageSide prev_;
};

}  // namespace brask
