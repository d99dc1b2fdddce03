#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene_object.h"

namespace eng {

class Runtime;

// A loaded scene: the objects it owns and its roots in order.
class Scene {
public:
    Scene(std::string name, int buildIndex, Runtime* rt);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    Runtime& runtime() const { return *rt_; }

    // A new, active, empty object at the root (or under `parent`). No steps run
    // until it is activated inside a running scene: see Runtime::wake.
    SceneObject* createObject(std::string name, Transform* parent = nullptr);

    const std::vector<Transform*>& roots() const { return roots_; }
    SceneObject* find(std::string_view path) const;  // "Canvas/GameMenuHolder"; inactive ones too
    size_t objectCount() const { return objects_.size(); }

    // Depth-first scene order of every component; rebuilt after the tree changes.
    const std::vector<Component*>& componentOrder();
    // A component's place in componentOrder (rebuilt first if the tree changed).
    uint32_t orderOf(const Component& c) {
        componentOrder();
        return c.sceneOrder_;
    }
    // Any tree edit; the runtime walks the scene again before the next phase.
    void structureChanged() {
        ++version_;
        unpatchable_ = true;
    }
    // A subtree now sits somewhere new (created, re-parented, given a component): the
    // runtime patches just that subtree into its phase lists, so spawns cost no walk.
    void subtreePlaced(Transform* t) {
        ++version_;
        placed_.push_back(t);
    }
    // An edit the runtime's phase lists already took in (a freed component left them).
    void orderChanged() { ++version_; }
    uint64_t version() const { return version_; }

    // Internal: hierarchy bookkeeping and freeing.
    void addRoot(Transform* t, int index = -1);
    void removeRoot(Transform* t);
    void freeObject(SceneObject* go);  // the object and its subtree; no steps run
    std::unique_ptr<SceneObject> takeObject(SceneObject* go);
    void adoptObject(std::unique_ptr<SceneObject> go);
    bool loaded = false;  // the scene's objects have been woken
    std::vector<Transform*> placed_;  // since the runtime last synced its phase lists
    bool unpatchable_ = true;         // an edit since then that only a full walk handles

private:
    std::unique_ptr<SceneObject> release(SceneObject* go);  // out of objects_, by its slot

    std::string name_;
    int buildIndex_;
    Runtime* rt_;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<Transform*> roots_;
    std::vector<Component*> order_;
    std::vector<Transform*> orderStack_;  // kept for the next rebuild
    uint64_t version_ = 1, orderVersion_ = 0;
};

}  // namespace eng
