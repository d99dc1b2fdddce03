#pragma once
// The real renderer: draws every scene of one runtime into an SDL window with
// OpenGL 3.3 core, and polls the window's events into the runtime's input.
#include <memory>
#include <string>

#include "engine/core/system.h"

namespace eng {

class Runtime;
class SdlWindow;

class GlRenderer final : public Renderer {
public:
    struct Options {
        int width = 1280, height = 720;
        bool vsync = true;
        std::string title = "Brask";
        bool fullscreen = false;
        std::string icon;  // PNG path; the window keeps the system's icon when empty
    };
    // Null (with a log line) when there is no display or no GL 3.3 context.
    static std::shared_ptr<GlRenderer> create(Runtime& rt, const Options& o);
    ~GlRenderer() override;

    const char* systemName() const override { return "gl-renderer"; }
    void lateFrame() override;  // window events into the input queue, screen size
    void render() override;     // draw and present
    bool screenshot(const std::string& path) override;

    struct FrameStats {
        int drawCalls = 0;
        int instances = 0;
        int particles = 0;
        long triangles = 0;  // mesh triangles sent, shadow pass included
    };
    const FrameStats& lastFrame() const;
    SdlWindow& window();
    bool windowOpen() const;

    struct Impl;

private:
    GlRenderer() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng
