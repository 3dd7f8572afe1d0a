// C buffer calls while the buffers' data stream ends: its own close, or the close of its
// interface, which deletes the device and its streams. A buffer call never meets a freed stream;
// a deletion of a buffer waits for the close of its stream, also from the stream's own handler.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tlconsumer/include/KXAPI2C.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

// The information calls a reader makes; each may fail with a code once the stream ends.
void readBuffer(KXAPI2_Buffer* buffer, std::atomic<int>* answered)
{
    uint64_t value = 0;
    uint8_t flag = 0;
    char text[64];
    uint64_t size = sizeof text;
    if (KXAPI2_Buffer_GetSizeFilled(buffer, &value) == 0)
        ++*answered;
    KXAPI2_Buffer_GetIsQueued(buffer, &flag);
    KXAPI2_Buffer_GetTLType(buffer, text, &size);
    size = sizeof text;
    KXAPI2_Buffer_GetPayloadType(buffer, text, &size);
}

class CBufferCalls : public StressTest
{
protected:
    // One round: a stream with three announced buffers, two readers on the first two and a
    // deleter of the third, all under way when close() ends the stream.
    void endStreamWhileBuffersAreUsed(int round, const std::function<int32_t()>& close)
    {
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(device, "Stream0", &stream));
        KXAPI2_Buffer* buffers[3] = {};
        ASSERT_NO_FATAL_FAILURE(announceCBuffers(stream, buffers, false));
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::atomic<int32_t> deleted{1};
        std::vector<std::thread> threads;
        for (int reader = 0; reader < 2; ++reader)
        {
            Watchdog::Worker& worker = dog.worker("reader " + std::to_string(reader));
            threads.emplace_back(
                [&, reader]
                {
                    ++started;
                    while (!stop)
                    {
                        readBuffer(buffers[reader], &answered);
                        worker.beat();
                    }
                    worker.done();
                });
        }
        Watchdog::Worker& deleter = dog.worker("deleter");
        threads.emplace_back(
            [&]
            {
                ++started;
                std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 8)));
                deleted = KXAPI2_DeleteBuffer(buffers[2], 0);
                deleter.done();
            });
        while (started < 3)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 4)));
        EXPECT_EQ(0, close());
        self->beat();
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        self->beat();
        EXPECT_EQ(0, deleted.load());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffers[i], 0));
    }

    KXAPI2_System* system = nullptr;
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* device = nullptr;
    KXAPI2_DataStream* stream = nullptr;
    std::atomic<int> answered{0};
};

TEST_F(CBufferCalls, BuffersOutliveTheirStream)
{
    ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &iface, &device));
    for (int round = 0; round < 200 && !HasFailure(); ++round)
        endStreamWhileBuffersAreUsed(round,
                                     [&] { return KXAPI2_Device_CloseDataStream(device, stream); });
    // The interface's close deletes the camera with its stream.
    for (int round = 0; round < 100 && !HasFailure(); ++round)
    {
        endStreamWhileBuffersAreUsed(round,
                                     [&] { return KXAPI2_System_CloseInterface(system, iface); });
        ASSERT_NO_FATAL_FAILURE(openCCamera(system, &iface, &device));
    }
    EXPECT_GT(answered.load(), 0) << "the readers met an open stream";
    EXPECT_EQ(0, KXAPI2_System_CloseInterface(system, iface));
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

struct HandlerDeletes
{
    Meeting meeting;
    std::atomic<int32_t> information{1};
    std::atomic<int32_t> deleted{1};
    std::atomic<KXAPI2_Buffer*> gone{nullptr};
};

// The first delivery: the handler meets the closer, reads the buffer and deletes it.
void deleteFromHandler(void* user, KXAPI2_Buffer* buffer)
{
    auto* handler = static_cast<HandlerDeletes*>(user);
    if (!handler->meeting.handlerArrives())
        return;
    uint64_t size = 0;
    handler->information = KXAPI2_Buffer_GetMemSize(buffer, &size);
    handler->gone = buffer;
    handler->deleted = KXAPI2_DeleteBuffer(buffer, 0);
}

// The stream's handler uses and deletes a delivered buffer while another thread closes the
// stream: the close waits for the handler, so the handler's calls go on without waiting for it.
TEST_F(CBufferCalls, StreamHandlerDeletesABufferWhileItsStreamCloses)
{
    ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &iface, &device));
    for (int round = 0; round < 12 && !HasFailure(); ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        HandlerDeletes handler;
        handler.meeting.reset(round % 4);
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(device, "Stream0", &stream));
        KXAPI2_Buffer* buffers[3] = {};
        ASSERT_NO_FATAL_FAILURE(announceCBuffers(stream, buffers, true));
        ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(stream, &handler,
                                                                         deleteFromHandler));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
        handler.meeting.closerArrives();
        EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, stream));
        self->beat();
        EXPECT_EQ(0, handler.information.load());
        EXPECT_EQ(0, handler.deleted.load());
        for (KXAPI2_Buffer* buffer : buffers)
        {
            if (buffer != handler.gone.load())
            {
                EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
            }
        }
        self->beat();
    }
    EXPECT_EQ(0, KXAPI2_System_CloseInterface(system, iface));
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

} // namespace
} // namespace stress
