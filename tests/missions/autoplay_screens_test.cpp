// The built-in player aims on level 1 at every screen size the game supports,
// from the smallest phone to a desktop window, at every UI scale.
#include <string>

#include "engine/ui/ui.h"
#include "game/autoplay/autoplay.h"
#include "tests/core/battle_fixture.h"

namespace brask::test {
namespace {

constexpr int kLevel1Scene = 3;
// The built-in player's own "on target".
constexpr float kTolerance = 0.35f;

TEST_F(Battle, TheBuiltInPlayerAimsOnLevel1AtEveryScreenSize) {
    struct Case {
        float w, h, scale;
    };
    const Case cases[] = {{800, 360, 1.f},   {800, 360, 1.5f},   {800, 360, 0.75f}, {1280, 720, 1.f},
                          {1560, 720, 1.5f}, {2340, 1080, 1.f}, {1920, 1080, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.w)) + "x" + std::to_string(static_cast<int>(c.h)) + " scale " +
                     std::to_string(c.scale));
        eng::ui::setUserScale(c.scale);
        writeSave(firstRunDefaults());
        loadFile("scenes/level1.json", kLevel1Scene);
        // The size of the screen before the first frame, as a window of that size gives it.
        rt->input().screenSize = eng::Vec2(c.w, c.h);
        autoplay::attach(*rt);
        bool firing = false;
        for (int i = 0; i < 60 * 40 && !firing; ++i) {
            frames(1);
            firing = autoplay::status(*rt)->phase == autoplay::Phase::Firing;
        }
        ASSERT_TRUE(firing);
        const autoplay::Status& s = *autoplay::status(*rt);
        EXPECT_FALSE(s.target.empty());
        const eng::Vec3 cursor = obj(vocab::path::AimCursor)->transform().position();
        const float off = glm::length(eng::Vec2(cursor.x - s.aimPoint.x, cursor.z - s.aimPoint.z));
        EXPECT_LE(off, kTolerance) << "from " << s.target;
        autoplay::detach(*rt);
    }
    eng::ui::setUserScale(1.f);
}

}  // namespace
}  // namespace brask::test
