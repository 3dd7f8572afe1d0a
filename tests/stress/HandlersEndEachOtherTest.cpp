// Two cameras' handlers, each ending what the other camera's handler runs on at the same moment
// (closing that camera, unregistering its device events, closing its stream, also from the image
// callbacks): both calls return, and neither handler thread waits for the other for good.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "Eventually.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;

// The two sides of the image-callback round, by the callback's user value.
Crossing* g_imageSides[2] = {nullptr, nullptr};

class HandlersEndEachOther : public StressTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(HandlersEndEachOther, BothCallsReturn)
{
    const std::string what = GetParam();
    KXAPI2::Device* first = nullptr;
    KXAPI2::Device* second = nullptr;
    std::tie(first, second) = twoOpenCameras();
    std::atomic<int> arrived{0};
    Crossing a(arrived), b(arrived);
    BufferSet firstBuffers(2), secondBuffers(2);
    if (what == "stream" || what == "image")
    {
        KXAPI2::DataStream* firstStream = openedStream(first, firstBuffers);
        KXAPI2::DataStream* secondStream = openedStream(second, secondBuffers);
        a.end = [secondStream] { secondStream->Close(); };
        b.end = [firstStream] { firstStream->Close(); };
        KXAPI2::Events::DataStreamEventControl::NewBufferHandler onBuffer =
            [](void* user, KXAPI2::Buffer*) { static_cast<Crossing*>(user)->deliver(); };
        if (what == "image")
        {
            // The outside module's image callbacks, run on the handler threads before the
            // handlers, end the other stream.
            g_imageSides[0] = &a;
            g_imageSides[1] = &b;
            auto onImage = [](KXAPI2::Buffer*, int32_t side) { g_imageSides[side]->deliver(); };
            ASSERT_TRUE(regImgCall(firstStream, onImage, 0));
            ASSERT_TRUE(regImgCall(secondStream, onImage, 1));
            onBuffer = [](void*, KXAPI2::Buffer*) {};
        }
        acquireWithHandler(firstStream, &a, onBuffer);
        acquireWithHandler(secondStream, &b, onBuffer);
        world.control("frame KX0001 1");
        world.control("frame KX0005 1");
    }
    else
    {
        const bool close = what == "close";
        a.end = [second, close] { close ? second->Close() : second->UnregisterDeviceEvent(); };
        b.end = [first, close] { close ? first->Close() : first->UnregisterDeviceEvent(); };
        auto onEvent = [](void* user, KXAPI2::Events::DeviceEvent*)
        { static_cast<Crossing*>(user)->deliver(); };
        first->RegisterDeviceEvent(Handler);
        first->RegisterDeviceEventHandler(&a, onEvent);
        second->RegisterDeviceEvent(Handler);
        second->RegisterDeviceEventHandler(&b, onEvent);
        world.controlCode("device-event KX0001 9001");
        world.controlCode("device-event KX0005 9001");
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((a.outcome == 0 || b.outcome == 0) && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        self->beat();
    }
    EXPECT_NE(0, a.outcome.load()) << "the first camera's handler never returned from its call";
    EXPECT_NE(0, b.outcome.load()) << "the second camera's handler never returned from its call";
}

INSTANTIATE_TEST_SUITE_P(Ends, HandlersEndEachOther,
                         ::testing::Values("close", "unregister", "stream", "image"), paramText);

// Two cameras' streams, each polled on a thread of its own, whose image callbacks close each
// other's stream at the same moment: both polls return.
TEST_F(StressTest, PolledImageCallbacksCloseEachOthersStream)
{
    KXAPI2::Device* first = nullptr;
    KXAPI2::Device* second = nullptr;
    std::tie(first, second) = twoOpenCameras();
    BufferSet firstBuffers(2), secondBuffers(2);
    KXAPI2::DataStream* firstStream = openedStream(first, firstBuffers);
    KXAPI2::DataStream* secondStream = openedStream(second, secondBuffers);
    std::atomic<int> arrived{0};
    Crossing a(arrived), b(arrived);
    a.end = [secondStream] { secondStream->Close(); };
    b.end = [firstStream] { firstStream->Close(); };
    g_imageSides[0] = &a;
    g_imageSides[1] = &b;
    auto onImage = [](KXAPI2::Buffer*, int32_t side) { g_imageSides[side]->deliver(); };
    ASSERT_TRUE(regImgCall(firstStream, onImage, 0));
    ASSERT_TRUE(regImgCall(secondStream, onImage, 1));
    firstStream->StartAcquisitionContinuous();
    secondStream->StartAcquisitionContinuous();
    std::thread one = pollOnce(firstStream, "first camera's polling caller");
    std::thread two = pollOnce(secondStream, "second camera's polling caller");
    world.control("frame KX0001 1");
    world.control("frame KX0005 1");
    EXPECT_TRUE(eventually(
        [&]
        {
            self->beat();
            return a.outcome != 0 && b.outcome != 0;
        }))
        << "a polling caller's callback never returned from its close";
    one.join();
    two.join();
}

} // namespace
} // namespace stress
