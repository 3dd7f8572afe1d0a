// Two cameras' handlers, each ending what the other camera's handler runs on at the same moment
// (closing that camera, unregistering its device events, closing its stream): both calls
// return, and neither handler thread waits for the other for good.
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

using KXAPI2::Events::Handler;

std::atomic<int> g_arrived{0};

struct Cross
{
    // What the handler ends of the other camera.
    std::function<void()> end;
    std::atomic<int> calls{0};
    // 0 until the handler's call on the other camera returned or threw.
    std::atomic<int> outcome{0};

    // The handler's first delivery: once both handlers are in theirs, end the other's.
    void deliver()
    {
        if (calls++ != 0)
            return;
        ++g_arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (g_arrived < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        outcome = caught(end).type == "none" ? 1 : 2;
    }
};

class HandlersEndEachOther : public StressTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(HandlersEndEachOther, BothCallsReturn)
{
    const std::string what = GetParam();
    KXAPI2::Device* first = device("SimGev-KX0001", "SimIf0");
    KXAPI2::Device* second = listedDevice("SimGev-KX0005", "SimIf1");
    first->Open();
    second->Open();
    g_arrived = 0;
    Cross a, b;
    BufferSet firstBuffers(2), secondBuffers(2);
    if (what == "stream")
    {
        world.control("set KX0001 frameRate=0");
        world.control("set KX0005 frameRate=0");
        KXAPI2::DataStream* firstStream = openedStream(first, firstBuffers);
        KXAPI2::DataStream* secondStream = openedStream(second, secondBuffers);
        a.end = [secondStream] { secondStream->Close(); };
        b.end = [firstStream] { firstStream->Close(); };
        auto onBuffer = [](void* user, KXAPI2::Buffer*) { static_cast<Cross*>(user)->deliver(); };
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
        { static_cast<Cross*>(user)->deliver(); };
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
                         ::testing::Values("close", "unregister", "stream"), paramText);

} // namespace
} // namespace stress
