// Delivery of filled buffers: polling with its slices, cancel, the handler thread and its
// failures, the new-buffer event registration.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "tests/stream/StreamTestSupport.h"
#include "tests/gentl/GentlEventTestSupport.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/Watchdog.h"

using namespace streamtest;
using gentltest::eventually;

namespace
{

using Clock = std::chrono::steady_clock;

// Runs its tests on a stream that is already open, with the camera at frame rate 0, so an image
// arrives only when a test calls frames(). Where images are wanted, buffers are announced and
// queued and acquisition is started first. Filled buffers then leave the stream in one of two
// ways: the test polls GetFilledBuffer, or a registered handler receives them on the stream's own
// thread. Collector is the state those two threads share.
class StreamDeliveryTest : public SimStreamTest
{
protected:
    void SetUp() override
    {
        SimStreamTest::SetUp();
        // The base SetUp returns normally after a skip or a failed ASSERT, so the outcome has to
        // be asked for here. Without the check openStream() could run on a device pointer that is
        // still null.
        if (IsSkipped() || HasFatalFailure())
            return;
        openStream();
    }
};

// Counts what a handler receives and hands each buffer back to the producer.
struct Collector
{
    // Guards the vectors and requeue, which the handler writes on the stream's thread. A test may
    // read them without it only once the handler has been unregistered; calls is atomic and needs
    // no lock.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<uint64_t> frameIds;
    std::vector<bool> patterns;
    std::atomic<int> calls{0};
    // Holds the last failure of queueBuffer. A later success does not overwrite it, so
    // GC_ERR_SUCCESS at the end means that no buffer was refused on its way back.
    GenTLError requeue = GC_ERR_SUCCESS;

    static void handler(void* control, CBufferObj* buffer)
    {
        auto* self = static_cast<Collector*>(control);
        uint64_t frameId = 0;
        uint64_t size = sizeof(frameId);
        int32_t type = 0;
        buffer->GetBufferInfo(BUFFER_INFO_FRAMEID, &type, &frameId, &size);
        // Has to come before queueBuffer: once the producer has the buffer again, a new frame may
        // overwrite the pixels. The frame ID is needed first because a pixel is x + y + frameId
        // cut to 8 bits; x = 200, y = 100 in frame 3 gives 303, stored as 47.
        const bool pattern = holdsTestImage(static_cast<const uint8_t*>(buffer->getMemory()),
                                            kWidth, kHeight, frameId);
        const GenTLError requeued = buffer->queueBuffer();
        // Taken after the calls on the buffer, so the lock covers only the bookkeeping and a test
        // in waitFor is not held up by them.
        std::lock_guard<std::mutex> guard(self->lock);
        self->frameIds.push_back(frameId);
        self->patterns.push_back(pattern);
        if (requeued != GC_ERR_SUCCESS)
            self->requeue = requeued;
        ++self->calls;
        self->arrived.notify_all();
    }
    // Waits (generously) until count buffers arrived.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is also checked before the first sleep, so buffers that came in before the
        // call count. After 20 s without enough of them the result is false.
        return arrived.wait_for(guard, std::chrono::seconds(20),
                                [&] { return frameIds.size() >= count; });
    }
};

} // namespace

