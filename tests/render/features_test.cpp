// The real renderer on a small scene of its own (scenes/features.json): image
// textures on a lit box and on a sprite, a point light on a wall, lines, and
// a texture file that is not there. Dark sky, no fog, no shadows, so each
// colour read back is the feature's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/image_io.h"
#include "engine/render/lod.h"
#include "engine/render/module.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "tests/render/pixels.h"
#include "tests/render/xvfb.h"

namespace {

using eng::Vec3;

bool isRed(const Rgb& c) { return c.r > 0.6f && c.g < 0.2f && c.b < 0.2f; }
bool isGreen(const Rgb& c) { return c.g > 0.5f && c.r < 0.2f && c.b < 0.2f; }
bool isBlue(const Rgb& c) { return c.b > 0.6f && c.r < 0.2f && c.g < 0.2f; }
bool isYellow(const Rgb& c) { return c.r > 0.6f && c.g > 0.5f && c.b < 0.2f; }
bool isSky(const Rgb& c) { return std::max({c.r, c.g, c.b}) < 0.15f; }

class Features : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!XServer::problem().empty()) return;
        eng::render::registerModule();
        eng::assets::setRoot(std::string(BRASK_TEST_DATA) + "/assets");
        eng::assets::loadProject();
    }
    static void TearDownTestSuite() { eng::assets::setRoot(eng::assets::defaultRoot()); }

    void SetUp() override {
        if (!XServer::problem().empty()) GTEST_SKIP() << "no X server: " << XServer::problem();
        sink_ = eng::log::addSink([this](eng::log::Level l, std::string_view line) {
            if (l == eng::log::Level::Error) errors.emplace_back(line);
        });
        eng::RuntimeSetup setup;
        setup.headless = false;
        setup.width = 640;
        setup.height = 360;
        eng::installSystems(rt, setup);
        gl = rt.system<eng::GlRenderer>();
        ASSERT_NE(gl, nullptr) << "no GL window";
        auto source = std::make_shared<eng::FileSceneSource>();
        const int index = source->indexOf("features");
        ASSERT_GE(index, 0);
        rt.setSceneSource(source);
        rt.loadSceneNow(index);
        for (int i = 0; i < 3; ++i) rt.step(1.f / 60.f);
        cam = eng::Camera::main();
        ASSERT_NE(cam, nullptr);
    }
    void TearDown() override {
        if (sink_ >= 0) eng::log::removeSink(sink_);
    }

    eng::Bitmap shoot() {
        const auto file =
            std::filesystem::temp_directory_path() / ("brask_features_" + std::to_string(::getpid()) + ".png");
        eng::Bitmap img;
        std::string err;
        EXPECT_TRUE(gl->screenshot(file.string()));
        EXPECT_TRUE(eng::loadImage(file.string(), img, err)) << err;
        std::filesystem::remove(file);
        if (img.width == 0) img = eng::Bitmap{1, 1, {0, 0, 0, 255}};  // the failure is already recorded
        return img;
    }
    // The mean colour around where a world point lands on screen.
    Rgb at(const eng::Bitmap& img, const Vec3& world, int half = 1) const {
        const Vec3 s = cam->worldToScreen(world);
        EXPECT_GT(s.z, 0.f);
        return mean(img, static_cast<int>(s.x), static_cast<int>(s.y), half);
    }
    Vec3 position(const char* name) {
        eng::SceneObject* g = eng::find(name);
        EXPECT_NE(g, nullptr) << name;
        return g ? g->transform().position() : Vec3(0.f);
    }

    eng::Runtime rt;
    eng::GlRenderer* gl = nullptr;
    eng::Camera* cam = nullptr;
    std::vector<std::string> errors;

private:
    int sink_ = -1;
};

