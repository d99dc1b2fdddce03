#pragma once
#include <cstdint>
#include <string>

#include "engine/core/object.h"

namespace eng {

class GameObject;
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

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    const std::string& objectName() const;
    std::string typeName() const override;
    std::string describe() const override { return objectName() + " (" + typeName() + ")"; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }
    bool destroyRequested() const { return destroyRequested_; }

    // Routines owned by this component. Starting runs the body up to its first wait.
    RoutineHandle startRoutine(Routine r);
    void stopRoutine(const RoutineHandle& h);
    void stopAllRoutines();

    // Steps. Defaults do nothing; the base update/lateUpdate/fixedUpdate mark the
    // component so the frame loop skips it afterwards.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() { skip_ |= kSkipUpdate; }
    virtual void lateUpdate() { skip_ |= kSkipLate; }
    virtual void fixedUpdate() { skip_ |= kSkipFixed; }
    virtual void onDisable() {}
    virtual void onDestroy() {}

    virtual void onCollisionEnter(const Collision&) {}
    virtual void onCollisionStay(const Collision&) {}
    virtual void onCollisionExit(const Collision&) {}
    virtual void onTriggerEnter(Collider&) {}
    virtual void onTriggerStay(Collider&) {}
    virtual void onTriggerExit(Collider&) {}

    // Internal to the runtime.
    enum : uint8_t { kSkipUpdate = 1, kSkipLate = 2, kSkipFixed = 4 };
    uint8_t skipMask() const { return skip_; }
    void attach(GameObject* owner) { owner_ = owner; }
    bool awoken_ = false;
    bool enabledCalled_ = false;  // onEnable ran and onDisable has not
    bool started_ = false;
    bool destroyRequested_ = false;
    bool enabled_ = true;
    uint32_t sceneOrder_ = 0;  // place in its scene's componentOrder, as of its last rebuild

private:
    GameObject* owner_ = nullptr;
    uint8_t skip_ = 0;
};

}  // namespace eng
