/*
 * Opens an SDL2 window with a GL context and feeds SDL's events into the engine's Input.
 * pollEvents() drains the queue once per call, and translateEvent() turns each event into touches,
 * keys or text and hands back what concerns the window itself: quit, resize, fullscreen. TouchMap
 * carries the finger and mouse state from one event to the next. Positions depend on the drawable
 * and window sizes cached by refreshSize(), so these have to be renewed whenever the window
 * changes.
 */
#include "engine/render/sdl_window.h"

#include <SDL2/SDL.h>

#include "engine/services/log.h"

namespace eng {

// A finger already known keeps its id; a new one takes the lowest free id. With ids 0 and 2 taken,
// the next finger gets 1. Id 0 is passed over while the mouse button is down, because the mouse
// reports as touch 0.
int TouchMap::idFor(long long finger) {
    auto it = fingers.find(finger);
    if (it != fingers.end()) return it->second;
    for (int id = 0;; ++id) {
        if (id == 0 && mouseDown) continue;
        bool used = false;
        for (auto& [f, t] : fingers) used |= t == id;
        if (!used) {
            fingers[finger] = id;
            return id;
        }
    }
}

namespace {
Key keyOf(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_AC_BACK: return Key::Back;
        case SDLK_F11: return Key::F11;
        case SDLK_F3: return Key::F3;
        case SDLK_SPACE: return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Return;
        case SDLK_BACKSPACE: return Key::Backspace;
        default: return Key::Unknown;
    }
}
}  // namespace

