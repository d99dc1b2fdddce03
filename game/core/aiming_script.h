#pragma once
// The aim cursor on "EnvironmentStatic/AimCursor": the player drags it over the
// ground and the howitzer fires at it. So far only the input switch that the
// battle manager sets together with its own.
#include "engine/core/component.h"
#include "engine/scene/fields.h"

namespace brask {

class AimingScript : public eng::Component {
public:
    // Follows touches only while true; always set with GameManagerScript::inputEnabled.
    bool aimingInputEnabled = true;

    template <class F>
    static void describe(F& f) {
        f.add("aimingInputEnabled", &AimingScript::aimingInputEnabled);
    }
};

}  // namespace brask
