/*
 * Implements the scalar, vector and rotation helpers over GLM. Angles are in degrees except in the
 * vector rotateTowards, which takes radians. Degenerate input is caught before it reaches a
 * division or a normalise: zero-length vectors, equal ends and parallel directions each have a
 * fallback value. The functions hold no state between calls; smoothTowards keeps its velocity in
 * the caller's variable, which must be passed back on the next call.
 */
#include "engine/math/math.h"

namespace eng {

Color Color::lerp(const Color& x, const Color& y, float t) {
    t = math::clamp01(t);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Ray::Ray(const Vec3& o, const Vec3& d) : origin(o), direction(math::normalizeSafe(d)) {}

namespace math {

float inverseLerp(float a, float b, float v) {
    if (a == b) return 0.f;
    return clamp01((v - a) / (b - a));
}

float moveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta) {
    const Vec3 d = target - current;
    const float len = glm::length(d);
    if (len <= maxDelta || len == 0.f) return target;
    return current + d / len * maxDelta;
}

float smoothTowards(float current, float target, float& velocity, float smoothTime, float dt, float maxSpeed) {
    // Critically damped spring (Game Programming Gems 4, 1.10).
    smoothTime = std::max(0.0001f, smoothTime);
    if (dt <= 0.f) return current;
    const float omega = 2.f / smoothTime;
    const float x = omega * dt;
    const float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    const float origTarget = target;
    const float maxChange = maxSpeed * smoothTime;
    change = clamp(change, -maxChange, maxChange);
    target = current - change;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // True when the result has reached or passed the target from the side it started on. Landing
    // exactly on it with zero velocity stops the spring from swinging around the target.
    if ((origTarget - current > 0.f) == (out > origTarget)) {
        out = origTarget;
        velocity = (out - origTarget) / dt;
    }
    return out;
}

Vec3 smoothTowards(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime, float dt,
                float maxSpeed) {
    Vec3 out;
    for (int i = 0; i < 3; ++i) out[i] = smoothTowards(current[i], target[i], velocity[i], smoothTime, dt, maxSpeed);
    return out;
}

float repeat(float t, float length) {
    if (length == 0.f) return 0.f;
    // floor rounds down, so negative input wraps upwards: repeat(-90, 360) is -90 + 360 = 270. The
    // clamp catches rounding just outside the range.
    return clamp(t - std::floor(t / length) * length, 0.f, length);
}

float deltaAngle(float a, float b) {
    // From 350 to 10 the difference -340 wraps to 20; from 10 to 350 it wraps to 340 and becomes
    // -20. An exact half turn gives +180.
    float d = repeat(b - a, 360.f);
    if (d > 180.f) d -= 360.f;
    return d;
}

float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }

Vec3 normalizeSafe(const Vec3& v) {
    const float len = glm::length(v);
    return len > 1e-5f ? v / len : Vec3(0.f);
}

Vec2 normalizeSafe(const Vec2& v) {
    const float len = glm::length(v);
    return len > 1e-5f ? v / len : Vec2(0.f);
}

float angle(const Vec3& a, const Vec3& b) {
    const float denom = std::sqrt(lengthSquared(a) * lengthSquared(b));
    if (denom < 1e-15f) return 0.f;
    // Rounding can push the cosine slightly past 1, where acos returns NaN, hence the clamp.
    return std::acos(clamp(glm::dot(a, b) / denom, -1.f, 1.f)) * kRad2Deg;
}

float signedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
    const float a = angle(from, to);
    return glm::dot(axis, glm::cross(from, to)) < 0.f ? -a : a;
}

Vec3 projectOnPlane(const Vec3& v, const Vec3& normal) {
    const float n2 = lengthSquared(normal);
    if (n2 < 1e-12f) return v;
    return v - normal * (glm::dot(v, normal) / n2);
}

Vec3 rotateTowards(const Vec3& current, const Vec3& target, float maxRadians, float maxMagnitude) {
    const float lc = glm::length(current), lt = glm::length(target);
    // A vector of almost no length has no direction to turn, so the move becomes a straight line
    // limited by maxMagnitude alone.
    if (lc < 1e-6f || lt < 1e-6f) return moveTowards(current, target, maxMagnitude);
    const Vec3 a = current / lc, b = target / lt;
    const float ang = std::acos(clamp(glm::dot(a, b), -1.f, 1.f));
    const float len = moveTowards(lc, lt, maxMagnitude);
    if (ang <= maxRadians || ang < 1e-6f) return b * len;
    Vec3 axis = glm::cross(a, b);
    if (lengthSquared(axis) < 1e-12f) {  // opposite: any perpendicular axis
        axis = glm::cross(a, std::fabs(a.y) < 0.99f ? kUp : kRight);
    }
    const Quat q = glm::angleAxis(maxRadians, glm::normalize(axis));
    return glm::normalize(q * a) * len;
}

