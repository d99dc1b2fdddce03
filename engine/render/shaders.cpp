/*
 * Holds the GLSL text of the render programs and pairs vertex with fragment stages in one table.
 * The sources carry no version line; header supplies it and has to go in front of both stages.
 * Inputs, uniforms and lighting functions that several stages share are macros of quoted lines,
 * joined to the raw strings by literal concatenation. The shadow program draws depth through
 * u_light, and the lit and ground programs look that depth up through the same matrix. Attribute
 * locations are fixed in the text, so vertex buffers must follow them.
 */
#include "engine/render/shaders.h"

namespace eng::shaders {

// #version has to come before anything else in a shader, so this text goes first. GLES gives
// fragment floats and shadow samplers no default precision and would reject sources that use them
// without these lines; desktop GL accepts the float one without effect.
const char* header(bool gles) {
    return gles ? "#version 300 es\nprecision highp float;\nprecision highp sampler2DShadow;\n"
                : "#version 330 core\nprecision highp float;\n";
}

// Per vertex: position, normal, uv, colour. Per instance: model matrix,
// normal matrix, colour, "_SmokeParams", and (alpha cutoff, emission, -, -).
#define BRASK_MESH_INPUTS \
    "layout(location = 0) in vec3 a_pos;\n" \
    "layout(location = 1) in vec3 a_normal;\n" \
    "layout(location = 2) in vec2 a_uv;\n" \
    "layout(location = 3) in vec4 a_color;\n" \
    "layout(location = 4) in vec4 i_m0;\n" \
    "layout(location = 5) in vec4 i_m1;\n" \
    "layout(location = 6) in vec4 i_m2;\n" \
    "layout(location = 7) in vec4 i_m3;\n" \
    "layout(location = 8) in vec3 i_n0;\n" \
    "layout(location = 9) in vec3 i_n1;\n" \
    "layout(location = 10) in vec3 i_n2;\n" \
    "layout(location = 11) in vec4 i_color;\n" \
    "layout(location = 12) in vec4 i_params;\n" \
    "layout(location = 13) in vec4 i_extra;\n"

// Opaque meshes. The software rasteriser shades vertices on the thread that
// submits and pixels on all the others, so the vertex stage stays lean and
// the lighting is done per pixel.
const char* const litVertex = BRASK_MESH_INPUTS R"(
uniform mat4 u_viewProj;
out vec3 v_world;
out vec3 v_normal;
out vec3 v_color;
out vec2 v_uv;
out float v_emission;
void main() {
    vec4 w = mat4(i_m0, i_m1, i_m2, i_m3) * vec4(a_pos, 1.0);
    v_world = w.xyz;
    v_normal = mat3(i_n0, i_n1, i_n2) * a_normal;
    v_color = a_color.rgb * i_color.rgb;
    v_uv = a_uv;
    v_emission = i_extra.y;
    gl_Position = u_viewProj * w;
}
)";

// Point lights hold their position in xyz and their range in w. The array length 4 is repeated as
// the loop bound in ambientAt, and the two must change together. A uniform declared in both stages
// of a program, such as u_shadowMap in the ground one, needs the same type and precision in each.
#define BRASK_LIT_UNIFORMS \
    "uniform mat4 u_light;\n" \
    "uniform vec3 u_sunDir;\n" \
    "uniform vec3 u_sunColor;\n" \
    "uniform vec3 u_skyAmbient;\n" \
    "uniform vec3 u_groundAmbient;\n" \
    "uniform highp sampler2DShadow u_shadowMap;\n" \
    "uniform float u_shadowOn;\n" \
    "uniform int u_pointCount;\n" \
    "uniform vec4 u_pointPos[4];\n" \
    "uniform vec4 u_pointColor[4];\n" \
    "uniform vec3 u_camPos;\n" \
    "uniform vec3 u_fogColor;\n" \
    "uniform float u_fogDensity;\n"

#define BRASK_LIT_FUNCTIONS \
    "float shadowAt(vec3 world) {\n" \
    "    vec3 p = (u_light * vec4(world, 1.0)).xyz * 0.5 + 0.5;\n" \
    "    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;\n" \
    "    return texture(u_shadowMap, vec3(p.xy, p.z - 0.002));\n" \
    "}\n" \
    "vec3 ambientAt(vec3 world, vec3 n) {\n" \
    "    vec3 light = mix(u_groundAmbient, u_skyAmbient, n.y * 0.5 + 0.5);\n" \
    "    for (int i = 0; i < 4; ++i) {\n" \
    "        if (i >= u_pointCount) break;\n" \
    "        vec3 d = u_pointPos[i].xyz - world;\n" \
    "        float dist = length(d);\n" \
    "        float att = clamp(1.0 - dist / max(u_pointPos[i].w, 0.001), 0.0, 1.0);\n" \
    "        light += u_pointColor[i].rgb * att * att * max(dot(n, d / max(dist, 0.001)), 0.0);\n" \
    "    }\n" \
    "    return light;\n" \
    "}\n" \
    "vec3 sunAt(vec3 n) { return u_sunColor * max(dot(n, u_sunDir), 0.0); }\n" \
    "float fogAt(vec3 world) {\n" \
    "    float f = length(world - u_camPos) * u_fogDensity;\n" \
    "    return clamp(1.0 - exp(-f * f), 0.0, 1.0);\n" \
    "}\n"

