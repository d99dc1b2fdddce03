/*
 * Leads back to the main menu, with both keys calling the button's own handler so that every way
 * out loads the same scene.
 */
#include "game/ui/placeholder_scene.h"

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "game/ui/scene_links.h"

namespace brask {

void PlaceholderScene::update() {
    const eng::Input& in = eng::rt().input();
    if (in.keyPressedThisFrame(eng::Key::Escape) || in.keyPressedThisFrame(eng::Key::Back)) MainMenuButton();
}

void PlaceholderScene::MainMenuButton() { loadSceneIfBuilt(0, "main_menu", "main menu"); }

}  // namespace brask
