#pragma once
// Objects and components of a test's runtime by scene path; a miss fails the
// test where it was asked for.

#include <gtest/gtest.h>

#include <string_view>

#include "engine/core/runtime.h"
#include "engine/core/scene_object.h"

namespace testsupport {

inline eng::SceneObject* objectAt(eng::Runtime& rt, std::string_view path) {
    eng::SceneObject* go = rt.find(path);
    EXPECT_NE(go, nullptr) << path;
    return go;
}

template <class T>
T* componentAt(eng::Runtime& rt, std::string_view path) {
    eng::SceneObject* go = objectAt(rt, path);
    return go ? go->component<T>() : nullptr;
}

}  // namespace testsupport
