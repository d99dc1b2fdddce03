/*
 * Sends effect requests through one table of functions shared by the whole program. The wrappers
 * look up their entry at each call, so a port that is bound or replaced later takes effect from
 * the next request.
 */
#include "game/effects/effect_ports.h"

#include "engine/core/scene_object.h"

namespace brask::effects {

EffectPorts& effectPorts() {
    // Built on the first call, so code that binds ports during static initialisation still finds a
    // constructed table.
    static EffectPorts ports;
    return ports;
}

void playParticles(eng::SceneObject* go) {
    if (go && effectPorts().playParticles) effectPorts().playParticles(*go);
}

void clearParticles(eng::SceneObject* go) {
    if (go && effectPorts().clearParticles) effectPorts().clearParticles(*go);
}

void setLightIntensity(eng::SceneObject* go, float intensity) {
    if (go && effectPorts().setLightIntensity) effectPorts().setLightIntensity(*go, intensity);
}

void playAudio(eng::SceneObject* go) {
    if (go && effectPorts().playAudio) effectPorts().playAudio(*go);
}

void playAnimation(eng::SceneObject* go, const std::string& name) {
    if (go && effectPorts().playAnimation) effectPorts().playAnimation(*go, name);
}

std::optional<RayHit> raycast(const eng::Vec3& origin, const eng::Vec3& direction, float maxDistance) {
    // Calling an empty std::function throws, so this test comes first; callers see the same
    // nullopt as for a miss.
    if (!effectPorts().raycast) return std::nullopt;
    return effectPorts().raycast(origin, direction, maxDistance);
}

void drawDebugRay(const eng::Vec3& from, const eng::Vec3& direction, const eng::Color& color, float seconds) {
    if (effectPorts().drawDebugRay) effectPorts().drawDebugRay(from, direction, color, seconds);
}

}  // namespace brask::effects
