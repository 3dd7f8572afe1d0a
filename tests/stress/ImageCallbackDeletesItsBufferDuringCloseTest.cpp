// A polling caller's image callback deletes the listed buffer it was handed while another thread
// closes the stream, closes its device or erases the stream: the deletion and the close both end.
// An image callback closes or erases its stream while another thread sets the callback: both end.
#include <atomic>
#include <chrono>
#include <functional>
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

// Rounds on the camera's stream whose image callback ends something; the parameter names what.
class ImageCallbackTest : public StressTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // Sets callback, starts the acquisition and sends one frame, which a new polling thread
    // takes.
    std::thread pollOneFrame(KXAPI2::DataStream* stream, KXAPI2_ImageCallback callback)
    {
        EXPECT_TRUE(regImgCall(stream, callback, 0));
        stream->StartAcquisitionContinuous();
        world.control("frame KX0001 1");
        return pollOnce(stream);
    }

    // Ends what the parameter names: "stream" closes it, "device" its camera, else it is erased.
    void end(KXAPI2::Device* camera, KXAPI2::DataStream* stream)
    {
        const std::string closer = GetParam();
        if (closer == "stream")
            stream->Close();
        else if (closer == "device")
            camera->Close();
        else
            camera->GetDataStreams()->erase("Stream0");
    }
};

using ImageCallbackDeletesItsBuffer = ImageCallbackTest;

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
        std::thread poller = pollOneFrame(stream, &onImageDeletes);
        g_deletion.meeting.closerArrives();
        self->beat();
        const Caught closed = caught([&] { end(camera, stream); });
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

// One round: the callback meets the thread setting the callback, then ends its stream.
struct CallbackEnding
{
    Meeting meeting;
    std::function<void()> end;
    Caught ended;
};

CallbackEnding g_ending;

void onImageEnds(KXAPI2::Buffer*, int32_t)
{
    if (g_ending.meeting.handlerArrives())
        g_ending.ended = caught(g_ending.end);
}

using ImageCallbackEndsItsStream = ImageCallbackTest;

TEST_P(ImageCallbackEndsItsStream, WhileTheCallbackIsSet)
{
    const std::string closer = GetParam();
    world.control("set KX0001 frameRate=0");
    KXAPI2::System* system = openSystem();
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        KXAPI2::Device* camera = reopenedCamera(system);
        KXAPI2::DataStreamList* streams = camera->GetDataStreams();
        BufferSet buffers(2);
        KXAPI2::DataStream* stream = openedStream(camera, buffers);
        // The setter waits for the callback in odd rounds; in even ones it comes after the end.
        g_ending.meeting.reset(round % 2 != 0 ? 30 : 0);
        g_ending.end = [&] { end(camera, stream); };
        std::thread poller = pollOneFrame(stream, &onImageEnds);
        g_ending.meeting.closerArrives();
        if (round % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        self->beat();
        // Whether the stream is still there to take it depends on the order.
        (void)regImgCall(stream, nullptr, 0);
        self->beat();
        poller.join();
        EXPECT_EQ("none", g_ending.ended.type) << g_ending.ended.description;
        if (closer == "erase")
        {
            EXPECT_EQ(0u, streams->size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Closers, ImageCallbackEndsItsStream, ::testing::Values("stream", "erase"),
                         paramText);

} // namespace
} // namespace stress
