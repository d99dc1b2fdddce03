/*
 * Reads a JSON list of timed input events, checks it strictly and pushes the events into Input as
 * their times come; the recorder goes the other way and writes applied events in the same form.
 * parse turns each entry into one event, or two for a key, and sorts them by time. feed then walks
 * the list with next_, which moves only forward, so an event is pushed once.
 */
#include "engine/input/replay.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/services/json_text.h"

namespace eng {

using json = nlohmann::json;

Replay Replay::load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ReplayError(file + ": can't be read");
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), file);
}

// All or nothing: the first bad entry throws, so the caller doesn't get a replay with events left
// out. The name is used only to start the error messages.
Replay Replay::parse(const std::string& text, const std::string& name) {
    json j;
    jsontext::Problem problem;
    if (!jsontext::parse(text, j, problem)) throw ReplayError(name + ": " + problem.text());
    if (!j.is_object() || !j.contains("events") || !j["events"].is_array())
        throw ReplayError(name + ": expected {\"events\": [...]}");
    Replay r;
    const auto& list = j["events"];
    for (size_t i = 0; i < list.size(); ++i) {
        const json& ev = list[i];
        const std::string at = name + ": events[" + std::to_string(i) + "]";
        if (!ev.is_object() || !ev.contains("t") || !ev["t"].is_number()) throw ReplayError(at + ": expected \"t\" (seconds)");
        const double t = ev["t"].get<double>();
        // Besides refusing odd times, this keeps the sort below well defined, since NaN would
        // break the ordering its comparison needs.
        if (!std::isfinite(t) || t < 0) throw ReplayError(at + ": \"t\" must be a time >= 0");
        InputEvent e;
        // Reads a required number of the current entry, and throws with the entry's index when it
        // is absent or of another type.
        auto num = [&](const char* k) -> float {
            if (!ev.contains(k) || !ev[k].is_number()) throw ReplayError(at + ": expected number \"" + std::string(k) + "\"");
            // Beyond float range the conversion is undefined.
            const double v = ev[k].get<double>();
            // 1e39 is a fine double but lies above the largest float, about 3.4e38, so it is
            // refused. The negated form would catch NaN too.
            if (!(std::fabs(v) <= std::numeric_limits<float>::max()))
                throw ReplayError(at + ": \"" + std::string(k) + "\" is out of range");
            return static_cast<float>(v);
        };
        // The first of touch, press, key and text that is present decides the kind; the others in
        // the same entry are ignored.
        if (ev.contains("touch")) {
            const std::string ph = ev["touch"].is_string() ? ev["touch"].get<std::string>() : "";
            if (ph == "down") e.kind = InputEvent::Kind::TouchDown;
            else if (ph == "move") e.kind = InputEvent::Kind::TouchMove;
            else if (ph == "up") e.kind = InputEvent::Kind::TouchUp;
            else if (ph == "cancel") e.kind = InputEvent::Kind::TouchCancel;
            else throw ReplayError(at + ": \"touch\" is one of down, move, up, cancel");
            // Without this field the event keeps finger 0, which is the one that drives Fire1 in
            // Input.
            if (ev.contains("finger")) {
                const json& f = ev["finger"];
                const bool whole = f.is_number_integer() && f.get<int64_t>() >= 0;
                // Compared as a 64-bit value, so 2147483648 is refused here instead of wrapping in
                // the cast to a 32-bit int.
                if (!whole || f.get<int64_t>() > std::numeric_limits<int>::max())
                    throw ReplayError(at + ": \"finger\" is a whole number >= 0");
                e.finger = static_cast<int>(f.get<int64_t>());
            }
            e.position = Vec2(num("x"), num("y"));
        } else if (ev.contains("press")) {
            if (!ev["press"].is_string()) throw ReplayError(at + ": \"press\" is an object path");
            e.kind = InputEvent::Kind::Press;
            e.target = ev["press"].get<std::string>();
        } else if (ev.contains("key")) {
            const std::string k = ev["key"].is_string() ? ev["key"].get<std::string>() : "";
            e.kind = InputEvent::Kind::KeyDown;
            if (k == "Escape") e.key = Key::Escape;
            else if (k == "Back") e.key = Key::Back;
            else if (k == "Space") e.key = Key::Space;
            else if (k == "Return") e.key = Key::Return;
            else if (k == "Backspace") e.key = Key::Backspace;
            else throw ReplayError(at + ": unknown key \"" + k + "\"");
            // One key entry makes two events with the same time: the KeyDown is stored here, then
            // e is changed and stored again as the KeyUp by the push_back after the branches.
            r.events_.push_back({t, e});
            e.kind = InputEvent::Kind::KeyUp;  // a tap: up on the next frame
        } else if (ev.contains("text")) {
            // The parser has already refused text that is not UTF-8.
            if (!ev["text"].is_string()) throw ReplayError(at + ": \"text\" is a string of what is typed");
            e.kind = InputEvent::Kind::Text;
            e.text = ev["text"].get<std::string>();
        } else {
            throw ReplayError(at + ": expected \"touch\", \"press\", \"key\" or \"text\"");
        }
        r.events_.push_back({t, e});
    }
    // Entries may stand in any order in the file. The sort has to be stable because a key's down
    // and up share one time and must stay in that order.
    std::stable_sort(r.events_.begin(), r.events_.end(), [](const Timed& a, const Timed& b) { return a.t < b.t; });
    return r;
}

