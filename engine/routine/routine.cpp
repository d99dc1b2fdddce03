/*
 * Runs coroutines as routines that a scheduler resumes once a frame. start() takes the frame out
 * of a Routine, ties it to a shared state and runs it to its first wait. Each co_await goes
 * through await_transform, which writes the wait into that state and suspends; tick() later tests
 * it and resumes the frame. Stopping or finishing destroys the frame, but never while it is on the
 * call stack, and the entry itself stays listed until a tick() sweeps it out or clear() empties
 * the list. Frames and states take their memory from a shared block pool.
 */
#include "engine/routine/routine.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/services/log.h"

namespace eng {

namespace {
// Seconds are compared with a little slack so that 60 steps of 1/60 make 1 s.
constexpr double kTimeSlack = 1e-7;

// Routine frames and states are recycled by size, in steps of 64 bytes up to
// 4 KB; a block freed waits for the next of its size instead of going back
// to the heap. The pool lives to the end of the process (routines can end in
// static destructors), and a lock keeps runtimes on other threads apart.
#if defined(__SANITIZE_ADDRESS__)
#define BRASK_ROUTINE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRASK_ROUTINE_POOL 0
#endif
#endif
#ifndef BRASK_ROUTINE_POOL
#define BRASK_ROUTINE_POOL 1
#endif

// give() must get the same size as take() did, because the size alone picks the free list.
class BlockPool {
public:
    // Under AddressSanitizer every block goes back to the heap, so a routine
    // frame used after it ended is still caught.
    static constexpr std::size_t kStep = 64, kClasses = 64;

    void* take(std::size_t n) {
        // Rounds up to whole steps: 100 bytes is class 2, a block of 128. The largest pooled class
        // is 63, or 4032 bytes; anything above goes straight to the heap.
        const std::size_t c = (n + kStep - 1) / kStep;
        if (!BRASK_ROUTINE_POOL || c >= kClasses) return ::operator new(n);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::vector<void*>& free = free_[c];
            if (!free.empty()) {
                void* p = free.back();
                free.pop_back();
                return p;
            }
        }
        // Allocates the rounded size, not n, so the block later fits any request of its class.
        return ::operator new(c * kStep);
    }
    void give(void* p, std::size_t n) noexcept {
        if (!p) return;
        const std::size_t c = (n + kStep - 1) / kStep;
        if (BRASK_ROUTINE_POOL && c < kClasses) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Growing the list can itself run out of memory, and this function must not throw; the
            // block then goes back to the heap it came from.
            try {
                free_[c].push_back(p);
                return;
            } catch (...) {
            }
        }
        ::operator delete(p);
    }

private:
    std::mutex mutex_;
    std::array<std::vector<void*>, kClasses> free_;
};

BlockPool& blocks() {
    static BlockPool* pool = new BlockPool;  // never destroyed, on purpose
    return *pool;
}

// Lets allocate_shared put a routine's state and its reference counts in one pooled block. It
// holds no data and all instances use the same pool, so any of them may free another's memory,
// hence the constant equality.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(blocks().take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { blocks().give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const { return true; }
};
}  // namespace

void* Routine::promise_type::operator new(std::size_t n) { return blocks().take(n); }
void Routine::promise_type::operator delete(void* p, std::size_t n) noexcept { blocks().give(p, n); }

// A routine paused on a wait counts as running here, unlike RoutineState::running, which is set
// only while its body executes. An empty or expired handle gives false.
bool RoutineHandle::running() const {
    auto s = state_.lock();
    return s && !s->done && !s->stopped;
}

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (h_) h_.destroy();
        h_ = o.h_;
        o.h_ = {};
    }
    return *this;
}

// Only a routine that was never started still has its frame here; release() hands the frame to the
// scheduler.
Routine::~Routine() {
    if (h_) h_.destroy();
}

// Rethrowing sends the exception out of coro.resume(), where RoutineScheduler::resume() catches it
// and destroys the frame.
void Routine::promise_type::unhandled_exception() { throw; }

Routine::Awaiter Routine::promise_type::await_transform(WaitSeconds w) {
    state->wait = RoutineState::Wait::Seconds;
    // Counts from the time of the latest tick, not from a clock: wait(0.3) in a tick at 10.0 is
    // due at 10.3. Because of suspendFrame even wait(0) lasts until a later frame.
    state->wakeTime = state->scheduler->time() + w.seconds;
    state->suspendFrame = state->scheduler->frame();
    return {state};
}

Routine::Awaiter Routine::promise_type::await_transform(WaitFrame) {
    state->wait = RoutineState::Wait::Frame;
    state->suspendFrame = state->scheduler->frame();
    return {state};
}

Routine::Awaiter Routine::promise_type::await_transform(WaitUntil w) {
    state->wait = RoutineState::Wait::Until;
    state->condition = std::move(w.condition);
    state->suspendFrame = state->scheduler->frame();
    return {state};
}

// An empty handle, or one whose routine has ended, is not running, so the wait is over on the next
// frame.
Routine::Awaiter Routine::promise_type::await_transform(RoutineHandle h) {
    state->wait = RoutineState::Wait::Other;
    state->other = std::move(h);
    state->suspendFrame = state->scheduler->frame();
    return {state};
}

