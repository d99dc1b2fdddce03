#pragma once
#include <cstdint>

namespace eng {

// Game time. `delta()` is the scaled frame delta (the fixed step inside a
// physics step), so everything timed stands still at time scale 0.
struct Time {
    double time = 0;           // scaled game time since the runtime started
    double unscaledTime = 0;
    float deltaTime = 0;       // scaled
    float unscaledDeltaTime = 0;
    float smoothedFrameDelta = 0; // scaled, smoothed over recent frames
    float timeScale = 1;
    float fixedDeltaTime = 0.02f;
    float maxFrameDelta = 1.f / 3.f;
    uint64_t frameCount = 0;
    bool inFixedStep = false;
    double fixedTime = 0;

    float delta() const { return inFixedStep ? fixedDeltaTime * (timeScale > 0 ? 1.f : 0.f) : deltaTime; }
};

}  // namespace eng