// Meant to be called once a frame with a growing time. A key at t = 3.0 gets its KeyDown pushed by
// the call at now = 3.01, which then stops; the next call starts with the KeyUp, so the key is
// held for one frame.
void Replay::feed(Input& input, double now) {
    // Key ups wait a frame so the press is seen.
    bool keyDownFed = false;
    // The small allowance lets an event through when rounding leaves now a hair below its time.
    while (next_ < events_.size() && events_[next_].t <= now + 1e-9) {
        const InputEvent& e = events_[next_].e;
        // Stops instead of skipping, so later events wait too and the order holds. Two taps due at
        // once take three calls: down; up and down; up.
        if (e.kind == InputEvent::Kind::KeyUp && keyDownFed) break;
        if (e.kind == InputEvent::Kind::KeyDown) keyDownFed = true;
        input.push(e);
        ++next_;
    }
}

namespace {

const char* keyName(Key k) {
    switch (k) {
    case Key::Escape: return "Escape";
    case Key::Back: return "Back";
    case Key::Space: return "Space";
    case Key::Return: return "Return";
    default: return nullptr;
    }
}

}  // namespace

void ReplayRecorder::add(double t, const InputEvent& e) {
    // parse makes a KeyUp for each key entry, so recording them as well would say the same thing
    // twice.
    if (e.kind == InputEvent::Kind::KeyUp) return;
    // text() passes the result of keyName straight on, so a key without a name must not get into
    // the list.
    if (e.kind == InputEvent::Kind::KeyDown && !keyName(e.key)) return;
    events_.emplace_back(t, e);
}

std::string ReplayRecorder::text() const {
    // One event a line: a file a person can read and mend.
    std::string out = "{\"events\": [\n";
    for (size_t i = 0; i < events_.size(); ++i) {
        const auto& [t, e] = events_[i];
        json j;
        j["t"] = t;
        switch (e.kind) {
        case InputEvent::Kind::TouchDown:
        case InputEvent::Kind::TouchMove:
        case InputEvent::Kind::TouchUp:
        case InputEvent::Kind::TouchCancel:
            j["touch"] = e.kind == InputEvent::Kind::TouchDown   ? "down"
                         : e.kind == InputEvent::Kind::TouchMove ? "move"
                         : e.kind == InputEvent::Kind::TouchUp   ? "up"
                                                                  : "cancel";
            // Left out for finger 0, which parse assumes when the field is absent.
            if (e.finger != 0) j["finger"] = e.finger;
            j["x"] = e.position.x;
            j["y"] = e.position.y;
            break;
        case InputEvent::Kind::Press: j["press"] = e.target; break;
        case InputEvent::Kind::KeyDown: j["key"] = keyName(e.key); break;
        case InputEvent::Kind::Text: j["text"] = e.text; break;
        // add() lets no KeyUp in; the case only completes the switch.
        case InputEvent::Kind::KeyUp: break;
        }
        // JSON allows no comma after the last element, so that line ends with a bare newline.
        out += "  " + j.dump() + (i + 1 < events_.size() ? ",\n" : "\n");
    }
    return out + "]}\n";
}

}  // namespace eng
