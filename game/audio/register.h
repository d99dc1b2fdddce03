#pragma once

namespace brask::audio {

// Makes SoundManager (and the engine's sources and clips) known to the scene files.
void registerTypes();

}  // namespace brask::audio
