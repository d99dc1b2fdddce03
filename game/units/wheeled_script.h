#pragma once
// A truck or car: its agent steers it along the whole path, and a watch plans
// the way again every second to notice when it has been blocked.
#include "game/units/vehicle_script.h"

namespace brask {

class WheeledScript : public VehicleScript {
public:
    void update() override;

    // Plans to `pos` every second while moving; a path that is no longer complete stops the truck.
    eng::Routine CheckPathNotBlockedCoroutine(eng::Vec3 pos);

    template <class F>
    static void describe(F& f) {
        VehicleScript::describe(f);
    }

protected:
    void driveOnAfterPause() override;
    void startPathWatch(eng::Vec3 destination) override;

private:
    eng::RoutineHandle pathWatch;  // one watch per move: a new move ends the last one's
};

}  // namespace brask