// An image of four colours, one a quarter: red top left, green top right, blue
// bottom left, yellow bottom right. Both must show it upright and unmirrored.
TEST_F(Features, PngTextureOnALitBoxAndOnASprite) {
    const eng::Bitmap img = shoot();
    struct Case {
        const char* object;
        float faceZ;  // the side facing the camera
    };
    for (const Case c : {Case{"TexturedBox", -0.25f}, Case{"TexturedSprite", 0.f}}) {
        SCOPED_TRACE(c.object);
        const Vec3 p = position(c.object);
        const Rgb tl = at(img, p + Vec3(-0.75f, 0.75f, c.faceZ), 2), tr = at(img, p + Vec3(0.75f, 0.75f, c.faceZ), 2);
        const Rgb bl = at(img, p + Vec3(-0.75f, -0.75f, c.faceZ), 2), br = at(img, p + Vec3(0.75f, -0.75f, c.faceZ), 2);
        EXPECT_TRUE(isRed(tl)) << tl;
        EXPECT_TRUE(isGreen(tr)) << tr;
        EXPECT_TRUE(isBlue(bl)) << bl;
        EXPECT_TRUE(isYellow(br)) << br;
        // And nothing outside the object.
        EXPECT_TRUE(isSky(at(img, p + Vec3(0.f, 2.f, c.faceZ), 2)));
    }
    // The sprite's edges keep their own colour: no line of the opposite edge
    // wrapped round (red above blue, green beside red).
    const Vec3 s = position("TexturedSprite");
    const Rgb top = at(img, s + Vec3(-0.75f, 1.46f, 0.f), 0), left = at(img, s + Vec3(-1.46f, 0.75f, 0.f), 0);
    EXPECT_TRUE(isRed(top)) << top;
    EXPECT_TRUE(isRed(left)) << left;
}

TEST_F(Features, PointLightBrightensAndTintsTheWallNearIt) {
    const Vec3 wall = position("Wall") + Vec3(0.f, 0.f, -0.25f);
    eng::Light* lamp = eng::find("PointLight")->component<eng::Light>();
    ASSERT_EQ(lamp->kind, eng::LightType::Point);
    const Vec3 light = lamp->transform().position();
    // Straight in front of it, and on the wall just past its range.
    const Vec3 nearSpot(light.x, light.y, wall.z), farSpot(light.x + lamp->range * 1.2f, light.y, wall.z);
    const eng::Bitmap on = shoot();
    lamp->setEnabled(false);
    rt.step(1.f / 60.f);
    const eng::Bitmap off = shoot();

    const Rgb nearOn = at(on, nearSpot, 2), nearOff = at(off, nearSpot, 2);
    const Rgb farOn = at(on, farSpot, 2), farOff = at(off, farSpot, 2);
    EXPECT_GT(nearOn.r, nearOff.r + 0.2f) << nearOn << " vs " << nearOff;
    // Its colour is orange: the red gain well above the blue one.
    EXPECT_GT(nearOn.r - nearOff.r, 2.f * (nearOn.b - nearOff.b)) << nearOn << " vs " << nearOff;
    EXPECT_GT(nearOn.r - nearOff.r, nearOn.g - nearOff.g);
    EXPECT_NEAR(farOn.r, farOff.r, 0.006f) << farOn << " vs " << farOff;
    EXPECT_NEAR(farOn.g, farOff.g, 0.006f);
    // Off, the wall is its own plain grey there.
    EXPECT_NEAR(nearOff.r, nearOff.b, 0.03f);
}

