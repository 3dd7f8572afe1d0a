// The call gate of the public classes: every public call counts itself in through a
// CApiCallGuard; constructors hold the gate lock while they register an object, and a
// destructor withdraws its object and then waits for the calls that were counted in before.
//
// Rule: no thread waits for a gate's count while it holds a lock a counted call may need. The
// wait holds no gate lock, a thread already counted in does not enter the gate lock again, and
// the wait ignores the waiting thread's own count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A critical section: the same thread may enter it again.
using KxCriticalSection = std::recursive_mutex;

struct UsageGate
{
    KxCriticalSection gateLock;
    KxCriticalSection counterLock;
    // Calls counted in now (both generations).
    int32_t counter = 0;
    // Calls counted in per generation (slot generation & 1); a wait moves the generation on and
    // waits for the calls of the earlier ones only.
    int32_t counts[2] = {0, 0};
    uint32_t generation = 0;
    // Signalled when a count drops while a destructor waits (under counterLock).
    std::condition_variable_any idle;
    int32_t waiters = 0;
};

class CApiCallGuard
{
public:
    // Counts the call in; the first count of a thread passes the gate lock (blocks while
    // another thread registers an object), a nested one only adds to it. Never fails.
    explicit CApiCallGuard(UsageGate& gate);
    ~CApiCallGuard();
    CApiCallGuard(const CApiCallGuard&) = delete;
    CApiCallGuard& operator=(const CApiCallGuard&) = delete;

private:
    UsageGate& gate;
};

// Leaves the critical section (used on the exception paths of constructors).
void LeaveLock(KxCriticalSection& lock);

// Holds a gate's counter lock once its wait has ended; releases it when it goes.
using UnusedGuard = std::unique_lock<KxCriticalSection>;

// Under gate.counterLock runs withdraw (the object's unregistration: calls counted in after it
// fail their checks), then waits, holding no gate lock, until every call counted in before has
// left (the calling thread's own count excepted). Returns holding the counter lock.
template <class Withdraw>
[[nodiscard]] UnusedGuard waitUntilUnused(UsageGate& gate, Withdraw&& withdraw);

// The wait of waitUntilUnused, with the counter lock held by lock.
void waitForEarlierCalls(UsageGate& gate, UnusedGuard& lock);

template <class Withdraw> UnusedGuard waitUntilUnused(UsageGate& gate, Withdraw&& withdraw)
{
    UnusedGuard lock(gate.counterLock);
    withdraw();
    waitForEarlierCalls(gate, lock);
    return lock;
}
