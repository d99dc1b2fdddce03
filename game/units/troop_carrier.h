#pragma once
// What a vehicle that carries soldiers sets off when its troops get out. The
// unloading itself belongs to the missions layer, which implements this on the
// carrier's own object; the vehicle only knows when to ask.
#include "engine/core/component.h"

namespace brask {

class TroopCarrier : public eng::Component {
public:
    enum class Kind { bmp2, kamaz };

    virtual Kind carrierKind() const = 0;
    // Starts the unloading on this component, so stopping the bot's routines leaves it running.
    virtual void Disembark() = 0;
};

}  // namespace brask
