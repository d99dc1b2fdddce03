#include "engine/core/runtime.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "engine/services/log.h"

namespace eng {

namespace {
// Null while this thread has no live runtime. Each thread has its own, so runtimes on different
// threads don't see each other.
thread_local Runtime* gCurrent = nullptr;
// Live runtimes of this thread, newest last: closing one out of order must not
// leave "current" pointing at a freed one.
thread_local std::vector<Runtime*> gLive;

// A vector borrowed for one call and given back: activation steps nest
// (an onDisable that deactivates another object), so each depth has its own,
// and once warm none of them allocates.
template <class T>
class Scratch {
public:
    // The vectors sit behind unique_ptr, so v_ stays valid when a deeper Scratch makes bufs grow.
    // Clearing on borrow empties the contents but keeps the capacity.
    Scratch() {
        Pool& p = pool();
        if (p.used == p.bufs.size()) p.bufs.push_back(std::make_unique<std::vector<T>>());
        v_ = p.bufs[p.used++].get();
        v_->clear();
    }
    // Giving back just lowers the count, so borrowers must end in the reverse order of their
    // start. Locals on the stack do so by themselves.
    ~Scratch() { --pool().used; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<T>& operator*() { return *v_; }
    std::vector<T>* operator->() { return v_; }

private:
    struct Pool {
        std::vector<std::unique_ptr<std::vector<T>>> bufs;
        size_t used = 0;
    };
    // One pool per element type and thread: the two buffers in sleep come from different pools.
    static Pool& pool() {
        thread_local Pool p;
        return p;
    }
    std::vector<T>* v_;
};
}

CurrentRuntimeScope::CurrentRuntimeScope(Runtime& rt) : previous_(gCurrent) { gCurrent = &rt; }

CurrentRuntimeScope::~CurrentRuntimeScope() {
    // The one current before may have closed meanwhile.
    const bool live = std::find(gLive.begin(), gLive.end(), previous_) != gLive.end();
    // If the previous runtime has closed, the newest one still live takes over, or none.
    gCurrent = live ? previous_ : (gLive.empty() ? nullptr : gLive.back());
}

// Numbers are unique across the process, hence the atomic: runtimes on several threads may ask at
// the same time.
size_t detail::nextStateSlot() {
    static std::atomic<size_t> next{0};
    return next++;
}

// Both scenes exist from the start, so code such as find can use them without a null check. Index
// -1 marks a scene that didn't come from the scene source.
Runtime::Runtime() {
    gLive.push_back(this);
    gCurrent = this;
    active_ = std::make_unique<Scene>("empty", -1, this);
    active_->loaded = true;
    persistent_ = std::make_unique<Scene>("persistent", -1, this);
    persistent_->loaded = true;
}

Runtime::~Runtime() {
    // Hooks that run during the teardown must find this runtime through current(), even if another
    // one was current.
    gCurrent = this;
    // Unload properly, so components that registered themselves somewhere
    // (cameras, lights, sources) get their onDisable and onDestroy.
    try {
        unloadScene(*active_);
        unloadScene(*persistent_);
    } catch (const std::exception& e) {
        // Logged and swallowed, since an exception leaving a destructor would end the program.
        log::error(std::string("while closing the scenes: ") + e.what());
    }
    // Routines go before the components they belong to, and systems outlast both scenes, so a
    // component's destructor can still reach a system.
    routines_.clear();
    active_.reset();
    persistent_.reset();
    systems_.clear();
    // Newest first, as members go. Moved out first: a state's destructor that
    // asks for a state again gets a fresh one that goes with the members.
    auto states = std::move(states_);
    const auto order = std::move(stateOrder_);
    for (auto it = order.rbegin(); it != order.rend(); ++it) states[*it].reset();
    std::erase(gLive, this);
    gCurrent = gLive.empty() ? nullptr : gLive.back();
}

Runtime& Runtime::current() {
    if (!gCurrent) throw std::logic_error("no runtime on this thread");
    return *gCurrent;
}

bool Runtime::exists() { return gCurrent != nullptr; }

// The active scene is searched first, so its object hides a persistent one with the same path.
SceneObject* Runtime::find(std::string_view path) const {
    if (SceneObject* g = active_->find(path)) return g;
    return persistent_->find(path);
}

void Runtime::addSystem(std::shared_ptr<System> s) {
    systems_.push_back(std::move(s));
    // Stable, so systems with equal order() run in the order they were added.
    std::stable_sort(systems_.begin(), systems_.end(),
                     [](const auto& a, const auto& b) { return a->order() < b->order(); });
}

// ---- lifecycle ------------------------------------------------------------

void Runtime::wake(SceneObject& root) {
    CurrentRuntimeScope use(*this);
    // Depth-first over the part of the tree that is now active. Steps may
    // change the tree, so re-check as we go.
    Scratch<Ref<SceneObject>> scratch;
    std::vector<Ref<SceneObject>>& stack = *scratch;
    stack.push_back(Ref<SceneObject>(&root));
    while (!stack.empty()) {
        SceneObject* go = stack.back().get();
        stack.pop_back();
        if (!go || !go->activeWithParents() || go->destroyRequested_) continue;
        for (size_t i = 0; i < go->components_.size(); ++i) {
            Component* c = go->components_[i].get();
            if (!go->activeWithParents()) break;
            if (c->destroyRequested_) continue;
            if (!c->created_) {
                c->created_ = true;
                c->onCreate();
            }
            if (c->enabled_ && !c->enabledCalled_ && !c->destroyRequested_ && go->activeWithParents()) {
                c->enabledCalled_ = true;
                touched_.push_back(c);
                c->onEnable();
            }
        }
        const auto& kids = go->transform().children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            SceneObject& k = (*it)->sceneObject();
            if (k.switchedOn_) stack.push_back(Ref<SceneObject>(&k));
        }
    }
}

void Runtime::sleep(SceneObject& root) {
    CurrentRuntimeScope use(*this);
    Scratch<SceneObject*> stackBuf;
    Scratch<Ref<SceneObject>> refsBuf;
    std::vector<SceneObject*>& stack = *stackBuf;
    std::vector<Ref<SceneObject>>& refs = *refsBuf;  // in depth-first order
    stack.push_back(&root);
    while (!stack.empty()) {
        SceneObject* go = stack.back();
        stack.pop_back();
        if (go != &root && !go->switchedOn_) continue;
        refs.push_back(Ref<SceneObject>(go));
        const auto& kids = go->transform().children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->sceneObject());
    }
    for (auto& r : refs) {
        SceneObject* go = r.get();
        if (!go) continue;
        for (size_t i = 0; i < go->components_.size(); ++i) {
            Component* c = go->components_[i].get();
            if (c->enabledCalled_) {
                c->enabledCalled_ = false;
                touched_.push_back(c);
                c->onDisable();
            }
            routines_.stopAll(c);
        }
    }
}

