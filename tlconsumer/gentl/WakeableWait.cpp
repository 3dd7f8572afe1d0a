#include "tlconsumer/gentl/WakeableWait.h"

#include <atomic>
#include <unordered_set>

namespace
{

// Events with a kill of ours that no wait has taken: the producer answers the next wait on them
// with GC_ERR_ABORT. Never destroyed: waits may run while the process exits.
struct Leftovers
{
    std::mutex lock;
    std::unordered_set<EventHandle> kills;
    std::atomic<size_t> count{0};
};

Leftovers& leftovers()
{
    static Leftovers* const instance = new Leftovers();
    return *instance;
}

void addLeftover(EventHandle event)
{
    Leftovers& l = leftovers();
    std::lock_guard<std::mutex> guard(l.lock);
    l.kills.insert(event);
    l.count.store(l.kills.size());
}

// Forgets a leftover kill on event: only the first wait after it may meet it. True when there
// was one.
bool takeLeftover(EventHandle event)
{
    Leftovers& l = leftovers();
    if (l.count.load() == 0)
        return false;
    std::lock_guard<std::mutex> guard(l.lock);
    const bool found = l.kills.erase(event) != 0;
    l.count.store(l.kills.size());
    return found;
}

} // namespace

GenTLError CWakeableWait::wait(const CWorkerThread* worker, ProducerHandle producer,
                               EventHandle event, void* buffer, size_t* size, uint64_t timeoutMs)
{
    const size_t capacity = *size;
    const bool leftover = takeLeftover(event);
    if (worker != nullptr)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (worker->IsStopRequested())
        {
            if (leftover)
                addLeftover(event);
            return GC_ERR_TIMEOUT;
        }
        waitProducer = producer;
        waiting = event;
        killed = false;
    }
    GenTLError r = GenTL_EventGetData(producer, event, buffer, size, timeoutMs);
    if (r == GC_ERR_ABORT && leftover)
    {
        // The leftover kill ended the wait, unless a kill of ours came meanwhile: either may be
        // the one taken, and a stop is never waited through.
        bool stopping = false;
        if (worker != nullptr)
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = killed;
        }
        if (!stopping)
        {
            *size = capacity;
            r = GenTL_EventGetData(producer, event, buffer, size, timeoutMs);
        }
        else
            addLeftover(event);
    }
    if (worker == nullptr)
        return r;
    std::lock_guard<std::mutex> guard(lock);
    waiting = nullptr;
    if (!killed)
        return r;
    if (r == GC_ERR_ABORT)
        return GC_ERR_TIMEOUT;
    // The wait returned before the kill reached it: the kill stays with the event.
    addLeftover(event);
    return r;
}

void CWakeableWait::wake()
{
    std::lock_guard<std::mutex> guard(lock);
    if (waiting == nullptr || killed)
        return;
    killed = GenTL_EventKill(waitProducer, waiting) == GC_ERR_SUCCESS;
}
