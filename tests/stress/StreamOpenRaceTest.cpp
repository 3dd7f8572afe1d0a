// Opens of a data stream racing another open or the stream's close (also one the producer
// refuses): an open either opens the stream or finds it already opened, and the producer is
// asked to open the stream once per open that succeeded. Through the public classes and the C
// interface.
#include <atomic>
#include <functional>
#include <sstream>
#include <string>

#include "tlconsumer/include/KXAPI2C.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

class StreamOpens : public StressTest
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

    // Runs round 300 times on the camera of a C world whose producer logs its calls, then
    // unloads the producer; a fatal failure ends the rounds.
    void cRounds(const std::function<void(int, KXAPI2_Device*)>& round)
    {
        KXAPI2_System* system = nullptr;
        KXAPI2_Interface* iface = nullptr;
        KXAPI2_Device* camera = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &iface, &camera));
        world.control("calls on");
        for (int i = 0; i < 300 && !HasFatalFailure(); ++i)
        {
            SCOPED_TRACE("round " + std::to_string(i));
            round(i, camera);
        }
        EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
    }
};

class StreamOpenRacing : public StreamOpens, public ::testing::WithParamInterface<const char*>
{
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

// Through the C interface: of two opens of one stream, one opens it while the other finds it
// opened (also while the first is still binding the stream's handle).
TEST_F(StreamOpens, TwoCOpensOpenTheStreamOnce)
{
    cRounds(
        [&](int, KXAPI2_Device* camera)
        {
            KXAPI2_DataStream* streams[2] = {};
            int32_t results[2] = {1, 1};
            const auto opener = [&](int i) -> std::function<void()> {
                return [&, i]
                { results[i] = KXAPI2_Device_OpenDataStream(camera, "Stream0", &streams[i]); };
            };
            race("first opener", opener(0), "second opener", opener(1));
            const int first = results[0] == 0 ? 0 : 1;
            EXPECT_EQ(0, results[first]);
            EXPECT_EQ(-1004, results[1 - first]);
            EXPECT_EQ(1, producerOpens());
            ASSERT_EQ(0, KXAPI2_Device_CloseDataStream(camera, streams[first]));
        });
}

// Through the C interface: opens of a stream whose close (also one the producer refuses) is
// under way either open it anew once the close is over or find it opened; the producer is asked
// to open it only by the opens that succeed.
TEST_F(StreamOpens, COpensRacingTheCloseOpenOnceOrFindTheStreamOpened)
{
    cRounds(
        [&](int round, KXAPI2_Device* camera)
        {
            const bool refused = round % 3 == 2;
            KXAPI2_DataStream* stream = nullptr;
            ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(camera, "Stream0", &stream));
            if (refused)
                world.injectFault("DSClose", -1010);
            std::atomic<bool> closed{false};
            int32_t closing = 1;
            int opens = 0;
            KXAPI2_DataStream* reopened = nullptr;
            const std::function<void()> opener = [&]
            {
                for (int i = 0; i < 10 && !closed && !reopened; ++i)
                {
                    KXAPI2_DataStream* out = nullptr;
                    const int32_t r = KXAPI2_Device_OpenDataStream(camera, "Stream0", &out);
                    EXPECT_TRUE(r == 0 || r == -1004) << r;
                    if (r == 0)
                    {
                        ++opens;
                        reopened = out;
                    }
                }
            };
            const std::function<void()> closer = [&]
            {
                closing = KXAPI2_Device_CloseDataStream(camera, stream);
                closed = true;
            };
            race("opener", opener, "closer", closer);
            world.control("clear-faults");
            EXPECT_EQ(refused ? -1099 : 0, closing);
            // A refused close leaves the stream open, so no open can have worked.
            if (refused)
            {
                EXPECT_EQ(0, opens);
            }
            EXPECT_EQ(1 + opens, producerOpens());
            if (refused)
            {
                ASSERT_EQ(0, KXAPI2_Device_CloseDataStream(camera, stream));
            }
            if (reopened)
            {
                ASSERT_EQ(0, KXAPI2_Device_CloseDataStream(camera, reopened));
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Rivals, StreamOpenRacing,
                         ::testing::Values("Open", "Close", "RefusedClose"), paramText);

} // namespace
} // namespace stress
