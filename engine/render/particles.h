#pragma once
// Particle systems authored in templates: emission by bursts and rate,
// lifetime, speed, size and colour over life, gravity. They are simulated in
// game time by a system that runs headless too, so "is alive" and the stop
// callback behave the same with or without a window.
#include <cstdint>
#include <vector>

#include "engine/core/system.h"
#include "engine/math/curve.h"
#include "engine/render/components.h"

namespace eng {

enum class ParticleBlend { Alpha, Additive };
enum class ParticleLook { Soft, Spark, Chunk };  // soft puff, streak along velocity, solid bit
enum class ParticleStopAction { None, Disable, Destroy, Callback };
enum class EmitShape { Point, Sphere, Hemisphere, Cone };

struct ParticleBurst {
    float time = 0.f;
    int count = 10;
    template <class F>
    static void describe(F& f) {
        f.add("time", &ParticleBurst::time);
        f.add("count", &ParticleBurst::count);
    }
};

// Components on the object of a particle system whose stop action is
// Callback get this when the system has stopped and its last particle died.
class ParticleStopListener {
public:
    virtual ~ParticleStopListener() = default;
    virtual void onParticlesFinished() = 0;
};

class ParticleSystem final : public Renderable {
public:
    // Main
    float duration = 1.f;
    bool loop = false;
    bool playOnEnable = true;  // plays each time the object is activated
    Vec2 startLifetime{1.f, 1.f};  // min, max seconds
    Vec2 startSpeed{1.f, 2.f};
    Vec2 startSize{0.5f, 1.f};
    Vec2 startRotation{0.f, 360.f};  // degrees
    Vec2 rotationSpeed{0.f, 0.f};    // degrees per second
    Color startColor{1.f, 1.f, 1.f, 1.f};
    Color startColor2{1.f, 1.f, 1.f, 1.f};  // each particle picks between the two
    float gravity = 0.f;  // multiples of 9.81 downwards (negative rises)
    float drag = 0.f;     // fraction of speed lost per second
    bool worldSpace = true;
    int maxParticles = 200;
    int randomSeed = 0;  // 0: one of its own, from the order systems were made in
    // Emission
    float rateOverTime = 0.f;
    std::vector<ParticleBurst> bursts;
    // Shape
    EmitShape shape = EmitShape::Sphere;
    float radius = 0.1f;
    float coneAngle = 25.f;
    Vec3 direction{0.f, 1.f, 0.f};  // local; hemisphere and cone open towards it
    // Over life (curves on 0..1 of each particle's life; empty: no change)
    Curve sizeOverLife;
    Curve alphaOverLife;
    std::vector<Color> colorOverLife;  // evenly spaced keys, multiplied in
    // Look
    ParticleBlend blend = ParticleBlend::Alpha;
    ParticleLook look = ParticleLook::Soft;
    float stretch = 0.05f;  // sparks: length per unit of speed
    ParticleStopAction stopAction = ParticleStopAction::None;

    ParticleSystem() : Renderable(RenderKind::Particles) { castShadows = false; material.shader = "Transparent"; }
    template <class F>
    static void describe(F& f) {
        Renderable::describe(f);
        f.add("duration", &ParticleSystem::duration);
        f.add("loop", &ParticleSystem::loop);
        f.add("playOnEnable", &ParticleSystem::playOnEnable);
        f.add("startLifetime", &ParticleSystem::startLifetime);
        f.add("startSpeed", &ParticleSystem::startSpeed);
        f.add("startSize", &ParticleSystem::startSize);
        f.add("startRotation", &ParticleSystem::startRotation);
        f.add("rotationSpeed", &ParticleSystem::rotationSpeed);
        f.add("startColor", &ParticleSystem::startColor);
        f.add("startColor2", &ParticleSystem::startColor2);
        f.add("gravity", &ParticleSystem::gravity);
        f.add("drag", &ParticleSystem::drag);
        f.add("worldSpace", &ParticleSystem::worldSpace);
        f.add("maxParticles", &ParticleSystem::maxParticles);
        f.add("randomSeed", &ParticleSystem::randomSeed);
        f.add("rateOverTime", &ParticleSystem::rateOverTime);
        f.add("bursts", &ParticleSystem::bursts);
        f.add("shape", &ParticleSystem::shape);
        f.add("radius", &ParticleSystem::radius);
        f.add("coneAngle", &ParticleSystem::coneAngle);
        f.add("direction", &ParticleSystem::direction);
        f.add("sizeOverLife", &ParticleSystem::sizeOverLife);
        f.add("alphaOverLife", &ParticleSystem::alphaOverLife);
        f.add("colorOverLife", &ParticleSystem::colorOverLife);
        f.add("blend", &ParticleSystem::blend);
        f.add("look", &ParticleSystem::look);
        f.add("stretch", &ParticleSystem::stretch);
        f.add("stopAction", &ParticleSystem::stopAction);
    }
    std::string typeName() const override { return "ParticleSystem"; }

    struct Particle {
        Vec3 position{0.f}, velocity{0.f};
        float age = 0.f, lifetime = 1.f, size = 1.f, rotation = 0.f, spin = 0.f;
        Color color;
    };

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

    void play();                     // from the start; clears what is left
    void stop(bool clear = false);   // stops emitting; live particles fade out unless cleared
    void clear();                    // removes every live particle
    void emit(int count);
    bool isPlaying() const { return playing_; }
    bool isEmitting() const { return playing_ && emitting_; }
    bool isAlive() const { return isEmitting() || !particles_.empty(); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    float playTime() const { return time_; }
    const std::vector<Particle>& particles() const { return particles_; }

    // One step of `dt` game seconds. Returns true when the system has just
    // stopped (last particle gone after emission ended).
    bool simulate(float dt);
    // Runs the stop action (called by the updater after simulate reported a stop).
    void runStopAction();

private:
    void spawn();
    float rand01();
    float range(const Vec2& r) { return r.x + (r.y - r.x) * rand01(); }

    std::vector<Particle> particles_;
    float time_ = 0.f;
    float emitDebt_ = 0.f;
    size_t nextBurst_ = 0;
    bool playing_ = false, emitting_ = false;
    uint32_t rng_ = 1;
    friend class ParticleUpdater;
};

// Steps every playing system once a frame (game time), both headless and windowed.
class ParticleUpdater final : public System {
public:
    const char* systemName() const override { return "particles"; }
    int order() const override { return 50; }
    void afterRoutines() override;
    static RefList<ParticleSystem>& live(Runtime& rt);

private:
    std::vector<Ref<ParticleSystem>> stopped_;  // kept: a steady frame allocates nothing
};

}  // namespace eng
