#pragma once
// Copies of objects that stand in a scene: a unit authored once (often
// switched off) and copied wherever a wave needs it.
#include "engine/core/scene_object.h"
#include "engine/math/math.h"

namespace eng {

// Copies `original` and everything below it under `parent` (nullptr: the
// original's scene root) at a world pose. The copy keeps the names, tags,
// layers, switched-on flags and local poses of the original's objects, and of
// each component its enabled flag and every authored field as it stands now.
// A reference that points into the original's subtree points at the same part
// of the copy; any other (a waypoint in the scene, the battle manager) is kept.
// What components work out on creation is not copied: the copy works it out
// itself. Its creation steps run inside this call when it lands switched on in
// a loaded scene. Throws std::invalid_argument for a component whose type is
// not registered (its fields are unknown, so it can't be copied).
SceneObject* instantiate(const SceneObject& original, Transform* parent, const Vec3& position, const Quat& rotation);

}  // namespace eng