void Runtime::destroy(Object* o, float delay) {
    if (!o) return;
    // A delayed destroy sets no mark until it is due. At time 10 with a delay of 2.5 it is stored
    // for 12.5 in scaled game time, and holds a weak handle in case the object goes earlier.
    if (delay > 0.f) {
        timedDestroys_.push_back({Ref<Object>(o), time_.time + static_cast<double>(delay)});
        return;
    }
    if (auto* go = dynamic_cast<SceneObject*>(o)) {
        // The flag keeps an object from being queued twice. Its components still get their steps
        // until finishDestroy puts them to sleep, whereas a component destroyed on its own is
        // skipped at once.
        if (go->destroyRequested_) return;
        go->destroyRequested_ = true;
    } else if (auto* c = dynamic_cast<Component*>(o)) {
        if (dynamic_cast<Transform*>(c)) {
            log::error("a Transform can't be destroyed on its own: destroy " + c->objectName() + " instead");
            return;
        }
        if (c->destroyRequested_) return;
        c->destroyRequested_ = true;
        touched_.push_back(c);
    }
    pendingDestroys_.push_back(Ref<Object>(o));
}

void Runtime::finishDestroy(Component& c) {
    CurrentRuntimeScope use(*this);
    if (c.enabledCalled_) {
        c.enabledCalled_ = false;
        touched_.push_back(&c);
        c.onDisable();
    }
    routines_.stopAll(&c);
    // A component that was never woken gets no onDestroy, just as it got no onCreate.
    if (c.created_) c.onDestroy();
    routines_.stopAll(&c);  // onDestroy may have started one
    SceneObject& go = c.sceneObject();
    // Looked up only now, since the hooks above may have added or removed components and moved the
    // entry.
    auto it = std::find_if(go.components_.begin(), go.components_.end(),
                           [&](const auto& p) { return p.get() == &c; });
    if (it != go.components_.end()) {
        // Must happen while the component is alive and still carries its key: the phase lists hold
        // raw pointers and are searched by that key.
        const bool patched = forgetPhases(c);
        // Moved out before the erase, so the destructor runs when the object's component list is
        // whole again and the scene has been told.
        std::unique_ptr<Component> dead = std::move(*it);
        go.components_.erase(it);
        if (go.scene()) {
            if (patched) go.scene()->orderChanged();
            else go.scene()->structureChanged();
        }
    }
}

