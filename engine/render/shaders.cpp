#include "engine/render/shaders.h"

namespace eng::shaders {

const char* header(bool gles) {
    return gles ? "#version 300 es\nprecision highp float;\nprecision highp sampler2DShadow;\n"
                : "#version 330 core\nprecision highp float;\n";
}

// Shared by every stage: value noise for ground grain and smoke.
const char* const common = R"(
// A hash without sin (cheap on software rasterisers).
float hash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
)";

// Per vertex: position, normal, uv, colour. Per instance: model matrix,
// normal matrix, colour, "_SmokeParams", and (alpha cutoff, emission, -, -).
const char* const meshVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 i_m0;
layout(location = 5) in vec4 i_m1;
layout(location = 6) in vec4 i_m2;
layout(location = 7) in vec4 i_m3;
layout(location = 8) in vec3 i_n0;
layout(location = 9) in vec3 i_n1;
layout(location = 10) in vec3 i_n2;
layout(location = 11) in vec4 i_color;
layout(location = 12) in vec4 i_params;
layout(location = 13) in vec4 i_extra;
uniform mat4 u_viewProj;
uniform mat4 u_light;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_params;
out vec4 v_extra;
out vec4 v_shadow;
void main() {
    mat4 m = mat4(i_m0, i_m1, i_m2, i_m3);
    vec4 w = m * vec4(a_pos, 1.0);
    v_world = w.xyz;
    v_normal = mat3(i_n0, i_n1, i_n2) * a_normal;
    v_uv = a_uv;
    v_color = a_color * i_color;
    v_params = i_params;
    v_extra = i_extra;
    v_shadow = u_light * w;
    gl_Position = u_viewProj * w;
}
)";

const char* const litFragment = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_params;
in vec4 v_extra;
in vec4 v_shadow;
out vec4 o_color;
uniform vec3 u_sunDir;
uniform vec3 u_sunColor;
uniform vec3 u_skyAmbient;
uniform vec3 u_groundAmbient;
uniform highp sampler2DShadow u_shadowMap;
uniform float u_shadowOn;
uniform int u_pointCount;
uniform vec4 u_pointPos[4];
uniform vec4 u_pointColor[4];
uniform vec3 u_camPos;
uniform vec3 u_fogColor;
uniform float u_fogDensity;
uniform sampler2D u_tex;
uniform float u_hasTex;
uniform float u_unlit;
uniform float u_detail;
float shadowAt(vec4 sc) {
    vec3 p = sc.xyz / sc.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    return texture(u_shadowMap, vec3(p.xy, p.z - 0.002));
}
void main() {
    vec4 base = v_color;
    if (u_hasTex > 0.5) base *= texture(u_tex, v_uv);
    if (u_detail > 0.5) {
        // Ground grain: two scales of smooth noise.
        float n = noise(v_world.xz * 1.3);
        base.rgb *= 0.9 + 0.2 * n;
    }
    vec3 col;
    if (u_unlit > 0.5) {
        col = base.rgb;
    } else {
        vec3 n = normalize(v_normal);
        float ndl = max(dot(n, u_sunDir), 0.0);
        float sh = u_shadowOn > 0.5 ? shadowAt(v_shadow) : 1.0;
        vec3 light = mix(u_groundAmbient, u_skyAmbient, n.y * 0.5 + 0.5) + u_sunColor * ndl * (0.25 + 0.75 * sh);
        for (int i = 0; i < 4; ++i) {
            if (i >= u_pointCount) break;
            vec3 d = u_pointPos[i].xyz - v_world;
            float dist = length(d);
            float att = clamp(1.0 - dist / max(u_pointPos[i].w, 0.001), 0.0, 1.0);
            light += u_pointColor[i].rgb * att * att * max(dot(n, d / max(dist, 0.001)), 0.0);
        }
        col = base.rgb * light + base.rgb * v_extra.y;
    }
    float dist = length(v_world - u_camPos) * u_fogDensity;
    float fog = 1.0 - exp(-dist * dist);
    o_color = vec4(mix(col, u_fogColor, clamp(fog, 0.0, 1.0)), 1.0);
}
)";