// The normal is normalised again because interpolation between vertices shortens it. A full shadow
// still leaves a quarter of the sun's light (0.25 + 0.75 * 0). Emission is added to the light, so
// it is tinted by the base colour. Unlit materials skip all of this but still fade into the fog.
const char* const litFragment = BRASK_LIT_UNIFORMS BRASK_LIT_FUNCTIONS R"(
in vec3 v_world;
in vec3 v_normal;
in vec3 v_color;
in vec2 v_uv;
in float v_emission;
out vec4 o_color;
uniform sampler2D u_tex;
uniform float u_hasTex;
uniform float u_unlit;
void main() {
    vec3 base = v_color;
    if (u_hasTex > 0.5) base *= texture(u_tex, v_uv).rgb;
    vec3 col = base;
    if (u_unlit < 0.5) {
        vec3 n = normalize(v_normal);
        float sh = u_shadowOn > 0.5 ? shadowAt(v_world) : 1.0;
        col = base * (ambientAt(v_world, n) + sunAt(n) * (0.25 + 0.75 * sh) + vec3(v_emission));
    }
    o_color = vec4(mix(col, u_fogColor, fogAt(v_world)), 1.0);
}
)";

// The terrain: few vertices and most of the screen's pixels, so it is lit
// per vertex (its normals are smooth) and only shadowed and grained per pixel.
const char* const groundVertex = BRASK_MESH_INPUTS BRASK_LIT_UNIFORMS BRASK_LIT_FUNCTIONS R"(
uniform mat4 u_viewProj;
uniform float u_grainScale;
out vec3 v_ambient;  // colour times everything but the sun
out vec3 v_sun;      // colour times the part of the sun a shadow takes away
out vec3 v_shadow;   // shadow map coordinates and depth
out vec2 v_grain;
out float v_fog;
void main() {
    vec4 w = mat4(i_m0, i_m1, i_m2, i_m3) * vec4(a_pos, 1.0);
    vec3 base = a_color.rgb * i_color.rgb;
    vec3 n = normalize(mat3(i_n0, i_n1, i_n2) * a_normal);
    vec3 sun = sunAt(n);
    v_ambient = base * (ambientAt(w.xyz, n) + sun * 0.25 + vec3(i_extra.y));
    v_sun = base * sun * 0.75;
    v_shadow = (u_light * w).xyz * 0.5 + 0.5;
    v_grain = w.xz * u_grainScale;
    v_fog = fogAt(w.xyz);
    gl_Position = u_viewProj * w;
}
)";

const char* const groundFragment = R"(
in vec3 v_ambient;
in vec3 v_sun;
in vec3 v_shadow;
in vec2 v_grain;
in float v_fog;
out vec4 o_color;
uniform highp sampler2DShadow u_shadowMap;
uniform float u_shadowOn;
uniform vec3 u_fogColor;
uniform sampler2D u_grainTex;
void main() {
    float sh = 1.0;
    if (u_shadowOn > 0.5 && v_shadow.x >= 0.0 && v_shadow.x <= 1.0 && v_shadow.y >= 0.0 && v_shadow.y <= 1.0 &&
        v_shadow.z <= 1.0)
        sh = texture(u_shadowMap, vec3(v_shadow.xy, v_shadow.z - 0.002));
    vec3 col = (v_ambient + v_sun * sh) * (0.9 + 0.2 * texture(u_grainTex, v_grain).r);
    o_color = vec4(mix(col, u_fogColor, v_fog), 1.0);
}
)";

// Transparent, smoke and additive meshes.
const char* const meshVertex = BRASK_MESH_INPUTS R"(
uniform mat4 u_viewProj;
uniform vec3 u_camPos;
uniform float u_fogDensity;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_params;
out vec4 v_extra;
out float v_fog;
void main() {
    vec4 w = mat4(i_m0, i_m1, i_m2, i_m3) * vec4(a_pos, 1.0);
    v_uv = a_uv;
    v_color = a_color * i_color;
    v_params = i_params;
    v_extra = i_extra;
    float f = length(w.xyz - u_camPos) * u_fogDensity;
    v_fog = clamp(1.0 - exp(-f * f), 0.0, 1.0);
    gl_Position = u_viewProj * w;
}
)";

