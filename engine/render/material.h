#pragma once
// Materials: a shader kind plus named properties ("_Color", "_AlphaCutoff",
// "_SmokeParams", ...). Renderers share a material; per-object changes go in
// material overrides so the shared one, and batching, stay intact.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace eng {

// Property names to small ids, shared by every material.
int shaderPropertyId(std::string_view name);
const std::string& shaderPropertyName(int id);

namespace prop {
// The ids the renderer reads, looked up once.
int color();        // "_Color"
int alphaCutoff();  // "_AlphaCutoff"
int smokeParams();  // "_SmokeParams": x tiles across, y tiles along, z scroll speed, w softness
int emission();     // "_Emission": added light, 0..1
}  // namespace prop

class MaterialOverrides {
public:
    void setColor(int id, const Color& c) { set(id, Vec4(c.r, c.g, c.b, c.a)); }
    void setFloat(int id, float v) { set(id, Vec4(v, 0.f, 0.f, 0.f)); }
    void setVector(int id, const Vec4& v) { set(id, v); }
    void setColor(std::string_view name, const Color& c) { setColor(shaderPropertyId(name), c); }
    void setFloat(std::string_view name, float v) { setFloat(shaderPropertyId(name), v); }
    void setVector(std::string_view name, const Vec4& v) { setVector(shaderPropertyId(name), v); }

    // Zero (or black) when the property is not set.
    Color getColor(int id) const;
    float getFloat(int id) const { return get(id).x; }
    Vec4 getVector(int id) const { return get(id); }
    bool has(int id) const;
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    // Each property of `other` overrides the one here.
    void overlay(const MaterialOverrides& other);

private:
    void set(int id, const Vec4& v);
    Vec4 get(int id) const;
    std::vector<std::pair<int, Vec4>> entries_;
};

enum class ShaderKind {
    Lit,          // opaque, sun and point lights, shadows, fog
    Unlit,        // opaque, flat colour
    Additive,     // glowing flashes and tracers
    Transparent,  // alpha blended
    Smoke,        // alpha blended, fades by "_Color" alpha and dissolves by "_AlphaCutoff"
    Sprite,       // sprite image, alpha blended
};
const char* shaderName(ShaderKind k);
bool shaderFromName(std::string_view name, ShaderKind& out);

class Material {
public:
    explicit Material(ShaderKind shader = ShaderKind::Lit);
    Material(const Material& o);
    Material& operator=(const Material&) = delete;

    ShaderKind shader() const { return shader_; }
    uint64_t id() const { return id_; }  // new for every material, copies included
    std::string name;
    std::string texture;  // image under assets/, or empty
    bool twoSided = false;

    MaterialOverrides& properties() { return props_; }
    const MaterialOverrides& properties() const { return props_; }
    Color color() const { return props_.getColor(prop::color()); }
    void setColor(const Color& c) { props_.setColor(prop::color(), c); }
    Color getColor(std::string_view n) const { return props_.getColor(shaderPropertyId(n)); }
    float getFloat(std::string_view n) const { return props_.getFloat(shaderPropertyId(n)); }
    Vec4 getVector(std::string_view n) const { return props_.getVector(shaderPropertyId(n)); }
    void setColor(std::string_view n, const Color& c) { props_.setColor(n, c); }
    void setFloat(std::string_view n, float v) { props_.setFloat(n, v); }
    void setVector(std::string_view n, const Vec4& v) { props_.setVector(n, v); }

private:
    ShaderKind shader_;
    uint64_t id_;
    MaterialOverrides props_;
};

// An authored material. Equal descriptions give the same shared material.
struct MaterialDesc {
    std::string shader = "Lit";  // Lit Unlit Additive Transparent Smoke Sprite
    Color color{1.f, 1.f, 1.f, 1.f};
    std::string texture;
    float alphaCutoff = 0.f;
    Vec4 smokeParams{1.f, 1.f, 0.f, 0.3f};
    float emission = 0.f;
    bool twoSided = false;
    std::string name;
    template <class F>
    static void describe(F& f) {
        f.add("shader", &MaterialDesc::shader);
        f.add("color", &MaterialDesc::color);
        f.add("texture", &MaterialDesc::texture);
        f.add("alphaCutoff", &MaterialDesc::alphaCutoff);
        f.add("smokeParams", &MaterialDesc::smokeParams);
        f.add("emission", &MaterialDesc::emission);
        f.add("twoSided", &MaterialDesc::twoSided);
        f.add("name", &MaterialDesc::name);
    }
};

// The shared material of a description. Throws std::invalid_argument for an unknown shader.
std::shared_ptr<Material> materialFor(const MaterialDesc& d);

}  // namespace eng
