#pragma once
// Stand-alone explosion demonstrations: each press of "Fire1" sets off
// particles, a sound, a scorch mark and a fading light.
#include <string>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/routine/routine.h"

namespace brask::effects {

// What the three explosions share. The references name the objects that carry
// the particle system, light and audio source.
class ExplosionDemo : public eng::Component {
public:
    eng::Ref<eng::SceneObject> ExplodeVideoParticles;
    eng::Ref<eng::SceneObject> SmokeParticles;
    eng::Ref<eng::SceneObject> SparkParticles;
    eng::Ref<eng::SceneObject> ExplodeLight;
    eng::Ref<eng::SceneObject> ExplodeAudio;
    eng::Ref<eng::SceneObject> ScorchMark;

    void update() override;

    template <class F>
    static void describe(F& f) {
        f.add("ExplodeVideoParticles", &ExplosionDemo::ExplodeVideoParticles);
        f.add("SmokeParticles", &ExplosionDemo::SmokeParticles);
        f.add("SparkParticles", &ExplosionDemo::SparkParticles);
        f.add("ExplodeLight", &ExplosionDemo::ExplodeLight);
        f.add("ExplodeAudio", &ExplosionDemo::ExplodeAudio);
        f.add("ScorchMark", &ExplosionDemo::ScorchMark);
        f.add("fadeStart", &ExplosionDemo::fadeStart);
        f.add("fadeEnd", &ExplosionDemo::fadeEnd);
        f.add("fadeTime", &ExplosionDemo::fadeTime);
    }

protected:
    explicit ExplosionDemo(float fadeStartDefault) : fadeStart(fadeStartDefault) {}
    // The component's own steps, then Explode.
    virtual void OnFire() = 0;
    // Particles (and `extra`), sound, scorch mark, light fade. The fade counts
    // in `sharedElapsed` when given, else in a counter of its own.
    void Explode(eng::SceneObject* extra, float* sharedElapsed);
    void ClearParticles();

    float fadeStart;
    float fadeEnd = 0.f;
    float fadeTime = 1.f;

private:
    eng::Routine LightFadeCoroutine(float* sharedElapsed);
};

class Crate_Explode final : public ExplosionDemo {
public:
    Crate_Explode() : ExplosionDemo(4.f) {}
    eng::Ref<eng::SceneObject> CrateExplode;  // carries the animation
    std::string CrateExplodeAnim;             // the clip, by name

    template <class F>
    static void describe(F& f) {
        ExplosionDemo::describe(f);
        f.add("CrateExplode", &Crate_Explode::CrateExplode);
        f.add("CrateExplodeAnim", &Crate_Explode::CrateExplodeAnim);
    }

protected:
    void OnFire() override;

private:
    float t = 0.f;  // elapsed fade time
};

class Explode_DetailedExplosion final : public ExplosionDemo {
public:
    Explode_DetailedExplosion() : ExplosionDemo(4.f) {}
    eng::Ref<eng::SceneObject> Fireball;

    template <class F>
    static void describe(F& f) {
        ExplosionDemo::describe(f);
        f.add("Fireball", &Explode_DetailedExplosion::Fireball);
    }

protected:
    void OnFire() override;

private:
    float t = 0.f;
};

class Explode_PlasmaExplosion final : public ExplosionDemo {
public:
    Explode_PlasmaExplosion() : ExplosionDemo(8.f) {}

protected:
    void OnFire() override;
};

}  // namespace brask::effects
