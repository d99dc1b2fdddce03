#pragma once
// Objects and components of a test's runtime by scene path (a miss fails the
// test where it was asked for), and bare objects made for a fixture.

#include <gtest/gtest.h>

#include <string>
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

inline eng::SceneObject* makeObject(eng::Runtime& rt, const std::string& name, eng::SceneObject* parent, eng::Vec3 pos) {
    eng::SceneObject* g = rt.activeScene().createObject(name, parent ? &parent->transform() : nullptr);
    g->transform().setPosition(pos);
    return g;
}

}  // namespace testsupport
