#include <memory>
#include <string>

#include "engine/core/runtime.h"
#include "engine/physics/physics.h"
#include "engine/scene/assets.h"
#include "engine/scene/fields.h"

namespace eng::physics {

void registerModule() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& r = componentRegistry();
    r.add<BoxCollider>("BoxCollider");
    r.add<SphereCollider>("SphereCollider");
    r.add<CapsuleCollider>("CapsuleCollider");
    r.add<MeshCollider>("MeshCollider");
    r.add<TerrainCollider>("TerrainCollider");
    r.add<Terrain>("Terrain");
    r.add<Rigidbody>("Rigidbody");
    r.add<Joint>("Joint");
    registerStruct<TerrainStroke>("TerrainStroke");
    // --check-assets reads the section as a runtime would.
    assets::addProjectCheck("physics", [](const std::string& text) { PhysicsSettings::fromProjectText(text); });
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup&) {
        // The project file has been read (and checked) by the time runtimes are made;
        // its "physics" section holds the gravity, the layer matrix and the ray mask.
        PhysicsSettings s;
        if (std::filesystem::exists(assets::resolve("project.json"))) {
            assets::loadProject();  // layer names first: the settings name layers
            s = PhysicsSettings::fromProjectText(assets::readText("project.json"));
        }
        rt.addSystem(std::make_shared<PhysicsWorld>(s));
    });
}

}  // namespace eng::physics
