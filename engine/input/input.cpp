/*
 * Turns the events queued since the last frame into the state the game reads during this one:
 * touches, pointer, keys, text edits and the Fire1 button. beginFrame first drops or ages what
 * belonged to the previous frame, then drains the queue in the order of pushing, so a push alone
 * changes nothing a reader can see. Held state (keys_, fire_, pointer_) carries over from frame to
 * frame, while the per-frame lists and flags start empty on each call.
 */
#include "engine/input/input.h"

#include <algorithm>

#include "engine/services/log.h"

namespace eng {

void Input::beginFrame() {
    // Touches that ended last frame are gone; the rest stand still unless moved.
    std::vector<Touch> next;
    for (const Touch& t : touches_) {
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
        Touch s = t;
        s.phase = TouchPhase::Stationary;
        s.deltaPosition = Vec2(0.f);
        next.push_back(s);
    }
    touches_ = std::move(next);
    keysDown_.clear();
    presses_.clear();
    edits_.clear();
    fireDown_ = fireUp_ = false;

    auto find = [this](int finger) -> Touch* {
        for (Touch& t : touches_)
            if (t.fingerId == finger) return &t;
        return nullptr;
    };

    while (!queue_.empty()) {
        // The event leaves the queue before a callback runs, so one pushed from onApplied or
        // pressHandler joins the back and is applied in this same loop.
        InputEvent e = std::move(queue_.front());
        queue_.pop_front();
        if (onApplied) onApplied(e);
        switch (e.kind) {
            case InputEvent::Kind::TouchDown: {
                Touch* t = find(e.finger);
                if (t && t->phase != TouchPhase::Ended) {
                    // A second down in one frame: treat as a move.
                    t->deltaPosition += e.position - t->position;
                    t->position = e.position;
                } else {
                    touches_.push_back(Touch{e.finger, e.position, Vec2(0.f), TouchPhase::Began});
                }
                pointer_ = e.position;
                if (e.finger == 0) { fire_ = true; fireDown_ = true; }
                break;
            }
            case InputEvent::Kind::TouchMove: {
                if (Touch* t = find(e.finger)) {
                    // Deltas add up over the frame: a finger going from x = 10 to 14 and then to
                    // 20 ends with a delta of 10.
                    t->deltaPosition += e.position - t->position;
                    t->position = e.position;
                    // A touch that began this frame stays Began even if it also moved, so readers
                    // don't miss its start.
                    if (t->phase == TouchPhase::Stationary) t->phase = TouchPhase::Moved;
                }
                pointer_ = e.position;
                break;
            }
            case InputEvent::Kind::TouchUp:
            case InputEvent::Kind::TouchCancel: {
                if (Touch* t = find(e.finger)) {
                    t->deltaPosition += e.position - t->position;
                    t->position = e.position;
                    t->phase = e.kind == InputEvent::Kind::TouchUp ? TouchPhase::Ended : TouchPhase::Canceled;
                }
                // fireDown_ is left alone, so a tap that starts and ends within one frame reports
                // both pressed and released, while held reads false.
                if (e.finger == 0) { fire_ = false; fireUp_ = true; }
                break;
            }
            case InputEvent::Kind::KeyDown:
                if (textInput_ && takeAsEdit(e.key)) break;
                // Must be tested before keys_ is set: a repeated KeyDown finds the key already
                // held and doesn't count as a new press.
                if (!keys_[e.key]) keysDown_[e.key] = true;
                keys_[e.key] = true;
                break;
            case InputEvent::Kind::KeyUp: keys_[e.key] = false; break;
            case InputEvent::Kind::Text:
                if (textInput_ && !e.text.empty()) edits_.push_back(TextEdit{TextEdit::Kind::Insert, std::move(e.text)});
                break;
            case InputEvent::Kind::Press:
                presses_.push_back(e.target);
                // A handler that isn't installed counts the same as one that finds no control; the
                // path is in presses_ either way.
                if (!pressHandler || !pressHandler(e.target))
                    log::warn("input: nothing to press at \"" + e.target + "\"");
                break;
        }
    }
    // Puts the lowest finger id at touch(0), whatever order the fingers landed in.
    std::stable_sort(touches_.begin(), touches_.end(),
                     [](const Touch& a, const Touch& b) { return a.fingerId < b.fingerId; });
}

// True means typing has used up the key; false lets beginFrame treat it as an ordinary press, as
// with F11 or F3.
bool Input::takeAsEdit(Key k) {
    switch (k) {
        case Key::Backspace: edits_.push_back({TextEdit::Kind::Erase, {}}); return true;
        case Key::Return: edits_.push_back({TextEdit::Kind::Submit, {}}); return true;
        case Key::Escape:
        case Key::Back: edits_.push_back({TextEdit::Kind::Cancel, {}}); return true;
        case Key::Space: return true;  // the space itself comes as text
        default: return false;
    }
}

bool Input::buttonHeld(const std::string& name) const { return name == "Fire1" && fire_; }
bool Input::buttonPressedThisFrame(const std::string& name) const { return name == "Fire1" && fireDown_; }
bool Input::buttonReleasedThisFrame(const std::string& name) const { return name == "Fire1" && fireUp_; }

bool Input::keyHeld(Key k) const {
    // operator[] would insert an entry for a key not seen yet, and a const method can't call it.
    auto it = keys_.find(k);
    return it != keys_.end() && it->second;
}

bool Input::keyPressedThisFrame(Key k) const { return keysDown_.count(k) > 0; }

}  // namespace eng
