// A worker's producer wait and the kills of its stop, on the scripted producer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/gentl/GentlModuleTestSupport.h"
#include "tlconsumer/gentl/WakeableWait.h"

using namespace gentltest;

namespace
{

// A worker that is never started: the waits only ask it whether its stop is requested.
class IdleWorker : public CWorkerThread
{
    void ThreadRoutine() override {}
};

class WakeableWaitTest : public FakeProducerTest
{
protected:
    // One worker wait on the event (1 s at most), on a thread of its own, once the producer
    // holds it.
    std::thread waitOn(CWakeableWait& wakeable, CWorkerThread& worker, GenTLError& result,
                       size_t waitsBefore)
    {
        std::thread waiting(
            [&, this]
            {
                uint8_t data[16] = {};
                size_t size = sizeof data;
                result = wakeable.wait(&worker, producer, kEvent, data, &size, 1000);
            });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (events->waitTimeouts().size() <= waitsBefore &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return waiting;
    }

    static inline const EventHandle kEvent = reinterpret_cast<EventHandle>(0x7a11);
};

// A kill of a stop that came while the wait returned stays with the event as a leftover; when
// the producer no longer holds it, the next stop's kill is the one the wait meets, and the wait
// ends there instead of waiting again.
TEST_F(WakeableWaitTest, AStopIsNeverWaitedThroughForALeftoverKill)
{
    events->kills = true;
    events->killsLost = true;
    IdleWorker worker;
    CWakeableWait first;
    GenTLError r = GC_ERR_ERROR;
    std::thread waiting = waitOn(first, worker, r, 0);
    first.wake();
    FakeEvent delivered;
    delivered.raw = {1, 2, 3, 4};
    events->push(delivered);
    waiting.join();
    EXPECT_EQ(GC_ERR_SUCCESS, r) << "the event came before the kill";

    {
        std::lock_guard<std::mutex> guard(events->lock);
        events->killsLost = false;
    }
    CWakeableWait second;
    waiting = waitOn(second, worker, r, 1);
    second.wake();
    waiting.join();
    EXPECT_EQ(GC_ERR_TIMEOUT, r) << "ended by the stop";
    EXPECT_EQ(2u, events->waitTimeouts().size()) << "the stop's kill was taken for the leftover";
}

} // namespace
