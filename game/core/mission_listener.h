#pragma once
// What the battle tells the scene's mission script. The script sits above the
// battle (game/missions, survival), so the battle knows it only as this
// interface; the script registers itself in the battle context
// (listenToBattle) and is forgotten with its scene.
#include "engine/core/component.h"

namespace brask {

// Why a battle was lost. The report tells them apart: the howitzer destroyed is
// a "game-over", any other loss (an escaped convoy) a "defeat".
enum class Loss { none, howitzerDestroyed, convoyEscaped };

// The report's result for a loss.
inline const char* lossResult(Loss why) { return why == Loss::howitzerDestroyed ? "game-over" : "defeat"; }

class MissionListener : public eng::Component {
public:
    // The battle has just been lost, once per battle, by whatever cause:
    // gameOver is set, "Game Over" logged, input and the howitzer's buttons are
    // off. The script shows the loss its way (the lost menu, the end of a
    // survival run).
    virtual void BattleLost(Loss why) = 0;
};

}  // namespace brask
