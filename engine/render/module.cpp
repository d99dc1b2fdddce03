/*
 * Connects rendering to the rest of the engine. registerModule registers the structs, enums and
 * components under their names, then hands over an installer that equips a Runtime with a particle
 * updater and a renderer chosen by its setup. setWindowFullscreen later looks that renderer up in
 * the Runtime to reach its window.
 */
#include "engine/render/module.h"

#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/sdl_window.h"
#include "engine/render/terrain.h"
#include "engine/scene/fields.h"
#include "engine/services/log.h"
#include "engine/services/preferences.h"
#include "engine/services/services.h"
#include "engine/ui/ui.h"

namespace eng::render {

void registerModule() {
    // Set before the work starts, so further calls return at once and the installer is added a
    // single time.
    static bool done = false;
    if (done) return;
    done = true;
    ui::registerModule();  // sprites and the UI the renderer draws
    registerStruct<MeshDesc>("MeshDesc");
    registerStruct<MaterialDesc>("MaterialDesc");
    registerStruct<Sprite>("Sprite");
    registerStruct<TerrainHill>("TerrainHill");
    registerStruct<TerrainRoad>("TerrainRoad");
    registerStruct<ParticleBurst>("ParticleBurst");
    registerEnum<LightType>("LightType", {{"Directional", LightType::Directional}, {"Point", LightType::Point}});
    registerEnum<ParticleBlend>("ParticleBlend", {{"Alpha", ParticleBlend::Alpha}, {"Additive", ParticleBlend::Additive}});
    registerEnum<ParticleLook>("ParticleLook",
                               {{"Soft", ParticleLook::Soft}, {"Spark", ParticleLook::Spark}, {"Chunk", ParticleLook::Chunk}});
    registerEnum<ParticleStopAction>("ParticleStopAction", {{"None", ParticleStopAction::None},
                                                            {"Disable", ParticleStopAction::Disable},
                                                            {"Destroy", ParticleStopAction::Destroy},
                                                            {"Callback", ParticleStopAction::Callback}});
    registerEnum<EmitShape>("EmitShape", {{"Point", EmitShape::Point},
                                          {"Sphere", EmitShape::Sphere},
                                          {"Hemisphere", EmitShape::Hemisphere},
                                          {"Cone", EmitShape::Cone}});
    auto& r = componentRegistry();
    r.add<Camera>("Camera");
    r.add<Light>("Light");
    r.add<MeshRenderer>("MeshRenderer");
    r.add<FigureMeshRenderer>("FigureMeshRenderer");
    r.add<SpriteRenderer>("SpriteRenderer");
    r.add<LineRenderer>("LineRenderer");
    r.add<TerrainRenderer>("TerrainRenderer");
    r.add<ParticleSystem>("ParticleSystem");
    r.add<RenderEnvironment>("RenderEnvironment");
    // Captures nothing: what it needs comes from the Runtime and setup it is given, so it can
    // serve more than one Runtime. The particle updater is added ahead of the renderer, with or
    // without a window.
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup& setup) {
        rt.addSystem(std::make_shared<ParticleUpdater>());
        // Returns before GlRenderer::create, so a headless run asks for no window.
        if (setup.headless) {
            rt.addSystem(std::make_shared<NullRenderer>());
            return;
        }
        GlRenderer::Options o;
        o.width = setup.width;
        o.height = setup.height;
        o.fullscreen = setup.fullscreen;
        o.icon = setup.icon;
        auto gl = GlRenderer::create(rt, o);
        // Not fatal: the Runtime keeps its particle updater and goes on without a renderer.
        if (!gl) {
            log::error("renderer: no window; nothing will be drawn");
            return;
        }
        // The player's F11 is remembered for the next run.
        gl->window().onFullscreenToggled = [](bool on) {
            // Looks the settings up at the moment of the toggle rather than when installing;
            // without any, the choice is not saved.
            if (auto& s = services().settings) prefs::setFullscreen(*s, on);
        };
        rt.addSystem(gl);
    });
}

// Returns false when the Runtime has no GlRenderer, as after a failed window creation. True means
// the request was passed on to the window; this function writes no preference itself.
bool setWindowFullscreen(Runtime& rt, bool on) {
    GlRenderer* gl = rt.system<GlRenderer>();
    if (!gl) return false;
    gl->window().setFullscreen(on);
    return true;
}

}  // namespace eng::render
