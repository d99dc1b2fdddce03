#pragma once
// What the effect demonstrations need from particle systems, lights, audio
// sources, animations, ray casts and debug drawing. The engine's presentation
// and physics layers bind these once at start-up; an unbound port does nothing
// (a ray cast then hits nothing), so the demonstrations also run headless.
// Each object port acts on the scene object that carries the component.
#include <functional>
#include <optional>
#include <string>

#include "engine/math/math.h"

namespace eng {
class SceneObject;
}

namespace brask::effects {

struct RayHit {
    eng::Vec3 point{0.f};
    eng::Vec3 normal{0.f, 1.f, 0.f};
    float distance = 0.f;
};

struct EffectPorts {
    std::function<void(eng::SceneObject&)> playParticles;
    std::function<void(eng::SceneObject&)> clearParticles;
    std::function<void(eng::SceneObject&, float intensity)> setLightIntensity;
    std::function<void(eng::SceneObject&)> playAudio;
    std::function<void(eng::SceneObject&, const std::string& name)> playAnimation;
    // The default ray mask; the first hit within maxDistance.
    std::function<std::optional<RayHit>(const eng::Vec3& origin, const eng::Vec3& direction, float maxDistance)>
        raycast;
    std::function<void(const eng::Vec3& from, const eng::Vec3& direction, const eng::Color& color, float seconds)>
        drawDebugRay;
};

EffectPorts& effectPorts();

// Null-safe calls through the ports.
void playParticles(eng::SceneObject* go);
void clearParticles(eng::SceneObject* go);
void setLightIntensity(eng::SceneObject* go, float intensity);
void playAudio(eng::SceneObject* go);
void playAnimation(eng::SceneObject* go, const std::string& name);
std::optional<RayHit> raycast(const eng::Vec3& origin, const eng::Vec3& direction, float maxDistance);
void drawDebugRay(const eng::Vec3& from, const eng::Vec3& direction, const eng::Color& color, float seconds);

}  // namespace brask::effects
