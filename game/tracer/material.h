#pragma once
// Named shader properties as the tracer graphics use them: an id per name and
// a small block of per-object overrides (colours, floats, vectors).
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace brask::tracer {

// The same id for the same name for the whole run; never 0.
int propertyToId(std::string_view name);

class MaterialOverrides {
public:
    enum class Kind { Color, Float, Vector };

    void setColor(int id, const eng::Color& c) { set(id, Kind::Color, eng::Vec4(c.r, c.g, c.b, c.a)); }
    void setFloat(int id, float v) { set(id, Kind::Float, eng::Vec4(v, 0.f, 0.f, 0.f)); }
    void setVector(int id, const eng::Vec4& v) { set(id, Kind::Vector, v); }

    bool has(int id) const { return find(id) != nullptr; }
    // The value under `id`, or `fallback` when the block has none.
    eng::Color getColor(int id, const eng::Color& fallback = {}) const;
    float getFloat(int id, float fallback = 0.f) const;
    eng::Vec4 getVector(int id, const eng::Vec4& fallback = eng::Vec4(0.f)) const;

    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    struct Entry {
        int id;
        Kind kind;
        eng::Vec4 value;
    };
    // For a renderer that uploads every override.
    const std::vector<Entry>& entries() const { return entries_; }

private:
    void set(int id, Kind kind, const eng::Vec4& v);
    const Entry* find(int id) const;
    std::vector<Entry> entries_;
};

}  // namespace brask::tracer
