/*
 * Spins, destroys or toggles scene objects over time. Rotation advances per frame, while the timed
 * work runs as routines the components start from their own steps.
 */
#include "engine/core/builtin.h"

#include "engine/core/runtime.h"
#include "engine/scene/fields.h"

namespace eng {

void Spinner::update() { transform().rotate(axis, degreesPerSecond * deltaTime()); }

void Lifetime::onEnable() { startRoutine(lifeCoroutine()); }

Routine Lifetime::lifeCoroutine() {
    co_await wait(seconds);
    destroy(&sceneObject());
}

void Blinker::beforeFirstFrame() { startRoutine(blinkCoroutine()); }

Routine Blinker::blinkCoroutine() {
    // A zero interval would toggle every frame; hold it to at least one frame.
    for (;;) {
        if (interval > 0.f) co_await wait(interval);
        else co_await nextFrame();
        // Resolved after every wait because the weak handle may have gone null meanwhile; a
        // missing target ends the routine for good.
        SceneObject* t = target.get();
        if (!t) co_return;
        t->setActive(!t->switchedOn());
        ++toggles;
    }
}

void registerBuiltinComponents() {
    auto& r = componentRegistry();
    r.add<Spinner>("Spinner");
    r.add<Lifetime>("Lifetime");
    r.add<Blinker>("Blinker");
}

}  // namespace eng
