#pragma once
// Frame times of a run, for a player or a tester: a file with each frame's time
// (--frame-times) and an overlay in the window's top left corner (F3) with the
// frames a second, the mean and the slowest frame of the last second or so.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace eng {
class Runtime;
class SceneObject;
class Text;
}  // namespace eng

namespace brask {

class FrameTimes {
public:
    FrameTimes() = default;
    ~FrameTimes();
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    // Writes every frame's time to `file` from now on ("frame,ms" lines); false
    // (and `problem` set) when it can't be opened.
    bool writeTo(const std::string& file, std::string& problem);
    void add(double ms);
    long frames() const { return frames_; }

    // The frames of about the last second: a second's worth by their own times.
    struct Recent {
        int frames = 0;
        double meanMs = 0.0, worstMs = 0.0;
        double fps() const { return meanMs > 0.0 ? 1000.0 / meanMs : 0.0; }
    };
    Recent recent() const;
    // "60 fps  16.7 ms  worst 18.2 ms"
    static std::string describe(const Recent& r);

private:
    std::FILE* file_ = nullptr;
    long frames_ = 0;
    std::vector<double> ring_ = std::vector<double>(240, 0.0);
    size_t next_ = 0, filled_ = 0;
};

// The overlay: a screen canvas of its own in the scenes that survive scene
// changes, made at the first toggle, drawn above the game's canvases.
class FrameTimeOverlay {
public:
    void toggle(eng::Runtime& rt);
    bool shown() const { return shown_; }
    // Refreshes the text a few times a second while shown (`nowSeconds`: real time).
    void update(const FrameTimes& times, double nowSeconds);

private:
    eng::Ref<eng::SceneObject> root_;
    eng::Ref<eng::Text> text_;
    bool shown_ = false;
    double lastRefresh_ = -1.0;
};

}  // namespace brask
