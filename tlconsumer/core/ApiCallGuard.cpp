#include "tlconsumer/core/ApiCallGuard.h"

CApiCallGuard::CApiCallGuard(UsageGate& gateRef) : gate(gateRef)
{
    gate.gateLock.lock();
    gate.counterLock.lock();
    ++gate.counter;
    gate.counterLock.unlock();
    gate.gateLock.unlock();
}

CApiCallGuard::~CApiCallGuard()
{
    gate.counterLock.lock();
    if (--gate.counter == 0 && gate.waiters > 0)
        gate.idle.notify_all();
    gate.counterLock.unlock();
}

void LeaveLock(KxCriticalSection& lock)
{
    lock.unlock();
}

void waitUntilUnused(UsageGate& gate)
{
    std::unique_lock<KxCriticalSection> counterLock(gate.counterLock);
    ++gate.waiters;
    gate.idle.wait(counterLock, [&] { return gate.counter == 0; });
    --gate.waiters;
    counterLock.release();
}
