#pragma once
// A tank or tracked carrier: drives from path corner to path corner, stopping at
// each and turning in place towards the next; a mine breaks one of its tracks.
#include <vector>

#include "game/units/vehicle_script.h"

namespace brask {

class TrackedScript : public VehicleScript {
public:
    std::vector<eng::Ref<eng::SceneObject>> damagedTracks;  // left and right, shown when broken

    void update() override;
    void TrackHit(eng::Vec3 minePos) override;

    // Degrees between the flat forward direction and the way to the agent's destination.
    float AngleToPathSteeringTargetTracked() const;

    template <class F>
    static void describe(F& f) {
        VehicleScript::describe(f);
        f.add("damagedTracks", &TrackedScript::damagedTracks);
    }

protected:
    // Turns about the vertical towards the next corner, at rotationSpeed radians a second.
    void RotateToDir();
    void driveOnAfterPause() override;
};

}  // namespace brask
