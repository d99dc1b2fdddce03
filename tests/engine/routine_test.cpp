/*
 * Checks how coroutines started by a component wait, nest and stop as frames of 1/60 s go by.
 * Owner's routines leave marks in trace and counter, and the tests advance the runtime and compare
 * those marks. A routine runs at once up to its first wait and is resumed by later frames. It ends
 * when it finishes, when it is stopped, or when its object is deactivated or destroyed, but
 * disabling the component leaves it running.
 */
#include "fixture.h"

using namespace eng;

namespace {

struct Owner : Component {
    std::vector<std::string> trace;
    int counter = 0;
    bool flag = false;
    RoutineHandle self;

    Routine steps() {
        trace.push_back("begin");
        co_await wait(1.0);
        trace.push_back("after 1s");
        co_await nextFrame();
        trace.push_back("next frame");
        // The condition counts its own calls, which lets a test see that it is evaluated once per
        // frame, even while time is paused.
        co_await waitUntil([this] { ++counter; return flag; });
        trace.push_back("flag");
    }
    Routine stopsEverything() {
        trace.push_back("stopper");
        co_await nextFrame();
        stopAllRoutines();  // including this one: takes effect at its next wait
        trace.push_back("after stopAll");
        co_await nextFrame();
        // This entry would appear in the trace only if a stopped routine were resumed after its
        // wait.
        trace.push_back("never");
    }
    // Never ends by itself and adds one per frame, so a counter that stands still shows that the
    // routine has been stopped.
    Routine ticker() {
        for (;;) {
            co_await nextFrame();
            ++counter;
        }
    }
    Routine child() {
        co_await wait(0.5);
        trace.push_back("child done");
    }
    Routine parent() {
        // Suspends this routine until the inner one has finished; it goes on one frame after the
        // child's last step.
        co_await child();
        trace.push_back("parent resumed");
    }
};

struct Routines : RuntimeFixture {
    Owner* owner = nullptr;
    void SetUp() override {
        owner = scene->createObject("Owner")->addComponent<Owner>();
    }
    using V = std::vector<std::string>;
};

}  // namespace

TEST_F(Routines, FirstStepRunsAtOnceThenEachWaitInGameTime) {
    owner->startRoutine(owner->steps());
    EXPECT_EQ(owner->trace, (V{"begin"}));
    // One frame short of the second, so the timed wait must still be pending.
    frames(59);
    EXPECT_EQ(owner->trace.size(), 1u);
    frames(1);  // 60 frames of 1/60 s make one second
    EXPECT_EQ(owner->trace.back(), "after 1s");
    frames(1);
    EXPECT_EQ(owner->trace.back(), "next frame");
    owner->flag = true;
    frames(1);
    EXPECT_EQ(owner->trace.back(), "flag");
}

TEST_F(Routines, TimedWaitsStandStillAtTimeScaleZeroWhileWaitUntilKeepsTesting) {
    owner->startRoutine(owner->steps());
    rt.time().timeScale = 0.f;
    frames(600);
    EXPECT_EQ(owner->trace, (V{"begin"}));
    rt.time().timeScale = 1.f;
    // 60 frames finish the one-second wait, and one more passes nextFrame.
    frames(61);
    ASSERT_EQ(owner->trace.back(), "next frame");
    rt.time().timeScale = 0.f;
    // The condition was already tested in earlier frames, so the count is compared with this
    // starting value and not with zero.
    const int before = owner->counter;
    frames(10);
    EXPECT_EQ(owner->counter, before + 10);  // tested every frame while paused
    owner->flag = true;
    frames(1);
    EXPECT_EQ(owner->trace.back(), "flag");
}

