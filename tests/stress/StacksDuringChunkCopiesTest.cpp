// Stacked writes sent on one thread while deliveries on another copy the camera's chunk nodes:
// the sent stack invalidates every camera node, the copies read those same nodes.
#include <atomic>
#include <memory>

#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

constexpr size_t kBufferSize = 640 * 480 + 64;

TEST_F(StressTest, StacksSentWhileDeliveriesCopyTheChunkNodes)
{
    // No chunk layout IDs: every delivery builds its chunk nodes anew.
    world.control("set KX0001 frameRate=0 chunkMode=true chunkPayloadType=5 chunkLayoutIds=false");
    KXAPI2::DataStream* stream = cameraStream();
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    std::unique_ptr<uint8_t[]> memory(new uint8_t[kBufferSize]());
    KXAPI2::Buffer buffer(memory.get(), kBufferSize, nullptr);
    list->Add(&buffer);
    stream->StartAcquisitionContinuous();
    KXAPI2::Node* offset = camera->GetRemoteNode("OffsetX");
    std::atomic<int> sent{0};
    repeat("stacking writer",
           [&]
           {
               camera->StartStacking();
               offset->SetInt(0);
               camera->WriteStack();
               ++sent;
           });
    for (int i = 0; i < 200 || sent < 20; ++i)
    {
        buffer.QueueBuffer();
        world.control("frame KX0001 1");
        ASSERT_EQ(stream->GetFilledBuffer(5000), &buffer);
        ASSERT_NE(buffer.GetChunkNodeTree(), nullptr);
        self->beat();
    }
    stopAll();
    stream->StopAcquisition();
}

} // namespace
} // namespace stress