void Runtime::finishDestroy(SceneObject& root) {
    CurrentRuntimeScope use(*this);
    Ref<SceneObject> rootRef(&root);
    runDestroySteps(root);
    if (SceneObject* go = rootRef.get()) go->scene()->freeObject(go);
}

void Runtime::runDestroySteps(SceneObject& root) {
    if (root.activeWithParents()) sleep(root);
    // onDestroy for every woken component of the tree, children first.
    std::vector<SceneObject*> all;
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* go = stack.back();
        stack.pop_back();
        all.push_back(go);
        for (Transform* k : go->transform().children()) stack.push_back(&k->sceneObject());
    }
    std::vector<Ref<Component>> comps;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        for (auto& c : (*it)->components_) comps.push_back(Ref<Component>(c.get()));
    for (auto& r : comps) {
        Component* c = r.get();
        if (!c) continue;
        routines_.stopAll(c);
        if (c->created_) {
            c->created_ = false;
            c->onDestroy();
        }
        routines_.stopAll(c);
    }
}

void Runtime::reap() {
    // Due timed destroys first.
    for (auto it = timedDestroys_.begin(); it != timedDestroys_.end();) {
        // The small tolerance absorbs rounding in the summed clock, which could otherwise put off
        // a due destroy by a frame.
        if (time_.time + 1e-7 >= it->at) {
            Object* o = it->obj.get();
            // Erased before destroy is called, and dropped as well when the object is already
            // gone.
            it = timedDestroys_.erase(it);
            if (o) destroy(o);
        } else {
            ++it;
        }
    }
    // onDestroy steps may destroy more; go until the list is empty.
    while (!pendingDestroys_.empty()) {
        // The spare list goes back as the pending one, so neither grows afresh each frame.
        std::vector<Ref<Object>> batch = std::move(spareDestroys_);
        batch.clear();
        // After the swap the pending list is empty, so destroys asked for by hooks in this batch
        // gather there and form the next round.
        batch.swap(pendingDestroys_);
        for (auto& r : batch) {
            Object* o = r.get();
            // Freed earlier in this batch, for instance as the child of a destroyed object.
            if (!o) continue;
            if (auto* go = dynamic_cast<SceneObject*>(o)) finishDestroy(*go);
            else if (auto* c = dynamic_cast<Component*>(o)) finishDestroy(*c);
        }
        batch.clear();
        spareDestroys_ = std::move(batch);
    }
}