TEST_F(StreamDeliveryTest, PollingDeliversEveryFrameWithTheTestImage)
{
    announceAndQueue(3);
    start();
    // The name the camera gives its current pixel format.
    CRemoteDeviceObj* remote = nullptr;
    ASSERT_EQ(device->getPort(&remote), GC_ERR_SUCCESS);
    std::string cameraFormat;
    ASSERT_EQ(remote->GetNode("PixelFormat")->getValueString(&cameraFormat), nullptr);
    constexpr uint64_t kFrames = 10;
    // Ten frames share three buffers, so each round must end by queueing its buffer again;
    // otherwise the fourth frame would have none to fill. Frame IDs start at 1, which lets the
    // loop counter serve as the expected ID.
    for (uint64_t frame = 1; frame <= kFrames; ++frame)
    {
        frames();
        CBufferObj* buffer = nullptr;
        ASSERT_EQ(stream->GetFilledBuffer(&buffer, 5000), GC_ERR_SUCCESS) << lastErrorText();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_FRAMEID), frame);
        // One byte per pixel: a complete image is 640 * 480 = 307200 bytes.
        EXPECT_EQ(bufferInfo(buffer, BUFFER_INFO_SIZE_FILLED), uint64_t(kWidth) * kHeight);
        EXPECT_TRUE(holdsTestImage(static_cast<const uint8_t*>(buffer->getMemory()), kWidth,
                                   kHeight, frame));
        std::string format;
        ASSERT_EQ(buffer->GetPixelformat(&format), GC_ERR_SUCCESS) << lastErrorText();
        EXPECT_EQ(format, cameraFormat);
        ASSERT_EQ(buffer->queueBuffer(), GC_ERR_SUCCESS);
    }
    uint64_t delivered = 0;
    uint64_t size = sizeof(delivered);
    int32_t type = 0;
    ASSERT_EQ(stream->getInfo(STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(delivered, kFrames);
    EXPECT_EQ(stream->StopAcquisition(0), GC_ERR_SUCCESS);
}

TEST_F(StreamDeliveryTest, AWaitWithoutFramesTimesOutAndItsSlicesAddUp)
{
    announceAndQueue(1);
    start();
    CBufferObj* buffer = nullptr;
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 0), GC_ERR_TIMEOUT);
    const auto before = Clock::now();
    // 45 ms is no multiple of the 20 ms slice. Two slices make 40, so the wait must also cover the
    // remaining 5; dropping them would break the lower bound checked next.
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 45), GC_ERR_TIMEOUT);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(45));
    EXPECT_EQ(buffer, nullptr);
    // No frame is there, so a wait would end in GC_ERR_TIMEOUT. The different result shows that
    // the pointer is checked before any waiting.
    EXPECT_EQ(stream->GetFilledBuffer(nullptr, 0), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, phBuffer is NULL");
}

TEST_F(StreamDeliveryTest, CancelEndsARunningWaitAndOnlyThatOne)
{
    announceAndQueue(1);
    start();
    // A cancel made before the wait starts has no effect on it.
    stream->CancelGetFilledBuffer();
    CBufferObj* buffer = nullptr;
    auto before = Clock::now();
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 60), GC_ERR_TIMEOUT);
    // A remembered cancel would end this wait with the same GC_ERR_TIMEOUT, so only the elapsed
    // time can tell the two cases apart.
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(60));

    std::atomic<bool> waiting{false};
    // A plain variable, like buffer: the waiter writes both, and the test reads them only after
    // join(), which orders the accesses.
    GenTLError result = GC_ERR_SUCCESS;
    std::thread waiter(
        [&]
        {
            waiting = true;
            result = stream->GetFilledBuffer(&buffer, 10000);
        });
    while (!waiting)
        std::this_thread::yield();
    // The flag is set just before GetFilledBuffer is entered, and a cancel that comes too early
    // has no effect. The pause gives the waiter time to get into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    before = Clock::now();
    stream->CancelGetFilledBuffer();
    waiter.join();
    // Cancelled, not timed out: far inside the 10 s (a slice is 20 ms; bound generous for CI).
    EXPECT_EQ(result, GC_ERR_TIMEOUT);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(buffer, nullptr);

    // The stream goes on delivering.
    frames();
    ASSERT_EQ(stream->GetFilledBuffer(&buffer, 5000), GC_ERR_SUCCESS);
    EXPECT_NE(buffer, nullptr);
}

TEST_F(StreamDeliveryTest, TheHandlerThreadDeliversUntilItIsUnregistered)
{
    announceAndQueue(3);
    start();
    Collector collector;
    // Moves the registration made at opening from polling to handler mode. The other handler tests
    // skip this step, so registering a handler has to work from either mode.
    ASSERT_EQ(stream->RegisterNewBufferEvent(kNewBufferModeHandler), GC_ERR_SUCCESS)
        << lastErrorText();
    ASSERT_EQ(stream->RegisterNewCBufferObjEventHandler(&collector, &Collector::handler),
              GC_ERR_SUCCESS);
    constexpr size_t kFrames = 12;
    for (size_t i = 0; i < kFrames; ++i)
    {
        frames();
        // Each frame is awaited before the next is requested, so three buffers are enough for
        // twelve frames. Once the loop is through, at least twelve entries exist and the checks
        // below may index 0 to 11.
        ASSERT_TRUE(collector.waitFor(i + 1));
    }
    // Must precede the checks, which read the vectors without the lock: from here on the handler
    // adds nothing more.
    ASSERT_EQ(stream->UnregisterNewCBufferObjEventHandler(), GC_ERR_SUCCESS);
    for (size_t i = 0; i < kFrames; ++i)
    {
        EXPECT_EQ(collector.frameIds[i], i + 1);
        EXPECT_TRUE(collector.patterns[i]) << i;
    }
    EXPECT_EQ(collector.requeue, GC_ERR_SUCCESS);
    EXPECT_FALSE(stream->IsRunning());

    // Unregistering discarded every buffer; waits keep their whole time-out afterwards.
    ASSERT_EQ(stream->FlushQueue(ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
    CBufferObj* buffer = nullptr;
    const auto before = Clock::now();
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 100), GC_ERR_TIMEOUT);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(100));
    // Unregistering ended only the thread, not the acquisition. With the discarded buffers back in
    // the input pool, the camera can fill one again without a new start.
    frames();
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 5000), GC_ERR_SUCCESS);
}

