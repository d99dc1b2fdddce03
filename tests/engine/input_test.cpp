/*
 * Drives an Input directly and through a Replay, and reads the resulting state after beginFrame,
 * the call that turns the events since the last frame into touch phases and one-frame button or
 * key edges. Replay::feed takes the current time and hands over the events that have come due, so
 * it has to run before beginFrame for them to show in that frame.
 */
#include <gtest/gtest.h>

#include "engine/input/replay.h"

using namespace eng;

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
    // The delta is the move since the previous frame: (130, 180) minus (100, 200) is (30, -20).
    EXPECT_EQ(in.touch(0).deltaPosition, Vec2(30, -20));
    in.touchUp(0, {130, 180});
    // A lifted touch stays listed for one frame as Ended, so its release can be read; the next
    // beginFrame drops it.
    in.beginFrame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(in.buttonReleasedThisFrame("Fire1"));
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
    r.feed(in, 0.1);
    in.beginFrame();
    EXPECT_EQ(pressed, std::vector<std::string>{"Canvas/FireButton"});  // sorted by time
    EXPECT_EQ(in.touchCount(), 0);
    r.feed(in, 0.5);
    in.beginFrame();
    EXPECT_EQ(in.touchCount(), 1);
    // The clock jumps from 0.5 to 2.0, past the key event at 1.0, which must be delivered late and
    // not skipped.
    r.feed(in, 2.0);
    in.beginFrame();
    EXPECT_TRUE(in.keyPressedThisFrame(Key::Escape));
    r.feed(in, 2.1);
    in.beginFrame();
    EXPECT_FALSE(in.keyHeld(Key::Escape));  // a tap: up on the next frame
    EXPECT_TRUE(r.finished());

    struct Case { const char* text; const char* says; };
    const Case bad[] = {
        {"[]", "replay.json: expected {\"events\": [...]}"},
        {R"({"events": [{"touch": "down", "x": 1, "y": 2}]})", "replay.json: events[0]: expected \"t\""},
        {R"({"events": [{"t": -1, "press": "A"}]})", "replay.json: events[0]: \"t\" must be a time >= 0"},
        {R"({"events": [{"t": 1, "touch": "swipe", "x": 1, "y": 2}]})", "events[0]: \"touch\" is one of"},
        {R"({"events": [{"t": 1, "touch": "down", "x": 1}]})", "events[0]: expected number \"y\""},
        {R"({"events": [{"t": 1, "key": "F13"}]})", "events[0]: unknown key \"F13\""},
    };
    for (const Case& c : bad) {
        try {
            Replay::parse(c.text, "replay.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ReplayError& e) {
            // The text is matched as a substring, so some cases leave out the file name prefix.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}
