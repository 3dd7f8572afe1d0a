// A polling caller's image callback still runs while another thread closes its stream or its
// system: a wait of the callback for a further image ends with the close, and the buffer it was
// handed stays readable until it returns.
#include <atomic>
#include <string>
#include <thread>

#include "StressSupport.h"

namespace stress
{
namespace
{

struct CallbackRound
{
    Meeting meeting;
    KXAPI2::DataStream* stream = nullptr;
    // What the callback's call threw once the close was under way; "" until it ran.
    Caught outcome;
    std::atomic<bool> returned{false};
};

CallbackRound g_round;

// Waits for a further image of its own stream.
void onImagePolls(KXAPI2::Buffer*, int32_t)
{
    if (!g_round.meeting.handlerArrives())
        return;
    g_round.outcome = caught([] { g_round.stream->GetFilledBuffer(4294967295u); });
    g_round.returned = true;
}

// Reads the buffer it was handed.
void onImageReads(KXAPI2::Buffer* buffer, int32_t)
{
    if (!g_round.meeting.handlerArrives())
        return;
    g_round.outcome = caught([buffer] { (void)buffer->GetSizeFilled(); });
    g_round.returned = true;
}

class ImageCallbackDuringClose : public StressTest
{
protected:
    // Opens the camera's stream with callback set, sends one frame, which a new polling thread
    // takes, and runs close once the callback is in.
    void round(KXAPI2_ImageCallback callback, const std::function<void()>& close)
    {
        world.control("set KX0001 frameRate=0");
        KXAPI2::DataStream* stream = cameraStream();
        BufferSet buffers(2);
        stream->Open();
        buffers.queueOn(stream);
        g_round.stream = stream;
        g_round.outcome = Caught();
        g_round.returned = false;
        // The callback's call comes once the close is under way.
        g_round.meeting.reset(50);
        ASSERT_TRUE(regImgCall(stream, callback, 0));
        stream->StartAcquisitionContinuous();
        world.control("frame KX0001 1");
        std::thread poller = pollOnce(stream);
        g_round.meeting.closerArrives();
        self->beat();
        const Caught closed = caught(close);
        self->beat();
        poller.join();
        EXPECT_EQ("none", closed.type) << closed.description;
        EXPECT_TRUE(g_round.returned.load());
    }
};

TEST_F(ImageCallbackDuringClose, AWaitForAFilledBufferEndsWithTheStreamsClose)
{
    round(&onImagePolls, [] { g_round.stream->Close(); });
    EXPECT_FALSE(g_round.stream->IsOpen());
}

TEST_F(ImageCallbackDuringClose, TheBufferStaysReadableWhileTheSystemCloses)
{
    round(&onImageReads, [this] { camera->GetParent()->GetParent()->Close(); });
    EXPECT_EQ("none", g_round.outcome.type) << g_round.outcome.description;
}

} // namespace
} // namespace stress