// Starts the nested routine as one of its own and waits on its handle. If the owner is gone
// nothing is started and the handle stays empty.
Routine::Awaiter Routine::promise_type::await_transform(Routine&& nested) {
    RoutineHandle h;
    if (state->ownerRef) h = state->owner->startRoutine(std::move(nested));
    return await_transform(std::move(h));
}

RoutineScheduler::~RoutineScheduler() { clear(); }

void RoutineScheduler::clear() {
    for (auto& s : routines_) {
        // Each entry was counted on its owner in start(), so each one removed must be taken off
        // again if the owner still lives.
        if (Component* c = s->ownerRef.get()) --c->routineEntries_;
        s->stopped = true;
        // A frame that is executing can't be destroyed beneath itself; the stopped mark makes
        // resume() do it once the body returns.
        if (!s->running && s->coro) {
            s->coro.destroy();
            s->coro = {};
        }
    }
    routines_.clear();
}

RoutineHandle RoutineScheduler::start(Component* owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h) return {};
    auto s = std::allocate_shared<RoutineState>(PoolAllocator<RoutineState>{});
    s->coro = h;
    s->scheduler = this;
    s->owner = owner;
    s->ownerRef = owner;
    // Must be set before the first resume, since every await_transform writes through this
    // pointer. The entry is listed before that too, so the body can already be stopped by owner.
    h.promise().state = s.get();
    routines_.push_back(s);
    if (owner) ++owner->routineEntries_;
    RoutineHandle handle{s};
    resume(*s);  // the body runs at once, up to its first wait
    return handle;
}

// The running flag keeps a stop() made from inside the body from destroying the frame in use;
// finishIfStopped() at the end catches up on it. An exception ends the routine and passes on to
// the caller of start() or tick().
void RoutineScheduler::resume(RoutineState& s) {
    s.running = true;
    s.wait = RoutineState::Wait::None;
    try {
        s.coro.resume();
    } catch (...) {
        s.running = false;
        s.done = true;
        s.coro.destroy();
        s.coro = {};
        throw;
    }
    s.running = false;
    if (s.coro.done()) s.done = true;
    finishIfStopped(s);
}

// Clearing coro makes repeated calls harmless, and the condition goes with the frame because it
// may hold captured objects.
void RoutineScheduler::finishIfStopped(RoutineState& s) {
    if ((s.stopped || s.done) && !s.running && s.coro) {
        s.coro.destroy();
        s.coro = {};
        s.condition = nullptr;
    }
}

void RoutineScheduler::stop(const RoutineHandle& h) {
    if (auto s = h.lock()) {
        s->stopped = true;
        finishIfStopped(*s);
    }
}

void RoutineScheduler::stopAll(const Component* owner) {
    // The counter covers ended entries not yet swept, so zero means the list holds none of this
    // owner's.
    if (owner && owner->routineEntries_ == 0) return;  // most components never start one
    // Goes by index because destroying a frame runs the destructors of its locals, and those may
    // start routines and grow the list.
    for (size_t i = 0; i < routines_.size(); ++i) {
        auto& s = routines_[i];
        if (s->owner == owner && !s->stopped && !s->done) {
            s->stopped = true;
            finishIfStopped(*s);
        }
    }
}

size_t RoutineScheduler::runningCount() const {
    return static_cast<size_t>(std::count_if(routines_.begin(), routines_.end(),
                                             [](const auto& s) { return !s->stopped && !s->done; }));
}

void RoutineScheduler::tick(double time, uint64_t frame) {
    time_ = time;
    frame_ = frame;
    // Routines started during this pass already ran to their first wait; they go on next frame.
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        // The copy keeps the state alive and in place while its body runs, even if a new routine
        // makes the list reallocate.
        std::shared_ptr<RoutineState> s = routines_[i];
        if (s->stopped || s->done || s->running) continue;
        if (!s->ownerRef) {  // owner freed without stopping us
            s->stopped = true;
            finishIfStopped(*s);
            continue;
        }
        // frame_ is set before the loop, so a wait begun in frame 10 can end in frame 11 at the
        // earliest.
        if (frame <= s->suspendFrame) continue;
        bool ready = false;
        switch (s->wait) {
            case RoutineState::Wait::None:
            case RoutineState::Wait::Frame: ready = true; break;
            case RoutineState::Wait::Seconds: ready = time + kTimeSlack >= s->wakeTime; break;
            case RoutineState::Wait::Until: ready = !s->condition || s->condition(); break;
            // List order matters: a nested routine comes after its parent, so when it ends during
            // a tick the parent has been tested already and goes on at the next one. A routine
            // started before the waiter can release it in the same tick.
            case RoutineState::Wait::Other: ready = !s->other.running(); break;
        }
        if (s->stopped) { finishIfStopped(*s); continue; }  // the condition may stop us
        if (ready) {
            // Cleared before resuming, since the body may set a new condition that clearing
            // afterwards would wipe out.
            s->condition = nullptr;
            resume(*s);
        }
    }
    // Removal waits until the loop is over so its indices stay valid, and it keeps start order.
    // Entries whose body is still on the stack stay for a later tick. The predicate also lowers
    // the owner's count, which works because it is called once per entry.
    std::erase_if(routines_, [](const auto& s) {
        if (!((s->stopped || s->done) && !s->running && !s->coro)) return false;
        if (Component* c = s->ownerRef.get()) --c->routineEntries_;
        return true;
    });
}

}  // namespace eng
