#pragma once
// A list of live components kept by weak handle: a component freed without
// leaving the list reads as null and is dropped. Runtimes keep theirs in
// their state slots (Runtime::state). Adding and removing take constant time
// (a removed member leaves a hole, swept out once holes are half the list),
// and adding, forEach and live() allocate nothing once warm.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/object.h"

namespace eng {

template <class T>
class RefList {
public:
    void add(T* p) {
        if (!p) return;
        const uint32_t slot = static_cast<const Object*>(p)->slotIndex();
        if (slot >= at_.size()) at_.resize(std::max<size_t>(slot + 1, at_.size() * 2), kNone);
        if (const uint32_t i = at_[slot]; i != kNone) {
            if (items_[i].ref.get() == p) return;
            punch(i);  // the slot's former owner is gone
        }
        at_[slot] = static_cast<uint32_t>(items_.size());
        items_.push_back(Entry{Ref<T>(p), slot, false});
    }
    void remove(T* p) {
        if (!p) return;
        const uint32_t slot = static_cast<const Object*>(p)->slotIndex();
        if (slot >= at_.size() || at_[slot] == kNone || items_[at_[slot]].ref.get() != p) return;
        punch(at_[slot]);
        sweep();
    }
    // Calls f(T*) for each live member, in the order they joined. Members that
    // join meanwhile wait for the next walk; those that leave are not visited.
    template <class F>
    void forEach(F&& f) {
        ++walking_;
        for (size_t i = 0, n = items_.size(); i < n; ++i) {
            if (items_[i].hole) continue;
            if (T* p = items_[i].ref.get()) f(p);
            else punch(i);  // freed without leaving
        }
        --walking_;
        sweep();
    }
    // The first live member, or null.
    T* first() {
        for (const Entry& e : items_)
            if (T* p = e.hole ? nullptr : e.ref.get()) return p;
        return nullptr;
    }
    // The live members, in the order they joined, as they stand now: a view
    // over a buffer the list keeps for the next call once this one is gone.
    class Live {
    public:
        Live(RefList& list, std::vector<T*>* buf) : list_(&list), buf_(buf) {}
        Live(Live&& o) noexcept : list_(o.list_), buf_(o.buf_) { o.buf_ = nullptr; }
        Live(const Live&) = delete;
        Live& operator=(const Live&) = delete;
        Live& operator=(Live&&) = delete;
        ~Live() {
            if (buf_) list_->spare_.push_back(buf_);
        }
        auto begin() const { return buf_->begin(); }
        auto end() const { return buf_->end(); }
        size_t size() const { return buf_->size(); }
        bool empty() const { return buf_->empty(); }
        T* front() const { return buf_->front(); }
        T* operator[](size_t i) const { return (*buf_)[i]; }
        operator std::vector<T*>() const { return *buf_; }

    private:
        RefList* list_;
        std::vector<T*>* buf_;
    };
    Live live() {
        std::vector<T*>* buf;
        if (spare_.empty()) {
            buffers_.push_back(std::make_unique<std::vector<T*>>());
            buf = buffers_.back().get();
        } else {
            buf = spare_.back();
            spare_.pop_back();
        }
        buf->clear();
        forEach([&](T* p) { buf->push_back(p); });
        return Live(*this, buf);
    }
    bool empty() { return first() == nullptr; }

private:
    struct Entry {
        Ref<T> ref;
        uint32_t slot;
        bool hole;
    };
    void punch(size_t i) {
        Entry& e = items_[i];
        if (e.hole) return;
        e.hole = true;
        e.ref = Ref<T>();
        if (e.slot < at_.size() && at_[e.slot] == i) at_[e.slot] = kNone;
        ++holes_;
    }
    void sweep() {
        if (walking_ > 0 || holes_ * 2 < items_.size() + 8) return;
        size_t w = 0;
        for (size_t i = 0; i < items_.size(); ++i)
            if (!items_[i].hole) {
                at_[items_[i].slot] = static_cast<uint32_t>(w);
                items_[w++] = items_[i];
            }
        items_.resize(w);
        holes_ = 0;
    }

    std::vector<Entry> items_;
    // Slot index -> place in items_, kNone for none. Object slots are dense and
    // reused, so a table by slot stays small and joining allocates nothing once warm.
    static constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> at_;
    size_t holes_ = 0;
    int walking_ = 0;
    // Buffers of live(): one per view alive at once, reused.
    std::vector<std::unique_ptr<std::vector<T*>>> buffers_;
    std::vector<std::vector<T*>*> spare_;
};

}  // namespace eng
