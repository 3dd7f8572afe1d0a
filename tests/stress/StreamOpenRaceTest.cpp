// Opens of a data stream racing another open or the stream's close (also one the producer
// refuses): an open either opens the stream or finds it already opened, and the producer is
// asked to open the stream once per open that succeeded.
#include <atomic>
#include <functional>
#include <sstream>
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

class StreamOpenRacing : public StressTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The producer's opens of a data stream since the last call.
    int producerOpens()
    {
        std::istringstream log(world.control("calls"));
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.rfind("DevOpenDataStream ", 0) == 0 ? 1 : 0;
        return count;
    }
};

// An open's outcome: 1 when it opened, 0 when it found the stream opened, else a test failure.
int opened(const Caught& open)
{
    if (open.type == "none")
        return 1;
    EXPECT_EQ("ResourceInUseException", open.type) << open.description;
    EXPECT_EQ("DataStream Stream0 is already opened.", open.description);
    return 0;
}

TEST_P(StreamOpenRacing, OpensOnceOrFindsTheStreamOpened)
{
    // The rival of the open: a second open of the closed stream, or the close of the open one,
    // which the producer may refuse.
    const std::string rival = GetParam();
    const bool closes = rival != "Open";
    const bool closeRefused = rival == "RefusedClose";
    KXAPI2::DataStream* stream = cameraStream();
    const std::function<void()> open = [stream] { stream->Open(); };
    const std::function<void()> close = [stream] { stream->Close(); };
    world.control("calls on");
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        if (closes)
        {
            ASSERT_EQ("none", caught(open).type);
        }
        if (closeRefused)
            world.injectFault("DSClose", -1010);
        std::atomic<int> opens{0};
        std::atomic<bool> closed{false};
        Caught closing;
        // Against a close, opens go on until it has ended.
        const std::function<void()> opener = [&]
        {
            for (int i = 0; i < (closes ? 10 : 1) && !closed; ++i)
                opens += opened(caught(open));
        };
        const std::function<void()> closer = [&]
        {
            closing = caught(close);
            closed = true;
        };
        race("opener", opener, "rival", closes ? closer : opener);
        world.control("clear-faults");
        if (closes)
        {
            EXPECT_EQ(closeRefused ? "LowLevelException" : "none", closing.type)
                << closing.description;
        }
        else
        {
            EXPECT_EQ(1, opens);
        }
        // One open before the race when the rival closes.
        EXPECT_EQ(opens + (closes ? 1 : 0), producerOpens());
        // Open unless a close that worked came last; its close leaves nothing open at the
        // producer for the next round.
        const bool expectOpen = !closes || closeRefused || opens == 1;
        ASSERT_EQ(expectOpen, stream->IsOpen());
        if (!expectOpen)
        {
            ASSERT_EQ("none", caught(open).type);
        }
        ASSERT_EQ("none", caught(close).type);
        ASSERT_FALSE(stream->IsOpen());
        producerOpens();
    }
}

INSTANTIATE_TEST_SUITE_P(Rivals, StreamOpenRacing,
                         ::testing::Values("Open", "Close", "RefusedClose"), paramText);

} // namespace
} // namespace stress
