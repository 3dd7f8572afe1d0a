#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sharedlibs/WorkerThread.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

// The producer wait (EventGetData) of a worker thread, which the worker's stop ends at once with
// EventKill. A producer without EventKill, or refusing it, leaves the wait to its time-out, after
// which the worker sees its stop request.
class CWakeableWait
{
public:
    // One EventGetData. With a worker: GC_ERR_TIMEOUT without a call when its stop is already
    // requested, and when wake() killed the wait (neither is reported). A kill that came after
    // its wait had returned is taken by the next wait on that event here, which then waits anew.
    GenTLError wait(const CWorkerThread* worker, ProducerHandle producer, EventHandle event,
                    void* buffer, size_t* size, uint64_t timeoutMs);
    // Called once the worker's stop is requested, before it is joined: kills the wait in
    // progress, if any. The event must still be registered.
    void wake();

private:
    std::mutex lock;
    // The worker's wait in progress (null outside it) and whether wake() killed it.
    ProducerHandle waitProducer = nullptr;
    EventHandle waiting = nullptr;
    bool killed = false;
};