// The handler thread's stop kills its producer wait (checked in the simulator's call log),
// and the registration left behind serves the polled waits as before.
TEST_F(StreamDeliveryTest, StoppingTheHandlerThreadKillsItsWait)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    announceAndQueue(2);
    start();
    TraceCapture trace;
    Collector collector;
    // findLine gives a negative number when nothing matches, so the empty log lets the first round
    // run. The loop stops at the first round whose log shows a kill; after five rounds without one
    // the ASSERT below fails.
    std::vector<std::string> log;
    // A stop that finds the thread between two waits kills nothing: tried a few times.
    for (int attempt = 0; attempt < 5 && findLine(log, "EventKill 0") < 0; ++attempt)
    {
        ASSERT_EQ(stream->RegisterNewCBufferObjEventHandler(&collector, &Collector::handler),
                  GC_ERR_SUCCESS);
        // The camera's feature invalidation waits too.
        ASSERT_TRUE(eventually([&] { return std::stoi(sim("waiting")) >= 2; }));
        // Cleared only when both waits are running, the camera's and the handler thread's, and
        // read after the unregistration has returned. A kill found in the log therefore belongs to
        // this round's stop.
        sim("calls on"); // clears the log
        ASSERT_EQ(stream->UnregisterNewCBufferObjEventHandler(), GC_ERR_SUCCESS);
        self.beat();
        log = simLog("calls");
    }
    const int kill = findLine(log, "EventKill 0");
    ASSERT_GE(kill, 0);
    // Calls are logged as they end, so the killed wait may come before the kill.
    EXPECT_GE(findLine(log, "EventGetData -1012"), 0);
    // The killed wait does return an error code to the thread, but here that is the normal way to
    // stop and must not be traced as a failure.
    EXPECT_FALSE(trace.contains("EventGetData failed")) << trace.text();

    ASSERT_EQ(stream->FlushQueue(ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
    frames();
    CBufferObj* buffer = nullptr;
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 5000), GC_ERR_SUCCESS) << lastErrorText();
    self.done();
}