void Runtime::keepAcrossSceneLoads(SceneObject* go) {
    if (!go || go->scene() == persistent_.get()) return;
    Transform& t = go->transform();
    // The parent stays behind in the old scene, so the object has to become a root before it can
    // move.
    if (t.parent()) t.setParent(nullptr, true);
    Scene* from = go->scene();
    // Ownership moves object by object down the tree, parents first. The links between the
    // transforms are left as they are.
    std::function<void(SceneObject*)> move = [&](SceneObject* g) {
        auto owned = from->takeObject(g);
        g->setSceneInternal(persistent_.get());
        persistent_->adoptObject(std::move(owned));
        for (Transform* k : g->transform().children()) move(&k->sceneObject());
    };
    from->removeRoot(&t);
    move(go);
    persistent_->addRoot(&t);
}

// ---- scenes ---------------------------------------------------------------

void Runtime::unloadScene(Scene& s) {
    CurrentRuntimeScope use(*this);
    for (auto& sys : systems_) sys->sceneUnloading(s);
    // The phase lists are made afresh for what comes next, not patched object by object.
    phasesDirty_ = true;
    // Every root's destroy steps in order, then the objects freed, the last
    // root first: each leaves from the end of the list, so an unload grows
    // with the objects rather than with their square.
    std::vector<Ref<SceneObject>> roots;
    roots.reserve(s.roots().size());
    for (Transform* r : s.roots()) roots.emplace_back(&r->sceneObject());
    for (auto& ref : roots)
        if (SceneObject* go = ref.get()) runDestroySteps(*go);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (SceneObject* go = it->get(); go && go->scene() == &s) s.freeObject(go);
    reap();
}

void Runtime::loadSceneNow(int index) {
    if (!source_) throw std::runtime_error("no scene source");
    if (index < 0 || index >= source_->sceneCount())
        throw std::out_of_range("scene index " + std::to_string(index) + " is outside the build list");
    CurrentRuntimeScope use(*this);
    unloadScene(*active_);
    timedDestroys_.erase(std::remove_if(timedDestroys_.begin(), timedDestroys_.end(),
                                        [](const Timed& t) { return !t.obj; }),
                         timedDestroys_.end());
    active_ = std::make_unique<Scene>(source_->nameOf(index), index, this);
    phasesDirty_ = true;  // a new scene may sit where the old one was
    source_->build(*active_, index);
    active_->loaded = true;
    for (Transform* r : std::vector<Transform*>(active_->roots()))
        if (r->sceneObject().switchedOn()) wake(r->sceneObject());
    for (auto& fn : sceneLoaded_) fn(*active_);
}

void Runtime::loadScene(int index) {
    if (!source_ || index < 0 || index >= source_->sceneCount()) {
        log::error("there is no scene " + std::to_string(index) + " in the build list");
        return;
    }
    pendingLoad_ = index;
}

void Runtime::loadScene(const std::string& name) {
    const int i = source_ ? source_->indexOf(name) : -1;
    if (i < 0) {
        log::error("there is no scene \"" + name + "\" in the build list");
        return;
    }
    pendingLoad_ = i;
}

void Runtime::unloadAll() {
    // The persistent scene is emptied but stays in place, while the active one is replaced by a
    // new empty scene.
    unloadScene(*persistent_);
    resetEmptyScene("empty");
}

Scene& Runtime::resetEmptyScene(std::string name) {
    CurrentRuntimeScope use(*this);
    unloadScene(*active_);
    active_ = std::make_unique<Scene>(std::move(name), -1, this);
    active_->loaded = true;
    phasesDirty_ = true;
    return *active_;
}

// ---- the frame ------------------------------------------------------------

void Runtime::refreshPhases() {
    // Tries the cheapest way first: place moved subtrees, then patch the touched components, and
    // walk both scenes only if either fails or the lists can't be patched.
    Scene* scenes[2] = {persistent_.get(), active_.get()};
    if (!phasesDirty_ && scenes[0] == phaseScenes_[0] && scenes[1] == phaseScenes_[1] && !scenes[0]->unpatchable_ &&
        !scenes[1]->unpatchable_) {
        if (placeSubtrees() && (touched_.empty() || patchPhases())) return;
    }
    rebuildPhases();
}

