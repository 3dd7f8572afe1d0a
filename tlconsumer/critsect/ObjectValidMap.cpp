#include "tlconsumer/critsect/ObjectValidMap.h"

#include "tlconsumer/core/KxapiExceptions.h"

#include <atomic>

namespace
{
// Marks a free slot; no object lies at the last address.
const void* const kFree = reinterpret_cast<const void*>(~uintptr_t(0));
} // namespace

size_t ObjectValidMap::homeOf(const void* object) const
{
    return size_t((uint64_t(uintptr_t(object)) * 0x9E3779B97F4A7C15ull) >> shift);
}

size_t ObjectValidMap::slotOf(const void* object) const
{
    const size_t mask = slots.size() - 1;
    size_t i = homeOf(object);
    while (slots[i].object != object && slots[i].object != kFree)
        i = (i + 1) & mask;
    return i;
}

void ObjectValidMap::grow()
{
    std::vector<Slot> old(slots.empty() ? 64 : slots.size() * 2, Slot{kFree, 0});
    old.swap(slots);
    shift = 64;
    for (size_t n = slots.size(); n > 1; n >>= 1)
        --shift;
    for (const Slot& slot : old)
        if (slot.object != kFree)
            slots[slotOf(slot.object)] = slot;
}

// Frees a slot and moves later entries of its probe run back into the gap, so every probe
// still ends at its object.
void ObjectValidMap::eraseSlot(size_t gap)
{
    const size_t mask = slots.size() - 1;
    for (size_t i = (gap + 1) & mask; slots[i].object != kFree; i = (i + 1) & mask)
    {
        const size_t home = homeOf(slots[i].object);
        // The entry may move to the gap when its home does not lie in (gap, i].
        if (((i - home) & mask) >= ((i - gap) & mask))
        {
            slots[gap] = slots[i];
            gap = i;
        }
    }
    slots[gap].object = kFree;
    if (--count == 0)
        std::vector<Slot>().swap(slots);
}

bool ObjectValidMap::Insert(const void* object, int64_t stamp)
{
    std::lock_guard<std::mutex> guard(lock);
    if ((count + 1) * 2 > slots.size())
        grow();
    Slot& slot = slots[slotOf(object)];
    if (slot.object == object)
        return false;
    slot = Slot{object, stamp};
    ++count;
    return true;
}

bool ObjectValidMap::Erase(const void* object)
{
    std::lock_guard<std::mutex> guard(lock);
    if (slots.empty())
        return false;
    const size_t i = slotOf(object);
    if (slots[i].object != object)
        return false;
    eraseSlot(i);
    return true;
}

bool ObjectValidMap::EraseIfStamp(const void* object, int64_t stamp)
{
    std::lock_guard<std::mutex> guard(lock);
    if (slots.empty())
        return false;
    const size_t i = slotOf(object);
    if (slots[i].object != object || slots[i].stamp != stamp)
        return false;
    eraseSlot(i);
    return true;
}

bool ObjectValidMap::Contains(const void* object) const
{
    int64_t stamp = 0;
    return Find(object, stamp);
}

bool ObjectValidMap::Find(const void* object, int64_t& stamp) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (slots.empty())
        return false;
    const Slot& slot = slots[slotOf(object)];
    if (slot.object != object)
        return false;
    stamp = slot.stamp;
    return true;
}

size_t ObjectValidMap::Size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return count;
}

int64_t objectStampNow()
{
    // A count, not a time: two registrations at one address never share a stamp.
    static std::atomic<int64_t> last{0};
    return ++last;
}

bool objectRegister(const void* object, ObjectValidMap* registry)
{
    return objectRegisterStamp(object, objectStampNow(), registry);
}

bool objectRegisterStamp(const void* object, int64_t stamp, ObjectValidMap* registry)
{
    return registry && registry->Insert(object, stamp);
}

bool objectRegisterGetStamp(const void* object, ObjectValidMap* registry, int64_t* stampOut)
{
    int64_t stamp = objectStampNow();
    if (stampOut)
        *stampOut = stamp;
    return objectRegisterStamp(object, stamp, registry);
}

bool objectUnregister(const void* object, ObjectValidMap* registry)
{
    return registry && registry->Erase(object);
}

bool objectUnregisterStamp(const void* object, int64_t stamp, ObjectValidMap* registry)
{
    return registry && registry->EraseIfStamp(object, stamp);
}

bool objectUnregisterStamp(const void* object, ObjectValidMap* registry, const int64_t* stamp)
{
    return stamp && objectUnregisterStamp(object, *stamp, registry);
}

bool objectIsValid(const void* object, int64_t stamp, const ObjectValidMap* registry)
{
    int64_t stored = 0;
    return registry && registry->Find(object, stored) && stored == stamp;
}

namespace
{

[[noreturn]] void failCheck(GenTLError code, const char* objectName, const char* functionName,
                            const char* message, const char* check)
{
    // The message is passed as an argument, never used as a format.
    reportError(code, objectName, functionName, "%s", message ? message : "");
    throwLastError(code, __FILE__, __LINE__, check);
}

} // namespace

void objectAvailable(const void* object, const ObjectValidMap* registry, GenTLError code,
                     const char* objectName, const char* functionName, const char* message)
{
    if (registry && registry->Contains(object))
        return;
    failCheck(code, objectName, functionName, message, "objectAvailable");
}

void objectValid(const void* object, const ObjectValidMap* registry, int64_t stamp, GenTLError code,
                 const char* objectName, const char* functionName, const char* message)
{
    if (objectIsValid(object, stamp, registry))
        return;
    failCheck(code, objectName, functionName, message, "objectValid");
}