TEST_F(StreamDeliveryTest, AHandlerThatThrowsIsTracedAndTheThreadGoesOn)
{
    announceAndQueue(2);
    start();
    // Static so that the handler, a lambda without captures, can reach it. It outlives the test,
    // hence the reset to 0 for a repeated run in the same process.
    static std::atomic<int> calls{0};
    calls = 0;
    TraceCapture trace;
    ASSERT_EQ(stream->RegisterNewCBufferObjEventHandler(this,
                                                        [](void*, CBufferObj* buffer)
                                                        {
                                                            // Queued and counted before the throw. With two
                                                            // buffers, a third frame would otherwise find none
                                                            // free, and the test would sit out its deadline.
                                                            buffer->queueBuffer();
                                                            ++calls;
                                                            throw std::runtime_error(
                                                                "handler failure");
                                                        }),
              GC_ERR_SUCCESS);
    // One deadline for all three frames, so a missing call costs about 20 s in total and then
    // shows up in the count.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int frame = 1; frame <= 3; ++frame)
    {
        frames();
        while (calls < frame && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(stream->IsRunning());
    EXPECT_TRUE(trace.contains("ThreadRoutine; the new-buffer handler raised an exception: "
                               "handler failure"));
    EXPECT_EQ(stream->UnregisterNewCBufferObjEventHandler(), GC_ERR_SUCCESS);
}

TEST_F(StreamDeliveryTest, AHandlerCannotUnregisterItself)
{
    announceAndQueue(1);
    start();
    struct Context
    {
        CDataStreamObj* stream;
        // 1 stands for "not called yet"; the wait below ends at the first other value.
        std::atomic<GenTLError> result{1};
    } context{stream};
    ASSERT_EQ(stream->RegisterNewCBufferObjEventHandler(
                  &context,
                  [](void* control, CBufferObj*)
                  {
                      auto* c = static_cast<Context*>(control);
                      // Runs on the very thread that unregistering has to end, and a thread cannot
                      // wait for its own end. The call must therefore come back with a refusal.
                      c->result = c->stream->UnregisterNewCBufferObjEventHandler();
                  }),
              GC_ERR_SUCCESS);
    frames();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (context.result == 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(context.result, GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(stream->IsRunning());
    // The same call succeeds from the test's thread, so the refusal left the registration as it
    // was.
    EXPECT_EQ(stream->UnregisterNewCBufferObjEventHandler(), GC_ERR_SUCCESS);
}

TEST_F(StreamDeliveryTest, ClosingTheStreamWhileItsHandlerRunsEndsTheThread)
{
    announceAndQueue(2);
    start();
    Collector collector;
    ASSERT_EQ(stream->RegisterNewCBufferObjEventHandler(&collector, &Collector::handler),
              GC_ERR_SUCCESS);
    frames();
    ASSERT_TRUE(collector.waitFor(1));
    // The handler is still registered here, so closing has to end its thread. That must be done
    // when the call returns, because collector is a local that the handler writes to. One frame
    // was requested, hence exactly one call.
    closeStream();
    EXPECT_EQ(collector.calls, 1);
}

TEST_F(StreamDeliveryTest, HandlerRegistrationRefusals)
{
    Collector collector;
    EXPECT_EQ(stream->RegisterNewCBufferObjEventHandler(&collector, nullptr),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(stream->RegisterNewCBufferObjEventHandler(nullptr, &Collector::handler),
              GC_ERR_INVALID_PARAMETER);
    // Neither refusal may leave a thread running behind it.
    EXPECT_FALSE(stream->IsRunning());
}

TEST_F(StreamDeliveryTest, TheEventRegistrationKeepsItsModeAndRegistersAnewForAnother)
{
    // Opening registered in polling mode: the same mode is refused unreported.
    EXPECT_EQ(stream->RegisterNewBufferEvent(kNewBufferModePolling), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(stream->RegisterNewBufferEvent(kNewBufferModeHandler), GC_ERR_SUCCESS);
    EXPECT_EQ(stream->UnregisterNewBufferEvent(), GC_ERR_SUCCESS);
    EXPECT_EQ(stream->UnregisterNewBufferEvent(), GC_ERR_SUCCESS); // nothing left to unregister
    CBufferObj* buffer = nullptr;
    // Without a registration even a time-out of 0 fails with an error of its own. GC_ERR_TIMEOUT
    // from the same call is thus the sign, here and below, that waits work again.
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 0), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(), "Buffer event not initialized");
    EXPECT_EQ(stream->RegisterNewBufferEvent(kNewBufferModePolling), GC_ERR_SUCCESS);
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 0), GC_ERR_TIMEOUT);

    // Used up by the next unregistration; the one at the end of the test succeeds without any
    // reset.
    injectFault("GCUnregisterEvent", GC_ERR_IO);
    EXPECT_EQ(stream->UnregisterNewBufferEvent(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "GCUnregisterEvent failed: GC_ERR_IO - GC_ERR_IO boom");
    // The producer still holds the registration, and waits still go through it.
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(stream->RegisterNewBufferEvent(kNewBufferModePolling), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(stream->UnregisterNewBufferEvent(), GC_ERR_SUCCESS);
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 0), GC_ERR_NOT_INITIALIZED);
}

TEST_F(StreamDeliveryTest, AFailingWaitIsReported)
{
    // The device's feature-invalidation worker waits on the producer too: stopped, it cannot
    // take the one failing wait meant for the stream.
    device->stopEvents(true);
    ASSERT_FALSE(device->isFeatureInvalidationActive());
    injectFault("EventGetData", GC_ERR_IO);
    CBufferObj* buffer = nullptr;
    // A failed wait becomes KXAPI_ERR_LOW_LEVEL with the producer's code kept in the text, so a
    // caller can tell it from GC_ERR_TIMEOUT, which only means that no buffer came.
    EXPECT_EQ(stream->GetFilledBuffer(&buffer, 100), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "EventGetData failed: GC_ERR_IO - GC_ERR_IO boom");
}
