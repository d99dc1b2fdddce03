#pragma once
// The player's howitzer on "Ukr/Brask": a unit that fires one shell at a time at
// the aim cursor. So far its ammunition stock and the selected type, which the
// battle manager and the HUD set up.
#include <array>
#include <cstdint>

#include "game/core/unit_script.h"

namespace brask {

class BraskScript : public UnitScript {
public:
    // Rounds left by type: 0 standard high-explosive, 1 remote mines, 2 cluster.
    std::array<int32_t, 3> ammoAllTypes{};
    int shellType = 0;

    void awake() override { UnitScript::awake(); }

    template <class F>
    static void describe(F& f) {
        UnitScript::describe(f);
        f.add("shellType", &BraskScript::shellType);
    }
};

}  // namespace brask
