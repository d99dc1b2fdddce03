/*
 * Moves a tracer's head step by step and adds up the distance it covers. While tracking, Step asks
 * the position calculator for the next point and derives distance and velocity from the move.
 * After a Stop, or from the start for a FromTo line, the distance grows at a fixed speed instead
 * and the position is read off stoppingPath_ at that distance. Both modes share distance_ and
 * length_, so IsDone means the same in each.
 */
#include "game/tracer/tracker.h"

#include <algorithm>

#include "engine/core/runtime.h"

namespace brask::tracer {

namespace {
std::function<eng::Vec3()>& gravitySource() {
    static std::function<eng::Vec3()> source;
    return source;
}

// The frame the calculators work in; outside a running game nothing moves.
int64_t frameNumber() { return eng::Runtime::exists() ? static_cast<int64_t>(eng::time().frameCount) : 0; }
float frameDelta() { return eng::Runtime::exists() ? eng::deltaTime() : 0.f; }
}  // namespace

// An empty std::function throws when called, hence the test before the call.
eng::Vec3 gravity() { return gravitySource() ? gravitySource()() : kDefaultGravity; }
void setGravitySource(std::function<eng::Vec3()> source) { gravitySource() = std::move(source); }

KinematicPositionCalculator::KinematicPositionCalculator(eng::Vec3 initialVelocity, bool useGravity, eng::Vec3 gravity)
    : velocity_(initialVelocity), useGravity_(useGravity), gravity_(gravity), initialFrameCount_(frameNumber()) {}

eng::Vec3 KinematicPositionCalculator::ReadPosition(eng::Vec3 previousPosition) {
    // No motion in the frame of the shot: the shot is made after this frame's moves.
    if (frameNumber() == initialFrameCount_) return previousPosition;
    const float dt = frameDelta();
    // Velocity first, then position: from rest under a gravity of -10 with dt 0.1, the speed
    // becomes -1 and the point drops 0.1 in the same step.
    if (useGravity_) velocity_ += gravity_ * dt;
    return previousPosition + velocity_ * dt;
}

TrackedPositionCalculator::TrackedPositionCalculator(std::function<eng::Vec3()> readPosition)
    : readPosition_(std::move(readPosition)) {}

eng::Vec3 TrackedPositionCalculator::ReadPosition(eng::Vec3 previousPosition) {
    return readPosition_ ? readPosition_() : previousPosition;
}

Tracker::Tracker(std::unique_ptr<BasePositionCalculator> positionCalculator, float timeoutDistance, float initialDistance)
    : distance_(initialDistance), length_(timeoutDistance), positionCalculator_(std::move(positionCalculator)) {}

std::unique_ptr<Tracker> Tracker::FromTo(eng::Vec3 from, eng::Vec3 to, float speed, float initialDistance) {
    const eng::Vec3 d = to - from;
    const float length = glm::length(d);
    std::unique_ptr<Tracker> t(new Tracker(nullptr, length, initialDistance));
    // A zero-length line has no direction: it is already at its end.
    const eng::Vec3 u = length > 0.f ? d / length : eng::Vec3(0.f);
    t->stoppingPath_.origin = from;
    t->stoppingPath_.direction = u;
    t->position_ = length > 0.f ? t->stoppingPath_.at(initialDistance) : from;
    t->fallbackSpeed_ = speed;
    t->velocity_ = u * speed;
    t->isTracking_ = false;
    return t;
}

std::unique_ptr<Tracker> Tracker::Kinematic(eng::Vec3 origin, eng::Vec3 velocity, bool useGravity, float timeoutDistance,
                                            float initialDistance, eng::Vec3 gravity) {
    auto calc = std::make_unique<KinematicPositionCalculator>(velocity, useGravity, gravity);
    std::unique_ptr<Tracker> t(new Tracker(std::move(calc), timeoutDistance, initialDistance));
    t->position_ = origin + eng::math::normalizeSafe(velocity) * initialDistance;
    t->velocity_ = velocity;
    return t;
}

std::unique_ptr<Tracker> Tracker::Tracked(std::function<eng::Vec3()> readPosition, float timeoutDistance) {
    auto calc = std::make_unique<TrackedPositionCalculator>(std::move(readPosition));
    TrackedPositionCalculator* raw = calc.get();
    std::unique_ptr<Tracker> t(new Tracker(std::move(calc), timeoutDistance, 0.f));
    // The calculator now belongs to the tracker, and raw still points at it. Reading the start
    // point here keeps the first Step from counting a jump from the world origin as distance.
    t->position_ = raw->ReadPosition(eng::Vec3(0.f));
    return t;
}

void Tracker::Stop() {
    if (!isTracking_) return;
    isTracking_ = false;
    const eng::Vec3 u = eng::math::normalizeSafe(velocity_);
    // With length_ equal to distance_, IsDone holds at once. The ray starts length_ behind the
    // head, so the clamped lookup in Step keeps returning the present position.
    length_ = distance_;
    fallbackSpeed_ = glm::length(velocity_);
    stoppingPath_ = eng::Ray(position_ - u * length_, u);
}

void Tracker::Stop(eng::Vec3 destination) {
    if (!isTracking_) return;
    isTracking_ = false;
    const eng::Vec3 d = destination - position_;
    const eng::Vec3 u = eng::math::normalizeSafe(d);
    // After 30 units with the destination 5 away, length_ is 35 and the ray starts 35 before the
    // destination: at 30 it gives the present position, so the head does not jump.
    length_ = distance_ + glm::length(d);
    fallbackSpeed_ = glm::length(velocity_);
    stoppingPath_ = eng::Ray(destination - u * length_, u);
}

void Tracker::Step() { Step(frameDelta()); }

void Tracker::Step(float dt) {
    if (!(dt > 0.f)) return;
    if (isTracking_) {
        const eng::Vec3 p = positionCalculator_ ? positionCalculator_->ReadPosition(position_) : position_;
        // An unmoved point keeps the last velocity. The still first frame of a kinematic flight
        // would otherwise replace the launch velocity with zero, and a Stop would have no
        // direction.
        if (p == position_) return;
        distance_ += glm::length(p - position_);
        velocity_ = (p - position_) / dt;
        position_ = p;
    } else {
        distance_ += fallbackSpeed_ * dt;
        position_ = stoppingPath_.at(std::min(distance_, length_));
    }
}

}  // namespace brask::tracer
