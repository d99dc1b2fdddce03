/*
 * Registers the tracer enums and components with the engine under the names that authored data
 * refers to them by. The flag enum's name table is generated first, since its combinations have
 * names of their own.
 */
#include "game/tracer/register.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/scene/fields.h"
#include "game/tracer/bullet.h"
#include "game/tracer/smoke_trail.h"
#include "game/tracer/tracer_renderer.h"

namespace brask::tracer {

namespace {
// Flags are authored as a number (9) or as names joined by '|' ("Shrink|Dissolve"):
// every combination is listed.
std::vector<std::pair<std::string, SmokeFadeMode>> fadeModeNames() {
    // Indexed by bit number, so the order must follow the enum values 1, 2, 4, 8.
    static const char* const flagNames[] = {"Shrink", "Grow", "FadeOut", "Dissolve"};
    std::vector<std::pair<std::string, SmokeFadeMode>> out{{"None", SmokeFadeMode::None}};
    // For v = 5, bits 0 and 2 give "Shrink|FadeOut". Names are joined in bit order only, so
    // "FadeOut|Shrink" is not in the table.
    for (uint32_t v = 1; v < 16; ++v) {
        std::string name;
        for (uint32_t bit = 0; bit < 4; ++bit)
            if (v & (1u << bit)) {
                if (!name.empty()) name += '|';
                name += flagNames[bit];
            }
        out.emplace_back(name, static_cast<SmokeFadeMode>(v));
    }
    return out;
}
}  // namespace

void registerTypes() {
    eng::registerEnum<SmokeTextureMode>("SmokeTextureMode",
                                        {{"Stretch", SmokeTextureMode::Stretch}, {"Tile", SmokeTextureMode::Tile}});
    eng::registerEnum<SmokeFadeMode>("SmokeFadeMode", fadeModeNames());
    auto& r = eng::componentRegistry();
    r.add<TracerRenderer>("TracerRenderer");
    r.add<Bullet>("Bullet");
    r.add<SmokeTrail>("SmokeTrail");
}

}  // namespace brask::tracer
