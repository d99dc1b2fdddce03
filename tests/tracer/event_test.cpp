// The multicast event: handlers that unsubscribe or subscribe while it is raised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/tracer/event.h"

namespace brask {
namespace {

// Checks what an Event does when its handler list changes during a raise. The tests subscribe
// lambdas that record their calls, raise through Owner, and have a handler unsubscribe, subscribe
// or raise again from inside. Removals take effect at once, even for a handler further down the
// list, while additions wait for the next raise.
struct Owner {
    Event<Owner> changed;
    void raise() { changed.raise(*this); }
};

TEST(Event, HandlerThatUnsubscribesItselfWhileRaisedIsSafeAndGone) {
    Owner o;
    std::vector<std::string> calls;
    Event<Owner>::Token self = 0;
    // The token exists only once subscribe returns, so the lambda captures the variable by
    // reference and reads it when it runs.
    self = o.changed.subscribe([&](Owner&, const EventArgs&) {
        calls.push_back("self");
        o.changed.unsubscribe(self);
    });
    o.changed.subscribe([&](Owner&, const EventArgs&) { calls.push_back("next"); });
    o.raise();
    o.raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "next", "next"}));
    EXPECT_EQ(o.changed.size(), 1u);
    EXPECT_FALSE(o.changed.unsubscribe(self));
}

TEST(Event, HandlerRemovedByAnEarlierOneIsNotCalled) {
    Owner o;
    int later = 0;
    Event<Owner>::Token laterToken = 0;
    o.changed.subscribe([&](Owner&, const EventArgs&) { o.changed.unsubscribe(laterToken); });
    laterToken = o.changed.subscribe([&](Owner&, const EventArgs&) { ++later; });
    o.raise();
    EXPECT_EQ(later, 0);
}

TEST(Event, HandlerAddedWhileRaisedWaitsForTheNextRaise) {
    Owner o;
    int added = 0;
    bool once = false;
    // Many additions force the handler list to grow while it is walked.
    o.changed.subscribe([&](Owner&, const EventArgs&) {
        // Without this guard the second raise would add another 64 handlers.
        if (once) return;
        once = true;
        for (int i = 0; i < 64; ++i) o.changed.subscribe([&](Owner&, const EventArgs&) { ++added; });
    });
    o.raise();
    EXPECT_EQ(added, 0);
    o.raise();
    EXPECT_EQ(added, 64);
}

TEST(Event, RaisedAgainFromAHandlerEachHandlerRunsOncePerRaise) {
    Owner o;
    std::vector<std::string> calls;
    int depth = 0;
    Event<Owner>::Token second = 0;
    o.changed.subscribe([&](Owner& sender, const EventArgs&) {
        calls.push_back("first" + std::to_string(depth));
        if (depth++ == 0) {
            sender.raise();
            o.changed.unsubscribe(second);  // removed after the inner raise already ran it
        }
    });
    second = o.changed.subscribe([&](Owner&, const EventArgs&) { calls.push_back("second" + std::to_string(depth)); });
    o.raise();
    // The outer call logs first0 and sets depth to 1; the inner raise logs first1, sets it to 2
    // and runs second. The outer raise then skips second, which is already removed.
    EXPECT_EQ(calls, (std::vector<std::string>{"first0", "first1", "second2"}));
    EXPECT_EQ(o.changed.size(), 1u);
}

}  // namespace
}  // namespace brask
