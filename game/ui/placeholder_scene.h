#pragma once
// A scene that only says what is to come there, with a way back to the main
// menu (the button, Escape or Android Back).
#include "engine/core/component.h"

namespace brask {

class PlaceholderScene : public eng::Component {
public:
    void update() override;
    void MainMenuButton();
};

}  // namespace brask