Quat fromEuler(const Vec3& d) {
    const Quat qx = glm::angleAxis(d.x * kDeg2Rad, kRight);
    const Quat qy = glm::angleAxis(d.y * kDeg2Rad, kUp);
    const Quat qz = glm::angleAxis(d.z * kDeg2Rad, kForward);
    return glm::normalize(qy * qx * qz);
}

static float wrap360(float deg) {
    // fmod keeps the sign of its input, so -90 stays -90 and needs the extra turn to become 270.
    float v = std::fmod(deg, 360.f);
    if (v < 0.f) v += 360.f;
    // Snap rounding noise so an authored 0 reads back as 0, not 359.9999.
    if (v < 1e-4f || v > 360.f - 1e-4f) v = 0.f;
    return v;
}

Vec3 toEuler(const Quat& q) {
    const Mat3 m = glm::mat3_cast(glm::normalize(q));
    // m[col][row]; R = Ry * Rx * Rz, so R[1][2] = -sin(x).
    const float r12 = m[2][1];
    const float x = std::asin(clamp(-r12, -1.f, 1.f));
    float y, z;
    if (std::fabs(r12) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {  // gimbal lock: fold roll into heading
        // With x at a quarter turn, heading and roll spin about the same axis and only their
        // combination can be recovered. Setting z to 0 leaves the first column as (cos y, 0, -sin
        // y), from which y is read.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.f;
    }
    return {wrap360(x * kRad2Deg), wrap360(y * kRad2Deg), wrap360(z * kRad2Deg)};
}

Quat angleAxis(float degrees, const Vec3& axis) {
    const Vec3 n = normalizeSafe(axis);
    if (n == Vec3(0.f)) return Quat(1.f, 0.f, 0.f, 0.f);
    return glm::angleAxis(degrees * kDeg2Rad, n);
}

Quat fromTo(const Vec3& from, const Vec3& to) {
    const Vec3 a = normalizeSafe(from), b = normalizeSafe(to);
    if (a == Vec3(0.f) || b == Vec3(0.f)) return Quat(1.f, 0.f, 0.f, 0.f);
    const float d = glm::dot(a, b);
    if (d > 0.999999f) return Quat(1.f, 0.f, 0.f, 0.f);
    if (d < -0.999999f) {
        // Opposite vectors have a zero cross product, so a perpendicular axis is built from
        // kRight, or from kUp when a lies along kRight.
        Vec3 axis = glm::cross(kRight, a);
        if (lengthSquared(axis) < 1e-6f) axis = glm::cross(kUp, a);
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const Vec3 axis = glm::cross(a, b);
    // 1 + cos and sin of the full angle are in the same ratio as cos and sin of the half angle, so
    // normalising gives the half-angle quaternion without trigonometry. Near opposite vectors all
    // four parts vanish, which is why that case is handled first.
    return glm::normalize(Quat(1.f + d, axis.x, axis.y, axis.z));
}

Quat lookRotation(const Vec3& forward, const Vec3& up) {
    Vec3 f = normalizeSafe(forward);
    if (f == Vec3(0.f)) return Quat(1.f, 0.f, 0.f, 0.f);
    Vec3 r = glm::cross(up, f);
    if (lengthSquared(r) < 1e-12f) return fromTo(kForward, f);  // up parallel to forward
    r = glm::normalize(r);
    const Vec3 u = glm::cross(f, r);
    Mat3 m;
    m[0] = r;
    m[1] = u;
    m[2] = f;
    return glm::normalize(glm::quat_cast(m));
}

Quat slerp(const Quat& a, const Quat& b, float t) { return glm::normalize(glm::slerp(a, b, clamp01(t))); }

float angle(const Quat& a, const Quat& b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    const float d = std::min(std::fabs(glm::dot(a, b)), 1.f);
    return d > 1.f - 1e-6f ? 0.f : 2.f * std::acos(d) * kRad2Deg;
}

Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
    const float a = angle(from, to);
    if (a == 0.f) return to;
    // The angle is nonzero here, so the division holds. Rotations 90 degrees apart with a step of
    // 30 give a fraction of 1/3.
    return glm::normalize(glm::slerp(from, to, std::min(1.f, maxDegrees / a)));
}

}  // namespace math
}  // namespace eng
