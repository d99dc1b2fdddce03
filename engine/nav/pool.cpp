// The builders of navigation tiles: a few threads made once and kept, which take
// the tiles of the updates handed to them in the order they came. The game thread
// takes its share whenever it has to have an update whole (a build it waits for,
// an update at its landing frame), and with no threads at all it builds every
// tile itself, a slice each frame.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/nav/nav_impl.h"

namespace eng::nav::detail {

namespace {

class BuildPool {
public:
    void setThreads(int n) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (static_cast<int>(threads_.size()) == n) return;
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();  // each finishes the tile it holds first
        threads_.clear();
        std::lock_guard<std::mutex> lock(m_);
        stop_ = false;
        for (int i = 0; i < n; ++i) threads_.emplace_back([this] { workerLoop(); });
    }

    int threads() {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(threads_.size());
    }

    void submit(PendingUpdate& pu) {
        std::lock_guard<std::mutex> lock(m_);
        if (pu.claimed >= pu.jobs.size() || pu.queued) return;
        pu.queued = true;
        queue_.push_back(&pu);
        if (!threads_.empty()) work_.notify_all();
    }

    // Builds tiles nobody has taken on this thread, in order, about `cost` of
    // work: a tile is taken while the slice would not go over by more than half of it.
    void buildSome(PendingUpdate& pu, uint64_t cost) {
        std::unique_lock<std::mutex> lock(m_);
        uint64_t spent = 0;
        while (pu.claimed < pu.jobs.size()) {
            const uint64_t next = pu.jobs[pu.claimed].cost;
            if (spent + next / 2 > cost) break;
            spent += next;
            runOne(pu, lock, false);
        }
    }

    // The update whole: what nobody has taken is built here, then what the
    // workers hold is waited for. True when a tile was still unfinished.
    bool finish(PendingUpdate& pu) {
        std::unique_lock<std::mutex> lock(m_);
        const bool unfinished = pu.done < pu.jobs.size();
        while (pu.claimed < pu.jobs.size()) runOne(pu, lock, false);
        done_.wait(lock, [&] { return pu.done == pu.jobs.size(); });
        return unfinished;
    }

    // No more tiles of it are started; the ones under way are waited for.
    void withdraw(PendingUpdate& pu) {
        std::unique_lock<std::mutex> lock(m_);
        dequeue(pu);
        pu.done += pu.jobs.size() - pu.claimed;
        pu.claimed = pu.jobs.size();
        done_.wait(lock, [&] { return pu.done == pu.jobs.size(); });
    }

    void setHook(TileHook h) {
        std::lock_guard<std::mutex> lock(m_);
        hook_ = h;
    }

private:
    TileHook hook_ = nullptr;
    std::mutex m_;
    std::condition_variable work_, done_;
    std::vector<std::thread> threads_;
    std::vector<PendingUpdate*> queue_;  // a few at most; a deque would allocate as it cycles
    bool stop_ = false;

    void dequeue(PendingUpdate& pu) {
        if (!pu.queued) return;
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (*it == &pu) {
                queue_.erase(it);
                break;
            }
        pu.queued = false;
    }

    // Takes the next tile of `pu` and builds it with the lock let go.
    void runOne(PendingUpdate& pu, std::unique_lock<std::mutex>& lock, bool worker) {
        const size_t i = pu.claimed++;
        if (pu.claimed == pu.jobs.size()) dequeue(pu);
        const TileHook h = hook_;
        lock.unlock();
        if (worker && h) h();
        buildJob(pu, i);
        lock.lock();
        if (++pu.done == pu.jobs.size()) done_.notify_all();
    }

    void workerLoop() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            runOne(*queue_.front(), lock, true);
        }
    }
};

// Made once and never destroyed: an update may still be handed back while the
// process closes, after the statics of this file would have gone.
BuildPool& pool() {
    static BuildPool* p = new BuildPool;
    return *p;
}

}  // namespace

void setPoolThreads(int n) { pool().setThreads(n); }
int poolThreads() { return pool().threads(); }
void submitUpdate(PendingUpdate& pu) { pool().submit(pu); }
void buildSlice(PendingUpdate& pu, uint64_t cost) { pool().buildSome(pu, cost); }
bool completeUpdate(PendingUpdate& pu) { return pool().finish(pu); }
void withdrawUpdate(PendingUpdate& pu) { pool().withdraw(pu); }
void setWorkerTileHook(TileHook h) { pool().setHook(h); }

}  // namespace eng::nav::detail
