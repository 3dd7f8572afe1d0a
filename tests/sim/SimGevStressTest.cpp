// Threads meeting in the producer: waits, kills and events on one event object, and register
// access with per-thread errors while lists are updated and the trace callback changes.
#include "tests/sim/SimGevSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Atomic because the trace callback can run on several of the test's threads at once.
std::atomic<int> g_traceLines{0};

void countingTrace(const char*, int, uint32_t, int, const char*, ...)
{
    ++g_traceLines;
}

class SimGevStressTest : public SimGevTest
{
};

// Three waiters share one event object with a sender, a killer and a thread that polls the queue
// length. The 60 events and 40 kills must add up to exactly 100 results, with none lost and none
// handed out twice.
TEST_F(SimGevStressTest, EveryEventAndEveryKillReachesExactlyOneWaiter)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(iface, KX_EVENT_PNP, &ev));

    constexpr int kEvents = 60;
    constexpr int kKills = 40;
    std::atomic<int> received{0};
    std::atomic<int> aborted{0};
    std::atomic<int> unexpected{0};
    // Using >= lets the threads finish even if a result is handed out twice; the exact counts at
    // the end then fail. A lost result keeps the loops running, so it shows as a hang.
    auto done = [&] { return received.load() + aborted.load() >= kEvents + kKills; };

    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
    {
        threads.emplace_back(
            [&]
            {
                std::vector<uint8_t> buf(KX_PNP_PAYLOAD_SIZE);
                while (!done())
                {
                    size_t size = buf.size();
                    // The short timeout brings each waiter back to done(), as another thread may
                    // have taken the last result.
                    GC_ERROR rc = api.EventGetData(ev, buf.data(), &size, 20);
                    if (rc == GC_ERR_SUCCESS)
                        ++received;
                    else if (rc == GC_ERR_ABORT)
                        ++aborted;
                    else if (rc != GC_ERR_TIMEOUT)
                        ++unexpected;
                }
            });
    }
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < kEvents; ++i)
                control("pnp SimIf0 1 E" + std::to_string(i));
        });
    threads.emplace_back(
        [&]
        {
            // Kills are sent whether or not a thread is waiting at that moment, so the final count
            // of 40 needs a pending kill to be kept for a later wait.
            for (int i = 0; i < kKills; ++i)
                EXPECT_EQ(GC_ERR_SUCCESS, api.EventKill(ev));
        });
    // Reads the queue length during all this, so that an information query meets waits, events and
    // kills on the same object.
    threads.emplace_back(
        [&]
        {
            while (!done())
            {
                size_t queued = 0;
                size_t size = sizeof queued;
                INFO_DATATYPE type = 0;
                EXPECT_EQ(GC_ERR_SUCCESS,
                          api.EventGetInfo(ev, EVENT_NUM_IN_QUEUE, &type, &queued, &size));
                std::this_thread::yield();
            }
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(kEvents, received.load());
    EXPECT_EQ(kKills, aborted.load());
    EXPECT_EQ(0, unexpected.load());
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCUnregisterEvent(iface, KX_EVENT_PNP));
}

TEST_F(SimGevStressTest, UnregisterReleasesEveryWaiter)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(iface, KX_EVENT_PNP, &ev));
    // Starts as success, so a waiter that is not aborted fails the check at the end. Each thread
    // writes only its own element, and the vector is not resized while they run.
    std::vector<GC_ERROR> results(3, GC_ERR_SUCCESS);
    std::vector<std::thread> waiters;
    for (auto& result : results)
    {
        waiters.emplace_back(
            [&]
            {
                std::vector<uint8_t> buf(KX_PNP_PAYLOAD_SIZE);
                size_t size = buf.size();
                result = api.EventGetData(ev, buf.data(), &size, GENTL_INFINITE);
            });
    }
    // Waits up to about five seconds until all three threads are blocked. Unregistering earlier
    // could reach a thread before its wait begins, and that thread would not test the release.
    for (int i = 0; i < 5000 && control("waiting") != "3"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCUnregisterEvent(iface, KX_EVENT_PNP));
    for (auto& t : waiters)
        t.join();
    for (GC_ERROR result : results)
        EXPECT_EQ(GC_ERR_ABORT, result);
}

// Worker 0 fails on purpose while workers 1 and 2 succeed on the same port, and each must see only
// its own result in GCGetLastError.
TEST_F(SimGevStressTest, ConcurrentCallsKeepTheirOwnLastError)
{
    IF_HANDLE iface = openInterface("SimIf1");
    PORT_HANDLE cam = remotePort(openDevice(iface, "SimGev-KX0005", DEVICE_ACCESS_CONTROL));
    ASSERT_NE(nullptr, cam);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
    {
        // The loop variable w is captured by value, because it changes while the threads are
        // already running.
        threads.emplace_back(
            [&, w]
            {
                for (int i = 0; i < 100; ++i)
                {
                    uint32_t value = 0;
                    size_t size = sizeof value;
                    if (w == 0)
                    {
                        // Fails with an invalid parameter, on this thread only.
                        if (api.GCReadPort(cam, 0, nullptr, &size) != GC_ERR_INVALID_PARAMETER)
                            ++mismatches;
                    }
                    else if (api.GCReadPort(cam, 0, &value, &size) != GC_ERR_SUCCESS)
                    {
                        ++mismatches;
                    }
                    GC_ERROR code = GC_ERR_SUCCESS;
                    char text[256];
                    // The text length is both input and output, so it is set to the full size
                    // again in each round.
                    size_t textSize = sizeof text;
                    if (api.GCGetLastError(&code, text, &textSize) != GC_ERR_SUCCESS)
                        ++mismatches;
                    else if ((w == 0) != (code == GC_ERR_INVALID_PARAMETER))
                        ++mismatches;
                }
            });
    }
    threads.emplace_back(
        [&]
        {
            // Odd rounds install the callback and even rounds remove it. Round 49 is the last and
            // leaves it installed, which is why it is removed again after the threads have joined.
            for (int i = 0; i < 50; ++i)
            {
                bool8_t changed = false;
                EXPECT_EQ(GC_ERR_SUCCESS, api.IFUpdateDeviceList(iface, &changed, 0));
                EXPECT_EQ(GC_ERR_SUCCESS,
                          api.KXTLTraceRegisterCallback(i % 2 ? countingTrace : nullptr));
            }
        });
    for (auto& t : threads)
        t.join();
    api.KXTLTraceRegisterCallback(nullptr);
    EXPECT_EQ(0, mismatches.load());
}

} // namespace
