#include "engine/core/object.h"

namespace eng {
namespace detail {

SlotTable& slotTable() {
    static SlotTable table;
    return table;
}

uint32_t SlotTable::acquire(Object* o) {
    uint32_t index;
    if (!freeList.empty()) {
        index = freeList.back();
        freeList.pop_back();
    } else {
        index = static_cast<uint32_t>(slots.size());
        slots.push_back(Slot{});
    }
    slots[index].ptr = o;
    return index;
}

void SlotTable::release(uint32_t index) {
    Slot& s = slots[index];
    s.ptr = nullptr;
    // Skip 0 so that a default handle never matches a freed slot.
    if (++s.generation == 0) s.generation = 1;
    freeList.push_back(index);
}

}  // namespace detail

Object::Object() : slot_(detail::slotTable().acquire(this)) {}
Object::~Object() { detail::slotTable().release(slot_); }

}  // namespace eng