// Transparent (mode 0), smoke (1) and additive (2) meshes.
const char* const fxFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in vec4 v_params;
in vec4 v_extra;
in float v_fog;
out vec4 o_color;
uniform float u_mode;
uniform float u_time;
uniform vec3 u_fogColor;
uniform vec3 u_sunColor;
uniform vec3 u_skyAmbient;
uniform sampler2D u_tex;
uniform sampler2D u_grainTex;
uniform float u_hasTex;
void main() {
    vec4 c = v_color;
    if (u_hasTex > 0.5) c *= texture(u_tex, v_uv);
    if (u_mode > 1.5) {
        o_color = vec4(c.rgb * c.a * (1.0 - v_fog), 1.0);
        return;
    }
    if (u_mode > 0.5) {
        // Smoke: noise tiled by _SmokeParams and rising; _AlphaCutoff eats into it.
        vec2 uv = v_uv * max(v_params.xy, vec2(0.001)) + vec2(0.0, -u_time * v_params.z);
        float n = texture(u_grainTex, uv * (3.0 / 64.0)).r * 0.65 + texture(u_grainTex, uv * (7.0 / 64.0)).r * 0.35;
        float edge = 1.0 - abs(v_uv.x * 2.0 - 1.0);
        float body = n * 0.7 + edge * 0.45;
        c.a *= smoothstep(v_extra.x, v_extra.x + max(v_params.w, 0.01), body) * smoothstep(0.0, 0.35, edge);
        c.rgb *= 0.55 * u_sunColor + 0.6 * u_skyAmbient;
    }
    if (c.a < 0.004) discard;
    o_color = vec4(mix(c.rgb, u_fogColor, v_fog), c.a);
}
)";

// Uses the same locations for position and model matrix as BRASK_MESH_INPUTS, so buffers laid out
// for meshes fit here too. u_light must equal the one the lit and ground programs get, or their
// lookups land on the wrong depths.
const char* const shadowVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 4) in vec4 i_m0;
layout(location = 5) in vec4 i_m1;
layout(location = 6) in vec4 i_m2;
layout(location = 7) in vec4 i_m3;
uniform mat4 u_light;
void main() { gl_Position = u_light * (mat4(i_m0, i_m1, i_m2, i_m3) * vec4(a_pos, 1.0)); }
)";

// The colour carries nothing; the shadow lookups read the depth that rasterising writes.
const char* const shadowFragment = R"(
out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

// The sky is a coarse grid over the screen coloured per vertex: the gradient
// is smooth, and only the sun's disc needs a term per pixel.
const char* const skyVertex = R"(
layout(location = 0) in vec2 a_ndc;
uniform mat4 u_invViewProj;
uniform vec3 u_skyTop;
uniform vec3 u_skyHorizon;
uniform vec3 u_groundColor;
uniform vec3 u_sunDir;
uniform vec3 u_sunColor;
out vec3 v_color;
out vec3 v_dir;
void main() {
    vec4 a = u_invViewProj * vec4(a_ndc, -1.0, 1.0);
    vec4 b = u_invViewProj * vec4(a_ndc, 1.0, 1.0);
    vec3 d = normalize(b.xyz / b.w - a.xyz / a.w);
    vec3 col = mix(u_skyHorizon, u_skyTop, pow(clamp(d.y, 0.0, 1.0), 0.6));
    if (d.y < 0.0) col = mix(u_skyHorizon, u_groundColor, clamp(-d.y * 6.0, 0.0, 1.0));
    float s = max(dot(d, u_sunDir), 0.0);
    v_color = col + u_sunColor * pow(s, 12.0) * 0.12;
    v_dir = d;
    gl_Position = vec4(a_ndc, 1.0, 1.0);
}
)";

// Near s = 1 the power s^600 is close to exp2(600 / ln 2 * (s - 1)), which is where 865.6 comes
// from: s = 0.999 gives about 0.55 either way. The min holds the term at 1 when rounding lifts s
// above 1. v_dir is normalised again since interpolation across a grid cell shortens it.
const char* const skyFragment = R"(
in vec3 v_color;
in vec3 v_dir;
out vec4 o_color;
uniform vec3 u_sunDir;
uniform vec3 u_sunColor;
void main() {
    // s^600, the sun's disc.
    float s = dot(normalize(v_dir), u_sunDir);
    o_color = vec4(v_color + u_sunColor * exp2(min(865.6 * (s - 1.0), 0.0)) * 1.2, 1.0);
}
)";

