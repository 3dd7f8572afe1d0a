// A new-buffer handler that ends its own stream while another thread closes that stream or its
// system: either order ends with the stream gone and each call done with a code.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tlconsumer/include/KXAPI2C.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;

class HandlerEndsItsStreamWhileClosed : public StressTest,
                                        public ::testing::WithParamInterface<const char*>
{
};

TEST_P(HandlerEndsItsStreamWhileClosed, ErasedFromItsList)
{
    const std::string closer = GetParam();
    world.control("set KX0001 frameRate=0");
    static Meeting meeting;
    static std::atomic<int> outcome;
    KXAPI2::System* system = openSystem();
    for (int round = 0; round < 6; ++round)
    {
        KXAPI2::Device* camera = reopenedCamera(system);
        KXAPI2::DataStreamList* streams = camera->GetDataStreams();
        BufferSet buffers(2);
        KXAPI2::DataStream* stream = openedStream(camera, buffers);
        // The handler ends its stream at once in even rounds and a little later in odd ones,
        // so both orders occur.
        meeting.reset(round % 2 != 0 ? 5 : 0);
        outcome = 0;
        stream->RegisterNewBufferEvent(Handler);
        stream->RegisterNewBufferEventHandler(streams,
                                              [](void* user, KXAPI2::Buffer*)
                                              {
                                                  meeting.handlerArrives();
                                                  outcome = eraseStreamFromHandler(user);
                                              });
        stream->StartAcquisitionContinuous();
        world.control("frame KX0001 1");
        meeting.closerArrives();
        self->beat();
        try
        {
            if (closer == "stream")
                stream->Close();
            else
                system->Close();
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            // The handler erased the stream while the close waited for it: its object is gone.
            EXPECT_STREQ("ObjectInvalidException", e.GetType().get());
        }
        while (outcome == 0)
            std::this_thread::yield();
        self->beat();
        EXPECT_EQ(1, outcome.load()) << "the handler's erase failed";
        streams->clear();
        EXPECT_EQ(0u, streams->size());
    }
}

INSTANTIATE_TEST_SUITE_P(Closers, HandlerEndsItsStreamWhileClosed,
                         ::testing::Values("stream", "system"));

} // namespace
} // namespace stress
