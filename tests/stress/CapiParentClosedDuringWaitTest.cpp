// A wait for a filled buffer on a data stream of the C interface while the stream's system,
// interface or device closes: the close ends the wait. The stream's handle stays the caller's
// until KXAPI2_Device_CloseDataStream (its calls fail with a code meanwhile), unless the close
// deleted its device (KXAPI2_System_CloseInterface deletes the interface's devices).
#include <atomic>
#include <string>
#include <thread>

#include "tlconsumer/include/KXAPI2C.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

class CParentClosedDuringWait : public StressTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CParentClosedDuringWait, TheCloseEndsTheWait)
{
    const std::string parent = GetParam();
    KXAPI2_System* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(loadScannedCProducer(&system));
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        KXAPI2_Interface* iface = nullptr;
        KXAPI2_Device* device = nullptr;
        KXAPI2_DataStream* stream = nullptr;
        ASSERT_EQ(0, KXAPI2_System_Open(system));
        ASSERT_NO_FATAL_FAILURE(openCCamera(system, &iface, &device));
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(device, "Stream0", &stream));
        KXAPI2_Buffer* buffers[2] = {};
        ASSERT_NO_FATAL_FAILURE(announceCBuffers(stream, buffers, true));

        // No acquisition: the wait lasts until something ends it.
        std::atomic<int32_t> waited{1};
        Watchdog::Worker& waiter = dog.worker("wait for a filled buffer");
        std::thread wait(
            [&]
            {
                KXAPI2_Buffer* filled = nullptr;
                waited = KXAPI2_DataStream_GetFilledBuffer(stream, &filled, 60000);
                waiter.done();
            });
        runFor(100);
        int32_t closed = 0;
        if (parent == "system")
            closed = KXAPI2_System_Close(system);
        else if (parent == "interface")
            closed = KXAPI2_System_CloseInterface(system, iface);
        else
            closed = KXAPI2_Interface_CloseDevice(iface, device);
        self->beat();
        EXPECT_EQ(0, closed);
        wait.join();
        self->beat();
        EXPECT_NE(0, waited.load()) << "the wait got a buffer";

        if (parent != "interface")
        {
            void* user = nullptr;
            EXPECT_NE(0, KXAPI2_DataStream_QueueBuffer(stream, buffers[0]));
            KXAPI2_DataStream_RevokeBuffer(stream, buffers[1], &user);
            EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, stream));
        }
        for (KXAPI2_Buffer* buffer : buffers)
            EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
        if (parent != "interface")
            KXAPI2_System_CloseInterface(system, iface);
        if (parent != "system")
        {
            EXPECT_EQ(0, KXAPI2_System_Close(system));
        }
        if (HasFailure())
            break;
    }
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

INSTANTIATE_TEST_SUITE_P(Parents, CParentClosedDuringWait,
                         ::testing::Values("system", "interface", "device"), paramText);

} // namespace
} // namespace stress
