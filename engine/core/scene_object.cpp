/*
 * Gives each object its Transform, keeps its cached activity in step with its ancestors, and turns
 * activation and added components into lifecycle calls. An object counts as active when its own
 * switch is on and its parent is active, so a write to the switch passes through ActiveFlag and
 * spreads down the tree. Lifecycle steps run only in a loaded scene. The end holds one
 * program-wide table of 32 layer names, used to build bit masks.
 */
#include "engine/core/scene_object.h"

#include <array>
#include <stdexcept>

#include "engine/core/runtime.h"
#include "engine/core/scene.h"

namespace eng {

SceneObject::SceneObject(std::string name, Scene* scene) : scene_(scene) {
    name_ = std::move(name);
    auto t = std::make_unique<Transform>();
    transform_ = t.get();
    t->attach(this);
    components_.push_back(std::move(t));
}

SceneObject::~SceneObject() {
    // Components go first, in reverse, while the object is still whole.
    while (!components_.empty()) components_.pop_back();
}

ActiveFlag& ActiveFlag::operator=(bool on) {
    if (on_ == on) return *this;
    on_ = on;
    owner_->refreshActive();
    return *this;
}

// Reads the parent's cached flag, so the parent must be refreshed first; the recursion runs top
// down for that reason. With the parent off, switching a child off leaves its result false, and
// the walk ends there.
void SceneObject::refreshActive() {
    const Transform* p = transform_->parent();
    const bool now = switchedOn_ && (!p || p->sceneObject().activeWithParents_);
    if (now == activeWithParents_) return;  // the subtree below already agrees
    activeWithParents_ = now;
    for (Transform* c : transform_->children()) c->sceneObject().refreshActive();
}

void SceneObject::setLayer(int layer) {
    if (layer < 0 || layer > 31) throw std::out_of_range("layer " + std::to_string(layer) + " is outside 0..31");
    layer_ = layer;
}

void SceneObject::setActive(bool on) {
    if (switchedOn_ == on) return;
    const bool loaded = scene_ && scene_->loaded;
    if (!on) {
        const bool was = activeWithParents();
        // Sleep runs before the switch is cleared, so the object still reads as active during it;
        // wake needs the opposite order.
        if (loaded && was) scene_->runtime().sleep(*this);
        switchedOn_ = false;
    } else {
        switchedOn_ = true;
        if (loaded && activeWithParents()) scene_->runtime().wake(*this);
    }
}

Component* SceneObject::addComponent(std::unique_ptr<Component> c, bool runLifecycle) {
    Component* raw = c.get();
    c->attach(this);
    components_.push_back(std::move(c));
    if (scene_) scene_->subtreePlaced(&transform());
    if (runLifecycle && scene_ && scene_->loaded && activeWithParents()) {
        CurrentRuntimeScope use(scene_->runtime());
        raw->created_ = true;
        raw->onCreate();
        // Checked again because onCreate may have disabled, destroyed or deactivated the
        // component, or already led to its onEnable.
        if (raw->enabled_ && !raw->enabledCalled_ && !raw->destroyRequested_ && activeWithParents()) {
            raw->enabledCalled_ = true;
            scene_->runtime().phasesChanged(raw);
            raw->onEnable();
        }
    }
    return raw;
}

namespace layers {
namespace {
std::array<std::string, 32> defaultNames() {
    std::array<std::string, 32> a;
    a[0] = "Default";
    return a;
}
std::array<std::string, 32>& names() {
    static std::array<std::string, 32> n = defaultNames();
    return n;
}
}  // namespace

int byName(std::string_view name) {
    auto& n = names();
    // The lowest matching index wins. Unnamed slots are skipped, so an empty name gives -1.
    for (int i = 0; i < 32; ++i)
        if (!n[static_cast<size_t>(i)].empty() && n[static_cast<size_t>(i)] == name) return i;
    return -1;
}

const std::string& name(int layer) {
    static const std::string none;
    if (layer < 0 || layer > 31) return none;
    return names()[static_cast<size_t>(layer)];
}

void setName(int layer, std::string n) {
    if (layer < 0 || layer > 31) throw std::out_of_range("layer index outside 0..31");
    names()[static_cast<size_t>(layer)] = std::move(n);
}

void clearNames() { names() = defaultNames(); }

uint32_t mask(std::initializer_list<std::string_view> list) {
    uint32_t m = 0;
    for (auto n : list) {
        const int i = byName(n);
        // Unknown names add no bit. Layers 0 and 3 give 1 | 8 = 9.
        if (i >= 0) m |= 1u << i;
    }
    return m;
}
}  // namespace layers

}  // namespace eng
