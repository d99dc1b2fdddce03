#pragma once
// What the menus share: going to another scene of the build list, and the
// interface sounds.
#include <cstddef>
#include <string>

namespace brask {

// Loads build index `index` when the build list holds the scene `name` there;
// otherwise logs one line naming `what` and the scene, and stays.
bool loadSceneIfBuilt(int index, const std::string& name, const std::string& what);
// Interface sound `index` of the sound manager's UISounds, through PlaySingle.
void playInterfaceSound(std::size_t index, float volMultiplier = 1.f);

}  // namespace brask
