// A C data stream's buffer handler that closes the stream's device while the producer refuses
// the stream's close: with the device closed, the handler's thread ends once the handler returns
// and the stream's handle fails until its close frees it; with the device's close refused too,
// the handler delivers again and a later close ends the stream.
#include "tlconsumer/include/KXAPI2C.h"

#include <atomic>
#include <string>

#include "Eventually.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

struct Closer
{
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* device = nullptr;
    KXAPI2_DataStream* stream = nullptr;
    std::atomic<int> delivered{0};
    // Set: the handler's next call closes the device; its result, 1 until then.
    std::atomic<bool> closeNext{false};
    std::atomic<int32_t> closed{1};
};

// Counts the buffer and queues it again, after closing the device when asked to.
void onBuffer(void* control, KXAPI2_Buffer* buffer)
{
    Closer* closer = static_cast<Closer*>(control);
    ++closer->delivered;
    if (closer->closeNext.exchange(false))
    {
        const int32_t closed = KXAPI2_Interface_CloseDevice(closer->iface, closer->device);
        closer->closed = closed;
        if (closed == 0)
            return;
    }
    KXAPI2_DataStream_QueueBuffer(closer->stream, buffer);
}

class CStreamHandlerClosesItsDevice : public StressTest,
                                      public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CStreamHandlerClosesItsDevice, WhileTheStreamCloseIsRefused)
{
    const bool deviceCloseRefused = std::string(GetParam()) == "refused";
    KXAPI2_System* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(loadScannedCProducer(&system));
    ASSERT_EQ(0, KXAPI2_System_Open(system));
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t threads = threadCount();
        Closer closer;
        ASSERT_NO_FATAL_FAILURE(openCCamera(system, &closer.iface, &closer.device));
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(closer.device, "Stream0", &closer.stream));
        KXAPI2_Buffer* buffers[3] = {};
        ASSERT_NO_FATAL_FAILURE(announceCBuffers(closer.stream, buffers, true));
        ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(closer.stream, &closer,
                                                                         onBuffer));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(closer.stream));
        ASSERT_TRUE(eventually([&] { return closer.delivered >= 2; }));
        self->beat();

        world.control("fail DSClose 1 -1004 busy");
        if (deviceCloseRefused)
            world.control("fail DevClose 1 -1004 busy");
        closer.closeNext = true;
        ASSERT_TRUE(eventually([&] { return closer.closed != 1; }));
        self->beat();
        if (deviceCloseRefused)
        {
            EXPECT_EQ(-1099, closer.closed.load());
            const int before = closer.delivered;
            EXPECT_TRUE(eventually([&] { return closer.delivered > before + 1; }))
                << "the handler delivers again";
            EXPECT_EQ(0, KXAPI2_Interface_CloseDevice(closer.iface, closer.device));
        }
        else
        {
            EXPECT_EQ(0, closer.closed.load());
        }
        self->beat();
        EXPECT_TRUE(eventually([&] { return threadCount() <= threads; }))
            << "the handler's thread runs on";
        uint64_t announced = 0;
        EXPECT_EQ(-1002, KXAPI2_DataStream_GetNumAnnounced(closer.stream, &announced));
        EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(closer.device, closer.stream));
        for (KXAPI2_Buffer* buffer : buffers)
            EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
        EXPECT_EQ(0, KXAPI2_System_CloseInterface(system, closer.iface));
        self->beat();
        if (HasFailure())
            break;
    }
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

INSTANTIATE_TEST_SUITE_P(DeviceCloses, CStreamHandlerClosesItsDevice,
                         ::testing::Values("closed", "refused"), paramText);

} // namespace
} // namespace stress