// Each line runs along x from its start colour to its end colour and widens
// from 0.2 to 0.8; blended (Transparent) and Additive.
TEST_F(Features, LinesShowTheirColoursAndWidthsWhereTheyProject) {
    const eng::Bitmap img = shoot();
    struct Case {
        const char* object;
        float Rgb::*start;  // the channel that leads near the start
        float Rgb::*end;    // and near the end
    };
    for (const Case c : {Case{"AdditiveLine", &Rgb::g, &Rgb::b}, Case{"TransparentLine", &Rgb::r, &Rgb::g}}) {
        SCOPED_TRACE(c.object);
        auto* line = eng::find(c.object)->component<eng::LineRenderer>();
        ASSERT_EQ(line->positions.size(), 2u);
        const Vec3 a = line->positions[0], b = line->positions[1];
        const Vec3 nearStart = a + (b - a) * 0.1f, nearEnd = a + (b - a) * 0.9f;
        const Rgb s = at(img, nearStart), e = at(img, nearEnd);
        EXPECT_GT(s.*c.start, 0.7f) << s;
        EXPECT_GT(e.*c.end, 0.7f) << e;
        EXPECT_LT(s.*c.end, 0.3f) << s;
        EXPECT_LT(e.*c.start, 0.3f) << e;
        // A quarter unit off the middle: inside the wide end, beside the narrow start.
        const Vec3 up(0.f, 0.25f, 0.f);
        EXPECT_FALSE(isSky(at(img, nearEnd + up))) << at(img, nearEnd + up);
        EXPECT_TRUE(isSky(at(img, nearStart + up))) << at(img, nearStart + up);
        EXPECT_TRUE(isSky(at(img, nearEnd + Vec3(0.f, 0.8f, 0.f))));
    }
}

// A box and a sprite both name textures/missing.png: one error for the file,
// and each is drawn in its own colour as if it had no texture.
TEST_F(Features, MissingTextureLogsOneErrorAndDrawsThePlainColour) {
    for (int i = 0; i < 5; ++i) rt.step(1.f / 60.f);
    const eng::Bitmap img = shoot();
    const auto named = std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("assets/textures/missing.png") != std::string::npos;
    });
    EXPECT_EQ(named, 1) << ::testing::PrintToString(errors);

    const Rgb box = at(img, position("MissingBox") + Vec3(0.f, 0.f, -0.25f), 6);
    EXPECT_GT(box.r, 0.6f) << box;  // lit yellow
    EXPECT_GT(box.g, 0.55f) << box;
    EXPECT_LT(box.b, 0.25f) << box;
    const Rgb sprite = at(img, position("MissingSprite"), 12);  // unlit, as authored
    EXPECT_NEAR(sprite.r, 0.1f, 0.06f) << sprite;
    EXPECT_NEAR(sprite.g, 0.8f, 0.06f) << sprite;
    EXPECT_NEAR(sprite.b, 0.9f, 0.06f) << sprite;
}

}  // namespace

// A part a pixel or two across on screen is not sent to the rasteriser; one
// a little larger is. The size is measured by projecting, not by the rule's own sum.
TEST_F(Features, PartsTooSmallOnScreenAreNotSubmitted) {
    const Vec3 where(0.f, 3.f, 40.f);
    const float r = std::sqrt(3.f) * 0.5f;  // the unit box's bounding radius
    const Vec3 up = cam->transform().up();
    const float pixelsAtOne = std::fabs(cam->worldToScreen(where + up * r).y - cam->worldToScreen(where).y);
    ASSERT_GT(pixelsAtOne, 1.f);
    const int before = (shoot(), gl->lastFrame().instances);
    struct Case {
        float pixels;
        bool drawn;
    };
    for (const Case c : {Case{eng::lod::kDropPixels * 0.7f, false}, Case{eng::lod::kDropPixels * 1.5f, true}}) {
        SCOPED_TRACE(c.pixels);
        eng::SceneObject* o = rt.activeScene().createObject("Speck");
        o->transform().setPosition(where);
        o->transform().setLocalScale(Vec3(c.pixels / pixelsAtOne));
        auto* m = o->addComponent<eng::MeshRenderer>();
        eng::MeshDesc d;
        d.shape = "box";
        m->setMesh(d);
        rt.step(1.f / 60.f);
        shoot();
        EXPECT_EQ(gl->lastFrame().instances, before + (c.drawn ? 1 : 0));
        eng::destroy(o);
        rt.step(1.f / 60.f);
    }
}
