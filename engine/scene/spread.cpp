/*
 * Expands one scene node with a "spread" block into a list of numbered copies, each with a
 * position and an optional edit. expand checks the block and settles the count, then one shape
 * (row, wedge, scatter or listed points) gives an offset for each copy. Anchor and offset are
 * added up last, and the names are numbered from the node's own. A fault found by these checks
 * throws an Error with the path of the field, so no partial list is returned.
 */
#include "engine/scene/spread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace eng::spread {

namespace {

using json = nlohmann::json;
using V3 = std::array<double, 3>;

// Marked noreturn so that the checks below can call it and need no return path of their own.
[[noreturn]] void fail(const std::string& field, const std::string& what) { throw Error(field, what); }

double number(const json& v, const std::string& field, const char* what = "expected number") {
    if (!v.is_number()) fail(field, what);
    const double d = v.get<double>();
    // Values are worked out as doubles but must fit a float: 1e39 is refused. Writing the test as
    // a negated "within range" also refuses a NaN, for which every ordered comparison is false.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) fail(field, "number out of range");
    return d;
}

// Passes its own message down, so a string among the three entries is reported as a bad vector,
// not as a bad number. All three share the vector's field path.
V3 vec3(const json& v, const std::string& field) {
    if (!v.is_array() || v.size() != 3) fail(field, "expected vector of 3 numbers");
    return {number(v[0], field, "expected vector of 3 numbers"), number(v[1], field, "expected vector of 3 numbers"),
            number(v[2], field, "expected vector of 3 numbers")};
}

// Refuses a key outside the list, so a misspelt one fails loudly and is not quietly ignored. The
// value must be an object; callers test that first.
void checkKeys(const json& obj, std::initializer_list<const char*> keys, const std::string& field) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string& key = it.key();
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
            fail(field, "unknown key \"" + key + "\"");
    }
}

// Accepts whole numbers from lo to hi, both included. A number written as 3.0 is stored as
// floating point and refused.
int64_t integer(const json& v, int64_t lo, int64_t hi, const std::string& field) {
    const std::string what = "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
    if (!v.is_number_integer()) fail(field, what);
    // An unsigned value is compared with hi before it is cast, so it fits an int64_t by then.
    // Without that, 18446744073709551615 would turn into -1. This needs hi not to be negative, as
    // holds for the calls here.
    if (v.is_number_unsigned() ? (v.get<uint64_t>() > static_cast<uint64_t>(hi) || static_cast<int64_t>(v.get<uint64_t>()) < lo)
                               : (v.get<int64_t>() < lo || v.get<int64_t>() > hi))
        fail(field, what);
    return v.get<int64_t>();
}

// The same points from the same seed on every machine: integer steps only.
struct SplitMix {
    uint64_t state;
    // Steps the state and mixes its bits into the result; the unsigned arithmetic is meant to wrap
    // around. Changing a constant or a shift would move the scattered copies of existing scenes.
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, which a double holds exactly. The largest result is (2^53 - 1) /
    // 2^53, so rounding can never produce 1.
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }  // [0, 1)
};

std::vector<V3> row(const json& step, int64_t n) {
    const V3 s = vec3(step, "spread.row");
    std::vector<V3> out;
    for (int64_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        // Each offset is multiplied out from the start, so rounding errors do not build up along
        // the row. A step of [2, 0, 0] with 3 copies gives x = 0, 2 and 4.
        out.push_back({s[0] * k, s[1] * k, s[2] * k});
    }
    return out;
}

// The first copy at the tip, then pairs rank by rank: one to -side, one to +side.
std::vector<V3> wedge(const json& w, int64_t n) {
    if (!w.is_object()) fail("spread.wedge", "expected {\"back\": [x, y, z], \"side\": [x, y, z]}");
    checkKeys(w, {"back", "side"}, "spread.wedge");
    if (!w.contains("back") || !w.contains("side")) fail("spread.wedge", "expected both \"back\" and \"side\"");
    const V3 back = vec3(w["back"], "spread.wedge.back"), side = vec3(w["side"], "spread.wedge.side");
    std::vector<V3> out;
    for (int64_t i = 0; i < n; ++i) {
        // The integer division pairs the copies: i = 0 is rank 0, 1 and 2 are rank 1, 3 and 4 are
        // rank 2. With back [0, 0, -2] and side [1, 0, 0], copies 1 and 2 stand at [-1, 0, -2] and
        // [1, 0, -2], and copy 3 at [-2, 0, -4]. An even count leaves the last rank with only its
        // -side copy.
        const double rank = static_cast<double>((i + 1) / 2);
        const double sign = i == 0 ? 0.0 : (i % 2 == 1 ? -1.0 : 1.0);
        out.push_back({back[0] * rank + side[0] * rank * sign, back[1] * rank + side[1] * rank * sign,
                       back[2] * rank + side[2] * rank * sign});
    }
    return out;
}

