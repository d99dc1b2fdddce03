#pragma once
// Vectors, rotations and the small helpers the game uses, over GLM.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat3 = glm::mat3;
using Mat4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;
    static Color lerp(const Color& x, const Color& y, float t);
    // Tint: component by component.
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
};

struct Ray {
    Vec3 origin{0.f};
    Vec3 direction{0.f, 0.f, 1.f};  // unit length
    Ray() = default;
    Ray(const Vec3& o, const Vec3& d);
    Vec3 at(float distance) const { return origin + direction * distance; }
};

namespace math {

// Left-handed, y up, z forward: the convention the scene files are written in.
inline constexpr Vec3 kForward{0.f, 0.f, 1.f};
inline constexpr Vec3 kRight{1.f, 0.f, 0.f};
inline constexpr Vec3 kUp{0.f, 1.f, 0.f};
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kDeg2Rad = 0.017453292519943295f;
inline constexpr float kRad2Deg = 57.29577951308232f;

inline float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float clamp01(float v) { return clamp(v, 0.f, 1.f); }
inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }
inline float lerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * clamp01(t); }
float inverseLerp(float a, float b, float v);  // 0 when a == b
float moveTowards(float current, float target, float maxDelta);
Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta);
float smoothTowards(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed = kInf);
Vec3 smoothTowards(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime, float dt,
                float maxSpeed = kInf);
float repeat(float t, float length);
float deltaAngle(float a, float b);  // shortest signed difference in degrees
float lerpAngle(float a, float b, float t);

// Zero in, zero out (also for vectors too short to normalise safely).
Vec3 normalizeSafe(const Vec3& v);
Vec2 normalizeSafe(const Vec2& v);
inline float lengthSquared(const Vec3& v) { return glm::dot(v, v); }
inline float distance(const Vec3& a, const Vec3& b) { return glm::length(a - b); }
float angle(const Vec3& a, const Vec3& b);  // unsigned, degrees; 0 for a zero vector
float signedAngle(const Vec3& from, const Vec3& to, const Vec3& axis);
Vec3 projectOnPlane(const Vec3& v, const Vec3& normal);
// Turns `current` towards `target` by at most maxRadians, its length by at most maxMagnitude.
Vec3 rotateTowards(const Vec3& current, const Vec3& target, float maxRadians, float maxMagnitude);

// Rotations. Euler angles in degrees, applied Z then X then Y.
Quat fromEuler(const Vec3& degrees);
Vec3 toEuler(const Quat& q);  // each in [0, 360)
Quat angleAxis(float degrees, const Vec3& axis);
Quat fromTo(const Vec3& from, const Vec3& to);
Quat lookRotation(const Vec3& forward, const Vec3& up = kUp);  // identity for a zero forward
Quat slerp(const Quat& a, const Quat& b, float t);             // t clamped to [0, 1]
Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees);
float angle(const Quat& a, const Quat& b);  // degrees
inline float dot(const Quat& a, const Quat& b) { return glm::dot(a, b); }

// Quadratic Bezier through p0, p1 (control) and p2.
inline Vec3 bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    const float u = 1.f - t;
    return u * u * p0 + 2.f * u * t * p1 + t * t * p2;
}

}  // namespace math
}  // namespace eng
