/*
 * Interns shader property names as small ids, keeps property values in lists keyed by those ids,
 * and builds shared materials from descriptions. A name goes through shaderPropertyId to an index
 * in one process-wide table, and MaterialOverrides stores a Vec4 under that index, with a float in
 * its x. materialFor checks the shader name first, then returns the cached material of an equal
 * description or builds and stores a new one.
 */
#include "engine/render/material.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace eng {

namespace {
struct PropertyNames {
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
};
PropertyNames& propertyNames() {
    static PropertyNames p;
    return p;
}
std::atomic<uint64_t> gNextMaterialId{1};
}  // namespace

// Registers a name it has not met, even when the caller just wants to read. The id is the count of
// names so far (the first gets 0, the next 1), so it doubles as the index into names.
int shaderPropertyId(std::string_view name) {
    auto& p = propertyNames();
    auto it = p.ids.find(std::string(name));
    if (it != p.ids.end()) return it->second;
    const int id = static_cast<int>(p.names.size());
    p.names.emplace_back(name);
    p.ids.emplace(std::string(name), id);
    return id;
}

// An id out of range gives an empty string. Use or copy the result before registering another
// name, which may move the strings.
const std::string& shaderPropertyName(int id) {
    static const std::string none;
    auto& p = propertyNames();
    return id >= 0 && static_cast<size_t>(id) < p.names.size() ? p.names[static_cast<size_t>(id)] : none;
}

namespace prop {
int color() { static const int id = shaderPropertyId("_Color"); return id; }
int alphaCutoff() { static const int id = shaderPropertyId("_AlphaCutoff"); return id; }
int smokeParams() { static const int id = shaderPropertyId("_SmokeParams"); return id; }
int emission() { static const int id = shaderPropertyId("_Emission"); return id; }
}  // namespace prop

// Overwrites in place, so an id has at most one entry and get can stop at the first match.
void MaterialOverrides::set(int id, const Vec4& v) {
    for (auto& e : entries_)
        if (e.first == id) { e.second = v; return; }
    entries_.emplace_back(id, v);
}

Vec4 MaterialOverrides::get(int id) const {
    for (auto& e : entries_)
        if (e.first == id) return e.second;
    return Vec4(0.f);
}

bool MaterialOverrides::has(int id) const {
    for (auto& e : entries_)
        if (e.first == id) return true;
    return false;
}

Color MaterialOverrides::getColor(int id) const {
    const Vec4 v = get(id);
    return Color(v.x, v.y, v.z, v.w);
}

void MaterialOverrides::overlay(const MaterialOverrides& other) {
    for (auto& e : other.entries_) set(e.first, e.second);
}

const char* shaderName(ShaderKind k) {
    switch (k) {
        case ShaderKind::Lit: return "Lit";
        case ShaderKind::Unlit: return "Unlit";
        case ShaderKind::Additive: return "Additive";
        case ShaderKind::Transparent: return "Transparent";
        case ShaderKind::Smoke: return "Smoke";
        case ShaderKind::Sprite: return "Sprite";
    }
    return "Lit";
}

// Leaves out untouched when no name matches. A new kind has to be added to this list as well as to
// shaderName.
bool shaderFromName(std::string_view name, ShaderKind& out) {
    for (ShaderKind k : {ShaderKind::Lit, ShaderKind::Unlit, ShaderKind::Additive, ShaderKind::Transparent,
                         ShaderKind::Smoke, ShaderKind::Sprite})
        if (name == shaderName(k)) { out = k; return true; }
    return false;
}

// White has to be set here, because a missing property reads as zero, which is transparent black.
Material::Material(ShaderKind shader) : shader_(shader), id_(gNextMaterialId++) {
    props_.setColor(prop::color(), Color(1.f, 1.f, 1.f, 1.f));
}

Material::Material(const Material& o)
    : name(o.name), texture(o.texture), twoSided(o.twoSided), shader_(o.shader_), id_(gNextMaterialId++), props_(o.props_) {}

std::shared_ptr<Material> materialFor(const MaterialDesc& d) {
    ShaderKind kind;
    if (!shaderFromName(d.shader, kind))
        throw std::invalid_argument("unknown shader \"" + d.shader +
                                    "\" (Lit, Unlit, Additive, Transparent, Smoke, Sprite)");
    char key[512];
    // %g keeps six significant digits: 0.5 and 0.5000001 give the same key, and the first one's
    // material serves both.
    std::snprintf(key, sizeof key, "%s|%g,%g,%g,%g|%g|%g,%g,%g,%g|%g|%d|", d.shader.c_str(), d.color.r, d.color.g,
                  d.color.b, d.color.a, d.alphaCutoff, d.smokeParams.x, d.smokeParams.y, d.smokeParams.z,
                  d.smokeParams.w, d.emission, d.twoSided ? 1 : 0);
    // Texture and name are appended outside the buffer, so their length is not cut.
    const std::string k = std::string(key) + d.texture + "|" + d.name;
    static std::map<std::string, std::shared_ptr<Material>> cache;
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    auto m = std::make_shared<Material>(kind);
    m->name = d.name;
    m->texture = d.texture;
    m->twoSided = d.twoSided;
    m->setColor(d.color);
    m->properties().setFloat(prop::alphaCutoff(), d.alphaCutoff);
    m->properties().setVector(prop::smokeParams(), d.smokeParams);
    m->properties().setFloat(prop::emission(), d.emission);
    cache[k] = m;
    return m;
}

}  // namespace eng
