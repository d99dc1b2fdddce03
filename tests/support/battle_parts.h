#pragma once
// Completes a battle built in code: each part of a battle scene that the test
// did not build itself (game/core/battle_context.h) is added as a bare
// stand-in, so the scene passes the battle check. Stand-ins have no bodies and
// no colliders, their navigation surfaces collect nothing and the camera's
// CameraScript stays disabled: nothing the test built meets them.
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/scene.h"
#include "engine/nav/components.h"
#include "engine/render/components.h"
#include "engine/scene/fields.h"
#include "game/core/battle_context.h"

namespace testsupport {

// The object at a slash path of the scene, made (with what is missing above it) when there is none.
inline eng::SceneObject& objectAt(eng::Scene& scene, std::string_view path) {
    eng::Transform* at = nullptr;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        eng::Transform* next = nullptr;
        if (at) {
            next = at->find(name);
        } else {
            for (eng::Transform* r : scene.roots())
                if (r->sceneObject().name() == name) next = r;
        }
        at = next ? next : &scene.createObject(name, at)->transform();
    }
    return at->sceneObject();
}

inline bool holds(const eng::SceneObject& g, const char* type) {
    for (const eng::Component* c : g.componentsOf<eng::Component>())
        if (c->typeName() == type) return true;
    return false;
}

inline void completeBattle(eng::Scene& scene) {
    for (const brask::BattlePart& part : brask::battleParts()) {
        eng::SceneObject& g = objectAt(scene, part.path);
        if (!part.component || holds(g, part.component)) continue;
        std::unique_ptr<eng::Component> c = eng::componentRegistry().find(part.component)->make();
        if (auto* surface = dynamic_cast<eng::NavMeshSurface*>(c.get())) surface->layerMask = eng::LayerMask(0);
        g.addComponent(std::move(c));
    }
    for (const eng::Transform* r : scene.roots())
        for (const eng::Camera* cam : r->sceneObject().componentsInSubtree<eng::Camera>(true))
            if (cam->isMain) return;
    eng::SceneObject* camera = scene.createObject("Main Camera");
    camera->addComponent<eng::Camera>();
    eng::Component* script = camera->addComponent(eng::componentRegistry().find("CameraScript")->make());
    script->setEnabled(false);
}

}  // namespace testsupport
