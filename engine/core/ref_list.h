#pragma once
// A list of live components kept by weak handle: a component freed without
// leaving the list reads as null and is dropped. Runtimes keep theirs in
// their state slots (Runtime::state).
#include <algorithm>
#include <vector>

#include "engine/core/object.h"

namespace eng {

template <class T>
class RefList {
public:
    void add(T* p) {
        for (auto& r : items_)
            if (r.get() == p) return;
        items_.push_back(Ref<T>(p));
    }
    void remove(T* p) {
        items_.erase(std::remove_if(items_.begin(), items_.end(), [p](const Ref<T>& r) { return !r || r.get() == p; }),
                     items_.end());
    }
    // The live members, in the order they joined.
    std::vector<T*> live() {
        std::vector<T*> out;
        out.reserve(items_.size());
        size_t w = 0;
        for (size_t i = 0; i < items_.size(); ++i)
            if (T* p = items_[i].get()) {
                out.push_back(p);
                items_[w++] = items_[i];
            }
        items_.resize(w);
        return out;
    }
    bool empty() { return live().empty(); }

private:
    std::vector<Ref<T>> items_;
};

}  // namespace eng
