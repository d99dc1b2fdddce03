#pragma once
// A multicast event raised by its owner (the sender type). Handlers may
// subscribe, unsubscribe themselves or others, or raise the event again while
// it is being raised: a handler removed during a raise is not called after its
// removal, and one added during a raise is first called by the next raise.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brask {

// What the game's events carry: nothing beyond the sender.
struct EventArgs {};

template <class Sender, class Args = EventArgs>
class Event {
public:
    using Handler = std::function<void(Sender& sender, const Args& args)>;
    // Names one subscription; 0 is never handed out.
    using Token = uint64_t;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    Token subscribe(Handler handler) {
        if (!handler) return 0;
        auto slot = std::make_shared<Slot>();
        slot->token = ++lastToken_;
        slot->handler = std::move(handler);
        slots_.push_back(std::move(slot));
        return lastToken_;
    }

    // False when the token is not (or no longer) subscribed.
    bool unsubscribe(Token token) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i]->token != token || !slots_[i]->live) continue;
            slots_[i]->live = false;
            if (raising_ == 0) slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
            else dirty_ = true;
            return true;
        }
        return false;
    }

    size_t size() const {
        size_t n = 0;
        for (auto& s : slots_) n += s->live ? 1 : 0;
        return n;
    }
    bool empty() const { return size() == 0; }

private:
    friend Sender;

    struct Slot {
        Token token = 0;
        Handler handler;
        bool live = true;
    };

    void raise(Sender& sender, const Args& args = Args{}) {
        // Handlers may add slots (the vector may move) or remove them; walk the
        // slots present now and keep each alive while it runs.
        const size_t n = slots_.size();
        ++raising_;
        struct Leave {
            Event* e;
            ~Leave() {
                if (--e->raising_ == 0 && e->dirty_) {
                    std::erase_if(e->slots_, [](const auto& s) { return !s->live; });
                    e->dirty_ = false;
                }
            }
        } leave{this};
        for (size_t i = 0; i < n && i < slots_.size(); ++i) {
            std::shared_ptr<Slot> s = slots_[i];
            if (s->live) s->handler(sender, args);
        }
    }

    std::vector<std::shared_ptr<Slot>> slots_;
    Token lastToken_ = 0;
    int raising_ = 0;
    bool dirty_ = false;
};

}  // namespace brask