namespace {

// Phase keys: the scene in the top bits, then its components spaced out in scene order.
constexpr uint64_t kKeySpan = uint64_t(1) << 62;
// Leaves room to insert between neighbours, and a span of 2^62 still holds about 2^30 components
// per scene.
constexpr uint64_t kRebuildSpacing = uint64_t(1) << 32;
// Upper limit for the step inside a gap, so one small subtree uses little of a 2^32 gap and later
// ones still fit behind it.
constexpr uint64_t kPlaceSpacing = uint64_t(1) << 20;

// An object's own components come before those of its children in scene order, so they are tried
// first.
const Component* firstKeyed(const Transform& t) {
    for (const auto& c : t.sceneObject().components())
        if (c->phaseKeyed_) return c.get();
    for (const Transform* k : t.children())
        if (const Component* c = firstKeyed(*k)) return c;
    return nullptr;
}

// The mirror of firstKeyed: children from last to first, then the object's own components.
const Component* lastKeyed(const Transform& t) {
    const auto& kids = t.children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (const Component* c = lastKeyed(**it)) return c;
    const auto& comps = t.sceneObject().components();
    for (auto it = comps.rbegin(); it != comps.rend(); ++it)
        if ((*it)->phaseKeyed_) return it->get();
    return nullptr;
}

// The nearest keyed components before and after t's subtree in scene order.
std::pair<const Component*, const Component*> keyedNeighbours(const Scene& scene, const Transform& t) {
    const Component* before = nullptr;
    const Component* after = nullptr;
    // Climbs towards the root, looking at siblings on each level, until both sides are found. A
    // side still null at the top means the subtree is first or last in its scene.
    for (const Transform* cur = &t; cur && !(before && after); cur = cur->parent()) {
        const auto& sibs = cur->parent() ? cur->parent()->children() : scene.roots();
        const auto at = std::find(sibs.begin(), sibs.end(), cur);
        if (at == sibs.end()) return {nullptr, nullptr};
        for (auto it = at; !before && it != sibs.begin();) before = lastKeyed(**--it);
        for (auto it = at + 1; !after && it != sibs.end(); ++it) after = firstKeyed(**it);
        // A parent's components precede all its children, so they can only be the neighbour
        // before, and only when no earlier sibling has a keyed one.
        if (!before && cur->parent()) {
            const auto& comps = cur->parent()->sceneObject().components();
            for (auto it = comps.rbegin(); !before && it != comps.rend(); ++it)
                if ((*it)->phaseKeyed_) before = it->get();
        }
    }
    return {before, after};
}

void collectComponents(Transform& t, std::vector<Component*>& out) {
    for (auto& c : t.sceneObject().components()) out.push_back(c.get());
    for (Transform* k : t.children()) collectComponents(*k, out);
}

void dropKeyed(std::vector<Component*>& list, Component* c) {
    // Finds c by its key, so the list must be sorted and c must still have the key it was listed
    // under. A component that isn't in the list is left alone.
    auto it = std::lower_bound(list.begin(), list.end(), c->phaseKey_,
                               [](const Component* a, uint64_t b) { return a->phaseKey_ < b; });
    if (it != list.end() && *it == c) list.erase(it);
}

}  // namespace