// Only state passed in is changed here; anything that needs SDL calls is returned in the result
// for pollEvents() to carry out. The scale falls back to 1 for a window of zero size, which avoids
// dividing by zero.
EventResult translateEvent(const SDL_Event& e, Input& input, TouchMap& touches, Vec2 drawable, Vec2 window) {
    EventResult r;
    const Vec2 scale(window.x > 0.f ? drawable.x / window.x : 1.f, window.y > 0.f ? drawable.y / window.y : 1.f);
    // Window units (origin top left) to drawable pixels (origin bottom left).
    auto mousePos = [&](int x, int y) {
        // SDL counts y downwards and the engine upwards. With a window of 800x600 and a drawable
        // of 1600x1200, a click at (100, 50) becomes (200, 1100).
        return Vec2(static_cast<float>(x) * scale.x, drawable.y - static_cast<float>(y) * scale.y);
    };
    // SDL gives finger positions as fractions of the window, so they are multiplied by the
    // drawable size alone: (0.25, 0.25) on 1600x1200 becomes (400, 900).
    auto fingerPos = [&](float x, float y) { return Vec2(x * drawable.x, (1.f - y) * drawable.y); };
    switch (e.type) {
        case SDL_QUIT: r.quit = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
                r.resized = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Touches also arrive as mouse events; they are handled as fingers.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            touches.mouseDown = true;
            input.touchDown(0, mousePos(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            // Motion counts only as a drag: without the button held there is no touch 0 to move.
            if (e.motion.which == SDL_TOUCH_MOUSEID || !touches.mouseDown) break;
            input.touchMove(0, mousePos(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            // A release is passed on only if its press was seen here, so Input gets no touchUp for
            // a press that was ignored.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !touches.mouseDown) break;
            touches.mouseDown = false;
            input.touchUp(0, mousePos(e.button.x, e.button.y));
            break;
        case SDL_FINGERDOWN: {
            const int id = touches.idFor(static_cast<long long>(e.tfinger.fingerId));
            input.touchDown(id, fingerPos(e.tfinger.x, e.tfinger.y));
            break;
        }
        case SDL_FINGERMOTION: {
            auto it = touches.fingers.find(static_cast<long long>(e.tfinger.fingerId));
            // A finger whose press was never seen has no id, and its motion is dropped.
            if (it != touches.fingers.end()) input.touchMove(it->second, fingerPos(e.tfinger.x, e.tfinger.y));
            break;
        }
        case SDL_FINGERUP: {
            auto it = touches.fingers.find(static_cast<long long>(e.tfinger.fingerId));
            if (it == touches.fingers.end()) break;
            // The id has to be read before release() erases the entry and leaves the iterator
            // invalid.
            input.touchUp(it->second, fingerPos(e.tfinger.x, e.tfinger.y));
            touches.release(it->first);
            break;
        }
        case SDL_KEYDOWN: {
            const Key k = keyOf(e.key.keysym.sym);
            // A held Backspace goes on erasing; other keys count once.
            if (e.key.repeat && k != Key::Backspace) break;
            // Alt+Enter is the window's, not the game's Return.
            if (k == Key::Return && (e.key.keysym.mod & KMOD_ALT)) {
                r.toggleFullscreen = true;
                break;
            }
            // F11 toggles the mode and still reaches the game as a key, unlike Alt+Enter. The
            // repeat check above keeps a held F11 from flipping the mode over and over.
            if (k == Key::F11) r.toggleFullscreen = true;
            if (k != Key::Unknown) input.keyDown(k);
            break;
        }
        case SDL_KEYUP: {
            const Key k = keyOf(e.key.keysym.sym);
            if (k == Key::Return && (e.key.keysym.mod & KMOD_ALT)) break;
            if (k != Key::Unknown) input.keyUp(k);
            break;
        }
        case SDL_TEXTINPUT:
            // What a keyboard or an input method typed, UTF-8. The composition
            // under way (SDL_TEXTEDITING) is left to the input method to show.
            if (e.text.text[0] != '\0') input.typeText(e.text.text);
            break;
        default: break;
    }
    return r;
}

// The GL attributes must be set before the window is created, since SDL uses them to choose the
// window's pixel format and the context.
std::unique_ptr<SdlWindow> SdlWindow::open(const std::string& title, int width, int height, bool vsync) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log::error(std::string("window: SDL can't start its video: ") + SDL_GetError());
        return nullptr;
    }
#if defined(__EMSCRIPTEN__)
    // WebGL 2 is OpenGL ES 3.0; the shaders have a header for it.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // Makes SDL send mouse events for touches as well; translateEvent() recognises them by
    // SDL_TOUCH_MOUSEID and drops them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    // Plain new, because the constructor is private and std::make_unique can't reach it.
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w->window_) {
        log::error(std::string("window: can't open a window: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        log::error(std::string("window: no OpenGL 3.3 core context: ") + SDL_GetError());
        return nullptr;  // the destructor closes the window
    }
    // Acts on the current context, so it has to follow SDL_GL_CreateContext, which makes the new
    // one current.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    // SDL starts with text input on where there is a keyboard; it is asked for
    // only while a text field has the focus (on a phone that shows the keyboard).
    SDL_StopTextInput();
    // Fills the cached sizes now, so that width() and height() are right before the first event
    // arrives.
    w->refreshSize();
    return w;
}

std::string SdlWindow::displayProblem() {
#if defined(__EMSCRIPTEN__)
    return {};  // the page's canvas
#endif
    if (const char* asked = SDL_getenv("SDL_VIDEODRIVER"); asked && *asked) return {};  // chosen by hand
    auto set = [](const char* name) {
        const char* v = SDL_getenv(name);
        return v && *v;
    };
    // Asked before SDL starts, which would try (and complain about) each driver in turn.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("SDL can't start its video: ") + SDL_GetError();
    // The name is copied into a string before the video subsystem is shut down again. This start
    // is only a probe, and its quit balances its init.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (driver == "offscreen" || driver == "dummy") return "no display that SDL can reach";
    return {};
}

// The context goes before the window it was made for, and SDL's video last. The null checks cover
// an open() that failed halfway.
SdlWindow::~SdlWindow() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlWindow::refreshSize() {
    SDL_GL_GetDrawableSize(window_, &drawW_, &drawH_);
    SDL_GetWindowSize(window_, &winW_, &winH_);
    if (input_) input_->screenSize = Vec2(static_cast<float>(drawW_), static_cast<float>(drawH_));
}

// Without an attached Input the events go to a scratch one, so the queue is still drained and
// quit, resize and fullscreen still work.
bool SdlWindow::pollEvents() {
    Input scratch;
    Input& in = input_ ? *input_ : scratch;
    // SDL is told only when the wish changes, not on every poll.
    if (in.textInput() != textInput_) {
        textInput_ = in.textInput();
        if (textInput_) SDL_StartTextInput();
        else SDL_StopTextInput();
    }
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        const EventResult r = translateEvent(e, in, touches_, Vec2(static_cast<float>(drawW_), static_cast<float>(drawH_)),
                                             Vec2(static_cast<float>(winW_), static_cast<float>(winH_)));
        // The loop goes on after a quit, so the rest of the queue is still handled before false is
        // returned.
        if (r.quit) open = false;
        if (r.toggleFullscreen) {
            setFullscreen(!fullscreen_);
            if (onFullscreenToggled) onFullscreenToggled(fullscreen_);
        }
        // Done inside the loop, so later events of the same poll are converted with the new sizes.
        if (r.resized) refreshSize();
    }
    return open;
}

void SdlWindow::present() { SDL_GL_SwapWindow(window_); }

void SdlWindow::setIcon(const Bitmap& icon) {
    // The buffer must hold exactly 4 bytes per pixel: a 32x32 icon needs 4096. Anything else is
    // ignored, as SDL would otherwise read past its end.
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != size_t(icon.width) * size_t(icon.height) * 4) return;
    // The surface borrows the bitmap's pixels instead of copying them, and SDL only asks for a
    // non-const pointer. It is freed below, while the bitmap is still there.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.rgba.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        log::warn(std::string("window: can't make the icon: ") + SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
}

void SdlWindow::setFullscreen(bool on) {
    // The flag follows only a switch that succeeded, so after a refusal the next toggle asks for
    // the same mode again. The sizes are read again either way, without waiting for the resize
    // event.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
    refreshSize();
}

}  // namespace eng