// Points on the ground (x, z) within `radius`, at least `spacing` apart.
std::vector<V3> scatter(const json& s, int64_t n) {
    if (!s.is_object()) fail("spread.scatter", "expected {\"radius\": r, \"seed\": n}");
    checkKeys(s, {"radius", "seed", "spacing"}, "spread.scatter");
    if (!s.contains("radius")) fail("spread.scatter", "expected \"radius\"");
    if (!s.contains("seed")) fail("spread.scatter", "expected \"seed\" (the same seed gives the same points)");
    const double radius = number(s["radius"], "spread.scatter.radius");
    if (!(radius > 0.0 && radius <= 10000.0)) fail("spread.scatter.radius", "expected a radius above 0 and up to 10000");
    const int64_t seed = integer(s["seed"], 0, std::numeric_limits<int32_t>::max(), "spread.scatter.seed");
    // Without a spacing the distance test below always passes, so copies may stand arbitrarily
    // close together.
    const double spacing = s.contains("spacing") ? number(s["spacing"], "spread.scatter.spacing") : 0.0;
    if (spacing < 0.0) fail("spread.scatter.spacing", "must not be negative");
    SplitMix rng{static_cast<uint64_t>(seed)};
    std::vector<V3> out;
    constexpr int kTries = 64;
    // Each round either places one copy or fails, so the loop ends even when the circle is full.
    while (static_cast<int64_t>(out.size()) < n) {
        bool placed = false;
        // The limit counts every draw for this copy, including those that fall outside the circle.
        for (int t = 0; t < kTries && !placed; ++t) {
            // x takes the first draw and z the second. Swapping them, or drawing once more in
            // between, would change the points a seed gives.
            const double x = (rng.unit() * 2.0 - 1.0) * radius, z = (rng.unit() * 2.0 - 1.0) * radius;
            // The draws fill a square, so its corners are dropped to keep the points within the
            // circle. For radius 10, the point (9, 9) gives 162 against 100 and is drawn again.
            if (x * x + z * z > radius * radius) continue;
            placed = std::all_of(out.begin(), out.end(), [&](const V3& p) {
                // Compares squares to do without a root. Exactly the spacing apart is enough, and
                // height is left out since every point has y = 0.
                return (p[0] - x) * (p[0] - x) + (p[2] - z) * (p[2] - z) >= spacing * spacing;
            });
            if (placed) out.push_back({x, 0.0, z});
        }
        if (!placed) {
            auto text = [](double d) {
                std::string t = std::to_string(d);
                // Trims what to_string pads: 1.500000 becomes 1.5, and 2.000000 becomes "2." and
                // then 2.
                t.erase(t.find_last_not_of('0') + 1);
                if (t.back() == '.') t.pop_back();
                return t;
            };
            fail("spread.scatter", "can't place " + std::to_string(n) + " copies " + text(spacing) + " apart within radius " +
                                       text(radius) + " (" + std::to_string(out.size()) + " placed)");
        }
    }
    return out;
}

}  // namespace

