// Event and chunk features that refer to a feature of the camera, read while the camera closes:
// every read gives the value or fails as invalid, and none follows its link into the camera's
// ended features.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tlconsumer/include/KXAPI2C.h"
#include "tlconsumer/include/KXAPI2Events.h"
#include "tlconsumer/include/KXAPI2Node.h"
#include "LinkedFeatures.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

// Both tests run the same race for up to 20 rounds: open the camera, get a linked node from an
// event or a chunk, read it while the camera closes, then read it once more. A read lambda sorts
// each outcome into the three codes below, and the fixture counts the reads that gave kOther.
// During the close either order is legitimate, so kValue and kInvalid both pass; after it only
// kInvalid does. The first test goes through the C++ classes and their exceptions, the second
// through the C functions, their return codes and the last error.
class CameraLinks : public StressTest
{
protected:
    void SetUp() override
    {
        StressTest::SetUp();
        // The camera gets the description's settings before either test opens it.
        world.control("set KX0001 " + description.settings());
    }

    // What a read gave: the feature's value, the failure of an invalid node, anything else.
    static constexpr int kValue = 0;
    static constexpr int kInvalid = 1;
    static constexpr int kOther = 2;
    // The C test compares the whole text, so a reworded message would count as kOther.
    static constexpr const char* kInvalidNode = "Access to an invalid Node object.";

    // Reads while close runs; gives how many reads gave kOther.
    int readsNeitherValueNorInvalid(const std::function<int()>& read,
                                    const std::function<void()>& close)
    {
        // Atomic, so the count holds whichever thread readWhileEnding runs the read on.
        std::atomic<int> others{0};
        readWhileEnding(
            [&]
            {
                if (read() == kOther)
                    ++others;
            },
            close);
        return others;
    }

    const linkedfeatures::DescriptionFile description;
};

TEST_F(CameraLinks, EventFeatureReadWhileTheCameraCloses)
{
    KXAPI2::Device* camera = device("SimGev-KX0001");
    KXAPI2::Events::DeviceEvent event;
    // A failed EXPECT doesn't leave the test, so HasFailure ends the loop after the first bad
    // round.
    for (int round = 0; round < 20 && !HasFailure(); ++round)
    {
        SCOPED_TRACE(round);
        camera->Open();
        // Registered before the event is sent; the test then fetches it itself with
        // GetDeviceEvent.
        camera->RegisterDeviceEvent(KXAPI2::Events::Polling);
        world.control("device-event KX0001 9001 01000000");
        ASSERT_TRUE(camera->GetDeviceEvent(&event, 5000));
        KXAPI2::Node* linked = event.GetNode("EventLinked");
        auto read = [&]
        {
            // Starts at -1, so a call that returns without writing a value isn't taken for the
            // expected 1.
            int64_t value = -1;
            const Caught e = caught([&] { value = linked->GetInt(); });
            if (e.type == "ObjectInvalidException")
                return kInvalid;
            return e.type == "none" && value == 1 ? kValue : kOther;
        };
        EXPECT_EQ(0, readsNeitherValueNorInvalid(read, [&] { camera->Close(); }));
        EXPECT_EQ(kInvalid, read());
    }
}

TEST_F(CameraLinks, CChunkFeatureReadWhileTheCameraCloses)
{
    KXAPI2_System* system = nullptr;
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* camera = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCWorld(&system, &iface, &camera));
    std::vector<uint8_t> memory(linkedfeatures::kChunkBufferSize);
    for (int round = 0; round < 20 && !HasFailure(); ++round)
    {
        SCOPED_TRACE(round);
        // openCWorld has already opened the camera for round 0; later rounds reopen what the
        // previous one closed.
        if (round > 0)
        {
            ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &camera));
        }
        KXAPI2_DataStream* stream = nullptr;
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(camera, "Stream0", &stream));
        KXAPI2_Buffer* buffer = nullptr;
        ASSERT_EQ(0, KXAPI2_CreateBufferWithExternalMemory(&buffer, memory.data(), memory.size(),
                                                           nullptr));
        ASSERT_EQ(0, KXAPI2_DataStream_AnnounceBuffer(stream, buffer));
        ASSERT_EQ(0, KXAPI2_DataStream_QueueBuffer(stream, buffer));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
        world.control("frame KX0001 1");
        KXAPI2_Buffer* filled = nullptr;
        ASSERT_EQ(0, KXAPI2_DataStream_GetFilledBuffer(stream, &filled, 5000));
        KXAPI2_NodeMap* chunks = nullptr;
        ASSERT_EQ(0, KXAPI2_Buffer_GetChunkNodeMapFlat(buffer, &chunks));
        KXAPI2_Node* linked = nullptr;
        ASSERT_EQ(0, KXAPI2_NodeMap_getNode(chunks, "ChunkLinked", &linked));
        // Read while the camera is still open, this value is the reference for the reads during
        // the close.
        int64_t first = 0;
        ASSERT_EQ(0, KXAPI2_Node_getInt(linked, &first));
        auto read = [&]
        {
            int64_t value = -1;
            if (KXAPI2_Node_getInt(linked, &value) == 0)
                return value == first ? kValue : kOther;
            int32_t code = 0;
            // The expected text has 33 characters, so it fits with its terminator; an unfilled
            // text stays empty and gives kOther.
            char text[64] = "";
            uint64_t size = sizeof text;
            kxapi2_GetLastError(&code, text, &size);
            return code == -1001 && std::string(text) == kInvalidNode ? kInvalid : kOther;
        };
        EXPECT_EQ(0, readsNeitherValueNorInvalid(
                         read, [&] { EXPECT_EQ(0, KXAPI2_Interface_CloseDevice(iface, camera)); }));
        EXPECT_EQ(kInvalid, read());
        // The stream's handle outlives the device's close and is closed here, before the buffer
        // announced on it is deleted.
        EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(camera, stream));
        EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    }
    EXPECT_EQ(0, KXAPI2_System_CloseInterface(system, iface));
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(0, kxapi2_UnloadTLProducer(system));
}

} // namespace
} // namespace stress
