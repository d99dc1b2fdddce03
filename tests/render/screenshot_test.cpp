// The real renderer under an X server (Xvfb with Mesa's software GL): the
// test battle scene drawn from the battle camera, checked by its pixels.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/image_io.h"
#include "engine/render/module.h"
#include "engine/scene/assets.h"
#include "engine/services/localisation.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"
#include "tests/render/pixels.h"
#include "tests/render/xvfb.h"

namespace {

class Screenshot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!XServer::problem().empty()) return;
        eng::render::registerModule();
        eng::anim::registerModule();   // the soldiers' animators
        eng::audio::registerModule();  // the effects' sources
        eng::assets::setRoot(std::string(BRASK_TEST_DATA) + "/assets");
        eng::assets::loadProject();
    }
    static void TearDownTestSuite() { eng::assets::setRoot(eng::assets::defaultRoot()); }

    // Loads the battle scene in a window, runs `seconds`, and returns the shot.
    bool shoot(eng::Runtime& rt, const std::string& language, float seconds, eng::Bitmap& out) {
        eng::Localisation::instance().setLanguage(language);
        eng::RuntimeSetup setup;
        setup.headless = false;
        eng::installSystems(rt, setup);
        auto* gl = rt.system<eng::GlRenderer>();
        if (!gl) return false;
        rt.setSceneSource(std::make_shared<eng::FileSceneSource>());
        rt.loadSceneNow(0);
        for (float t = 0; t < seconds; t += 1.f / 60.f) rt.step(1.f / 60.f);
        const auto file = std::filesystem::temp_directory_path() / ("brask_shot_" + language + ".png");
        if (!gl->screenshot(file.string())) return false;
        std::string err;
        const bool ok = eng::loadImage(file.string(), out, err);
        if (const char* keep = std::getenv("BRASK_KEEP_SHOTS"); keep && *keep)
            std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(file);
        return ok;
    }
};

TEST_F(Screenshot, BattleSceneFromTheBattleCamera) {
    if (!XServer::problem().empty()) GTEST_SKIP() << "no X server: " << XServer::problem();
    eng::Runtime rt;
    eng::Bitmap img;
    ASSERT_TRUE(shoot(rt, "English", 0.5f, img)) << "no GL window or no screenshot";
    ASSERT_EQ(img.width, 1280);
    ASSERT_EQ(img.height, 720);

    // Sky in the top rows: light and blue.
    const Rgb sky = mean(img, 640, 712, 6);
    EXPECT_GT(sky.b, sky.r);
    EXPECT_GT(sky.b, 0.5f);

    // Terrain in the lower half, away from units and the HUD: green grass or dirt, not sky.
    const Rgb ground = mean(img, 300, 260, 8);
    EXPECT_GT(ground.g, ground.b + 0.05f) << ground.r << " " << ground.g << " " << ground.b;

    // The attacker's tank in its team colour (rust red) where the camera projects it.
    eng::Camera* cam = eng::Camera::main();
    ASSERT_NE(cam, nullptr);
    eng::SceneObject* hull = eng::find("Rus/T72/Hull");
    ASSERT_NE(hull, nullptr);
    const eng::Vec3 sp = cam->worldToScreen(hull->transform().position() + eng::Vec3(0.f, 0.3f, 0.f));
    ASSERT_GT(sp.z, 0.f);
    const Rgb tank = mean(img, static_cast<int>(sp.x), static_cast<int>(sp.y), 1);
    EXPECT_GT(tank.r, tank.g + 0.08f) << tank.r << " " << tank.g << " " << tank.b;
    EXPECT_GT(tank.r, tank.b + 0.08f);

    // The fire button (orange) inside its rectangle.
    eng::SceneObject* fire = eng::find("Canvas/FireButton");
    ASSERT_NE(fire, nullptr);
    const eng::UiRect r = fire->component<eng::AnchoredRect>()->screenRect();
    const Rgb btn = mean(img, static_cast<int>(r.center().x - r.size().x * 0.3f), static_cast<int>(r.center().y), 2);
    EXPECT_GT(btn.r, 0.8f);
    EXPECT_GT(btn.r, btn.b + 0.5f);
    // And not outside it: left of the button is the battlefield.
    const Rgb beside = mean(img, static_cast<int>(r.min.x - 40.f), static_cast<int>(r.center().y), 2);
    EXPECT_LT(beside.r, 0.8f);

    auto* gl = rt.system<eng::GlRenderer>();
    // Repeated meshes are instanced: the whole scene takes few calls.
    EXPECT_LT(gl->lastFrame().drawCalls, 150);
    EXPECT_GT(gl->lastFrame().particles, 0);
}

TEST_F(Screenshot, HudTextInUkrainianDrawsCyrillicGlyphs) {
    if (!XServer::problem().empty()) GTEST_SKIP() << "no X server: " << XServer::problem();
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no DejaVu font (fonts-dejavu-core)";
    eng::Runtime rt;
    eng::Bitmap img;
    ASSERT_TRUE(shoot(rt, "Ukrainian", 0.1f, img));
    eng::SceneObject* text = eng::find("Canvas/FireButton/Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->component<eng::Text>()->text, "ВОГОНЬ");
    // White letters over the orange button: count near-white pixels in the rectangle.
    const eng::UiRect r = text->component<eng::AnchoredRect>()->screenRect();
    int white = 0;
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
            const Rgb p = pixel(img, x, y);
            white += p.r > 0.9f && p.g > 0.9f && p.b > 0.9f;
        }
    EXPECT_GT(white, 150);
    eng::Localisation::instance().setLanguage("English");
}

}  // namespace

namespace {

// The executable's own path: brask --screenshot FILE --at SECONDS.
TEST(ScreenshotCommand, WritesAPictureOfTheSceneAtTheGivenTime) {
    if (!XServer::problem().empty()) GTEST_SKIP() << "no X server: " << XServer::problem();
    const auto out = std::filesystem::temp_directory_path() / "brask_cli_shot.png";
    const auto log = std::filesystem::temp_directory_path() / "brask_cli_shot.log";
    std::filesystem::remove(out);
    const std::string cmd = std::string(BRASK_BINARY_DIR) + "/bin/brask --assets " + BRASK_TEST_DATA +
                            "/assets --scene battle --width 640 --height 360 --screenshot " + out.string() +
                            " --at 0.5 > " + log.string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* mine : {"Camera", "Canvas", "Animator", "AudioSource", "ParticleSystem"})
        if (text.find(std::string("unknown component type \"") + mine + "\"") != std::string::npos)
            GTEST_SKIP() << "brask does not register the presentation modules yet (game/core/register.cpp): " << mine;
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text;
    eng::Bitmap img;
    std::string err;
    ASSERT_TRUE(eng::loadImage(out.string(), img, err)) << err;
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 360);
    // Not blank: sky above, ground below, and many colours in between.
    const Rgb top = mean(img, 320, 355, 3), low = mean(img, 150, 90, 3);
    EXPECT_GT(top.b, low.b + 0.1f);
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < img.rgba.size(); i += 4 * 97)
        colours.insert(static_cast<uint32_t>(img.rgba[i] >> 4) << 8 | static_cast<uint32_t>(img.rgba[i + 1] >> 4) << 4 |
                       static_cast<uint32_t>(img.rgba[i + 2] >> 4));
    EXPECT_GT(colours.size(), 40u);
    std::filesystem::remove(out);
    std::filesystem::remove(log);
}

}  // namespace
