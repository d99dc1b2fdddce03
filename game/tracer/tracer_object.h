#pragma once
// A tracer graphic: a component that flies a Tracker for the current shot,
// fits its stretched mesh to the tracker every frame after all updates, and
// reports arrival and completion.
//
// Per shot: Airborne -> (head at the end of its path) Arrived -> (graphic gone)
// Complete. Arrived and Completed are raised at most once per shot, with the
// tracer as sender; the state is already the new one when handlers run, and a
// handler may start a new shot on the same tracer: that shot is left alone by
// the rest of the step that raised the event.
#include <functional>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/math/math.h"
#include "game/tracer/event.h"
#include "game/tracer/material.h"
#include "game/tracer/tracer_renderer.h"
#include "game/tracer/tracker.h"

namespace brask::tracer {

class TracerObject : public eng::Component {
public:
    enum class State { Airborne = 0, Arrived = 1, Complete = 2 };

    class StateMachine {
    public:
        StateMachine() = default;
        virtual ~StateMachine() = default;
        StateMachine(const StateMachine&) = delete;
        StateMachine& operator=(const StateMachine&) = delete;

        State PresentState() const { return state_; }
        // Back to Airborne for a new shot, without events.
        void Reset();
        // Airborne only: Arrived.
        void Arrive();
        // Airborne: Arrived then Completed; Arrived: Completed; Complete: nothing.
        void Complete();

        Event<StateMachine> Arrived;
        Event<StateMachine> Completed;

    protected:
        virtual void OnArrive(const EventArgs& args) { Arrived.raise(*this, args); }
        virtual void OnComplete(const EventArgs& args) { Completed.raise(*this, args); }

    private:
        State state_ = State::Airborne;
        uint64_t shot_ = 0;  // moves on at each Reset, so a handler's new shot is not overwritten
    };

    TracerObject() = default;

    Event<TracerObject> Arrived;
    Event<TracerObject> Completed;

    virtual eng::Color Color() const;
    // Sets "_Color" in the override block and applies the block to the renderer.
    virtual void Color(const eng::Color& value);
    virtual bool IsDone() const = 0;
    // What an editor does on adding the component: take the first renderer on
    // the object or its children. Creation does it too when none was authored.
    virtual void Reset();
    void onCreate() override;
    void afterUpdate() override;
    virtual void Step(float dt);
    virtual void Rebuild();

    // Each starts a new shot at once, replacing the previous tracker.
    virtual void DrawLine(eng::Vec3 from, eng::Vec3 to, float speed, float strobeOffset);
    // A ballistic ray, always under gravity; `direction` is normalised.
    virtual void DrawRay(eng::Vec3 origin, eng::Vec3 direction, float speed, float timeoutDistance, float strobeOffset);
    virtual void Track(std::function<eng::Vec3()> readPosition, float timeoutDistance);

    // Head at the end: Arrived, then the head stops. Airborne only.
    void Shrink();

    State PresentState() const { return stateMachine.PresentState(); }

    TracerRenderer* Renderer() const { return renderer.get(); }
    void Renderer(TracerRenderer* value) { renderer.reset(value); }
    // The current shot's tracker; none until the first shot.
    tracer::Tracker* Tracker() const { return tracker_.get(); }
    void Tracker(std::unique_ptr<tracer::Tracker> value) { tracker_ = std::move(value); }
    eng::Transform& Transform() const;
    const MaterialOverrides& PropertyBlock() const { return propertyBlock; }

    template <class F>
    static void describe(F& f) {
        f.add("renderer", &TracerObject::renderer);
    }

protected:
    virtual void OnArrive(const EventArgs& args) { Arrived.raise(*this, args); }
    virtual void OnComplete(const EventArgs& args) { Completed.raise(*this, args); }

    void Preset(std::unique_ptr<tracer::Tracker> tracker);
    // `position` held to [0, the tracker's Length].
    float Clamp(float position) const;
    // The renderer's shared material (an empty block when there is no renderer).
    const MaterialOverrides& SharedMaterial() const;
    MaterialOverrides& MutablePropertyBlock() { return propertyBlock; }
    void ApplyPropertyBlock();
    // How many shots were started; lets a step see that a handler started one.
    uint64_t ShotNumber() const { return shotNumber_; }

    static const int _Color_ID;
    std::function<bool()> cachedIsAirborne;
    std::function<bool()> cachedIsDone;

private:
    std::unique_ptr<tracer::Tracker> tracker_;
    eng::Transform* transform_ = nullptr;
    eng::Ref<TracerRenderer> renderer;
    MaterialOverrides propertyBlock;
    StateMachine stateMachine;
    uint64_t shotNumber_ = 0;
};

}  // namespace brask::tracer