bool Runtime::forgetPhases(SceneObject& go) {
    // Only while every listed component is alive and keyed: else a walk comes first.
    Scene* scenes[2] = {persistent_.get(), active_.get()};
    if (phasesDirty_ || scenes[0] != phaseScenes_[0] || scenes[1] != phaseScenes_[1] || scenes[0]->unpatchable_ ||
        scenes[1]->unpatchable_ || (go.scene() != scenes[0] && go.scene() != scenes[1]))
        return false;
    for (const auto& c : go.components()) {
        // touched_ holds raw pointers, so components about to go must leave it too.
        touched_.erase(std::remove(touched_.begin(), touched_.end(), c.get()), touched_.end());
        if (!c->phaseKeyed_) continue;
        for (auto* list : {&starts_, &fixed_, &update_, &late_}) dropKeyed(*list, c.get());
        c->phaseKeyed_ = false;
    }
    return true;
}

// As for a whole object: true means no list refers to c any more, false that nothing was changed
// and a full rebuild is due.
bool Runtime::forgetPhases(Component& c) {
    Scene* scenes[2] = {persistent_.get(), active_.get()};
    Scene* s = c.sceneObject().scene();
    if (phasesDirty_ || scenes[0] != phaseScenes_[0] || scenes[1] != phaseScenes_[1] || scenes[0]->unpatchable_ ||
        scenes[1]->unpatchable_ || (s != scenes[0] && s != scenes[1]))
        return false;
    touched_.erase(std::remove(touched_.begin(), touched_.end(), &c), touched_.end());
    if (c.phaseKeyed_)
        for (auto* list : {&starts_, &fixed_, &update_, &late_}) dropKeyed(*list, &c);
    c.phaseKeyed_ = false;
    return true;
}

// Gives each placed subtree keys between its keyed neighbours and queues its
// components for patchPhases. False: no room between the keys, walk instead.
bool Runtime::placeSubtrees() {
    Scene* scenes[2] = {persistent_.get(), active_.get()};
    for (uint64_t si = 0; si < 2; ++si) {
        Scene& s = *scenes[si];
        if (s.placed_.empty()) continue;
        // Out of the lists at their old places first, so the lists stay sorted.
        placedComps_.clear();
        for (Transform* t : s.placed_) collectComponents(*t, placedComps_);
        for (Component* c : placedComps_) {
            if (!c->phaseKeyed_) continue;
            for (auto* list : {&starts_, &fixed_, &update_, &late_}) dropKeyed(*list, c);
            c->phaseKeyed_ = false;
        }
        // The second pass appends to the same buffer. This count marks where the first pass ended.
        const size_t moved = placedComps_.size();
        for (Transform* t : s.placed_) {
            // The whole subtree again: a subtree placed earlier may sit inside this one.
            const size_t from = placedComps_.size();
            collectComponents(*t, placedComps_);
            // Unkeyed again so that the neighbour search can't pick a component from inside the
            // subtree being placed.
            for (size_t i = from; i < placedComps_.size(); ++i) placedComps_[i]->phaseKeyed_ = false;
            const size_t n = placedComps_.size() - from;
            if (n == 0) continue;
            const auto [before, after] = keyedNeighbours(s, *t);
            const uint64_t base = si * kKeySpan;
            const uint64_t lo = before ? before->phaseKey_ - base : 0;
            const uint64_t hi = after ? after->phaseKey_ - base : kKeySpan;
            // Dividing by n + 1 keeps the last key below hi. With a gap of 10 and 4 components the
            // step is 2, giving lo + 2, 4, 6 and 8; with 10 components it is 0 and the caller
            // rebuilds. In a fresh gap of 2^32 the cap of 2^20 applies.
            const uint64_t step = std::min(kPlaceSpacing, (hi - lo) / (n + 1));
            if (step == 0) return false;
            for (size_t i = 0; i < n; ++i) {
                Component* c = placedComps_[from + i];
                c->phaseKey_ = base + lo + step * (i + 1);
                c->phaseKeyed_ = true;
            }
        }
        // Just the first pass's entries are queued. One that appears twice does no harm, as
        // patchPhases checks whether a component is already listed.
        touched_.insert(touched_.end(), placedComps_.begin(), placedComps_.begin() + static_cast<std::ptrdiff_t>(moved));
        s.placed_.clear();
    }
    return true;
}

