#pragma once
// The flight of a tracer's head: where it is, how fast it goes, how far it has
// travelled and how far it may go. Plain objects, owned by the graphic that
// uses them; they hold no scene objects.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/math/math.h"

namespace brask::tracer {

inline constexpr eng::Vec3 kDefaultGravity{0.f, -9.81f, 0.f};

// The gravity that ballistic shots started by the tracer graphics fall under:
// kDefaultGravity until the owner of the physics world hands in its own
// (an empty function restores the default).
eng::Vec3 gravity();
void setGravitySource(std::function<eng::Vec3()> source);

class BasePositionCalculator {
public:
    virtual ~BasePositionCalculator() = default;
    virtual eng::Vec3 ReadPosition(eng::Vec3 previousPosition) = 0;
};

// Free flight: semi-implicit Euler over the frame's delta time, under an
// optional gravity. It holds still in the frame it was made in.
class KinematicPositionCalculator final : public BasePositionCalculator {
public:
    KinematicPositionCalculator(eng::Vec3 initialVelocity, bool useGravity, eng::Vec3 gravity = kDefaultGravity);
    eng::Vec3 ReadPosition(eng::Vec3 previousPosition) override;

    eng::Vec3 velocity() const { return velocity_; }
    bool useGravity() const { return useGravity_; }
    eng::Vec3 gravity() const { return gravity_; }
    int64_t InitialFrameCount() const { return initialFrameCount_; }

private:
    eng::Vec3 velocity_;
    bool useGravity_;
    eng::Vec3 gravity_;
    int64_t initialFrameCount_;
};

// Follows whatever the function returns. A function that refers to scene
// objects should hold them by eng::Ref.
class TrackedPositionCalculator final : public BasePositionCalculator {
public:
    explicit TrackedPositionCalculator(std::function<eng::Vec3()> readPosition);
    eng::Vec3 ReadPosition(eng::Vec3 previousPosition) override;
    const std::function<eng::Vec3()>& readPosition() const { return readPosition_; }

private:
    std::function<eng::Vec3()> readPosition_;
};

class Tracker {
public:
    virtual ~Tracker() = default;
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // A straight line travelled at `speed`, starting `initialDistance` along it.
    static std::unique_ptr<Tracker> FromTo(eng::Vec3 from, eng::Vec3 to, float speed, float initialDistance);
    // A ballistic flight that times out after `timeoutDistance`.
    static std::unique_ptr<Tracker> Kinematic(eng::Vec3 origin, eng::Vec3 velocity, bool useGravity,
                                              float timeoutDistance, float initialDistance,
                                              eng::Vec3 gravity = kDefaultGravity);
    static std::unique_ptr<Tracker> Tracked(std::function<eng::Vec3()> readPosition, float timeoutDistance);

    // Tracking mode only: switch to a straight path. The head stays where it is
    // while Distance goes on growing at the last speed.
    virtual void Stop();
    // Tracking mode only: the head glides on in a straight line to `destination`.
    virtual void Stop(eng::Vec3 destination);
    // One step with the frame's delta time.
    virtual void Step();
    // Nothing happens for dt <= 0 (a paused frame).
    virtual void Step(float dt);

    eng::Vec3 Position() const { return position_; }
    eng::Vec3 Velocity() const { return velocity_; }
    float Distance() const { return distance_; }
    float Length() const { return length_; }
    float FallbackSpeed() const { return fallbackSpeed_; }
    bool IsDone() const { return distance_ >= length_; }
    bool GetIsDone() const { return IsDone(); }
    const BasePositionCalculator* positionCalculator() const { return positionCalculator_.get(); }

protected:
    Tracker(std::unique_ptr<BasePositionCalculator> positionCalculator, float timeoutDistance, float initialDistance);

private:
    eng::Vec3 position_{0.f};
    eng::Vec3 velocity_{0.f};
    float distance_;
    float length_;
    float fallbackSpeed_ = eng::math::kInf;
    eng::Ray stoppingPath_;
    bool isTracking_ = true;
    std::unique_ptr<BasePositionCalculator> positionCalculator_;
};

}  // namespace brask::tracer
