#pragma once
// A list of timed input events to replay, read from a JSON file:
//   {"events": [
//     {"t": 1.0, "touch": "down", "finger": 0, "x": 640, "y": 300},
//     {"t": 1.2, "touch": "move", "x": 660, "y": 310},
//     {"t": 1.5, "touch": "up", "x": 660, "y": 310},
//     {"t": 2.0, "press": "Canvas/GameMenuHolder/FireButton"},
//     {"t": 3.0, "key": "Escape"},
//     {"t": 4.0, "text": "Олена"},          // typed into the focused text field
//     {"t": 4.5, "key": "Backspace"}]}
// Times are seconds of real (unscaled) time since the start, so a replay goes
// on while the game is paused.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/input.h"

namespace eng {

struct ReplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Replay {
public:
    static Replay load(const std::string& file);      // throws ReplayError
    static Replay parse(const std::string& text, const std::string& name);
    // Pushes every event due by `now` into the input queue.
    void feed(Input& input, double now);
    bool finished() const { return next_ >= events_.size(); }
    size_t size() const { return events_.size(); }

private:
    struct Timed { double t; InputEvent e; };
    std::vector<Timed> events_;
    size_t next_ = 0;
};

// The other way: events as a run applied them, with the time each was fed at,
// written in the same format, so that --input plays the run's input again. A
// key is written as its press (the format's key is a tap); keys the format has
// no name for are left out.
class ReplayRecorder {
public:
    void add(double t, const InputEvent& e);
    size_t size() const { return events_.size(); }
    std::string text() const;

private:
    std::vector<std::pair<double, InputEvent>> events_;
};

}  // namespace eng