// Puts each touched component in or out of each list at its place in scene order.
// The tree is as it was at the last rebuild but for placed subtrees, so every
// listed component is alive and keyed. False: too many to patch, rebuild instead.
bool Runtime::patchPhases() {
    // Each patch may shift a list's tail, so past some number a walk is cheaper. With 1000
    // components in update_, up to 756 are patched.
    if (touched_.size() > 256 + update_.size() / 2) return false;
    Scene* scenes[2] = {persistent_.get(), active_.get()};
    auto key = [](const Component* c) { return c->phaseKey_; };
    for (Component* c : touched_) {
        const Scene* sc = c->sceneObject().scene();
        if ((sc != scenes[0] && sc != scenes[1]) || !c->phaseKeyed_) return false;
    }
    auto place = [&](std::vector<Component*>& list, Component* c, bool want) {
        const uint64_t k = key(c);
        // The search gives either the component's own place or the spot where inserting keeps the
        // list sorted, so placing it again changes nothing.
        auto it = std::lower_bound(list.begin(), list.end(), k, [&](const Component* a, uint64_t b) { return key(a) < b; });
        const bool there = it != list.end() && *it == c;
        if (there && !want) list.erase(it);
        else if (!there && want) list.insert(it, c);
    };
    for (Component* c : touched_) {
        const bool on = c->enabledCalled_ && !c->destroyRequested_;
        const uint8_t skip = c->skipMask();
        place(starts_, c, on && !c->started_);
        place(fixed_, c, on && !(skip & Component::kSkipFixed));
        place(update_, c, on && !(skip & Component::kSkipUpdate));
        place(late_, c, on && !(skip & Component::kSkipLate));
    }
    touched_.clear();
    return true;
}

void Runtime::rebuildPhases() {
    Scene* scenes[2] = {persistent_.get(), active_.get()};
    touched_.clear();
    starts_.clear();
    fixed_.clear();
    update_.clear();
    late_.clear();
    for (uint64_t si = 0; si < 2; ++si) {
        Scene* s = scenes[si];
        // The persistent scene's keys start at 0 and the active scene's at 2^62, so persistent
        // components come first in each phase.
        uint64_t key = si * kKeySpan;
        for (Component* c : s->componentOrder()) {
            key += kRebuildSpacing;
            // Disabled components get keys as well, so enabling one later is a patch and not
            // another walk.
            c->phaseKey_ = key;
            c->phaseKeyed_ = true;
            if (!c->enabledCalled_ || c->destroyRequested_) continue;
            if (!c->started_) starts_.push_back(c);
            const uint8_t skip = c->skipMask();
            if (!(skip & Component::kSkipFixed)) fixed_.push_back(c);
            if (!(skip & Component::kSkipUpdate)) update_.push_back(c);
            if (!(skip & Component::kSkipLate)) late_.push_back(c);
        }
        s->placed_.clear();
        s->unpatchable_ = false;
    }
    // refreshPhases compares these pointers to notice that a scene was replaced.
    phaseScenes_[0] = scenes[0];
    phaseScenes_[1] = scenes[1];
    phasesDirty_ = false;
}

void Runtime::runStarts() {
    // A first-frame step may wake more objects; repeat until nothing new is waiting.
    for (int pass = 0; pass < 8; ++pass) {
        refreshPhases();
        bool any = false;
        // By index: a start that enables others only marks the lists for the next pass.
        const std::vector<Component*>& list = starts_;
        for (size_t i = 0, n = list.size(); i < n; ++i) {
            Component* c = list[i];
            if (c->started_ || !c->enabledCalled_ || c->destroyRequested_) continue;
            // Set before the call, so the step runs once even if it leads back here.
            c->started_ = true;
            any = true;
            c->beforeFirstFrame();
        }
        if (!any) break;
        // The started ones leave the start list.
        starts_.erase(std::remove_if(starts_.begin(), starts_.end(), [](const Component* c) { return c->started_; }),
                      starts_.end());
    }
}

