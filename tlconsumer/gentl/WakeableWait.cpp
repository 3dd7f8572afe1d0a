#include "tlconsumer/gentl/WakeableWait.h"

#include <atomic>
#include <unordered_set>

namespace
{

// Events with a kill of ours that no wait has taken: the producer answers the next wait on them
// with GC_ERR_ABORT.
std::mutex g_leftoverLock;
std::unordered_set<EventHandle> g_leftoverKills;
std::atomic<size_t> g_leftoverCount{0};

void addLeftover(EventHandle event)
{
    std::lock_guard<std::mutex> guard(g_leftoverLock);
    g_leftoverKills.insert(event);
    g_leftoverCount.store(g_leftoverKills.size());
}

// Forgets a leftover kill on event: only the first wait after it may meet it. True when there
// was one.
bool takeLeftover(EventHandle event)
{
    if (g_leftoverCount.load() == 0)
        return false;
    std::lock_guard<std::mutex> guard(g_leftoverLock);
    const bool found = g_leftoverKills.erase(event) != 0;
    g_leftoverCount.store(g_leftoverKills.size());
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
        *size = capacity;
        r = GenTL_EventGetData(producer, event, buffer, size, timeoutMs);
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
