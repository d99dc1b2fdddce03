#include "game/ui/register.h"

#include "engine/scene/fields.h"
#include "game/ui/game_menu_holder.h"

namespace brask::ui {

void registerTypes() { eng::componentRegistry().add<GameMenuHolder>("GameMenuHolder"); }

}  // namespace brask::ui
