#include "tlconsumer/core/ApiCallGuard.h"

#include <cstdlib>

#include "sharedlibs/Lifetime.h"

namespace
{

// The gates the thread is counted into: nesting depth and the generation slot of its count.
struct Entered
{
    UsageGate* gate;
    int32_t depth;
    int slot;
};

// A plain per-thread array (no constructor, so no per-thread set-up on each access); a thread
// holds one entry per gate it is in, and the library has far fewer gates.
constexpr int kMaxEntered = 32;
thread_local Entered t_entered[kMaxEntered];
thread_local int t_enteredCount = 0;

// Searched from the latest entry: counts end in the reverse order of their start.
Entered* entered(const UsageGate& gate)
{
    for (int i = t_enteredCount - 1; i >= 0; --i)
        if (t_entered[i].gate == &gate)
            return &t_entered[i];
    return nullptr;
}

} // namespace

CApiCallGuard::CApiCallGuard(UsageGate& gateRef) : gate(gateRef)
{
    if (Entered* own = entered(gate))
    {
        ++own->depth;
        return;
    }
    if (t_enteredCount == kMaxEntered)
        std::abort();
    std::lock_guard<KxCriticalSection> gateLock(gate.gateLock);
    std::lock_guard<KxCriticalSection> counterLock(gate.counterLock);
    const int slot = static_cast<int>(gate.generation & 1u);
    ++gate.counts[slot];
    ++gate.counter;
    t_entered[t_enteredCount++] = {&gate, 1, slot};
    Lifetime::enterCounted();
}

CApiCallGuard::~CApiCallGuard()
{
    Entered* own = entered(gate);
    if (--own->depth > 0)
        return;
    const int slot = own->slot;
    for (Entered* next = own + 1; next < t_entered + t_enteredCount; ++next)
        next[-1] = *next;
    --t_enteredCount;
    Lifetime::leaveCounted();
    std::lock_guard<KxCriticalSection> counterLock(gate.counterLock);
    --gate.counts[slot];
    --gate.counter;
    if (gate.waiters > 0)
        gate.idle.notify_all();
}

void LeaveLock(KxCriticalSection& lock)
{
    lock.unlock();
}

void waitForEarlierCalls(UsageGate& gate, UnusedGuard& lock)
{
    const Entered* own = entered(gate);
    auto drained = [&](uint32_t generation)
    {
        const int slot = static_cast<int>(generation & 1u);
        return gate.counts[slot] == (own != nullptr && own->slot == slot ? 1 : 0);
    };
    // A generation moves on only once the slot it reuses has drained, so each slot holds the
    // calls of one generation.
    const uint32_t start = gate.generation;
    ++gate.waiters;
    gate.idle.wait(lock, [&] { return gate.generation != start || drained(start + 1); });
    if (gate.generation == start)
    {
        ++gate.generation;
        gate.idle.notify_all();
    }
    gate.idle.wait(lock, [&] { return gate.generation - start >= 2 || drained(start); });
    --gate.waiters;
}
