// A polling caller's image callback deletes the listed buffer it was handed while another thread
// closes the stream, closes its device or erases the stream: the deletion and the close both end.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "StressSupport.h"

namespace stress
{
namespace
{

// One round: the callback meets the closer, then deletes the buffer it was handed.
struct CallbackDeletion
{
    Meeting meeting;
    BufferSet* buffers = nullptr;
    std::atomic<int> deleted{0};
};

CallbackDeletion g_deletion;

void onImageDeletes(KXAPI2::Buffer* buffer, int32_t)
{
    if (!g_deletion.meeting.handlerArrives())
        return;
    for (auto& owned : g_deletion.buffers->buffers)
        if (owned.get() == buffer)
            owned.reset();
    ++g_deletion.deleted;
}

class ImageCallbackDeletesItsBuffer : public StressTest,
                                      public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ImageCallbackDeletesItsBuffer, WhileTheStreamCloses)
{
    const std::string closer = GetParam();
    world.control("set KX0001 frameRate=0");
    KXAPI2::System* system = openSystem();
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        KXAPI2::Device* camera = reopenedCamera(system);
        KXAPI2::DataStreamList* streams = camera->GetDataStreams();
        BufferSet buffers(2);
        KXAPI2::DataStream* stream = openedStream(camera, buffers);
        g_deletion.buffers = &buffers;
        g_deletion.deleted = 0;
        // The deletion comes at once in even rounds and while the close waits in odd ones.
        g_deletion.meeting.reset(round % 2 != 0 ? 20 : 0);
        ASSERT_TRUE(regImgCall(stream, &onImageDeletes, 0));
        stream->StartAcquisitionContinuous();
        world.control("frame KX0001 1");
        Watchdog::Worker& worker = dog.worker("polling caller");
        std::thread poller(
            [&]
            {
                (void)caught([&] { stream->GetFilledBuffer(5000); });
                worker.done();
            });
        g_deletion.meeting.closerArrives();
        self->beat();
        const Caught closed = caught(
            [&]
            {
                if (closer == "stream")
                    stream->Close();
                else if (closer == "device")
                    camera->Close();
                else
                    streams->erase("Stream0");
            });
        self->beat();
        poller.join();
        EXPECT_EQ("none", closed.type) << closed.description;
        EXPECT_EQ(1, g_deletion.deleted.load());
        if (closer == "erase")
            EXPECT_EQ(0u, streams->size());
        else
            EXPECT_FALSE(stream->IsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Closers, ImageCallbackDeletesItsBuffer,
                         ::testing::Values("stream", "device", "erase"), paramText);

} // namespace
} // namespace stress
