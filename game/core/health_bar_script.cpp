/*
 * Drains the fill towards a new health share, then fades the bar away if the unit is dead or the
 * player's, while afterUpdate keeps it tilted to the main camera. UpdateHealthBar holds the
 * running update in cor and stops it before starting the next, so two drains never lower one fill
 * together.
 */
#include "game/core/health_bar_script.h"

#include "engine/core/runtime.h"
#include "engine/render/components.h"

namespace brask {

namespace {

constexpr float kDrainPerSecond = 1.4f;  // bar lengths
constexpr double kPlayerShowSeconds = 2.0;
constexpr double kDeadWaitSeconds = 1.0;

void setAlpha(const eng::Ref<eng::Image>& image, float a) {
    if (eng::Image* i = image.get()) i->color.a = eng::math::clamp01(a);
}

}  // namespace

void HealthBarScript::beforeFirstFrame() {
    if (eng::Camera* cam = eng::Camera::main()) camT = &cam->transform();
}

void HealthBarScript::afterUpdate() {
    const eng::Transform* cam = camT.get();
    if (!cam) return;
    const eng::Vec3 p = transform().position();
    const eng::Vec3 c = cam->position();
    // The target shares the bar's own x, so the bar tilts towards the camera without turning
    // sideways.
    transform().lookAt(eng::Vec3(p.x, c.y, c.z));
}

void HealthBarScript::UpdateHealthBar(float value, bool dead) {
    stopRoutine(cor);
    cor = startRoutine(UpdateHealthBarCoroutine(value, dead));
}

eng::Routine HealthBarScript::UpdateHealthBarCoroutine(float value, bool dead) {
    if (isPlayer) {
        setAlpha(fillImage, 1.f);
        setAlpha(barFrame, 1.f);
    }
    // The fill only goes down; a share at or above it leaves it as it is.
    while (eng::Image* f = fillImage.get()) {
        if (!(f->fillAmount > value)) break;
        // At 1.4 a second, a drop from 1 to 0.3 takes half a second; moveTowards stops at value,
        // which ends the loop.
        f->fillAmount = eng::math::moveTowards(f->fillAmount, value, kDrainPerSecond * eng::deltaTime());
        co_await eng::nextFrame();
    }
    if (dead) {
        co_await eng::wait(kDeadWaitSeconds);
        // Started outside cor, so a later UpdateHealthBar cannot stop a fade that has begun.
        startRoutine(DestroyCoroutine());
        co_return;
    }
    if (!isPlayer) co_return;  // an AI unit's bar stays shown while it lives
    co_await eng::wait(kPlayerShowSeconds);
    for (float t = 1.f; t > 0.f;) {
        t -= eng::deltaTime();
        setAlpha(fillImage, t);
        setAlpha(barFrame, t);
        co_await eng::nextFrame();
    }
    sceneObject().setActive(false);
}

eng::Routine HealthBarScript::DestroyCoroutine() {
    for (float t = 1.f; t > 0.f;) {
        t -= eng::deltaTime();
        setAlpha(barFrame, t);
        co_await eng::nextFrame();
    }
    eng::destroy(&sceneObject());
}

}  // namespace brask
