#include "tlconsumer/core/ApiCallGuard.h"

#include <thread>

CApiCallGuard::CApiCallGuard(KxCriticalSection& gateLock, KxCriticalSection& counterLockRef,
                             int32_t* counterRef)
    : counterLock(counterLockRef), counter(counterRef)
{
    gateLock.lock();
    counterLock.lock();
    ++*counter;
    counterLock.unlock();
    gateLock.unlock();
}

CApiCallGuard::CApiCallGuard(UsageGate& gate)
    : CApiCallGuard(gate.gateLock, gate.counterLock, &gate.counter)
{
}

CApiCallGuard::~CApiCallGuard()
{
    counterLock.lock();
    --*counter;
    counterLock.unlock();
}

void LeaveLock(KxCriticalSection& lock)
{
    lock.unlock();
}

void waitUntilUnused(UsageGate& gate)
{
    for (;;)
    {
        gate.counterLock.lock();
        if (gate.counter == 0)
            return;
        gate.counterLock.unlock();
        std::this_thread::yield();
    }
}
