#pragma once
// A node with "spread" stands for several copies of itself, side by side under
// its parent: where each stands (a row, listed points, a wedge or scattered
// points around the node's own position) and how each is named (the node's name
// and a number). Read by the scene loader; see docs/engine.md.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace eng::spread {

// More copies than this from one node is a slip, not a squad.
constexpr int64_t kMaxCopies = 1000;

struct Copy {
    std::string name;             // "Wave1_Soldier3"
    nlohmann::json position;      // [x, y, z] in the parent's space
    const nlohmann::json* each;   // this copy's own edits, or null
};

// `field` is the place in the node ("spread.count"), for the message.
struct Error : std::runtime_error {
    Error(std::string f, const std::string& what) : std::runtime_error(what), field(std::move(f)) {}
    std::string field;
};

// The copies a node with "spread" stands for, in order. Throws Error.
std::vector<Copy> expand(const nlohmann::json& node);

}  // namespace eng::spread
