#pragma once
#include <cstdint>
#include <string>

#include "engine/core/object.h"

namespace eng {

class SceneObject;
class Transform;
class Collider;
struct Collision;
class Routine;
class RoutineHandle;

// A piece of behaviour attached to a scene object. The runtime calls the
// virtual steps below; see docs/engine.md for the exact order.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& sceneObject() const { return *owner_; }
    Transform& transform() const;
    const std::string& objectName() const;
    std::string typeName() const override;
    std::string describe() const override { return objectName() + " (" + typeName() + ")"; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isLive() const;
    bool started() const { return started_; }
    bool destroyRequested() const { return destroyRequested_; }

    // Routines owned by this component. Starting runs the body up to its first wait.
    RoutineHandle startRoutine(Routine r);
    void stopRoutine(const RoutineHandle& h);
    void stopAllRoutines();

    // Steps. Defaults do nothing; the base update/afterUpdate/onFixedStep mark the
    // component so the frame loop skips it afterwards.
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void beforeFirstFrame() {}
    virtual void update() { skip_ |= kSkipUpdate; }
    virtual void afterUpdate() { skip_ |= kSkipLate; }
    virtual void onFixedStep() { skip_ |= kSkipFixed; }
    virtual void onDisable() {}
    virtual void onDestroy() {}

    virtual void onContactBegin(const Collision&) {}
    virtual void onContactStay(const Collision&) {}
    virtual void onContactEnd(const Collision&) {}
    virtual void onOverlapBegin(Collider&) {}
    virtual void onOverlapStay(Collider&) {}
    virtual void onOverlapEnd(Collider&) {}

    // Internal to the runtime.
    enum : uint8_t { kSkipUpdate = 1, kSkipLate = 2, kSkipFixed = 4 };
    uint8_t skipMask() const { return skip_; }
    void attach(SceneObject* owner) { owner_ = owner; }
    bool created_ = false;
    bool enabledCalled_ = false;  // onEnable ran and onDisable has not
    bool started_ = false;
    bool destroyRequested_ = false;
    bool enabled_ = true;
    uint32_t sceneOrder_ = 0;  // place in its scene's componentOrder, as of its last rebuild
    uint64_t phaseKey_ = 0;    // sorts the runtime's phase lists in scene order; gaps leave room for spawns
    bool phaseKeyed_ = false;  // phaseKey_ is current
    uint32_t routineEntries_ = 0;  // its routines the scheduler still holds, ended ones too

private:
    SceneObject* owner_ = nullptr;
    uint8_t skip_ = 0;
};

}  // namespace eng
