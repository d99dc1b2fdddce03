/*
 * Hands out property ids from one table shared by the whole program, and keeps overrides in a flat
 * list searched from the front, with one entry per id.
 */
#include "game/tracer/material.h"

#include <string>
#include <unordered_map>

namespace brask::tracer {

int propertyToId(std::string_view name) {
    // Built on first use, so constants in other files can call this during static initialisation,
    // whatever their order.
    static std::unordered_map<std::string, int> ids;
    auto it = ids.find(std::string(name));
    if (it != ids.end()) return it->second;
    // Nothing is erased, so size plus one is always unused, starting at 1.
    const int id = static_cast<int>(ids.size()) + 1;
    ids.emplace(std::string(name), id);
    return id;
}

void MaterialOverrides::set(int id, Kind kind, const eng::Vec4& v) {
    for (auto& e : entries_)
        if (e.id == id) {
            e.kind = kind;
            e.value = v;
            return;
        }
    entries_.push_back(Entry{id, kind, v});
}

const MaterialOverrides::Entry* MaterialOverrides::find(int id) const {
    for (auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

eng::Color MaterialOverrides::getColor(int id, const eng::Color& fallback) const {
    const Entry* e = find(id);
    // The stored kind is not checked: a float v read as a colour gives (v, 0, 0, 0).
    return e ? eng::Color(e->value.x, e->value.y, e->value.z, e->value.w) : fallback;
}

float MaterialOverrides::getFloat(int id, float fallback) const {
    const Entry* e = find(id);
    return e ? e->value.x : fallback;
}

eng::Vec4 MaterialOverrides::getVector(int id, const eng::Vec4& fallback) const {
    const Entry* e = find(id);
    return e ? e->value : fallback;
}

}  // namespace brask::tracer
