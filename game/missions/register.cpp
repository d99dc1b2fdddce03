#include "game/missions/register.h"

#include "engine/scene/fields.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager_script.h"
#include "game/missions/bmp2_disembark_script.h"
#include "game/missions/cut_scene.h"
#include "game/missions/cut_scene1.h"
#include "game/missions/kamaz_disembark_script.h"
#include "game/missions/survival_mode_cut_scene.h"

namespace brask::missions {

void registerTypes() {
    eng::registerStruct<ExitSteps>("ExitSteps");
    auto& r = eng::componentRegistry();
    r.add<BMP2DisembarkScript>("BMP2DisembarkScript");
    r.add<KamazDisembarkScript>("KamazDisembarkScript");
    r.add<CutScene1>("CutScene1");
    r.add<SurvivalModeCutScene>("SurvivalModeCutScene");
    eng::ui::registerAction<SurvivalModeCutScene>("SurvivalModeCutScene.ShowLB", &SurvivalModeCutScene::ShowLB);
    eng::ui::registerAction<SurvivalModeCutScene>("SurvivalModeCutScene.GameOverMenuCancelButton",
                                                  &SurvivalModeCutScene::GameOverMenuCancelButton);
}

}  // namespace brask::missions
