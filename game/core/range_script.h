#pragma once
// The range's own script, on its "CutScene": the range has no mission to end
// its battle, so it starts the battle manager's watch for an empty "Rus" group
// and the battle is won once every attacker is destroyed or gone.
#include "engine/core/component.h"

namespace brask {

class RangeScript final : public eng::Component {
public:
    void beforeFirstFrame() override;
    template <class F>
    static void describe(F&) {}
};

}  // namespace brask
