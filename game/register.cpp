#include "game/register.h"

#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/builtin.h"
#include "engine/nav/nav.h"
#include "engine/physics/physics.h"
#include "engine/physics/terrain.h"
#include "engine/render/components.h"
#include "engine/render/module.h"
#include "engine/render/particles.h"
#include "engine/render/terrain.h"
#include "engine/services/platform.h"
#include "engine/ui/ui.h"
#include "game/audio/register.h"
#include "game/core/types.h"
#include "game/effects/effect_ports.h"
#include "game/effects/register.h"
#include "game/missions/register.h"
#include "game/tracer/register.h"
#include "game/tracer/tracker.h"
#include "game/ui/register.h"
#include "game/units/register.h"

namespace brask {

void registerGameTypes() {
    // Engine modules first: game components and scenes use their types.
    eng::registerBuiltinComponents();
    eng::physics::registerModule();
    eng::nav::registerModule();
    // Surfaces build their tiles on the spare cores; the result is the same for any count.
    // With one core there is none to spare: a builder thread there only takes the
    // core from the game for whole milliseconds, where the game thread's own slices
    // of an update spread it evenly over the frames before it lands. A browser page
    // has no threads without cross-origin isolation (plain http on a LAN has none):
    // there every tile is built on the game thread, in slices.
#if defined(__EMSCRIPTEN__)
    eng::nav::setBuildWorkers(0);
#else
    eng::nav::setBuildWorkers(std::clamp(eng::platform::usableCores() - 1, 0, 4));
#endif
    eng::audio::registerModule();
    eng::ui::registerModule();
    eng::render::registerModule();
    eng::anim::registerModule();
    // The terrain is drawn from the physics heightmap, rebuilt when it changes (craters),
    // with its road strokes painted as roads.
    eng::setHeightGridSource(
        [](const eng::SceneObject& g, eng::HeightGrid& out) {
            const auto* t = g.component<eng::Terrain>();
            if (!t) return false;
            out.columns = out.rows = t->resolution();
            out.size = t->size();
            out.heights = t->heights();
            out.roads.clear();
            for (const eng::TerrainStroke& s : t->strokes())
                if (s.kind == "road") out.roads.push_back(eng::TerrainRoad{s.points, s.width});
            return true;
        },
        [](const eng::SceneObject& g) -> uint64_t {
            const auto* t = g.component<eng::Terrain>();
            return t ? t->version() : 0;
        });

    bindEffectPorts();
    tracer::setGravitySource([] { return eng::physics::gravity(); });

    core::registerTypes();
    units::registerTypes();
    missions::registerTypes();
    ui::registerTypes();
    tracer::registerTypes();
    effects::registerTypes();
    audio::registerTypes();
}

// Fills the shared port table with lambdas that hold no state, so a second call just assigns the
// same functions again. The particle ports work on the object's whole subtree; the light, audio
// and animation ports look at the object itself and do nothing when it lacks the component.
void bindEffectPorts() {
    // The effect scripts reach particles, lights, animations and rays through these.
    auto& ports = effects::effectPorts();
    ports.playParticles = [](eng::SceneObject& g) {
        for (auto* p : g.componentsInSubtree<eng::ParticleSystem>(true)) p->play();
    };
    ports.clearParticles = [](eng::SceneObject& g) {
        for (auto* p : g.componentsInSubtree<eng::ParticleSystem>(true)) p->clear();
    };
    ports.setLightIntensity = [](eng::SceneObject& g, float intensity) {
        if (auto* l = g.component<eng::Light>()) l->intensity = intensity;
    };
    ports.playAudio = [](eng::SceneObject& g) {
        if (auto* a = g.component<eng::AudioSource>()) a->play();
    };
    ports.raycast = [](const eng::Vec3& o, const eng::Vec3& d, float maxDistance) -> std::optional<effects::RayHit> {
        eng::RaycastHit h;
        // A miss becomes an empty optional. On a hit only point, normal and distance are passed
        // on, which keeps the engine's hit type out of the effect code.
        if (!eng::physics::raycast(o, d, h, maxDistance)) return std::nullopt;
        return effects::RayHit{h.point, h.normal, h.distance};
    };
    ports.playAnimation = [](eng::SceneObject& g, const std::string& name) {
        if (auto* a = g.component<eng::Animation>()) a->play(name);
    };
}

}  // namespace brask
