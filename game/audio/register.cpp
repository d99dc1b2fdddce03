/*
 * Registers the engine's audio module, then the game's own sound component.
 */
#include "game/audio/register.h"

#include "engine/audio/audio.h"
#include "engine/scene/fields.h"
#include "game/audio/sound_manager.h"

namespace brask::audio {

void registerTypes() {
    eng::audio::registerModule();
    // Scene files name the component by this string.
    eng::componentRegistry().add<SoundManager>("SoundManager");
}

}  // namespace brask::audio
