/*
 * Keeps a registry of object addresses, each with a stamp, so that a holder of a raw pointer can
 * ask whether the object is still registered. Each map method takes the lock for its one lookup or
 * change. The free functions build on the map and treat a null registry as a failed registration
 * or check; objectAvailable and objectValid turn a failed check into a reported error and an
 * exception.
 */
#include "sharedlibs/critsect/ObjectValidMap.h"

#include "tlconsumer/core/KxapiExceptions.h"

#include <ctime>

// An address already present keeps its first stamp and the result is false.
bool ObjectValidMap::Insert(const void* object, int64_t stamp)
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.emplace(object, stamp).second;
}

bool ObjectValidMap::Erase(const void* object)
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.erase(object) > 0;
}

// Lookup, comparison and removal share one lock, so an entry registered anew under another stamp
// in the meantime is not removed.
bool ObjectValidMap::EraseIfStamp(const void* object, int64_t stamp)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = entries.find(object);
    if (it == entries.end() || it->second != stamp)
        return false;
    entries.erase(it);
    return true;
}

bool ObjectValidMap::Contains(const void* object) const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.count(object) > 0;
}

// stamp is written only when the object is found.
bool ObjectValidMap::Find(const void* object, int64_t& stamp) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = entries.find(object);
    if (it == entries.end())
        return false;
    stamp = it->second;
    return true;
}

size_t ObjectValidMap::Size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}

int64_t objectStampNow()
{
    // The resolution is one second.
    return int64_t(time(nullptr));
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
    // Written before the registration is tried, so the caller gets the stamp even when the result
    // is false.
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

// The stamp tells an object from a later one registered at the same address with a different
// stamp.
bool objectIsValid(const void* object, int64_t stamp, const ObjectValidMap* registry)
{
    int64_t stored = 0;
    return registry && registry->Find(object, stored) && stored == stamp;
}

namespace
{

// Reports first and throws second; the callers rely on it not returning.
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
