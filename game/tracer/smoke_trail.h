#pragma once
// A widening, fading streak of smoke along a straight line.
#include <cstdint>

#include "game/tracer/tracer_object.h"

namespace brask::tracer {

enum class SmokeTextureMode { Stretch = 0, Tile = 1 };

// Flags: how the trail disappears over its duration.
enum class SmokeFadeMode : uint32_t { None = 0, Shrink = 1, Grow = 2, FadeOut = 4, Dissolve = 8 };

inline SmokeFadeMode operator|(SmokeFadeMode a, SmokeFadeMode b) {
    return static_cast<SmokeFadeMode>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
inline bool hasFlag(SmokeFadeMode mode, SmokeFadeMode flag) {
    return (static_cast<uint32_t>(mode) & static_cast<uint32_t>(flag)) != 0;
}

class SmokeTrail : public TracerObject {
public:
    static const int _AlphaCutoff_ID;
    static const int _SmokeParams_ID;
    static constexpr float FadeOutGrowFactor = 6.f;  // width factor at the end of a Grow fade

    void onCreate() override;
    bool IsDone() const override;
    void Step(float dt) override;
    void Rebuild() override;
    // A straight line, rolled about its axis by a random angle.
    void DrawLine(eng::Vec3 from, eng::Vec3 to, float speed, float strobeOffset) override;
    // Always a straight line, to origin + direction * timeoutDistance: the
    // direction is not normalised, its length scales the line.
    void DrawRay(eng::Vec3 origin, eng::Vec3 direction, float speed, float timeoutDistance,
                 float strobeOffset) override;

    float MaxWidth() const { return maxWidth; }
    void MaxWidth(float value) { maxWidth = value; }
    float Duration() const { return duration; }
    void Duration(float value) { duration = value; }
    SmokeFadeMode FadeOutMode() const { return fadeOut; }
    void FadeOutMode(SmokeFadeMode value) { fadeOut = value; }
    SmokeTextureMode TextureMode() const { return textureMode; }
    void TextureMode(SmokeTextureMode value) { textureMode = value; }
    // Seconds since the current shot started.
    float Lifetime() const { return lifetime; }

    template <class F>
    static void describe(F& f) {
        TracerObject::describe(f);
        f.add("maxWidth", &SmokeTrail::maxWidth);
        f.add("duration", &SmokeTrail::duration);
        f.add("fadeOut", &SmokeTrail::fadeOut);
        f.add("textureMode", &SmokeTrail::textureMode);
    }

private:
    float maxWidth = 0.15f;  // "The maximum allowed width of the smoke trail"
    float duration = 0.8f;   // "The smoke trail's lifetime (in seconds)."
    SmokeFadeMode fadeOut = SmokeFadeMode::Shrink | SmokeFadeMode::Dissolve;  // "Describes how the graphic should disappear."
    // "Choose whether the texture coordinates of the trail texture are tiled or stretched."
    SmokeTextureMode textureMode = SmokeTextureMode::Tile;
    float lifetime = 0.f;
};

}  // namespace brask::tracer
