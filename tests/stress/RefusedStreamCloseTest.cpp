// Stream closes the producer refuses while frames arrive, the stream's handler delivers and
// another thread reads the camera: after each refusal the handler delivers again, and the close
// the producer takes ends the stream. Through the public classes and the C interface.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tlconsumer/include/KXAPI2C.h"
#include "Eventually.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

constexpr int kRounds = 20;

// True once count has grown past its present value within 5 s.
bool deliveredAgain(const std::atomic<int>& count)
{
    const int before = count;
    return eventually([&] { return count > before; });
}

TEST_F(StressTest, RefusedStreamClosesLeaveThePublicHandlerDelivering)
{
    world.control("set KX0001 frameRate=0");
    openSystem();
    KXAPI2::Device* camera = listedDevice("SimGev-KX0001", "SimIf0");
    camera->Open();
    KXAPI2::DataStream* stream = listedStream(camera);
    stream->Open();
    BufferSet buffers(4);
    buffers.queueOn(stream);
    static std::atomic<int> delivered;
    delivered = 0;
    acquireWithHandler(stream, nullptr,
                       [](void*, KXAPI2::Buffer* buffer)
                       {
                           ++delivered;
                           buffer->QueueBuffer();
                       });
    repeat("frame source", [&] { world.controlCode("frame KX0001 1"); });
    repeat("node reader", [&] { camera->GetRemoteNode("Width")->GetInt(); });
    for (int round = 0; round < kRounds; ++round)
    {
        world.injectFault("DSClose", -1010);
        EXPECT_EQ("LowLevelException", caught([&] { stream->Close(); }).type);
        self->beat();
        ASSERT_TRUE(stream->IsOpen());
        EXPECT_TRUE(deliveredAgain(delivered)) << "round " << round;
        self->beat();
    }
    stopAll();
    stream->StopAcquisition();
    EXPECT_EQ("none", caught([&] { stream->Close(); }).type);
    EXPECT_FALSE(stream->IsOpen());
}

TEST_F(StressTest, RefusedStreamClosesLeaveTheCHandlerDelivering)
{
    world.control("set KX0001 frameRate=0");
    KXAPI2_System* system = nullptr;
    loadScannedCProducer(&system);
    ASSERT_EQ(0, KXAPI2_System_Open(system));
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* camera = nullptr;
    openCCamera(system, &iface, &camera);
    char id[64];
    uint64_t size = sizeof id;
    ASSERT_EQ(0, KXAPI2_Device_GetDataStreamID(camera, 0, id, &size));
    static KXAPI2_DataStream* stream;
    stream = nullptr;
    ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(camera, id, &stream));
    KXAPI2_Buffer* buffers[4] = {};
    announceCBuffers(stream, buffers, true);
    static std::atomic<int> delivered;
    delivered = 0;
    ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(
                     stream, &delivered,
                     [](void* count, KXAPI2_Buffer* buffer)
                     {
                         ++*static_cast<std::atomic<int>*>(count);
                         KXAPI2_DataStream_QueueBuffer(stream, buffer);
                     }));
    ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
    repeat("frame source", [&] { world.controlCode("frame KX0001 1"); });
    repeat("stream reader",
           [&]
           {
               uint64_t count = 0;
               KXAPI2_DataStream_GetNumDelivered(stream, &count);
           });
    for (int round = 0; round < kRounds; ++round)
    {
        world.injectFault("DSClose", -1010);
        EXPECT_EQ(-1099, KXAPI2_Device_CloseDataStream(camera, stream));
        self->beat();
        EXPECT_TRUE(deliveredAgain(delivered)) << "round " << round;
        self->beat();
    }
    stopAll();
    EXPECT_EQ(0, KXAPI2_DataStream_StopAcquisition(stream));
    EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(camera, stream));
    for (KXAPI2_Buffer* buffer : buffers)
        EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

} // namespace
} // namespace stress
