#include "engine/core/scene.h"

#include <algorithm>
#include <iterator>

#include "engine/core/runtime.h"

namespace eng {

Scene::Scene(std::string name, int buildIndex, Runtime* rt) : name_(std::move(name)), buildIndex_(buildIndex), rt_(rt) {}

Scene::~Scene() {
    // Children before parents, so nothing points at a freed parent meanwhile.
    roots_.clear();
    while (!objects_.empty()) objects_.pop_back();
}

SceneObject* Scene::createObject(std::string name, Transform* parent) {
    auto go = std::make_unique<SceneObject>(std::move(name), this);
    SceneObject* raw = go.get();
    raw->sceneSlot_ = objects_.size();
    objects_.push_back(std::move(go));
    Transform& t = raw->transform();
    if (parent) {
        t.parent_ = parent;
        parent->children_.push_back(&t);
        raw->refreshActive();
    } else {
        roots_.push_back(&t);
    }
    subtreePlaced(&t);
    return raw;
}

// "/Canvas/Menu" loses its leading slash, then splits into "Canvas" for the roots and "Menu" for
// Transform::find. Roots may share a name: when the rest isn't found below one, the search goes on
// to the next.
SceneObject* Scene::find(std::string_view path) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (Transform* r : roots_) {
        if (r->sceneObject().name() != first) continue;
        if (slash == std::string_view::npos) return &r->sceneObject();
        if (Transform* t = r->find(path.substr(slash + 1))) return &t->sceneObject();
    }
    return nullptr;
}

const std::vector<Component*>& Scene::componentOrder() {
    if (orderVersion_ == version_) return order_;
    order_.clear();
    // Iterative depth-first walk in child order.
    std::vector<Transform*>& stack = orderStack_;
    // Pushed in reverse so the first root is popped first. With roots A (child B) and C, the stack
    // goes C,A then C,B, giving A, B, C.
    stack.assign(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        for (auto& c : t->sceneObject().components_) {
            c->sceneOrder_ = static_cast<uint32_t>(order_.size());
            order_.push_back(c.get());
        }
        for (auto it = t->children_.rbegin(); it != t->children_.rend(); ++it) stack.push_back(*it);
    }
    orderVersion_ = version_;
    return order_;
}

void Scene::addRoot(Transform* t, int index) {
    if (index < 0 || index >= static_cast<int>(roots_.size())) roots_.push_back(t);
    else roots_.insert(roots_.begin() + index, t);
    ++version_;  // the caller says how the tree changed
}

namespace {

// Out of a list of siblings. From the back: a whole list freed goes last first,
// so each is found at once and nothing behind it moves.
void eraseSibling(std::vector<Transform*>& list, Transform* t) {
    const auto it = std::find(list.rbegin(), list.rend(), t);
    if (it != list.rend()) list.erase(std::next(it).base());
}

}  // namespace

void Scene::removeRoot(Transform* t) {
    eraseSibling(roots_, t);
    ++version_;  // the caller says how the tree changed
}

std::unique_ptr<SceneObject> Scene::release(SceneObject* go) {
    const size_t slot = go->sceneSlot_;
    if (slot >= objects_.size() || objects_[slot].get() != go) return nullptr;
    std::unique_ptr<SceneObject> out = std::move(objects_[slot]);
    if (slot + 1 != objects_.size()) {
        objects_[slot] = std::move(objects_.back());
        objects_[slot]->sceneSlot_ = slot;
    }
    objects_.pop_back();
    return out;
}

void Scene::freeObject(SceneObject* go) {
    Transform& t = go->transform();
    // Children first, the last first (copy: freeing edits the list).
    const std::vector<Transform*> kids = t.children_;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) freeObject(&(*it)->sceneObject());
    const bool patched = rt_ && rt_->forgetPhases(*go);
    // Unpatched, the runtime walks the whole scene next and reads no placed list.
    if (patched) placed_.erase(std::remove(placed_.begin(), placed_.end(), &t), placed_.end());
    else placed_.clear();
    if (t.parent_) {
        eraseSibling(t.parent_->children_, &t);
        t.parent_ = nullptr;
    } else {
        removeRoot(&t);
    }
    std::unique_ptr<SceneObject> dead = release(go);
    if (patched) orderChanged();
    else structureChanged();
}

std::unique_ptr<SceneObject> Scene::takeObject(SceneObject* go) {
    std::unique_ptr<SceneObject> out = release(go);
    if (out) structureChanged();
    return out;
}

void Scene::adoptObject(std::unique_ptr<SceneObject> go) {
    if (!go) return;
    go->sceneSlot_ = objects_.size();
    objects_.push_back(std::move(go));
    structureChanged();
}

}  // namespace eng
