// Registries of live objects: an object address with the stamp of its registration.
#pragma once

#include "tlconsumer/core/ApiCallGuard.h"
#include "tlconsumer/core/LastError.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Address -> registration stamp (objectStampNow). Its own lock keeps a look-up safe while
// another thread inserts; the callers' gate locks order registration against calls. The entries
// lie in one open-addressed table, so a registration allocates nothing once the table has grown.
class ObjectValidMap
{
public:
    bool Insert(const void* object, int64_t stamp);
    // Enters count objects with one stamp under one lock, in the order of their slots; an
    // object already present keeps its entry. False when one was present.
    bool InsertAll(const void* const* objects, size_t count, int64_t stamp);
    bool Erase(const void* object);
    bool EraseIfStamp(const void* object, int64_t stamp);
    bool Contains(const void* object) const;
    bool Find(const void* object, int64_t& stamp) const;
    size_t Size() const;

private:
    struct Slot
    {
        const void* object;
        int64_t stamp;
    };
    // The slot where the probe for object starts.
    size_t homeOf(const void* object) const;
    // The slot holding object, or the free slot where its probe ends; the table is not full.
    size_t slotOf(const void* object) const;
    void eraseSlot(size_t index);
    // Grows the table to hold entries at most half full.
    void reserve(size_t entries);

    mutable std::mutex lock;
    std::vector<Slot> slots; // empty, or a power of two of slots, at most half of them used
    size_t count = 0;
    int shift = 64; // 64 - log2(slots.size())
};

// A new stamp of the process: above every stamp handed out before, never 0.
int64_t objectStampNow();

bool objectRegister(const void* object, ObjectValidMap* registry);
bool objectRegisterStamp(const void* object, int64_t stamp, ObjectValidMap* registry);
bool objectRegisterGetStamp(const void* object, ObjectValidMap* registry, int64_t* stampOut);
bool objectUnregister(const void* object, ObjectValidMap* registry);
bool objectUnregisterStamp(const void* object, int64_t stamp, ObjectValidMap* registry);
bool objectUnregisterStamp(const void* object, ObjectValidMap* registry, const int64_t* stamp);
bool objectIsValid(const void* object, int64_t stamp, const ObjectValidMap* registry);

// Return when the object is registered; otherwise record the failure (reportError with code,
// objectName, functionName and message, which also writes the error trace line) and throw the
// exception class of code with the function name "objectAvailable" / "objectValid".
void objectAvailable(const void* object, const ObjectValidMap* registry, GenTLError code,
                     const char* objectName, const char* functionName, const char* message);
void objectValid(const void* object, const ObjectValidMap* registry, int64_t stamp, GenTLError code,
                 const char* objectName, const char* functionName, const char* message);