TEST_F(Routines, StopAllFromInsideARoutineIsSafe) {
    owner->startRoutine(owner->ticker());
    owner->startRoutine(owner->stopsEverything());
    // Both routines resume in this frame and one stops both. The count is taken afterwards, and
    // the five frames that follow must not change it.
    frames(1);
    const int counted = owner->counter;
    frames(5);
    EXPECT_EQ(owner->trace, (V{"stopper", "after stopAll"}));
    EXPECT_EQ(owner->counter, counted);
    EXPECT_EQ(rt.routines().runningCount(), 0u);
}

TEST_F(Routines, DeactivationStopsThemAndDisablingDoesNot) {
    owner->startRoutine(owner->ticker());
    owner->setEnabled(false);
    // The component is disabled but its object is still active, so the ticker goes on counting.
    frames(3);
    EXPECT_EQ(owner->counter, 3);
    owner->sceneObject().setActive(false);
    frames(3);
    EXPECT_EQ(owner->counter, 3);
    owner->sceneObject().setActive(true);  // not restarted
    frames(3);
    EXPECT_EQ(owner->counter, 3);
    // Starting on an inactive object is refused, not queued.
    owner->sceneObject().setActive(false);
    EXPECT_FALSE(owner->startRoutine(owner->ticker()));
}

TEST_F(Routines, StopByHandleAndStoppingAnEndedRoutineIsHarmless) {
    RoutineHandle h = owner->startRoutine(owner->ticker());
    frames(2);
    owner->stopRoutine(h);
    // The handle reports the stop at once, without waiting for a frame.
    EXPECT_FALSE(h.running());
    frames(2);
    EXPECT_EQ(owner->counter, 2);
    owner->stopRoutine(h);
    // A default handle refers to no routine, and stopping it does nothing.
    owner->stopRoutine(RoutineHandle{});
}

TEST_F(Routines, AwaitingANestedRoutine) {
    owner->startRoutine(owner->parent());
    // Half a second is 30 frames, so after 29 the child is still waiting.
    frames(29);
    EXPECT_TRUE(owner->trace.empty());
    frames(1);
    EXPECT_EQ(owner->trace, (V{"child done"}));
    frames(1);
    EXPECT_EQ(owner->trace, (V{"child done", "parent resumed"}));
}

TEST_F(Routines, DestroyingTheOwnerStopsItsRoutines) {
    Ref<Owner> ref(owner);
    owner->startRoutine(owner->ticker());
    frames(1);
    // The owner is freed at the end of the next frame, and its endless ticker must go with it.
    destroy(&owner->sceneObject());
    frames(3);
    EXPECT_FALSE(ref);
    EXPECT_EQ(rt.routines().runningCount(), 0u);
}

TEST_F(Routines, DeactivationStopsWhatIsLeftAfterOtherRoutinesOfTheOwnerEndedAndWereDropped) {
    // The scheduler passes over owners it holds nothing for; what it holds must
    // stay right through routines that end, are stopped and are dropped.
    Owner* other = scene->createObject("Other")->addComponent<Owner>();
    // A second owner's routine runs through all rounds as a control: stopping the first owner's
    // routines must never touch it.
    other->startRoutine(other->ticker());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        owner->sceneObject().setActive(true);
        owner->counter = 0;
        owner->startRoutine(owner->ticker());
        // Waits 30 frames, so it ends by itself within the 42 frames of each round.
        owner->startRoutine(owner->child());
        RoutineHandle h = owner->startRoutine(owner->ticker());
        frames(2);
        owner->stopRoutine(h);
        frames(40);  // the child ended; it and the stopped one are dropped, the first goes on
        EXPECT_EQ(owner->counter, 2 * 2 + 40);  // two tickers, then one
        owner->sceneObject().setActive(false);
        frames(2);
        EXPECT_EQ(owner->counter, 2 * 2 + 40);
        EXPECT_EQ(rt.routines().runningCount(), 1u);  // the other's goes on
    }
    const int ticks = other->counter;
    frames(1);
    // The other owner's ticker still advances by exactly one per frame after three rounds of
    // stopping.
    EXPECT_EQ(other->counter, ticks + 1);
}
