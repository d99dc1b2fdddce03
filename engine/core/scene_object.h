#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace eng {

class Scene;
class SceneObject;

// switchedOn: a plain bool to read and write, but a write refreshes the cached
// activity of the object's subtree.
class ActiveFlag {
public:
    explicit ActiveFlag(SceneObject* owner) : owner_(owner) {}
    ActiveFlag(const ActiveFlag&) = delete;
    ActiveFlag& operator=(const ActiveFlag&) = delete;
    ActiveFlag& operator=(bool on);
    operator bool() const { return on_; }

private:
    SceneObject* owner_;
    bool on_ = true;
};

class SceneObject final : public Object {
public:
    explicit SceneObject(std::string name, Scene* scene);
    ~SceneObject() override;
    std::string typeName() const override { return "SceneObject"; }

    Transform& transform() const { return *transform_; }
    Scene* scene() const { return scene_; }

    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    bool hasTag(std::string_view t) const { return tag_ == t; }

    int layer() const { return layer_; }
    void setLayer(int layer);  // 0..31; this object only

    bool switchedOn() const { return switchedOn_; }
    bool activeWithParents() const { return activeWithParents_; }
    void setActive(bool on);
    bool destroyRequested() const { return destroyRequested_; }

    template <class T>
    T* component() const {
        for (auto& c : components_) {
            // A final type is matched by its type alone, much cheaper than a cast that walks the bases.
            if constexpr (std::is_final_v<T>) {
                const Component& comp = *c.get();
                if (typeid(comp) == typeid(T)) return static_cast<T*>(c.get());
            } else if (auto* t = dynamic_cast<T*>(c.get())) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> componentsOf() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    template <class T>
    T* componentInSubtree(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> componentsInSubtree(bool includeInactive = false) const;
    // The same into `out` (cleared first): a list kept by a caller that asks every
    // frame, so that once warm it allocates nothing.
    template <class T>
    void componentsInSubtree(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T>
    T* componentInAncestors() const;

    template <class T, class... Args>
    T* addComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        addComponent(std::move(c));
        return raw;
    }
    // Takes the component; on an active object it is woken and enabled at once.
    Component* addComponent(std::unique_ptr<Component> c, bool runLifecycle = true);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Internal to the scene.
    ActiveFlag switchedOn_{this};
    // Recomputes activeWithParents here and below (after switchedOn_ or the parent changed).
    void refreshActive();
    bool destroyRequested_ = false;
    std::vector<std::unique_ptr<Component>> components_;
    void setSceneInternal(Scene* s) { scene_ = s; }
    size_t sceneSlot_ = 0;  // where the scene keeps it, so that freeing it finds it at once

private:
    Scene* scene_;
    Transform* transform_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeWithParents_ = true;
};

template <class T>
T* SceneObject::componentInSubtree(bool includeInactive) const {
    if (!includeInactive && !activeWithParents()) return nullptr;
    if (auto* t = component<T>()) return t;
    for (Transform* c : transform().children())
        if (auto* t = c->sceneObject().componentInSubtree<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::componentsInSubtree(bool includeInactive) const {
    std::vector<T*> out;
    componentsInSubtree<T>(out, includeInactive);
    return out;
}

template <class T>
void SceneObject::componentsInSubtree(std::vector<T*>& out, bool includeInactive) const {
    out.clear();
    if (!includeInactive && !activeWithParents()) return;
    // Depth first, an object's own components before its children's, as a walk
    // of the tree reads them; no list of its own per object.
    struct Walk {
        static void add(const SceneObject& g, std::vector<T*>& out, bool includeInactive) {
            if (!includeInactive && !g.activeWithParents()) return;
            for (auto& c : g.components())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
            for (Transform* k : g.transform().children()) add(k->sceneObject(), out, includeInactive);
        }
    };
    Walk::add(*this, out, includeInactive);
}

template <class T>
T* SceneObject::componentInAncestors() const {
    for (const Transform* t = &transform(); t; t = t->parent())
        if (auto* c = t->sceneObject().component<T>()) return c;
    return nullptr;
}

// Layers: 0..31, with the names of the project file last read (layer 0 is "Default").
namespace layers {
int byName(std::string_view name);  // -1 when unknown
const std::string& name(int layer);
void setName(int layer, std::string name);
void clearNames();  // back to "Default" alone
uint32_t mask(std::initializer_list<std::string_view> names);
}  // namespace layers

}  // namespace eng
