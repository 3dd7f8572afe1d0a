// The call gate of the public classes: every public call counts itself in through a
// CApiCallGuard; constructors and destructors hold the gate lock and wait for the count to
// reach zero before they unregister an object.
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
    int32_t counter = 0;
    // Signalled when the counter drops to zero while a destructor waits (under counterLock).
    std::condition_variable_any idle;
    int32_t waiters = 0;
};

class CApiCallGuard
{
public:
    // Enters the gate lock, counts the call in, leaves the gate lock; blocks while another
    // thread holds the gate lock. Never fails.
    explicit CApiCallGuard(UsageGate& gate);
    ~CApiCallGuard();
    CApiCallGuard(const CApiCallGuard&) = delete;
    CApiCallGuard& operator=(const CApiCallGuard&) = delete;

private:
    UsageGate& gate;
};

// Leaves the critical section (used on the exception paths of constructors and destructors).
void LeaveLock(KxCriticalSection& lock);

// Waits (without spinning) until no call is counted into the gate. Returns holding
// gate.counterLock with the counter at zero; the caller leaves it (LeaveLock) after
// unregistering.
void waitUntilUnused(UsageGate& gate);