// Camera-facing quads, one instance per particle.
const char* const particleVertex = R"(
layout(location = 0) in vec2 a_corner;
layout(location = 1) in vec4 i_posSize;
layout(location = 2) in vec4 i_color;
layout(location = 3) in vec4 i_axisRot;
layout(location = 4) in float i_look;
uniform mat4 u_viewProj;
uniform vec3 u_camRight;
uniform vec3 u_camUp;
uniform vec3 u_camPos;
out vec2 v_uv;
uniform float u_fogDensity;
out vec4 v_color;
out float v_look;
out float v_fog;
void main() {
    vec3 c = i_posSize.xyz;
    float s = i_posSize.w;
    vec3 p;
    if (dot(i_axisRot.xyz, i_axisRot.xyz) > 1e-8) {
        vec3 axis = i_axisRot.xyz;
        vec3 side = cross(axis, normalize(u_camPos - c));
        float l = length(side);
        side = l > 1e-5 ? side / l * s : u_camRight * s;
        p = c + side * a_corner.x + axis * (a_corner.y + 0.5);
    } else {
        float r = i_axisRot.w;
        vec2 q = vec2(cos(r) * a_corner.x - sin(r) * a_corner.y, sin(r) * a_corner.x + cos(r) * a_corner.y);
        p = c + (u_camRight * q.x + u_camUp * q.y) * s;
    }
    v_uv = a_corner + 0.5;
    v_color = i_color;
    v_look = i_look;
    float f = length(p - u_camPos) * u_fogDensity;
    v_fog = clamp(1.0 - exp(-f * f), 0.0, 1.0);
    gl_Position = u_viewProj * vec4(p, 1.0);
}
)";

// v_look holds 0, 1 or 2 as a float, so the tests sit halfway between. A puff reads half the
// texture each way, from a corner picked by the particle's red and green: red 0.5 gives fract(3.5)
// * 0.5 = 0.25, so u runs from 0.25 to 0.75. Additive output has alpha multiplied in and fades to
// black in fog, because adding the fog colour would brighten what lies behind.
const char* const particleFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_look;
in float v_fog;
out vec4 o_color;
uniform float u_additive;
uniform vec3 u_fogColor;
uniform sampler2D u_puff;
void main() {
    vec2 q = v_uv * 2.0 - 1.0;
    float a;
    if (v_look < 0.5) {
        // A soft, lumpy puff; each particle reads a different corner of it.
        a = texture(u_puff, v_uv * 0.5 + fract(v_color.rg * 7.0) * 0.5).r * smoothstep(1.0, 0.4, length(q));
    } else if (v_look < 1.5) {
        a = smoothstep(1.0, 0.0, abs(q.x)) * smoothstep(1.0, 0.6, abs(q.y));
    } else {
        a = 1.0;
    }
    float alpha = v_color.a * a;
    if (alpha < 0.004) discard;
    if (u_additive > 0.5) o_color = vec4(v_color.rgb * alpha * (1.0 - v_fog), 1.0);
    else o_color = vec4(mix(v_color.rgb, u_fogColor, v_fog), alpha);
}
)";

// Positions go straight through u_viewProj with no model matrix, so they must arrive already
// placed.
const char* const uiVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_viewProj;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = u_viewProj * vec4(a_pos, 1.0);
}
)";

// Additive output multiplies alpha into the colour and writes alpha 1, while the normal path
// leaves the colour unmultiplied for alpha blending. The blend state has to be set to match
// u_additive.
const char* const uiFragment = R"(
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
uniform sampler2D u_tex;
uniform float u_additive;
void main() {
    vec4 c = v_color * texture(u_tex, v_uv);
    if (c.a < 0.002) discard;
    o_color = u_additive > 0.5 ? vec4(c.rgb * c.a, 1.0) : c;
}
)";

// The out names and types of a vertex stage must match the in declarations of its partner. Fx
// takes meshVertex because v_params, v_extra and a four-part v_color come from there; litVertex
// passes only rgb. A new program also needs the array size raised.
const ProgramSource programs[7] = {
    {ProgramId::Lit, "lit", litVertex, litFragment},
    {ProgramId::Ground, "ground", groundVertex, groundFragment},
    {ProgramId::Fx, "fx", meshVertex, fxFragment},
    {ProgramId::Shadow, "shadow", shadowVertex, shadowFragment},
    {ProgramId::Sky, "sky", skyVertex, skyFragment},
    {ProgramId::Particle, "particle", particleVertex, particleFragment},
    {ProgramId::Ui, "ui", uiVertex, uiFragment},
};

}  // namespace eng::shaders
