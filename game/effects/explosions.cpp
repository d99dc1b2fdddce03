/*
 * Polls the fire button each frame and lets the derived class take its own steps before the shared
 * explosion, which starts the effects and then a routine that fades the light over the following
 * frames. Two of the classes pass in a counter they own, and the third leaves the count to the
 * routine.
 */
#include "game/effects/explosions.h"

#include "engine/core/runtime.h"
#include "game/effects/effect_ports.h"

namespace brask::effects {

void ExplosionDemo::update() {
    if (eng::rt().input().buttonPressedThisFrame("Fire1")) OnFire();
}

void ExplosionDemo::ClearParticles() {
    clearParticles(ExplodeVideoParticles.get());
    clearParticles(SmokeParticles.get());
    clearParticles(SparkParticles.get());
}

void ExplosionDemo::Explode(eng::SceneObject* extra, float* sharedElapsed) {
    playParticles(ExplodeVideoParticles.get());
    playParticles(SmokeParticles.get());
    playParticles(SparkParticles.get());
    playParticles(extra);
    playAudio(ExplodeAudio.get());
    if (eng::SceneObject* mark = ScorchMark.get()) mark->setActive(true);
    startRoutine(LightFadeCoroutine(sharedElapsed));
}

eng::Routine ExplosionDemo::LightFadeCoroutine(float* sharedElapsed) {
    float own = 0.f;
    // own lives in the coroutine frame and survives each suspension; a counter passed in must
    // outlive the routine.
    float& elapsed = sharedElapsed ? *sharedElapsed : own;
    // The loop only runs while elapsed < fadeTime, so fadeTime > 0 in the division.
    while (elapsed < fadeTime) {
        elapsed += eng::deltaTime();
        // With fadeStart 4, fadeEnd 0 and fadeTime 1, half a second gives intensity 2.
        setLightIntensity(ExplodeLight.get(), eng::math::lerp(fadeStart, fadeEnd, elapsed / fadeTime));
        co_await eng::nextFrame();
    }
    // Without this reset a shared counter would stay at fadeTime or above, and the next explosion
    // would skip the loop.
    elapsed = 0.f;
}

void Crate_Explode::OnFire() {
    playAnimation(CrateExplode.get(), "CrateExplodeAnim");
    Explode(nullptr, &t);
}

void Explode_DetailedExplosion::OnFire() {
    ClearParticles();
    clearParticles(Fireball.get());
    Explode(Fireball.get(), &t);
}

void Explode_PlasmaExplosion::OnFire() {
    ClearParticles();
    Explode(nullptr, nullptr);
}

}  // namespace brask::effects
