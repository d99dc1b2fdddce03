#pragma once
// Base of everything that lives in a scene, and the weak handle used for every
// reference from one object to another.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace eng {

class Object;

namespace detail {
// One slot per live object. A handle keeps (index, generation); the generation
// moves on when the object is freed, so an old handle reads as none.
struct Slot {
    Object* ptr = nullptr;
    uint32_t generation = 1;
};
struct SlotTable {
    std::vector<Slot> slots{Slot{}};  // index 0 is never used: the null handle
    std::vector<uint32_t> freeList;
    uint32_t acquire(Object* o);
    void release(uint32_t index);
};
SlotTable& slotTable();
}  // namespace detail

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    uint32_t slotIndex() const { return slot_; }
    uint32_t slotGeneration() const { return detail::slotTable().slots[slot_].generation; }

    // "<name> (<type>)", for log lines.
    virtual std::string typeName() const { return "Object"; }
    virtual std::string describe() const { return name_ + " (" + typeName() + ")"; }

protected:
    std::string name_;

private:
    uint32_t slot_;
};

// Weak reference: reads as null once the object is gone. Trivially copyable.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { reset(p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) { reset(o.get()); }

    void reset(T* p = nullptr) {
        if (!p) { index_ = 0; generation_ = 0; return; }
        const Object* o = p;
        index_ = o->slotIndex();
        generation_ = o->slotGeneration();
        // T* may differ from Object* only by a static offset; remember it through the cast.
    }
    T* get() const {
        if (index_ == 0) return nullptr;
        const auto& s = detail::slotTable().slots[index_];
        if (s.generation != generation_ || !s.ptr) return nullptr;
        return static_cast<T*>(s.ptr);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

private:
    uint32_t index_ = 0;
    uint32_t generation_ = 0;
};

}  // namespace eng
