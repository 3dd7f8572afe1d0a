// A C interface close while the producer refuses its camera's stream close: a device-event
// handler that the close is stopping closes the stream once more (refused again, so the stream's
// handler is served again), and the stream's handler then lists the system's interfaces. The
// interface close must still return.
#include "tlconsumer/include/KXAPI2C.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "Eventually.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

struct Scene
{
    KXAPI2_System* system = nullptr;
    KXAPI2_Device* device = nullptr;
    KXAPI2_DataStream* stream = nullptr;
    std::function<void(const std::string&)> control;
    std::atomic<bool> inEvent{false};
    std::atomic<bool> go{false};
    std::atomic<int32_t> streamClose{1};
    std::atomic<bool> listing{false};
    std::atomic<bool> closed{false};
};

// The device-event handler: once the test lets it go, closes the camera's stream (refused by the
// producer), has a frame sent and returns once the stream's handler is listing.
void onDeviceEvent(void* owner, void*)
{
    Scene* scene = static_cast<Scene*>(owner);
    if (scene->inEvent.exchange(true))
        return;
    if (!eventually([scene] { return scene->go.load(); }))
        return;
    scene->control("fail DSClose 1 -1004 busy");
    scene->streamClose = KXAPI2_Device_CloseDataStream(scene->device, scene->stream);
    scene->control("frame KX0001 1");
    eventually([scene] { return scene->listing.load(); }, std::chrono::seconds(2));
}

// The stream's handler: lists the system's interfaces until the interface close has returned
// (2 s at most).
void onBuffer(void* control, KXAPI2_Buffer*)
{
    Scene* scene = static_cast<Scene*>(control);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!scene->closed && std::chrono::steady_clock::now() < until)
    {
        uint32_t count = 0;
        KXAPI2_System_GetNumInterfaces(scene->system, &count);
        scene->listing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST_F(StressTest, CInterfaceCloseWhileARefusedStreamsHandlerListsTheSystem)
{
    Scene scene;
    scene.control = [this](const std::string& command) { world.control(command); };
    KXAPI2_Interface* iface = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCWorld(&scene.system, &iface, &scene.device));
    world.control("set KX0001 frameRate=0");

    KXAPI2_Event* deviceEvent = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(0, KXAPI2_CreateEvent(4, &deviceEvent));
    ASSERT_EQ(0, KXAPI2_RegisterEvent(scene.device, 4, &handle, 2));
    ASSERT_EQ(0, KXAPI2_RegisterNewEventHandler(deviceEvent, scene.device, &scene, onDeviceEvent,
                                                nullptr, 0, nullptr));
    ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(scene.device, "Stream0", &scene.stream));
    KXAPI2_Buffer* buffers[3] = {};
    ASSERT_NO_FATAL_FAILURE(announceCBuffers(scene.stream, buffers, true));
    ASSERT_EQ(0,
              KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(scene.stream, &scene, onBuffer));
    ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(scene.stream));

    world.control("device-event KX0001 9001");
    ASSERT_TRUE(eventually([&] { return scene.inEvent.load(); }));

    // The interface close: its stream close is refused, then it waits for the event handler.
    world.control("fail DSClose 1 -1004 busy");
    world.control("calls on");
    Watchdog::Worker& closerWorker = dog.worker("interface closer");
    std::atomic<int32_t> closeResult{1};
    std::thread closer(
        [&]
        {
            closeResult = KXAPI2_System_CloseInterface(scene.system, iface);
            scene.closed = true;
            closerWorker.done();
        });
    std::string calls;
    EXPECT_TRUE(eventually(
        [&]
        {
            calls += world.control("calls");
            return calls.find("DSClose") != std::string::npos;
        }))
        << "the interface close closes the stream first";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    self->beat();
    scene.go = true;

    if (!eventually([&] { return scene.closed.load(); }))
    {
        ADD_FAILURE() << "KXAPI2_System_CloseInterface has not returned after 5 s (stream close "
                         "in the handler: "
                      << scene.streamClose << ", stream handler listing: " << scene.listing << ")";
        std::fflush(stdout);
    }
    closer.join();
    self->beat();
    EXPECT_EQ(0, closeResult.load());
    EXPECT_EQ(-1099, scene.streamClose.load());
    // The interface's close deleted its device and the device's stream.
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &deviceEvent));
    for (KXAPI2_Buffer* buffer : buffers)
        EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    EXPECT_EQ(0, KXAPI2_System_Close(scene.system));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(scene.system));
}

} // namespace stress
