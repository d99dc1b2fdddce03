#pragma once
#include <vector>

namespace eng {

// An authored response curve: keys with tangents, Hermite between keys,
// the end values held outside them.
class Curve {
public:
    struct Key {
        float time = 0, value = 0, inTangent = 0, outTangent = 0;
    };
    Curve() = default;
    explicit Curve(std::vector<Key> keys);
    static Curve linear(float t0, float v0, float t1, float v1);
    static Curve constant(float v) { return Curve({Key{0, v, 0, 0}}); }

    float evaluate(float t) const;  // 0 for a curve with no keys
    const std::vector<Key>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }

private:
    std::vector<Key> keys_;  // sorted by time
};

}  // namespace eng
