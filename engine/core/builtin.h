#pragma once
// Small general-purpose components every scene can use.
#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/routine/routine.h"

namespace eng {

// Turns its object about a local axis at a steady rate (degrees per second of game time).
class Spinner final : public Component {
public:
    Vec3 axis{0.f, 1.f, 0.f};
    float degreesPerSecond = 90.f;
    void update() override;
    template <class F>
    static void describe(F& f) {
        f.add("axis", &Spinner::axis);
        f.add("degreesPerSecond", &Spinner::degreesPerSecond);
    }
};

// Destroys its object `seconds` of game time after it was enabled.
class Lifetime final : public Component {
public:
    float seconds = 1.f;
    void onEnable() override;
    template <class F>
    static void describe(F& f) { f.add("seconds", &Lifetime::seconds); }

private:
    Routine lifeCoroutine();
};

// Switches `target` on and off every `interval` seconds (beacons, blinking lights).
class Blinker final : public Component {
public:
    Ref<SceneObject> target;
    float interval = 0.5f;
    int toggles = 0;  // how many switches so far
    void beforeFirstFrame() override;
    template <class F>
    static void describe(F& f) {
        f.add("target", &Blinker::target);
        f.add("interval", &Blinker::interval);
    }

private:
    Routine blinkCoroutine();
};

void registerBuiltinComponents();

}  // namespace eng
