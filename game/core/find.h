#pragma once
// Looking up the central objects of a battle by scene path. A miss is an
// authoring fault: it is logged once, naming who looked and what for, and the
// caller gets null.
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/runtime.h"
#include "engine/services/log.h"

namespace brask {

inline void reportMissing(const eng::Component& who, std::string_view what, std::string_view path) {
    eng::log::error(who.describe() + ": no " + std::string(what) + " at \"" + std::string(path) + "\"");
}

inline eng::SceneObject* findObject(const eng::Component& who, std::string_view path) {
    eng::SceneObject* go = eng::find(path);
    if (!go) reportMissing(who, "object", path);
    return go;
}

inline eng::Transform* findTransform(const eng::Component& who, std::string_view path) {
    eng::SceneObject* go = findObject(who, path);
    return go ? &go->transform() : nullptr;
}

template <class T>
T* findComponent(const eng::Component& who, std::string_view path, std::string_view typeName) {
    eng::SceneObject* go = eng::find(path);
    T* c = go ? go->component<T>() : nullptr;
    if (!c) reportMissing(who, typeName, path);
    return c;
}

}  // namespace brask
