#pragma once
// Subsystems that plug into the frame loop (physics, navigation, animation,
// rendering, audio). Each has a null twin so whole scenes run headless.
#include <string>

namespace eng {

class Scene;

class System {
public:
    virtual ~System() = default;
    virtual const char* systemName() const = 0;
    // Lower runs first within each hook.
    virtual int order() const { return 0; }
    virtual void fixedStep(float /*dt*/) {}       // after every component's onFixedStep
    virtual void dispatchContacts() {}            // after each fixed step
    virtual void afterRoutines() {}               // e.g. animation, before afterUpdate
    virtual void lateFrame() {}                   // after afterUpdate and the frame's destroys
    virtual void render() {}
    virtual void sceneUnloading(Scene&) {}
};

// A frame target: draws the scenes, or does nothing when headless.
class Renderer : public System {
public:
    const char* systemName() const override { return "renderer"; }
    int order() const override { return 1000; }
    // Writes the last frame to a PNG file; false (with a log line) when it can't.
    virtual bool screenshot(const std::string& path) = 0;
};

class NullRenderer final : public Renderer {
public:
    const char* systemName() const override { return "null-renderer"; }
    void render() override { ++frames; }
    bool screenshot(const std::string& path) override;
    unsigned long frames = 0;
};

// The window: feeds input events and knows the screen size.
class Window {
public:
    virtual ~Window() = default;
    virtual bool pollEvents() = 0;  // false once the user closed the window
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void present() {}
};

class NullWindow final : public Window {
public:
    NullWindow(int w, int h) : w_(w), h_(h) {}
    bool pollEvents() override { return true; }
    int width() const override { return w_; }
    int height() const override { return h_; }

private:
    int w_, h_;
};

}  // namespace eng

#include <functional>

namespace eng {

class Runtime;

// How the executable is running; modules add their systems to match.
struct RuntimeSetup {
    bool headless = true;
    int width = 1280, height = 720;
    bool fullscreen = false;
    std::string icon;  // a PNG for the window's icon; none when empty
};

// Engine modules register an installer once (from their register function);
// the executable calls installSystems on every runtime it makes.
void addRuntimeInstaller(std::function<void(Runtime&, const RuntimeSetup&)> installer);
void installSystems(Runtime& rt, const RuntimeSetup& setup);

}  // namespace eng
