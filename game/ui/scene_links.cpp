/*
 * Checks that a scene really is in the build list before loading it, and plays interface sounds
 * when a sound manager exists.
 */
#include "game/ui/scene_links.h"

#include "engine/core/runtime.h"
#include "engine/services/log.h"
#include "game/audio/sound_manager.h"

namespace brask {

bool loadSceneIfBuilt(int index, const std::string& name, const std::string& what) {
    const eng::SceneSource* src = eng::rt().sceneSource();
    // The range checks keep nameOf within the list; comparing the name stops a reordered list from
    // loading a different scene.
    if (!src || index < 0 || index >= src->sceneCount() || src->nameOf(index) != name) {
        eng::log::warn("no " + what + " (scene " + std::to_string(index) + ", \"" + name +
                       "\") in the build list yet");
        return false;
    }
    eng::rt().loadScene(index);
    return true;
}

void playInterfaceSound(std::size_t index, float volMultiplier) {
    if (SoundManager* sm = SoundManager::instance.get(); sm && index < sm->UISounds.size())
        sm->PlaySingle(volMultiplier, sm->UISounds[index]);
}

}  // namespace brask
