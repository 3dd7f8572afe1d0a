// A data stream's new-buffer handler that closes the stream's system or device while other
// threads read the stream and close it: the handler's close closes that stream too, the handler's
// thread ends by itself, and the stream opens again and delivers to a new handler.
#include <atomic>
#include <string>

#include "Eventually.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

// The handler's close: made at its first call of a round.
struct ParentClose
{
    KXAPI2::System* system = nullptr;
    KXAPI2::Device* camera = nullptr;
    bool device = false;
    std::atomic<int> calls{0};
    // What the close threw ("none"), set before closes counts it.
    std::string outcome;
    std::atomic<int> closes{0};

    void reset(KXAPI2::System* owner, KXAPI2::Device* parent)
    {
        system = owner;
        camera = parent;
        calls = 0;
        closes = 0;
    }

    void called()
    {
        if (calls++ != 0)
            return;
        outcome = caught(
                      [this]
                      {
                          if (device)
                              camera->Close();
                          else
                              system->Close();
                      })
                      .type;
        ++closes;
    }
};

ParentClose g_close;

class StreamHandlerClosesItsParent : public StressTest,
                                     public ::testing::WithParamInterface<const char*>
{
};

TEST_P(StreamHandlerClosesItsParent, AndTheStreamIsClosed)
{
    g_close.device = std::string(GetParam()) == "device";
    world.control("set KX0001 frameRate=0");
    KXAPI2::System* system = openSystem();
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        KXAPI2::Device* camera = reopenedCamera(system);
        KXAPI2::DataStream* stream = listedStream(camera);
        ASSERT_EQ("none", caught([&] { stream->Open(); }).type);
        KXAPI2::BufferList* list = stream->GetBufferList();
        BufferSet buffers(2);
        buffers.queueOn(stream);
        g_close.reset(system, camera);
        const size_t threads = threadCount();
        acquireWithHandler(stream, &g_close,
                           [](void* user, KXAPI2::Buffer*)
                           { static_cast<ParentClose*>(user)->called(); });
        repeat("stream reader",
               [&]
               {
                   stream->IsOpen();
                   stream->GetIsGrabbing();
               });
        // Its own close waits for the handler, which closes the stream meanwhile.
        repeat("stream closer",
               [&]
               {
                   if (g_close.calls != 0)
                       stream->Close();
               });
        world.control("frame KX0001 1");
        ASSERT_TRUE(eventually([] { return g_close.closes == 1; }));
        self->beat();
        stopAll();
        EXPECT_EQ("none", g_close.outcome);
        EXPECT_FALSE(stream->IsOpen());
        EXPECT_EQ("ObjectInvalidException", caught([&] { stream->StopAcquisition(); }).type);
        EXPECT_EQ(0u, list->size());
        EXPECT_EQ(1, g_close.calls.load());
        EXPECT_TRUE(eventually([&] { return threadCount() <= threads; }))
            << "the handler's thread runs on";
    }
}

INSTANTIATE_TEST_SUITE_P(Closers, StreamHandlerClosesItsParent,
                         ::testing::Values("system", "device"), paramText);

} // namespace
} // namespace stress
