/*
 * Ties the mission classes to the string names that scene data and menus use for them. One call
 * fills three registries: field structs, scene components and UI actions.
 */
#include "game/missions/register.h"

#include "engine/scene/fields.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager_script.h"
#include "game/missions/bmp2_disembark_script.h"
#include "game/missions/bombardment_script.h"
#include "game/missions/cut_scene.h"
#include "game/missions/cut_scene1.h"
#include "game/missions/cut_scene2.h"
#include "game/missions/cut_scene3.h"
#include "game/missions/cut_scene4.h"
#include "game/missions/cut_scene5.h"
#include "game/missions/cut_scene6.h"
#include "game/missions/cut_scene7.h"
#include "game/missions/kamaz_disembark_script.h"
#include "game/missions/survival_mode_cut_scene.h"

namespace brask::missions {

void registerTypes() {
    // ExitSteps is a field type listed in describe() by CutScene5 and SurvivalModeCutScene, so it
    // is registered ahead of them.
    eng::registerStruct<ExitSteps>("ExitSteps");
    auto& r = eng::componentRegistry();
    // The string is the key, independent of the C++ class name; changing one breaks the scene
    // files that use it.
    r.add<BMP2DisembarkScript>("BMP2DisembarkScript");
    r.add<BombardmentScript>("BombardmentScript");
    r.add<KamazDisembarkScript>("KamazDisembarkScript");
    r.add<CutScene1>("CutScene1");
    r.add<CutScene2>("CutScene2");
    r.add<CutScene3>("CutScene3");
    r.add<CutScene4>("CutScene4");
    r.add<CutScene5>("CutScene5");
    r.add<CutScene6>("CutScene6");
    r.add<CutScene7>("CutScene7");
    r.add<SurvivalModeCutScene>("SurvivalModeCutScene");
    // Buttons name these actions by string, so the handlers need no caller in C++.
    eng::ui::registerAction<SurvivalModeCutScene>("SurvivalModeCutScene.ShowLB", &SurvivalModeCutScene::ShowLB);
    eng::ui::registerAction<SurvivalModeCutScene>("SurvivalModeCutScene.GameOverMenuCancelButton",
                                                  &SurvivalModeCutScene::GameOverMenuCancelButton);
}

}  // namespace brask::missions
