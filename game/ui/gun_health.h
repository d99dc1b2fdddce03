#pragma once
// The gun's own health on the HUD, by the fire button: a bar that is always
// there (a shot or a menu hides the buttons, not this) and flashes when the
// gun is hit, so the player sees what the enemy's fire costs.
#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/scene/fields.h"
#include "engine/ui/ui.h"

namespace brask {

class BraskScript;

class GunHealthScript final : public eng::Component {
public:
    eng::Ref<eng::Image> fill;  // filled horizontally by the health share
    eng::Color color{0.36f, 0.78f, 0.3f, 1.f};
    eng::Color lowColor{0.93f, 0.55f, 0.12f, 1.f};  // at or below lowShare
    eng::Color flashColor{1.f, 1.f, 1.f, 1.f};
    float lowShare = 0.35f;
    float flashTime = 0.8f;   // seconds of flashing after a hit (game time)
    float flashPeriod = 0.2f;  // one flash and one normal half

    template <class F>
    static void describe(F& f) {
        f.add("fill", &GunHealthScript::fill);
        f.add("color", &GunHealthScript::color);
        f.add("lowColor", &GunHealthScript::lowColor);
        f.add("flashColor", &GunHealthScript::flashColor);
        f.add("lowShare", &GunHealthScript::lowShare);
        f.add("flashTime", &GunHealthScript::flashTime);
        f.add("flashPeriod", &GunHealthScript::flashPeriod);
    }

    void beforeFirstFrame() override;
    void update() override;

    float shownShare() const { return shown_; }
    bool flashing() const { return flashLeft_ > 0.f; }

private:
    eng::Ref<BraskScript> gun_;
    float shown_ = -1.f;
    float flashLeft_ = 0.f;
};

}  // namespace brask
