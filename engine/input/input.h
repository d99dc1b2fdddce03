#pragma once
// Touches, buttons and keys for one frame. Real devices (the window backend),
// the replay file and tests all feed the same queue of events.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/math/math.h"

namespace eng {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position{0.f};       // pixels, origin bottom-left
    Vec2 deltaPosition{0.f};
    TouchPhase phase = TouchPhase::Began;
};

enum class Key : int { Escape, Back, F11, Space, Return, F3, Backspace, Unknown };

struct InputEvent {
    enum class Kind { TouchDown, TouchMove, TouchUp, TouchCancel, KeyDown, KeyUp, Press, Text };
    Kind kind = Kind::TouchDown;
    int finger = 0;
    Vec2 position{0.f};
    Key key = Key::Unknown;
    std::string target;  // Press: the scene path of a UI control to click
    std::string text;    // Text: what was typed, UTF-8
};

// One step of typing into the text field that has the focus, in the order typed.
struct TextEdit {
    enum class Kind { Insert, Erase, Submit, Cancel };
    Kind kind = Kind::Insert;
    std::string text;  // Insert: UTF-8 as it came
};

class Input {
public:
    // Queue an event for the next frame.
    void push(InputEvent e) { queue_.push_back(std::move(e)); }
    void touchDown(int finger, Vec2 p) { push(touchEvent(InputEvent::Kind::TouchDown, finger, p)); }
    void touchMove(int finger, Vec2 p) { push(touchEvent(InputEvent::Kind::TouchMove, finger, p)); }
    void touchUp(int finger, Vec2 p) { push(touchEvent(InputEvent::Kind::TouchUp, finger, p)); }
    static InputEvent touchEvent(InputEvent::Kind k, int finger, Vec2 p) {
        InputEvent e;
        e.kind = k;
        e.finger = finger;
        e.position = p;
        return e;
    }
    void keyDown(Key k) { InputEvent e; e.kind = InputEvent::Kind::KeyDown; e.key = k; push(e); }
    void keyUp(Key k) { InputEvent e; e.kind = InputEvent::Kind::KeyUp; e.key = k; push(e); }
    void press(std::string path) { InputEvent e; e.kind = InputEvent::Kind::Press; e.target = std::move(path); push(e); }
    void typeText(std::string utf8) { InputEvent e; e.kind = InputEvent::Kind::Text; e.text = std::move(utf8); push(e); }

    // Applies the queued events: called by the runtime at the start of a frame.
    void beginFrame();

    int touchCount() const { return static_cast<int>(touches_.size()); }
    const Touch& touch(int i) const { return touches_.at(static_cast<size_t>(i)); }
    const std::vector<Touch>& touches() const { return touches_; }
    // "Fire1": the first finger (or the mouse button) is down.
    bool buttonHeld(const std::string& name) const;
    bool buttonPressedThisFrame(const std::string& name) const;
    bool buttonReleasedThisFrame(const std::string& name) const;
    bool keyHeld(Key k) const;
    bool keyPressedThisFrame(Key k) const;
    Vec2 pointerPosition() const { return pointer_; }

    // Typing. While a text field has the focus (the UI turns this on and off),
    // typed text, Backspace (each repeat too), Return (submit) and Escape or
    // Back (cancel) go to the frame's text edits and are not seen as key
    // presses, so no menu closes under a name being typed. Text typed with no
    // field focused is dropped. The window asks the platform for text (on a
    // phone: the on-screen keyboard) only while this is on.
    void setTextInput(bool on) { textInput_ = on; }
    bool textInput() const { return textInput_; }
    const std::vector<TextEdit>& textEditsThisFrame() const { return edits_; }

    // Presses of UI controls by path ("Canvas/GameMenuHolder/FireButton"); the UI
    // layer installs the handler that clicks them.
    std::function<bool(const std::string&)> pressHandler;
    // Sees each event as a frame applies it, before it takes effect: a
    // recording of the run's input (engine/input/replay.h).
    std::function<void(const InputEvent&)> onApplied;
    const std::vector<std::string>& pressesThisFrame() const { return presses_; }

    Vec2 screenSize{1280.f, 720.f};

private:
    bool takeAsEdit(Key k);  // a key that edits text, while a field has the focus
    std::deque<InputEvent> queue_;
    std::vector<Touch> touches_;
    std::map<int, Vec2> down_;  // finger -> position
    std::map<Key, bool> keys_, keysDown_;
    std::vector<std::string> presses_;
    std::vector<TextEdit> edits_;
    bool textInput_ = false;
    Vec2 pointer_{0.f};
    bool fire_ = false, fireDown_ = false, fireUp_ = false;
};

}  // namespace eng
