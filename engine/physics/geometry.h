#pragma once
// Small geometry helpers shared by the physics module's .cpp files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/math/hash.h"
#include "engine/math/math.h"

namespace eng::physics::detail {

inline void hashBytes(uint64_t& h, const void* data, size_t n) { hash::bytes(h, data, n); }
template <class T>
inline void hashValue(uint64_t& h, const T& v) { hash::value(h, v); }
inline constexpr uint64_t kHashSeed = hash::kSeed;

// "Parent/Child" path of an object, for messages.
std::string objectPath(const SceneObject& g);
// Where an authored value lives: "assets/scenes/<scene>.json: <object path>" for
// objects of a scene from the build list, otherwise the object path.
std::string authoredPlace(const SceneObject& g);

inline Vec3 transformPoint(const Mat4& m, const Vec3& p) { return Vec3(m * Vec4(p, 1.f)); }

// Appends a triangle, wound so that its normal points away from `inside`.
void pushTriangle(std::vector<float>& xyz, Vec3 a, Vec3 b, Vec3 c, const Vec3& inside);
// Unit sphere at the origin: 80 triangles, three points each.
const std::vector<Vec3>& unitSphere();
Vec3 closestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p);

}  // namespace eng::physics::detail