void Runtime::runPhase(std::vector<Component*>& list, uint8_t skip, void (Component::*step)()) {
    refreshPhases();
    // By index over the list as it stands: what is enabled meanwhile waits for
    // the next phase, as it would in a copy; the list is only rebuilt between phases.
    for (size_t i = 0, n = list.size(); i < n; ++i) {
        Component* c = list[i];
        // Conditions are read again for each component, since an earlier step in this phase may
        // have disabled or destroyed it. One that hasn't started waits until runStarts has given
        // it its first-frame step.
        if (!c->started_ || !c->enabledCalled_ || c->destroyRequested_ || (c->skipMask() & skip)) continue;
        (c->*step)();
        if (c->skipMask() & skip) touched_.push_back(c);  // it has no such step: out of the list
    }
}

void Runtime::step(float dt) {
    if (!(dt >= 0.f)) dt = 0.f;  // NaN and negatives
    CurrentRuntimeScope use(*this);

    time_.unscaledDeltaTime = dt;
    // Limits the scaled clock only. With dt 0.5, a limit of 0.1 and a time scale of 2, deltaTime
    // is 0.2 while unscaledDeltaTime stays 0.5.
    const float clamped = std::min(dt, time_.maxFrameDelta);
    time_.deltaTime = clamped * time_.timeScale;
    // A running average: 80 percent old value, 20 percent new, so 0.010 followed by 0.020 gives
    // 0.012. The first frame has nothing to average and seeds it, which is why frameCount is
    // raised afterwards.
    time_.smoothedFrameDelta = time_.frameCount == 0 ? time_.deltaTime
                                                  : time_.smoothedFrameDelta * 0.8f + time_.deltaTime * 0.2f;
    time_.time += time_.deltaTime;
    time_.unscaledTime += dt;
    ++time_.frameCount;

    input_.beginFrame();
    runStarts();

    // Fixed steps.
    fixedAccumulator_ += time_.deltaTime;
    int steps = 0;
    const double fixedDt = time_.fixedDeltaTime;
    // The remainder carries over: 0.05 gathered with a fixed step of 0.02 runs two steps and keeps
    // 0.01. A fixed step of zero or less runs none.
    while (fixedDt > 0 && fixedAccumulator_ + 1e-9 >= fixedDt && steps < 8) {
        fixedAccumulator_ -= fixedDt;
        ++steps;
        time_.inFixedStep = true;
        time_.fixedTime += fixedDt;
        runPhase(fixed_, Component::kSkipFixed, &Component::onFixedStep);
        for (auto& s : systems_) s->fixedStep(time_.fixedDeltaTime);
        // Cleared before contacts go out, so their handlers run outside the fixed step, after all
        // systems have moved on.
        time_.inFixedStep = false;
        for (auto& s : systems_) s->dispatchContacts();
    }
    if (steps == 8) fixedAccumulator_ = 0;  // don't spiral after a long stall

    // Fixed steps and contact handlers may have enabled components. They get their first-frame
    // step before this frame's update.
    runStarts();
    runPhase(update_, Component::kSkipUpdate, &Component::update);

    routines_.tick(time_.time, time_.frameCount);
    for (auto& s : systems_) s->afterRoutines();

    runPhase(late_, Component::kSkipLate, &Component::afterUpdate);

    // Comes after the late phase, so what was destroyed during the frame still exists through its
    // update, routines and late steps.
    reap();
    for (auto& s : systems_) s->lateFrame();

    if (pendingLoad_ >= 0) {
        const int idx = pendingLoad_;
        // Cleared before loading, so a load requested by a hook of the new scene is kept for the
        // next frame.
        pendingLoad_ = -1;
        loadSceneNow(idx);
    }
}

void Runtime::render() {
    // Advances no clock and runs no component phase, just the systems in their order.
    CurrentRuntimeScope use(*this);
    for (auto& s : systems_) s->render();
}

}  // namespace eng
