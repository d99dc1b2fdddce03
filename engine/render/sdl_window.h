#pragma once
// The desktop window: SDL2 with an OpenGL 3.3 core context. Turns SDL events
// into the engine's input queue (the mouse is touch 0).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/system.h"
#include "engine/input/input.h"
#include "engine/render/image_io.h"

union SDL_Event;
struct SDL_Window;

namespace eng {

// SDL finger ids to small touch ids, and the mouse, across events.
struct TouchMap {
    std::map<long long, int> fingers;  // SDL finger id -> touch id
    bool mouseDown = false;
    int idFor(long long finger);  // the smallest id no finger (nor the mouse) holds
    void release(long long finger) { fingers.erase(finger); }
};

struct EventResult {
    bool quit = false;
    bool toggleFullscreen = false;
    bool resized = false;
};

// One SDL event into `input`. `drawable` and `window` are the sizes in pixels
// and in window units (they differ on high-DPI screens). Pure: no SDL calls.
EventResult translateEvent(const SDL_Event& e, Input& input, TouchMap& touches, Vec2 drawable, Vec2 window);

class SdlWindow final : public Window {
public:
    // Opens a window with a GL context; null (with a log line) when it can't.
    static std::unique_ptr<SdlWindow> open(const std::string& title, int width, int height, bool vsync);
    // Empty when there is a display to show a window on (or SDL_VIDEODRIVER
    // names a driver); else why not. With none, SDL would fall back to a
    // surface nobody sees.
    static std::string displayProblem();
    ~SdlWindow() override;

    void attachInput(Input* input) { input_ = input; }
    bool pollEvents() override;
    int width() const override { return drawW_; }
    int height() const override { return drawH_; }
    void present() override;
    void setFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    void setIcon(const Bitmap& icon);  // RGBA8, rows from the top
    // Called after F11 or Alt+Enter changed the mode (not after setFullscreen).
    std::function<void(bool)> onFullscreenToggled;

private:
    SdlWindow() = default;
    void refreshSize();
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    Input* input_ = nullptr;
    TouchMap touches_;
    int drawW_ = 0, drawH_ = 0, winW_ = 0, winH_ = 0;
    bool fullscreen_ = false;
    bool textInput_ = false;  // SDL's text input is on
};

}  // namespace eng
