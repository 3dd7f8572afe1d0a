// Handlers of two cameras end each other's objects while the producer refuses a close: the
// objects kept open are served by their handlers again (the refused close let the handler's run
// go without waiting for it, and takes the stop back).
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Eventually.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, RefusedCloseBetweenTwoHandlersLeavesTheKeptStreamDelivering)
{
    KXAPI2::Device* first = device("SimGev-KX0001", "SimIf0");
    KXAPI2::Device* second = listedDevice("SimGev-KX0005", "SimIf1");
    first->Open();
    second->Open();
    world.control("set KX0001 frameRate=0");
    world.control("set KX0005 frameRate=0");
    std::atomic<int> arrived{0};
    BufferSet firstBuffers(4), secondBuffers(4);
    KXAPI2::DataStream* firstStream = openedStream(first, firstBuffers);
    KXAPI2::DataStream* secondStream = openedStream(second, secondBuffers);
    Crossing a(arrived), b(arrived);
    a.end = [secondStream] { secondStream->Close(); };
    b.end = [firstStream] { firstStream->Close(); };
    auto onBuffer = [](void* user, KXAPI2::Buffer*) { static_cast<Crossing*>(user)->deliver(); };
    acquireWithHandler(firstStream, &a, onBuffer);
    acquireWithHandler(secondStream, &b, onBuffer);
    // The first DSClose of the two is refused; that stream stays open.
    world.injectFault("DSClose", -1010);
    world.control("frame KX0001 1");
    world.control("frame KX0005 1");
    ASSERT_TRUE(eventually(
        [&]
        {
            self->beat();
            return a.outcome != 0 && b.outcome != 0;
        }));
    ASSERT_NE(firstStream->IsOpen(), secondStream->IsOpen()) << "exactly one close is refused";
    const bool firstKept = firstStream->IsOpen();
    Crossing& kept = firstKept ? a : b;
    const int before = kept.calls;
    world.control(firstKept ? "frame KX0001 1" : "frame KX0005 1");
    EXPECT_TRUE(eventually([&] { return kept.calls > before; }))
        << "the handler of the stream kept open (" << (firstKept ? "KX0001" : "KX0005")
        << ") is not served again";
}

struct Camera
{
    std::function<void()> end;
    std::atomic<int> calls{0};
    std::atomic<int> outcome{0};
};

std::atomic<bool> g_firstEnding{false};

// The first camera's device-event handler closes the second camera; while it waits for the
// second camera's handler, that handler closes the system, which the producer refuses: the
// system stays open and the first camera's handler is served again.
TEST_F(StressTest, RefusedSystemCloseByAHandlerOthersWaitForLeavesTheirHandlersDelivering)
{
    KXAPI2::Device* first = device("SimGev-KX0001", "SimIf0");
    KXAPI2::Device* second = listedDevice("SimGev-KX0005", "SimIf1");
    first->Open();
    second->Open();
    KXAPI2::System* system = KXAPI2::SystemList::GetInstance()->begin()->second;
    g_firstEnding = false;
    Camera a, b;
    a.end = [second, &b]
    {
        // The second camera's handler runs before its camera's close begins.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (b.calls == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        g_firstEnding = true;
        second->Close();
    };
    b.end = [system]
    {
        while (!g_firstEnding)
            std::this_thread::yield();
        // The first handler is now in the second camera's close, waiting for this handler.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        system->Close();
    };
    auto onEvent = [](void* user, KXAPI2::Events::DeviceEvent*)
    {
        auto* camera = static_cast<Camera*>(user);
        if (camera->calls++ != 0)
            return;
        camera->outcome = caught(camera->end).type == "none" ? 1 : 2;
    };
    first->RegisterDeviceEvent(KXAPI2::Events::Handler);
    first->RegisterDeviceEventHandler(&a, onEvent);
    second->RegisterDeviceEvent(KXAPI2::Events::Handler);
    second->RegisterDeviceEventHandler(&b, onEvent);
    world.injectFault("TLClose", -1010);
    world.controlCode("device-event KX0005 9001");
    world.controlCode("device-event KX0001 9001");
    ASSERT_TRUE(eventually(
        [&]
        {
            self->beat();
            return a.outcome != 0 && b.outcome != 0;
        }));
    EXPECT_EQ(2, b.outcome.load()) << "the system's close is refused";
    ASSERT_TRUE(system->IsOpen());
    ASSERT_TRUE(first->IsOpen());
    const int before = a.calls;
    world.controlCode("device-event KX0001 9001");
    EXPECT_TRUE(eventually([&] { return a.calls > before; }))
        << "the first camera's device-event handler is not served again";
}

} // namespace
} // namespace stress
