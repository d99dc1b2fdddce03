/*
 * Checks how queued input becomes per-frame state, and how timed events are replayed and recorded.
 * Calls such as touchDown or typeText show up in what a frame reports once beginFrame has run, so
 * a test pushes, begins a frame and then reads. Replay parses JSON and feeds the due events into
 * an Input, so feed has to come before beginFrame. ReplayRecorder goes the other way: it gathers
 * applied events through onApplied and writes text that Replay can parse.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/input/replay.h"

using namespace eng;

// Nothing here presses a button: the touch alone drives Fire1. The press is reported in the frame
// that shows Began, the hold goes on while the finger rests, and the release comes with Ended.
TEST(Input, TouchPhasesAcrossFramesAndFire1) {
    Input in;
    in.touchDown(0, {100, 200});
    in.beginFrame();
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(in.buttonPressedThisFrame("Fire1"));
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Stationary);
    EXPECT_TRUE(in.buttonHeld("Fire1"));
    EXPECT_FALSE(in.buttonPressedThisFrame("Fire1"));
    in.touchMove(0, {130, 180});
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Moved);
    // The delta is new minus old position: 130 - 100 = 30 and 180 - 200 = -20.
    EXPECT_EQ(in.touch(0).deltaPosition, Vec2(30, -20));
    in.touchUp(0, {130, 180});
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(in.buttonReleasedThisFrame("Fire1"));
    // An ended touch stays listed for the one frame that reports Ended, so it takes a further
    // frame for the count to drop to zero.
    in.beginFrame();
    EXPECT_EQ(in.touchCount(), 0);
}

TEST(Replay, FeedsEventsWhenDueAndRejectsBadFiles) {
    Replay r = Replay::parse(R"({"events": [
        {"t": 0.5, "touch": "down", "x": 10, "y": 20},
        {"t": 0.0, "press": "Canvas/FireButton"},
        {"t": 1.0, "key": "Escape"}]})", "replay.json");
    Input in;
    std::vector<std::string> pressed;
    in.pressHandler = [&](const std::string& p) { pressed.push_back(p); return true; };
    // Only the event at 0.0 is due by 0.1, though it stands second in the file.
    r.feed(in, 0.1);
    in.beginFrame();
    EXPECT_EQ(pressed, std::vector<std::string>{"Canvas/FireButton"});  // sorted by time
    EXPECT_EQ(in.touchCount(), 0);
    // An event is due when its time equals the time fed, so 0.5 already delivers the touch.
    r.feed(in, 0.5);
    in.beginFrame();
    EXPECT_EQ(in.touchCount(), 1);
    // The step from 0.5 to 2.0 jumps over the key's time of 1.0; a late event is still delivered,
    // not dropped.
    r.feed(in, 2.0);
    in.beginFrame();
    EXPECT_TRUE(in.keyPressedThisFrame(Key::Escape));
    r.feed(in, 2.1);
    in.beginFrame();
    EXPECT_FALSE(in.keyHeld(Key::Escape));  // a tap: up on the next frame
    EXPECT_TRUE(r.finished());

    struct Case { const char* text; const char* says; };
    // Each text must be refused with a message containing the given words. Several sit at number
    // limits: 1e999 is too large for a double, 1e300 fits a double but not a float, and 4294967296
    // is 2^32, which would wrap to finger 0 in 32 bits. Columns count from 1, so column 19 is
    // where 1e999 begins.
    const Case bad[] = {
        {"[]", "replay.json: expected {\"events\": [...]}"},
        {R"({"events": [{"touch": "down", "x": 1, "y": 2}]})", "replay.json: events[0]: expected \"t\""},
        {R"({"events": [{"t": -1, "press": "A"}]})", "replay.json: events[0]: \"t\" must be a time >= 0"},
        {R"({"events": [{"t": 1, "touch": "swipe", "x": 1, "y": 2}]})", "events[0]: \"touch\" is one of"},
        {R"({"events": [{"t": 1, "touch": "down", "x": 1}]})", "events[0]: expected number \"y\""},
        {R"({"events": [{"t": 1, "key": "F13"}]})", "events[0]: unknown key \"F13\""},
        {R"({"events": [{"t": 1e999, "key": "Space"}]})", "replay.json: line 1, column 19: number out of range"},
        {R"({"events": [{"t": 1, "touch": "down", "x": 1e300, "y": 2}]})", "events[0]: \"x\" is out of range"},
        {R"({"events": [{"t": 1, "touch": "down", "finger": 4294967296, "x": 1, "y": 2}]})", "\"finger\" is a whole"},
        {R"({"events": [{"t": 1, "touch": "down", "finger": -1, "x": 1, "y": 2}]})", "\"finger\" is a whole"},
    };
    for (const Case& c : bad) {
        try {
            Replay::parse(c.text, "replay.json");
            // Reached only when parse returns normally, so a file wrongly accepted fails here
            // instead of passing unnoticed.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ReplayError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// While a text field has the focus, typing and the keys that edit go to the
// frame's text edits, in the order typed, and no menu sees Escape or Return;
// without a focus, text goes nowhere and the keys are presses again.
TEST(Input, TypingReachesTheFocusedFieldAndNotTheMenus) {
    Input in;
    in.typeText("lost");
    in.keyDown(Key::Escape);
    in.beginFrame();
    EXPECT_TRUE(in.textEditsThisFrame().empty());
    EXPECT_TRUE(in.keyPressedThisFrame(Key::Escape));
    // Lets go of Escape so that the keyDown below is a new press; the last checks then test the
    // focus and not a key still held.
    in.keyUp(Key::Escape);

    in.setTextInput(true);
    in.typeText("Ол");
    in.keyDown(Key::Backspace);
    in.keyDown(Key::Backspace);  // a held key's repeat erases again
    in.typeText("ена");
    in.keyDown(Key::Space);  // the space itself comes as text
    in.keyDown(Key::Return);
    in.keyDown(Key::Escape);
    in.keyDown(Key::Back);
    in.beginFrame();
    using K = TextEdit::Kind;
    // Nine calls give seven edits: Space adds none, since its character would arrive through
    // typeText, and Escape and Back both become Cancel.
    const std::vector<std::pair<K, std::string>> want = {{K::Insert, "Ол"}, {K::Erase, ""},  {K::Erase, ""},
                                                         {K::Insert, "ена"}, {K::Submit, ""}, {K::Cancel, ""},
                                                         {K::Cancel, ""}};
    const auto& got = in.textEditsThisFrame();
    // Stops the test on a size mismatch, as the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].first) << i;
        EXPECT_EQ(got[i].text, want[i].second) << i;
    }
    for (Key k : {Key::Escape, Key::Back, Key::Return, Key::Space, Key::Backspace}) EXPECT_FALSE(in.keyPressedThisFrame(k));
    in.beginFrame();
    EXPECT_TRUE(in.textEditsThisFrame().empty());  // one frame's only
}

TEST(Replay, TypesTextAndBackspace) {
    Replay r = Replay::parse(R"({"events": [{"t": 0.1, "text": "Олена"}, {"t": 0.1, "key": "Backspace"},
                                            {"t": 0.1, "key": "Backspace"}]})",
                             "replay.json");
    Input in;
    in.setTextInput(true);
    std::vector<TextEdit> edits;
    // All three events are due at the first feed, but taps of the same key may need frames of
    // their own. Four frames are run at the same time value and their edits gathered, so the test
    // fixes the order and the total, not the frame of each.
    for (int frame = 0; frame < 4; ++frame) {
        r.feed(in, 0.2);
        in.beginFrame();
        edits.insert(edits.end(), in.textEditsThisFrame().begin(), in.textEditsThisFrame().end());
    }
    ASSERT_EQ(edits.size(), 3u);  // each Backspace a tap of its own
    EXPECT_EQ(edits[0].text, "Олена");
    EXPECT_EQ(edits[1].kind, TextEdit::Kind::Erase);
    EXPECT_EQ(edits[2].kind, TextEdit::Kind::Erase);
    // In a raw literal \xff reaches the parser as a backslash followed by xff, which is not a
    // valid JSON escape.
    for (const char* bad : {R"({"events": [{"t": 1, "text": 5}]})", R"({"events": [{"t": 1, "text": "\xff"}]})"}) {
        EXPECT_THROW(Replay::parse(bad, "replay.json"), ReplayError) << bad;
    }
}

// What a frame applied, written and read again, is what the frames get again:
// the same events in the same frames, positions to the bit; a key as its tap,
// and one the file format has no name for left out.
TEST(Replay, ARecordingPlaysBackTheEventsInTheFramesThatAppliedThem) {
    Input live;
    ReplayRecorder rec;
    double now = 0.0;
    // The lambda reads now by reference when an event is applied, so now must be set before
    // beginFrame; otherwise events would carry the previous frame's time.
    live.onApplied = [&](const InputEvent& e) { rec.add(now, e); };
    live.pressHandler = [](const std::string&) { return true; };
    struct Frame { double t; std::function<void(Input&)> push; };
    // Coordinates with many digits show whether the written text keeps enough of them to give back
    // the same floats; the positions are compared exactly below.
    const Vec2 odd(640.123456f, 359.987654f);
    const std::vector<Frame> frames = {
        {0.0, [](Input&) {}},
        {1.0 / 60.0, [&](Input& in) { in.touchDown(0, odd); }},
        {2.0 / 60.0, [](Input& in) { in.touchMove(0, {650.5f, 361.25f}); in.touchDown(1, {10.f, 20.f}); }},
        {3.0 / 60.0, [](Input& in) { in.touchUp(0, {650.5f, 361.25f}); in.press("Canvas/Fire"); }},
        {4.0 / 60.0, [](Input& in) { in.keyDown(Key::Escape); in.keyDown(Key::F11); }},
        {5.0 / 60.0, [](Input& in) { in.keyUp(Key::Escape); in.push(Input::touchEvent(InputEvent::Kind::TouchCancel, 1, {12.f, 22.f})); }},
    };
    std::vector<std::vector<Touch>> seen;
    for (const Frame& f : frames) {
        f.push(live);
        now = f.t;
        live.beginFrame();
        seen.push_back(live.touches());
    }
    // One touch down, then a move and a second down, then an up and a press, then Escape, then the
    // cancel: 1 + 2 + 2 + 1 + 1 = 7.
    EXPECT_EQ(rec.size(), 7u);  // the key's up and F11 left out

    Replay r = Replay::parse(rec.text(), "recorded.json");
    Input again;
    std::vector<std::string> pressed;
    again.pressHandler = [&](const std::string& p) { pressed.push_back(p); return true; };
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        // Feeds the exact times of the live run; a recorded time rounded upwards would make its
        // event a frame late.
        r.feed(again, frames[i].t);
        again.beginFrame();
        ASSERT_EQ(again.touchCount(), static_cast<int>(seen[i].size()));
        for (size_t k = 0; k < seen[i].size(); ++k) {
            EXPECT_EQ(again.touches()[k].fingerId, seen[i][k].fingerId);
            EXPECT_EQ(again.touches()[k].position, seen[i][k].position);
            EXPECT_EQ(again.touches()[k].phase, seen[i][k].phase);
        }
        if (i == 4) {
            EXPECT_TRUE(again.keyPressedThisFrame(Key::Escape));
        }
    }
    // The recording holds no key up; the replayed tap released Escape by itself in the last frame.
    EXPECT_FALSE(again.keyHeld(Key::Escape));
    EXPECT_EQ(pressed, std::vector<std::string>{"Canvas/Fire"});
    EXPECT_TRUE(r.finished());
}
