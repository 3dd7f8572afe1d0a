// Handlers of two cameras end or replace each other's objects while a close or a registration is
// refused: the objects kept as they were are served by their handlers again (the refused call let
// the handler's run go without waiting for it, and takes the stop back).
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>

#include "Eventually.h"
#include "tlconsumer/include/KXAPI2C.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, RefusedCloseBetweenTwoHandlersLeavesTheKeptStreamDelivering)
{
    KXAPI2::Device* first = nullptr;
    KXAPI2::Device* second = nullptr;
    std::tie(first, second) = twoOpenCameras();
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
    KXAPI2::Device* first = nullptr;
    KXAPI2::Device* second = nullptr;
    std::tie(first, second) = twoOpenCameras();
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

namespace stress
{
namespace
{

// A C event whose handler is replaced on its own event object.
struct CHandlerSide
{
    KXAPI2_Device* device = nullptr;
    KXAPI2_Event* event = nullptr;
};

void onCEvent(void* owner, void*)
{
    static_cast<Crossing*>(owner)->deliver();
}

// Through the C interface, each camera's device-event handler registers the other camera's
// handler anew at the same moment: one registration is refused (the other camera's handler waits
// for this one), and the refused camera's handler, left as it was, is served again.
TEST_F(StressTest, CRegistrationRefusedBetweenTwoHandlersLeavesItsHandlerDelivering)
{
    KXAPI2_System* system = nullptr;
    KXAPI2_Interface* firstIface = nullptr;
    KXAPI2_Interface* secondIface = nullptr;
    CHandlerSide first, second;
    ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &firstIface, &first.device));
    uint8_t changed = 0;
    ASSERT_EQ(0, KXAPI2_System_OpenInterface(system, "SimIf1", &secondIface));
    ASSERT_EQ(0, KXAPI2_Interface_UpdateDeviceList(secondIface, &changed, 1000));
    ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(secondIface, "SimGev-KX0005", &second.device));
    std::atomic<int> arrived{0};
    Crossing a(arrived), b(arrived);
    auto registerOn = [](CHandlerSide& side, Crossing& owner)
    {
        return KXAPI2_RegisterNewEventHandler(side.event, side.device, &owner, onCEvent, nullptr, 0,
                                              nullptr);
    };
    for (CHandlerSide* side : {&first, &second})
    {
        void* handle = nullptr;
        ASSERT_EQ(0, KXAPI2_CreateEvent(4, &side->event));
        ASSERT_EQ(0, KXAPI2_RegisterEvent(side->device, 4, &handle, 2));
    }
    ASSERT_EQ(0, registerOn(first, a));
    ASSERT_EQ(0, registerOn(second, b));
    std::atomic<int> firstCode{1}, secondCode{1};
    a.end = [&] { secondCode = registerOn(second, b); };
    b.end = [&] { firstCode = registerOn(first, a); };
    world.control("device-event KX0001 9001");
    world.control("device-event KX0005 9001");
    ASSERT_TRUE(eventually(
        [&]
        {
            self->beat();
            return a.outcome != 0 && b.outcome != 0;
        }));
    EXPECT_NE(firstCode == 0, secondCode == 0) << "exactly one registration is refused";
    const int firstBefore = a.calls;
    const int secondBefore = b.calls;
    world.control("device-event KX0001 9001");
    world.control("device-event KX0005 9001");
    EXPECT_TRUE(eventually([&] { return a.calls > firstBefore; }))
        << "the first camera's handler is not served again";
    EXPECT_TRUE(eventually([&] { return b.calls > secondBefore; }))
        << "the second camera's handler is not served again";
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &first.event));
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &second.event));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

} // namespace
} // namespace stress
