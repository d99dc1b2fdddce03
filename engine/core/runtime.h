#pragma once
// The running game: time, scenes, routines, subsystems and the frame loop.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/system.h"
#include "engine/input/input.h"
#include "engine/routine/routine.h"
#include "engine/time/time.h"

namespace eng {

struct Services;

namespace detail {
size_t nextStateSlot();
// One slot number per state type, the same in every runtime.
template <class T>
size_t stateSlot() {
    static const size_t slot = nextStateSlot();
    return slot;
}
}  // namespace detail

// Builds a scene by build index or name. The scene files module provides it.
class SceneSource {
public:
    virtual ~SceneSource() = default;
    virtual int sceneCount() const = 0;
    virtual int indexOf(const std::string& name) const = 0;  // -1 when unknown
    virtual std::string nameOf(int index) const = 0;
    // Fills `scene` with its objects; throws AssetError on a broken file.
    virtual void build(Scene& scene, int index) = 0;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The one runtime of this thread (the latest made).
    static Runtime& current();
    static bool exists();

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Input& input() { return input_; }
    RoutineScheduler& routines() { return routines_; }

    Scene& activeScene() { return *active_; }
    Scene& persistentScene() { return *persistent_; }
    // Finds in the active scene, then among the objects that survive scene changes.
    SceneObject* find(std::string_view path) const;

    void setSceneSource(std::shared_ptr<SceneSource> src) { source_ = std::move(src); }
    SceneSource* sceneSource() const { return source_.get(); }
    // Load now, waking every active object (used at start-up and by tests).
    void loadSceneNow(int index);
    // Ask for a load at the end of this frame (what game code calls).
    void loadScene(int index);
    void loadScene(const std::string& name);
    // Called after every scene load, once its objects have run onCreate.
    void onSceneLoaded(std::function<void(Scene&)> fn) { sceneLoaded_.push_back(std::move(fn)); }
    // Unloads everything, the objects that survive loads too, leaving an empty scene.
    void unloadAll();
    // A fresh empty scene, woken, for tests and tools.
    Scene& resetEmptyScene(std::string name = "empty");

    void addSystem(std::shared_ptr<System> s);
    template <class T>
    T* system() const {
        for (auto& s : systems_)
            if (auto* t = dynamic_cast<T*>(s.get())) return t;
        return nullptr;
    }

    // What a module keeps for this runtime alone (its live cameras, sources,
    // particle systems...): made on first use, destroyed with the runtime after
    // its scenes and systems, so a runtime never sees another's.
    template <class T>
    T& state() {
        const size_t slot = detail::stateSlot<T>();
        if (slot >= states_.size()) states_.resize(slot + 1);
        if (!states_[slot]) {
            states_[slot] = std::make_shared<T>();
            stateOrder_.push_back(slot);
        }
        return *static_cast<T*>(states_[slot].get());
    }

    // One frame of `dt` unscaled seconds.
    void step(float dt);
    void render();

    // Lifecycle, used by SceneObject and Component.
    void wake(SceneObject& go);   // go just became active in hierarchy
    void sleep(SceneObject& go);  // go is about to become inactive in hierarchy
    void destroy(Object* o, float delaySeconds = 0.f);
    void keepAcrossSceneLoads(SceneObject* go);
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Stats the runner prints in its report.
    uint64_t frames() const { return time_.frameCount; }

    // A component was enabled or disabled, or stopped wanting a step: before the
    // next phase it is put in or taken out of the per-phase lists at its place in
    // scene order (the lists are rebuilt whole only after the tree changed).
    void phasesChanged(Component* c) { touched_.push_back(c); }
    void phasesChanged() { phasesDirty_ = true; }
    // An object about to be freed leaves the phase lists; false: the lists wait for a walk anyway.
    bool forgetPhases(SceneObject& go);
    bool forgetPhases(Component& c);
    // The components each phase visits (tests, tools): enabled ones that may
    // still want the step, in scene order (the persistent scene's first).
    const std::vector<Component*>& updateList() { refreshPhases(); return update_; }
    const std::vector<Component*>& afterUpdateList() { refreshPhases(); return late_; }
    const std::vector<Component*>& fixedStepList() { refreshPhases(); return fixed_; }

private:
    void runStarts();
    void runPhase(std::vector<Component*>& list, uint8_t skip, void (Component::*step)());
    void reap();
    void finishDestroy(SceneObject& go);
    void runDestroySteps(SceneObject& root);  // onDisable and onDestroy of the tree, children first
    void finishDestroy(Component& c);
    void unloadScene(Scene& s);
    void refreshPhases();
    void rebuildPhases();
    bool patchPhases();
    bool placeSubtrees();

    Time time_;
    Input input_;
    RoutineScheduler routines_;
    std::unique_ptr<Scene> active_, persistent_;
    std::shared_ptr<SceneSource> source_;
    std::vector<std::shared_ptr<System>> systems_;
    std::vector<std::shared_ptr<void>> states_;  // by state slot
    std::vector<size_t> stateOrder_;             // slots in the order they were made
    // Per phase, the enabled components that have the step (idle ones drop
    // out after their first call); rebuilt only when something changed.
    std::vector<Component*> starts_, fixed_, update_, late_;
    bool phasesDirty_ = true;
    // Components whose membership may have changed since the lists were made
    // (repeats allowed; only read while the tree is unchanged, so none is freed).
    std::vector<Component*> touched_;
    const Scene* phaseScenes_[2] = {nullptr, nullptr};
    std::vector<Component*> placedComps_;  // reused by placeSubtrees
    struct Timed { Ref<Object> obj; double at; };
    std::vector<Timed> timedDestroys_;
    std::vector<Ref<Object>> pendingDestroys_;
    std::vector<Ref<Object>> spareDestroys_;  // room kept for the next batch
    std::vector<std::function<void(Scene&)>> sceneLoaded_;
    int pendingLoad_ = -1;
    bool quitRequested_ = false;
    double fixedAccumulator_ = 0;
};

// Makes a runtime the current one until the end of the scope, so the steps of
// its objects (creation, enable, disable, destroy) see their own runtime while
// another one is current.
class CurrentRuntimeScope {
public:
    explicit CurrentRuntimeScope(Runtime& rt);
    ~CurrentRuntimeScope();
    CurrentRuntimeScope(const CurrentRuntimeScope&) = delete;
    CurrentRuntimeScope& operator=(const CurrentRuntimeScope&) = delete;

private:
    Runtime* previous_;
};

// Short forms for game code: they act on the current runtime.
inline Runtime& rt() { return Runtime::current(); }
inline const Time& time() { return Runtime::current().time(); }
inline float deltaTime() { return Runtime::current().time().delta(); }
inline SceneObject* find(std::string_view path) { return Runtime::current().find(path); }
inline void destroy(Object* o, float delay = 0.f) { Runtime::current().destroy(o, delay); }
template <class T>
inline void destroy(const Ref<T>& r, float delay = 0.f) {
    if (T* p = r.get()) Runtime::current().destroy(p, delay);
}

}  // namespace eng
