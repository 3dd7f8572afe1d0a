// A new-buffer handler registered while its stream closes (after the close stopped the handler
// before it) deletes a listed buffer once the stream is closed to calls: the close, which joins
// that handler, and the deletion both end.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "StressSupport.h"

namespace stress
{
namespace
{

// One round: the first handler meets the closer; a handler thread started by a registration
// after it deletes doomed once the stream is closed to calls.
struct LateDeletion
{
    Meeting meeting;
    // The first handler has let the close go on; its thread has ended.
    std::atomic<bool> released{false};
    std::atomic<bool> firstEnded{false};
    KXAPI2::DataStream* stream = nullptr;
    std::unique_ptr<KXAPI2::Buffer>* doomed = nullptr;
    std::atomic<int> deleted{0};
};

LateDeletion g_round;

// Marks the handler thread it belongs to as the first one's; tells when that thread ends.
struct FirstHandler
{
    bool first = false;
    ~FirstHandler()
    {
        if (first)
            g_round.firstEnded = true;
    }
};

void onBuffer(void*, KXAPI2::Buffer*)
{
    thread_local FirstHandler handlerThread;
    if (handlerThread.first || !g_round.released)
    {
        handlerThread.first = true;
        if (g_round.meeting.handlerArrives())
            g_round.released = true;
        return;
    }
    try
    {
        while (g_round.stream->IsOpen())
            std::this_thread::yield();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    g_round.doomed->reset();
    ++g_round.deleted;
}

TEST_F(StressTest, HandlerRegisteredDuringCloseDeletesABuffer)
{
    world.control("set KX0001 frameRate=0");
    KXAPI2::DataStream* stream = cameraStream();
    g_round.stream = stream;
    // The registration comes at the right moment in a few rounds only.
    int deletions = 0;
    for (int round = 0; round < 500 && deletions < 2 && !HasFailure(); ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        stream->Open();
        BufferSet buffers(4);
        buffers.queueOn(stream);
        g_round.meeting.reset(2);
        g_round.released = false;
        g_round.firstEnded = false;
        g_round.deleted = 0;
        g_round.doomed = &buffers.buffers[3];
        acquireWithHandler(stream, nullptr, onBuffer);
        // The first handler takes one; the others wait in the output queue for a later one.
        world.control("frame KX0001 3");
        // One registration once the close has stopped the first handler's thread: in some
        // rounds before the close refuses calls.
        Watchdog::Worker& worker = dog.worker("registrar");
        std::thread registrar(
            [&]
            {
                while (!g_round.firstEnded)
                    std::this_thread::yield();
                (void)caught([&] { stream->RegisterNewBufferEventHandler(nullptr, onBuffer); });
                worker.done();
            });
        g_round.meeting.closerArrives();
        const Caught closed = caught([&] { stream->Close(); });
        self->beat();
        registrar.join();
        EXPECT_EQ("none", closed.type) << closed.description;
        EXPECT_FALSE(stream->IsOpen());
        deletions += g_round.deleted;
    }
}

} // namespace
} // namespace stress
