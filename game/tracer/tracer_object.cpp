/*
 * Runs one shot at a time: a Draw or Track call builds a tracker and passes it to Preset, which
 * resets the transform and state. After each update the tracker is stepped, arrival is checked,
 * and the shot is then either completed or rebuilt. State changes travel from the state machine's
 * events to the tracer's own. Handlers may start another shot in the middle of this, so code that
 * raises an event compares a shot counter before going on.
 */
#include "game/tracer/tracer_object.h"

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/services/log.h"

namespace brask::tracer {

const int TracerObject::_Color_ID = propertyToId("_Color");

// ---- state machine ------------------------------------------------------------

void TracerObject::StateMachine::Reset() {
    state_ = State::Airborne;
    ++shot_;
}

void TracerObject::StateMachine::Arrive() {
    if (state_ != State::Airborne) return;
    // Set first: a handler that asks again, or starts a new shot, sees where we are.
    state_ = State::Arrived;
    OnArrive(EventArgs{});
}

void TracerObject::StateMachine::Complete() {
    if (state_ == State::Complete) return;
    // State alone is not enough: a handler could start a new shot that also arrives before
    // returning, leaving Arrived here again.
    const uint64_t shot = shot_;
    if (state_ == State::Airborne) {
        state_ = State::Arrived;
        OnArrive(EventArgs{});
        if (shot_ != shot || state_ != State::Arrived) return;  // a handler started a new shot or completed it
    }
    state_ = State::Complete;
    OnComplete(EventArgs{});
}

// ---- tracer object ------------------------------------------------------------

eng::Transform& TracerObject::Transform() const { return transform_ ? *transform_ : transform(); }

eng::Color TracerObject::Color() const { return propertyBlock.getColor(_Color_ID, eng::Color(1.f, 1.f, 1.f, 1.f)); }

void TracerObject::Color(const eng::Color& value) {
    propertyBlock.setColor(_Color_ID, value);
    ApplyPropertyBlock();
}

void TracerObject::Reset() {
    renderer.reset(sceneObject().componentInSubtree<TracerRenderer>(true));
}

void TracerObject::onCreate() {
    transform_ = &transform();
    // An authored renderer is kept; the search runs only when there is none.
    if (!renderer) Reset();
    if (!renderer) eng::log::warn(objectName() + ": " + typeName() + " has no TracerRenderer to draw it");
    propertyBlock.setColor(_Color_ID, SharedMaterial().getColor(_Color_ID, eng::Color(1.f, 1.f, 1.f, 1.f)));
    // Forwards to the tracer's virtual hooks, so outside subscribers get the tracer as sender
    // instead of the state machine.
    stateMachine.Arrived.subscribe([this](StateMachine&, const EventArgs&) { OnArrive(EventArgs{}); });
    stateMachine.Completed.subscribe([this](StateMachine&, const EventArgs&) { OnComplete(EventArgs{}); });
    stateMachine.Reset();
    cachedIsAirborne = [this] { return stateMachine.PresentState() == State::Airborne; };
    // The tracker test keeps this false before the first shot, even where IsDone looks only at
    // elapsed time.
    cachedIsDone = [this] { return tracker_ != nullptr && IsDone(); };
}

void TracerObject::afterUpdate() {
    if (!tracker_) {
        eng::log::warn("There is no tracking logic for component TracerObject on " + objectName() + ".");
        return;
    }
    Step(eng::deltaTime());
    const uint64_t shot = shotNumber_;
    // Reached on every frame past the end, but Shrink acts only while Airborne, so arrival is
    // reported once.
    if (tracker_->Distance() >= tracker_->Length()) Shrink();
    if (shotNumber_ != shot) return;  // an Arrived handler started a new shot: it begins next frame
    // Also tested while still Airborne, since a shot can run out of time before its head arrives;
    // Complete then raises Arrived first.
    if (IsDone()) {
        stateMachine.Complete();
        return;
    }
    Rebuild();
}

void TracerObject::Step(float dt) {
    if (tracker_) tracker_->Step(dt);
}

void TracerObject::Rebuild() {}

void TracerObject::Shrink() {
    if (stateMachine.PresentState() != State::Airborne) return;
    const uint64_t shot = shotNumber_;
    stateMachine.Arrive();
    // After a new shot, tracker_ is the new tracker and must keep flying. It is also tested for
    // null because a handler can clear it through the setter.
    if (shotNumber_ == shot && tracker_) tracker_->Stop();
}

// Needs a non-null tracker, as its position is read at once.
void TracerObject::Preset(std::unique_ptr<tracer::Tracker> tracker) {
    tracker_ = std::move(tracker);
    ++shotNumber_;
    eng::Transform& t = Transform();
    t.setPosition(tracker_->Position());
    t.setRotation(eng::Quat(1.f, 0.f, 0.f, 0.f));
    // Zero scale hides the mesh until the first Rebuild, so the previous shot's stretched shape
    // does not appear at the new start.
    t.setLocalScale(eng::Vec3(0.f));
    stateMachine.Reset();
}

void TracerObject::DrawLine(eng::Vec3 from, eng::Vec3 to, float speed, float strobeOffset) {
    Preset(tracer::Tracker::FromTo(from, to, speed, strobeOffset));
}

void TracerObject::DrawRay(eng::Vec3 origin, eng::Vec3 direction, float speed, float timeoutDistance,
                           float strobeOffset) {
    // Only the direction's heading counts: (0, 0, 5) at speed 100 gives velocity (0, 0, 100).
    Preset(tracer::Tracker::Kinematic(origin, eng::math::normalizeSafe(direction) * speed, true, timeoutDistance,
                                      strobeOffset, gravity()));
}

void TracerObject::Track(std::function<eng::Vec3()> readPosition, float timeoutDistance) {
    Preset(tracer::Tracker::Tracked(std::move(readPosition), timeoutDistance));
}

float TracerObject::Clamp(float position) const {
    // Without a tracker the range is [0, 0], so the result is 0.
    const float length = tracker_ ? tracker_->Length() : 0.f;
    return eng::math::clamp(position, 0.f, length);
}

const MaterialOverrides& TracerObject::SharedMaterial() const {
    // Static, because the function returns a reference that must outlive the call.
    static const MaterialOverrides none;
    const TracerRenderer* r = renderer.get();
    return r ? r->sharedMaterial() : none;
}

void TracerObject::ApplyPropertyBlock() {
    // Edits to the block are passed to the renderer only here, so callers change it first and then
    // apply.
    if (TracerRenderer* r = renderer.get()) r->setMaterialOverrides(propertyBlock);
}

}  // namespace brask::tracer