// The node must already contain "spread", since a const lookup does not cope with a missing key.
// The edits in the result point into the node, so it must outlive the copies and stay unchanged
// while they are in use.
std::vector<Copy> expand(const json& node) {
    const json& s = node["spread"];
    if (!node.contains("name") || !node["name"].is_string() || node["name"].get<std::string>().empty())
        fail("spread", "needs a \"name\" to number the copies from");
    if (!s.is_object()) fail("spread", "expected object");
    checkKeys(s, {"count", "first", "row", "points", "wedge", "scatter", "each"}, "spread");
    std::vector<std::string> shapes;
    for (const char* k : {"row", "points", "wedge", "scatter"})
        if (s.contains(k)) shapes.push_back(k);
    if (shapes.empty()) fail("spread", "expected one of \"row\", \"points\", \"wedge\", \"scatter\"");
    // The message names the first two shapes in the fixed order of the loop above, whatever order
    // the file has them in.
    if (shapes.size() > 1) fail("spread", "\"" + shapes[0] + "\" can't go with \"" + shapes[1] + "\"");
    const std::string& shape = shapes[0];

    int64_t n = 0;
    if (shape == "points") {
        const json& pts = s["points"];
        if (!pts.is_array() || pts.empty()) fail("spread.points", "expected a list of positions [x, y, z]");
        if (static_cast<int64_t>(pts.size()) > kMaxCopies)
            fail("spread.points", "more than " + std::to_string(kMaxCopies) + " copies");
        n = static_cast<int64_t>(pts.size());
        // For listed points the count may be left out, but one that is given must agree with the
        // list. The other shapes can't do without it.
        if (s.contains("count") && (!s["count"].is_number_integer() || s["count"].get<int64_t>() != n))
            fail("spread.count", "the points give " + std::to_string(n) + " copies");
    } else {
        if (!s.contains("count")) fail("spread.count", "expected the number of copies");
        n = integer(s["count"], 1, kMaxCopies, "spread.count");
    }
    const int64_t first = s.contains("first") ? integer(s["first"], 0, 1000000, "spread.first") : 1;

    const bool anchored = node.contains("position");
    const V3 anchor = anchored ? vec3(node["position"], "position") : V3{0.0, 0.0, 0.0};
    std::vector<V3> offsets;
    std::vector<json> given;  // listed points without an anchor keep their authored numbers
    if (shape == "row") offsets = row(s["row"], n);
    else if (shape == "wedge") offsets = wedge(s["wedge"], n);
    else if (shape == "scatter") offsets = scatter(s["scatter"], n);
    else
        for (size_t i = 0; i < s["points"].size(); ++i) {
            // Reading through vec3 also checks each point, which is needed even when there is no
            // anchor and the authored values are passed on as they are.
            offsets.push_back(vec3(s["points"][i], "spread.points[" + std::to_string(i) + "]"));
            given.push_back(s["points"][i]);
        }

    const json* each = s.contains("each") ? &s["each"] : nullptr;
    if (each) {
        if (!each->is_array()) fail("spread.each", "expected a list of edits, one for each copy");
        // Edits are matched to copies by position, so there must be one for each; an empty {}
        // leaves its copy unedited.
        if (static_cast<int64_t>(each->size()) != n)
            fail("spread.each", std::to_string(each->size()) + " edits for " + std::to_string(n) + " copies");
        for (size_t i = 0; i < each->size(); ++i) {
            const std::string f = "spread.each[" + std::to_string(i) + "]";
            if (!(*each)[i].is_object()) fail(f, "expected object");
            // "name" is not among the allowed keys, so an edit can't break the numbering.
            checkKeys((*each)[i], {"tag", "layer", "active", "position", "rotation", "scale", "components", "children", "overrides"},
                      f);
        }
    }

    const std::string base = node["name"].get<std::string>();
    std::vector<Copy> out;
    for (int64_t i = 0; i < n; ++i) {
        Copy c;
        // The number is added without padding: "tank" with first 3 gives tank3, tank4 and so on.
        c.name = base + std::to_string(first + i);
        const auto idx = static_cast<size_t>(i);
        if (!anchored && !given.empty()) {
            c.position = given[idx];
        } else {
            c.position = json::array();
            for (int k = 0; k < 3; ++k) {
                const double v = anchor[static_cast<size_t>(k)] + offsets[idx][static_cast<size_t>(k)];
                // Anchor and offset can each be in range while their sum is not, as with 3e38 +
                // 3e38, and a long row can pass the limit by itself. So the result is tested
                // again.
                if (!(std::fabs(v) <= std::numeric_limits<float>::max()))
                    fail("spread." + shape, "copy " + std::to_string(first + i) + " stands beyond the range of numbers");
                c.position.push_back(v);
            }
        }
        // An empty edit becomes null, the same as having no edits at all, so a pointer that is set
        // always leads to an object with at least one key.
        c.each = each && !(*each)[idx].empty() ? &(*each)[idx] : nullptr;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace eng::spread
