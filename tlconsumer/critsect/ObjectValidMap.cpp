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

void ObjectValidMap::reserve(size_t entries)
{
    size_t size = slots.empty() ? 64 : slots.size();
    while (entries * 2 > size)
        size *= 2;
    if (size == slots.size())
        return;
    std::vector<Slot> old(size, Slot{kFree, 0});
    old.swap(slots);
    shift = 64;
    for (size_t n = slots.size(); n > 1; n >>= 1)
        --shift;
    // The home slot is the hash's high bits, so the old entries arrive in the new table's
    // order.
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
    reserve(count + 1);
    Slot& slot = slots[slotOf(object)];
    if (slot.object == object)
        return false;
    slot = Slot{object, stamp};
    ++count;
    return true;
}

bool ObjectValidMap::InsertAll(const void* const* objects, size_t n, int64_t stamp)
{
    if (n == 0)
        return true;
    std::lock_guard<std::mutex> guard(lock);
    reserve(count + n);
    // The objects are placed bucket by bucket of the slots' high bits, so the table is
    // written from front to back instead of at random (a counting sort on the bucket).
    int bits = 0;
    while ((size_t(1) << bits) < slots.size())
        ++bits;
    const int drop = bits > 12 ? bits - 12 : 0;
    std::vector<uint32_t> next((size_t(1) << (bits - drop)) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++next[(homeOf(objects[i]) >> drop) + 1];
    for (size_t b = 1; b < next.size(); ++b)
        next[b] += next[b - 1];
    std::vector<const void*> ordered(n);
    for (size_t i = 0; i < n; ++i)
        ordered[next[homeOf(objects[i]) >> drop]++] = objects[i];
    bool all = true;
    for (const void* object : ordered)
    {
        Slot& slot = slots[slotOf(object)];
        if (slot.object == object)
        {
            all = false;
            continue;
        }
        slot = Slot{object, stamp};
        ++count;
    }
    return all;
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
