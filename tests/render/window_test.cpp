// The desktop window under an X server: F11 is remembered in the settings, a
// resized window hands its new size to the input (and so to every canvas), and
// text input is asked for only while a text field has the focus.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/core/runtime.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/module.h"
#include "engine/render/sdl_window.h"
#include "engine/services/preferences.h"
#include "engine/services/services.h"
#include "engine/ui/text_field.h"
#include "tests/render/xvfb.h"
#include "tests/support/test_dir.h"

namespace {

// Opens the real GL window through the runtime and checks that fullscreen state and window size
// pass correctly between SDL, the settings file and the runtime's input. Each test gets its own
// settings file in a fresh directory, put into the shared services before the systems are
// installed. SDL events and resizes take effect while the runtime steps, so the tests act first,
// step, and then look. Without an X server SetUp skips the test.
struct WindowFixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        if (!XServer::problem().empty()) GTEST_SKIP() << "no X server: " << XServer::problem();
        eng::render::registerModule();
        dir = testsupport::freshTestDir("brask-window");
        eng::services().settings = std::make_unique<eng::Settings>(dir / "settings.json");
    }
    void TearDown() override {
        eng::services().settings.reset();
        // GoogleTest runs TearDown even after a skip in SetUp; dir is then still empty and there
        // is nothing to remove.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Steps until `done` holds, giving the X server a moment between frames.
    template <class F>
    static bool stepUntil(eng::Runtime& rt, F done) {
        // Gives up after 100 rounds, roughly a second of sleeping plus the frames themselves. The
        // final call to done() lets a change made by the last step count.
        for (int i = 0; i < 100 && !done(); ++i) {
            rt.step(1.f / 60.f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

// Queues a press and a release without handling them; the caller must step the runtime afterwards.
// SDL_PushEvent copies the event, so one struct serves for both.
void pressF11() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
}

}  // namespace

TEST_F(WindowFixture, F11IsStoredForTheNextRun) {
    eng::Runtime rt;
    eng::RuntimeSetup setup;
    setup.headless = false;
    setup.width = 640;
    setup.height = 360;
    eng::installSystems(rt, setup);
    auto* gl = rt.system<eng::GlRenderer>();
    ASSERT_NE(gl, nullptr);
    rt.resetEmptyScene("window");
    EXPECT_FALSE(gl->window().fullscreen());
    // The window starts out windowed, so the first press must turn fullscreen on and the second
    // must turn it off again.
    for (bool want : {true, false}) {
        pressF11();
        rt.step(1.f / 60.f);
        EXPECT_EQ(gl->window().fullscreen(), want);
        // A second Settings object is built from the path, so the value must already be in the
        // file, not just in the shared object's memory.
        EXPECT_EQ(eng::prefs::fullscreen(eng::Settings(dir / "settings.json")), want);
    }
}

TEST_F(WindowFixture, StoredFullscreenOpensFullscreenAndAResizeReachesTheInput) {
    eng::Runtime rt;
    eng::RuntimeSetup setup;
    setup.headless = false;
    setup.width = 640;
    setup.height = 360;
    // Fullscreen is requested through the setup and not through the settings, which is why the key
    // can be expected to be absent further down.
    setup.fullscreen = true;
    eng::installSystems(rt, setup);
    auto* gl = rt.system<eng::GlRenderer>();
    ASSERT_NE(gl, nullptr);
    rt.resetEmptyScene("window");
    EXPECT_TRUE(gl->window().fullscreen());
    gl->window().setFullscreen(false);
    // Set from code (a settings panel would), not by the player's key: nothing stored.
    EXPECT_FALSE(eng::services().settings->hasKey("fullscreen"));

    SDL_Window* w = SDL_GL_GetCurrentWindow();
    ASSERT_NE(w, nullptr);
    SDL_SetWindowSize(w, 800, 500);
    // An X server applies a resize asynchronously, so the new size may arrive some frames later
    // and has to be polled for.
    EXPECT_TRUE(stepUntil(rt, [&] { return rt.input().screenSize == eng::Vec2(800, 500); }))
        << rt.input().screenSize.x << "x" << rt.input().screenSize.y;
    EXPECT_EQ(gl->window().width(), 800);
    EXPECT_EQ(gl->window().height(), 500);
}

// SDL's text input (on a phone, the on-screen keyboard) is on only while a
// field has the focus, and what SDL types reaches the field.
TEST_F(WindowFixture, TextInputIsOnOnlyWhileAFieldHasTheFocus) {
    eng::ui::registerModule();
    eng::Runtime rt;
    eng::RuntimeSetup setup;
    setup.headless = false;
    setup.width = 640;
    setup.height = 360;
    eng::installSystems(rt, setup);
    ASSERT_NE(rt.system<eng::GlRenderer>(), nullptr);
    eng::Scene& scene = rt.resetEmptyScene("window");
    eng::SceneObject* canvas = scene.createObject("Canvas");
    canvas->addComponent<eng::Canvas>();
    eng::SceneObject* f = scene.createObject("Field", &canvas->transform());
    f->addComponent<eng::AnchoredRect>()->extraSize = eng::Vec2(600, 120);
    f->addComponent<eng::Image>();
    auto* field = f->addComponent<eng::TextField>();
    eng::SceneObject* t = scene.createObject("Text", &f->transform());
    t->addComponent<eng::AnchoredRect>();
    field->textGraphic = t->addComponent<eng::Text>();
    rt.step(1.f / 60.f);
    EXPECT_FALSE(SDL_IsTextInputActive());
    field->focus();
    rt.step(1.f / 60.f);
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "Ява");
    SDL_PushEvent(&e);
    EXPECT_TRUE(stepUntil(rt, [&] { return field->value() == "Ява"; })) << field->value();
    field->submit();
    rt.step(1.f / 60.f);
    EXPECT_FALSE(SDL_IsTextInputActive());
}
