#pragma once
// The built-in player of --autoplay. It sees the battle as a person does: the
// HUD's buttons, counts and markers, the aim cursor and the units on the
// field. Whenever the fire button is shown, usable and full, it picks a
// target and a type: standard rounds on the nearest live enemy (passing over
// one that three rounds have not ended, under cover say); a mine on the
// course of a vehicle in reach and a cluster round on a group (or a vehicle),
// and a special round the mission handed out (and selected) on the best
// target there is. It taps the ammunition button of the type it wants, drags
// the cursor onto the target with a finger and taps fire. An order menu is
// read for a second and confirmed with its OK. Everything goes through the
// input queue that real touches use; the only thing it reads that a player
// can't see is which units are still alive, to choose a target.
#include <string>

#include "engine/math/math.h"

namespace eng {
class Runtime;
}

namespace brask::autoplay {

// How it plays: to win (and, from the loss menu, restarts a lost battle up to
// three times), or passively: it confirms every order and, where a level
// waits for the first shot (a help text is shown), fires one standard shell
// at the ground in front of the gun; nothing else. As a person plays: as to
// win, but it looks a few seconds at the field before each shot, aims its
// standard rounds at the target the field marks (else the nearest enemy),
// puts every third of them well beside its target, and never restarts.
enum class Mode { play, passive, person };

// Starts the built-in player on this runtime. Call it after a scene has
// loaded; calling it again (after another load) starts it afresh on the
// new scene and never adds a second player.
void attach(eng::Runtime& rt, Mode mode = Mode::play);
// Stops it (no more touches). Does nothing when it isn't attached.
void detach(eng::Runtime& rt);

// What the player is doing, for tests and the log.
enum class Phase { Waiting, Selecting, Aiming, Firing };
const char* phaseName(Phase p);

struct Status {
    Phase phase = Phase::Waiting;
    int shotsFired = 0;      // fire taps that started a shot
    int wantedType = -1;     // ammunition type of the shot being prepared
    std::string target;      // scene object name of its target
    eng::Vec3 aimPoint{0.f};
    int restarts = 0;        // lost battles it restarted, all scenes together
};
// Null when no player is attached.
const Status* status(eng::Runtime& rt);

// A lost battle is restarted at most this many times a scene.
inline constexpr int kMaxRestarts = 3;
// How often it restarted the battle of scene `scene` (0 with no player).
int restartsOf(eng::Runtime& rt, const std::string& scene);

}  // namespace brask::autoplay
