#pragma once
// Sequenced routines on C++20 coroutines. A routine is owned by a component,
// runs on the game thread and pauses on one of the waits below:
//
//   Routine FireCoroutine() {
//       co_await wait(0.3);                  // game time: stands still at time scale 0
//       co_await nextFrame();
//       co_await waitUntil([this] { return ready; });  // tested every frame
//       co_await startRoutine(Other());      // until that routine ends
//   }
#include "engine/core/compat.h"  // <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/object.h"

namespace eng {

class Component;
class RoutineScheduler;
struct RoutineState;

struct WaitSeconds { double seconds; };
struct WaitFrame {};
struct WaitUntil { std::function<bool()> condition; };

inline WaitSeconds wait(double seconds) { return {seconds}; }
inline WaitFrame nextFrame() { return {}; }
inline WaitUntil waitUntil(std::function<bool()> c) { return {std::move(c)}; }
inline WaitUntil waitWhile(std::function<bool()> c) {
    return {[c = std::move(c)] { return !c(); }};
}

// Refers to a started routine; stays safe to use after the routine ended.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
    bool running() const;
    explicit operator bool() const { return running(); }
    std::shared_ptr<RoutineState> lock() const { return state_.lock(); }
    bool operator==(const RoutineHandle& o) const { return !state_.owner_before(o.state_) && !o.state_.owner_before(state_); }

private:
    std::weak_ptr<RoutineState> state_;
};

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct Awaiter {
        RoutineState* state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };

    struct promise_type {
        RoutineState* state = nullptr;
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception();
        // Frames come from a pool of blocks by size: bursts start and end many short routines.
        static void* operator new(std::size_t n);
        static void operator delete(void* p, std::size_t n) noexcept;
        Awaiter await_transform(WaitSeconds w);
        Awaiter await_transform(WaitFrame w);
        Awaiter await_transform(WaitUntil w);
        Awaiter await_transform(RoutineHandle h);
        Awaiter await_transform(Routine&& nested);  // started on the same owner
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    ~Routine();
    Handle release() { Handle h = h_; h_ = {}; return h; }

private:
    Handle h_{};
};

struct RoutineState {
    enum class Wait : uint8_t { None, Seconds, Frame, Until, Other };
    Routine::Handle coro{};
    RoutineScheduler* scheduler = nullptr;
    Component* owner = nullptr;
    Ref<Component> ownerRef;
    Wait wait = Wait::None;
    double wakeTime = 0;
    uint64_t suspendFrame = 0;
    std::function<bool()> condition;
    RoutineHandle other;
    bool running = false;  // on the call stack right now
    bool stopped = false;
    bool done = false;
};

// Keeps every running routine in start order and resumes them once a frame.
class RoutineScheduler {
public:
    RoutineScheduler() = default;
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    RoutineHandle start(Component* owner, Routine r);
    void stop(const RoutineHandle& h);
    void stopAll(const Component* owner);
    // Resume every routine whose wait is over. `time` is game time, `frame` the frame count.
    void tick(double time, uint64_t frame);
    void clear();

    double time() const { return time_; }
    uint64_t frame() const { return frame_; }
    size_t runningCount() const;

private:
    void resume(RoutineState& s);
    void finishIfStopped(RoutineState& s);
    std::vector<std::shared_ptr<RoutineState>> routines_;
    double time_ = 0;
    uint64_t frame_ = 0;
    bool ticking_ = false;
};

}  // namespace eng
