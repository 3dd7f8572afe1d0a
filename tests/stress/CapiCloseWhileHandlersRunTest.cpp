// The C interface's system close while its C handlers deliver and call into the library.
#include "tlconsumer/include/KXAPI2C.h"

#include <atomic>
#include <thread>

#include "StressSupport.h"

namespace stress
{

namespace
{

struct Calls
{
    KXAPI2_Device* device = nullptr;
    KXAPI2_DataStream* stream = nullptr;
    std::atomic<int> buffers{0};
    std::atomic<int> events{0};
};

void onEvent(void* owner, void*)
{
    Calls* calls = static_cast<Calls*>(owner);
    uint8_t open = 0;
    KXAPI2_Device_IsOpen(calls->device, &open);
    ++calls->events;
}

void onBuffer(void* control, KXAPI2_Buffer* buffer)
{
    Calls* calls = static_cast<Calls*>(control);
    uint8_t open = 0;
    KXAPI2_Device_IsOpen(calls->device, &open);
    KXAPI2_DataStream_QueueBuffer(calls->stream, buffer);
    ++calls->buffers;
}

} // namespace

// Each round: a PnP handler on the interface, a device-event handler on the camera and a stream
// whose handler requeues its buffers; the system closes while they run. After the close no
// handler runs any more, and everything opens again.
TEST_F(StressTest, CSystemClosesWhileItsHandlersCallIn)
{
    KXAPI2_System* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(loadScannedCProducer(&system));
    for (int round = 0; round < 6; ++round)
    {
        KXAPI2_Interface* iface = nullptr;
        Calls calls;
        ASSERT_EQ(0, KXAPI2_System_Open(system));
        ASSERT_NO_FATAL_FAILURE(openCCamera(system, &iface, &calls.device));

        KXAPI2_Event* pnp = nullptr;
        KXAPI2_Event* deviceEvent = nullptr;
        void* handle = nullptr;
        ASSERT_EQ(0, KXAPI2_CreateEvent(1000, &pnp));
        ASSERT_EQ(0, KXAPI2_RegisterEvent(iface, 1000, &handle, 2));
        ASSERT_EQ(0,
                  KXAPI2_RegisterNewEventHandler(pnp, iface, &calls, nullptr, onEvent, 0, nullptr));
        ASSERT_EQ(0, KXAPI2_CreateEvent(4, &deviceEvent));
        ASSERT_EQ(0, KXAPI2_RegisterEvent(calls.device, 4, &handle, 2));
        ASSERT_EQ(0, KXAPI2_RegisterNewEventHandler(deviceEvent, calls.device, &calls, onEvent,
                                                    nullptr, 0, nullptr));
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(calls.device, "Stream0", &calls.stream));
        KXAPI2_Buffer* buffers[3] = {};
        ASSERT_NO_FATAL_FAILURE(announceCBuffers(calls.stream, buffers, true));
        ASSERT_EQ(
            0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(calls.stream, &calls, onBuffer));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(calls.stream));
        world.control("device-event KX0001 9001");
        world.control("pnp SimIf0 1 KX0001");
        while (calls.buffers < 2)
            std::this_thread::yield();
        self->beat();

        // Mid-delivery: frames keep coming while the system closes.
        EXPECT_EQ(0, KXAPI2_System_Close(system));
        const int buffersAfter = calls.buffers;
        const int eventsAfter = calls.events;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(buffersAfter, calls.buffers) << "no buffer handler after the close";
        EXPECT_EQ(eventsAfter, calls.events) << "no event handler after the close";
        // The stream object stays the caller's until it closes it.
        EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(calls.device, calls.stream));
        EXPECT_EQ(0, KXAPI2_ReleaseEvent(1000, &pnp));
        EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &deviceEvent));
        for (KXAPI2_Buffer* buffer : buffers)
            EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
        self->beat();
    }
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

} // namespace stress