// Transparent (mode 0), smoke (1) and additive (2) meshes.
const char* const fxFragment = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_params;
in vec4 v_extra;
in vec4 v_shadow;
out vec4 o_color;
uniform float u_mode;
uniform float u_time;
uniform vec3 u_camPos;
uniform vec3 u_fogColor;
uniform float u_fogDensity;
uniform vec3 u_sunColor;
uniform vec3 u_skyAmbient;
uniform sampler2D u_tex;
uniform float u_hasTex;
void main() {
    vec4 c = v_color;
    if (u_hasTex > 0.5) c *= texture(u_tex, v_uv);
    float dist = length(v_world - u_camPos) * u_fogDensity;
    float fog = clamp(1.0 - exp(-dist * dist), 0.0, 1.0);
    if (u_mode > 1.5) {
        o_color = vec4(c.rgb * c.a * (1.0 - fog), 1.0);
        return;
    }
    if (u_mode > 0.5) {
        // Smoke: the texture is noise tiled by _SmokeParams; _AlphaCutoff eats into it.
        vec2 uv = v_uv * max(v_params.xy, vec2(0.001)) + vec2(0.0, -u_time * v_params.z);
        float n = noise(uv * 3.0) * 0.65 + noise(uv * 7.0) * 0.35;
        float edge = 1.0 - abs(v_uv.x * 2.0 - 1.0);
        float body = n * 0.7 + edge * 0.45;
        c.a *= smoothstep(v_extra.x, v_extra.x + max(v_params.w, 0.01), body) * smoothstep(0.0, 0.35, edge);
        c.rgb *= 0.55 * u_sunColor + 0.6 * u_skyAmbient;
    }
    if (c.a < 0.004) discard;
    o_color = vec4(mix(c.rgb, u_fogColor, fog), c.a);
}
)";

const char* const shadowVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 4) in vec4 i_m0;
layout(location = 5) in vec4 i_m1;
layout(location = 6) in vec4 i_m2;
layout(location = 7) in vec4 i_m3;
uniform mat4 u_light;
void main() { gl_Position = u_light * (mat4(i_m0, i_m1, i_m2, i_m3) * vec4(a_pos, 1.0)); }
)";

const char* const shadowFragment = R"(
out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

const char* const skyVertex = R"(
out vec2 v_ndc;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    v_ndc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* const skyFragment = R"(
in vec2 v_ndc;
out vec4 o_color;
uniform mat4 u_invViewProj;
uniform vec3 u_skyTop;
uniform vec3 u_skyHorizon;
uniform vec3 u_groundColor;
uniform vec3 u_sunDir;
uniform vec3 u_sunColor;
void main() {
    vec4 a = u_invViewProj * vec4(v_ndc, -1.0, 1.0);
    vec4 b = u_invViewProj * vec4(v_ndc, 1.0, 1.0);
    vec3 d = normalize(b.xyz / b.w - a.xyz / a.w);
    vec3 col = mix(u_skyHorizon, u_skyTop, pow(clamp(d.y, 0.0, 1.0), 0.6));
    if (d.y < 0.0) col = mix(u_skyHorizon, u_groundColor, clamp(-d.y * 6.0, 0.0, 1.0));
    float s = max(dot(d, u_sunDir), 0.0);
    col += u_sunColor * (pow(s, 600.0) * 1.2 + pow(s, 12.0) * 0.12);
    o_color = vec4(col, 1.0);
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
out vec4 v_color;
out float v_look;
out vec3 v_world;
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
    v_world = p;
    gl_Position = u_viewProj * vec4(p, 1.0);
}
)";

const char* const particleFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_look;
in vec3 v_world;
out vec4 o_color;
uniform float u_additive;
uniform vec3 u_camPos;
uniform vec3 u_fogColor;
uniform float u_fogDensity;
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
    float dist = length(v_world - u_camPos) * u_fogDensity;
    float fog = clamp(1.0 - exp(-dist * dist), 0.0, 1.0);
    float alpha = v_color.a * a;
    if (alpha < 0.004) discard;
    if (u_additive > 0.5) o_color = vec4(v_color.rgb * alpha * (1.0 - fog), 1.0);
    else o_color = vec4(mix(v_color.rgb, u_fogColor, fog), alpha);
}
)";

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

}  // namespace eng::shaders
