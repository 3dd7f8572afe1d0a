// The C functions over the simulated producer: producer failures and the last error, stream and
// buffer values at their width, payload type names, image refusals, event objects and handlers,
// chunk features after their camera's close.
#include "tlconsumer/include/KXAPI2C.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/SimGevControl.h"
#include "tests/support/CapiProducer.h"
#include "tests/support/Eventually.h"
#include "tests/support/LinkedFeatures.h"
#include "tests/support/SimControl.h"
#include "tests/support/TraceCapture.h"
#include "tlconsumer/capi/CCallFrame.h"

namespace
{

// One stand-alone simgev.cti for the whole suite (a producer loaded by path stays loaded), with
// its system, the interface SimIf0 and the camera KX0001 opened.
class CapiSim : public ::testing::Test
{
protected:
    // Opens the world once per run of the suite; every test fails (not skips) when that did
    // not work.
    static void SetUpTestSuite() { failure = openWorld(); }
    void SetUp() override { ASSERT_EQ("", failure); }
    static std::string openWorld()
    {
        system = loadedCapiSimulator();
        if (system == nullptr)
            return "load";
        uint8_t changed = 0;
        if (KXAPI2_System_Open(system) != 0 ||
            KXAPI2_System_UpdateInterfaceList(system, &changed, 1000) != 0 ||
            KXAPI2_System_OpenInterface(system, "SimIf0", &iface) != 0 ||
            KXAPI2_Interface_UpdateDeviceList(iface, &changed, 1000) != 0 ||
            KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &device) != 0)
            return "open";
        return "";
    }
    static void TearDownTestSuite()
    {
        KXAPI2_System_CloseInterface(system, iface);
        KXAPI2_System_Close(system);
    }

    static std::string sim(const std::string& command)
    {
        return loadedSimControl(KX_BIN_DIR "/simgev.cti", command);
    }

    // The producer calls logged since "calls on", without the polls of the open device's event
    // workers, which may time out meanwhile.
    static std::string loggedCalls()
    {
        std::string logged = sim("calls");
        for (size_t at = logged.find("EventGetData "); at != std::string::npos;
             at = logged.find("EventGetData ", at))
            logged.erase(at, logged.find('\n', at) + 1 - at);
        return logged;
    }

    static KXAPI2_DataStream* openStream()
    {
        char id[64];
        uint64_t size = sizeof id;
        KXAPI2_DataStream* stream = nullptr;
        EXPECT_EQ(0, KXAPI2_Device_GetDataStreamID(device, 0, id, &size));
        EXPECT_EQ(0, KXAPI2_Device_OpenDataStream(device, id, &stream));
        return stream;
    }

    static std::string failure;
    static KXAPI2_System* system;
    static KXAPI2_Interface* iface;
    static KXAPI2_Device* device;
};

std::string CapiSim::failure;

KXAPI2_System* CapiSim::system = nullptr;
KXAPI2_Interface* CapiSim::iface = nullptr;
KXAPI2_Device* CapiSim::device = nullptr;

TEST_F(CapiSim, ProducerFailureTextStaysForTheCallerAfterTheFailureLine)
{
    TraceCapture trace;
    EXPECT_EQ("armed", sim("fail TLGetInfo 1 -1001 boom"));
    char text[256];
    uint64_t size = sizeof text;
    EXPECT_EQ(-1099, KXAPI2_System_GetVersion(system, text, &size));
    EXPECT_TRUE(trace.contains("; GetVersion; ")) << trace.text();
    EXPECT_TRUE(trace.contains("boom")) << trace.text();

    int32_t code = 0;
    char error[1024];
    size = sizeof error;
    EXPECT_EQ(0, kxapi2_GetLastError(&code, error, &size));
    EXPECT_EQ(-1099, code);
    EXPECT_NE(nullptr, strstr(error, "boom")) << error;

    size = sizeof text;
    EXPECT_EQ(0, KXAPI2_System_GetVersion(system, text, &size));
    EXPECT_TRUE(trace.contains("; GetVersion; TLProducer Version: " + std::string(text)));
}

TEST_F(CapiSim, StreamValuesAreWrittenAtTheirWidth)
{
    KXAPI2_DataStream* stream = openStream();
    ASSERT_NE(nullptr, stream);
    uint64_t payload = ~0ull;
    EXPECT_EQ(0, KXAPI2_DataStream_GetPayloadSize(stream, &payload));
    EXPECT_EQ(640u * 480u, payload);
    uint8_t grabbing[2] = {9, 9};
    EXPECT_EQ(0, KXAPI2_DataStream_GetIsGrabbing(stream, grabbing));
    EXPECT_EQ(0, grabbing[0]);
    EXPECT_EQ(9, grabbing[1]);

    // Under its C++ name (the C walk calls it under the plain one).
    char id[64];
    uint64_t size = sizeof id;
    EXPECT_EQ(0, KXAPI2_DataStream_GetID(stream, id, &size));
    char listed[64];
    size = sizeof listed;
    EXPECT_EQ(0, KXAPI2_Device_GetDataStreamID(device, 0, listed, &size));
    EXPECT_STREQ(listed, id);

    KXAPI2_Buffer* buffer = nullptr;
    ASSERT_EQ(0, KXAPI2_CreateBuffer(&buffer));
    void* userObj = nullptr;
    EXPECT_EQ(-1009, KXAPI2_DataStream_RevokeBuffer(stream, buffer, &userObj)); // never announced
    EXPECT_EQ(0, KXAPI2_DataStream_AnnounceBuffer(stream, buffer));
    EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, stream));
    uint64_t width = 0;
    EXPECT_EQ(-1014, KXAPI2_Buffer_GetWidth(buffer, &width)); // unannounced by the close
    EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    EXPECT_EQ(-1009, KXAPI2_Device_CloseDataStream(device, stream));
}

TEST(CapiPayloadType, NamesOfEveryValue)
{
    const std::pair<uint64_t, const char*> names[] = {
        {0, "Unknown"},          {1, "Image"},
        {2, "RawData"},          {3, "File"},
        {4, "ChunkData"},        {5, "CustomID_5"},
        {1000, "CustomID_1000"}, {(1ull << 32) | 1, "CustomID_4294967297"}};
    for (const auto& n : names)
        EXPECT_EQ(n.second, capi::payloadTypeName(n.first)) << n.first;
}

TEST_F(CapiSim, ImageRefusals)
{
    KXAPI2_ImageProcessor* processor = nullptr;
    ASSERT_EQ(0, kxapi2_LoadImgProcessor(&processor));
    uint64_t size = 0;
    EXPECT_EQ(0, KXAPI2_ImageProcessor_GetVersion(processor, nullptr, &size));
    EXPECT_GT(size, 1u);
    EXPECT_EQ(-1006, KXAPI2_ImageProcessor_GetVersion(nullptr, nullptr, &size));

    static uint8_t pixels[16 * 16];
    KXAPI2_Image* image = reinterpret_cast<KXAPI2_Image*>(&size);
    EXPECT_EQ(-1009, KXAPI2_ImageProcessor_CreateImage(processor, 16, 16, "Mono8", pixels,
                                                       1ull << 32, &image));
    EXPECT_EQ(-1009, KXAPI2_ImageProcessor_CreateImage(processor, 0, 16, "Mono8", pixels,
                                                       sizeof pixels, &image));
    EXPECT_EQ(reinterpret_cast<KXAPI2_Image*>(&size), image); // unwritten
    ASSERT_EQ(0, KXAPI2_ImageProcessor_CreateImage(processor, 16, 16, "Mono8", pixels,
                                                   sizeof pixels, &image));
    KXAPI2_Image* converted = image;
    EXPECT_EQ(-1001, KXAPI2_ImageProcessor_CreateTransformedImage(processor, image, "NoSuchFormat",
                                                                  &converted));
    EXPECT_EQ(nullptr, converted);
    uint32_t length = 77;
    EXPECT_EQ(-1001, KXAPI2_Image_GetTransformBufferLength(image, "NoSuchFormat", &length));
    EXPECT_EQ(77u, length);
    EXPECT_EQ(-1001, KXAPI2_Image_TransformImageToBuffer(image, "RGB8", pixels, 1ull << 32));
    void* memory = nullptr;
    EXPECT_EQ(0, KXAPI2_Image_GetBuffer(image, &memory));
    EXPECT_EQ(pixels, memory);
    EXPECT_EQ(0, KXAPI2_Image_Release(image));
    EXPECT_EQ(0, KXAPI2_Image_Release(nullptr));
    EXPECT_EQ(0, kxapi2_UnloadImgProcessor(0));
}

TEST(CapiEvents, CreateAndReleaseByType)
{
    struct Case
    {
        int32_t type;
        int32_t created;
        bool object;
    } cases[] = {
        {1, 0, false}, {2, -1009, false}, {4, 0, true}, {1000, 0, true}, {1001, -1009, false}};
    for (const Case& c : cases)
    {
        KXAPI2_Event* event = nullptr;
        EXPECT_EQ(c.created, KXAPI2_CreateEvent(c.type, &event)) << c.type;
        EXPECT_EQ(c.object, event != nullptr) << c.type;
        if (c.created == 0)
        {
            EXPECT_EQ(0, KXAPI2_ReleaseEvent(c.type, &event)) << c.type;
        }
    }
    KXAPI2_Event* none = nullptr;
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &none));
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(1001, &none));
    EXPECT_EQ(-1009, KXAPI2_ReleaseEvent(3, &none));
}

std::atomic<int> pnpCalls{0};
void onPnP(void* owner, void*)
{
    if (owner != nullptr)
        pnpCalls.fetch_add(1);
}

TEST_F(CapiSim, PnPEventsReachAHandlerOnTheEventThread)
{
    KXAPI2_Event* event = nullptr;
    ASSERT_EQ(0, KXAPI2_CreateEvent(1000, &event));
    EXPECT_EQ(-1009,
              KXAPI2_RegisterNewEventHandler(event, iface, this, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(-1009, KXAPI2_RegisterNewEventHandler(event, iface, this, onPnP, onPnP, 0, nullptr));
    void* gentlEvent = nullptr;
    ASSERT_EQ(0, KXAPI2_RegisterEvent(iface, 1000, &gentlEvent, 2));
    pnpCalls = 0;
    ASSERT_EQ(0, KXAPI2_RegisterNewEventHandler(event, iface, this, nullptr, onPnP, 0, nullptr));
    EXPECT_EQ("raised", sim("pnp SimIf0 1 KX0001"));
    for (int waited = 0; waited < 5000 && pnpCalls.load() == 0; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, pnpCalls.load());
    int64_t type = 0;
    EXPECT_EQ(0, KXAPI2_PnPEvent_GetPnPType(event, &type));
    EXPECT_EQ(1, type);
    EXPECT_EQ(0, KXAPI2_UnregisterEvent(iface, 1000));
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(1000, &event));
}

// A wait on a module without the caller's event registration fails at once; a device's own
// feature-invalidate registration is none.
TEST_F(CapiSim, AWaitWithoutARegistrationFails)
{
    const std::pair<void*, int32_t> modules[] = {{device, 4}, {iface, 1000}};
    for (const auto& [module, type] : modules)
    {
        SCOPED_TRACE(type);
        KXAPI2_Event* event = nullptr;
        ASSERT_EQ(0, KXAPI2_CreateEvent(type, &event));
        EXPECT_EQ(-1001, KXAPI2_GetCurrentEvent(module, event, 0));
        EXPECT_EQ(0, KXAPI2_ReleaseEvent(type, &event));
    }
}

// A registration whose event buffer could not be set up is withdrawn at the producer at once:
// the caller's unregistration finds nothing there (and returns 0), and registering again works.
TEST_F(CapiSim, ARegistrationWithoutEventBufferIsWithdrawnAtTheProducer)
{
    const std::pair<void*, int32_t> registrations[] = {{device, 4}, {iface, 1000}};
    for (const auto& [module, type] : registrations)
    {
        SCOPED_TRACE(type);
        EXPECT_EQ("armed", sim("fail EventGetInfo 1 -1001 boom"));
        void* handle = nullptr;
        ASSERT_EQ("on", sim("calls on"));
        EXPECT_EQ(-1099, KXAPI2_RegisterEvent(module, type, &handle, 1));
        const std::string registering = loggedCalls();
        EXPECT_NE(std::string::npos, registering.find("GCUnregisterEvent 0\n")) << registering;
        EXPECT_EQ(0, KXAPI2_UnregisterEvent(module, type));
        EXPECT_EQ("GCUnregisterEvent -1014\n", loggedCalls());
        EXPECT_EQ(0, KXAPI2_RegisterEvent(module, type, &handle, 1)) << "not held by the first";
        EXPECT_EQ(0, KXAPI2_UnregisterEvent(module, type));
        EXPECT_EQ("off", sim("calls off"));
    }
}

// A stream close the producer refuses leaves the stream as it was: its handler delivers again,
// and the next close closes it. Made by the caller or by the stream's own handler.
TEST_F(CapiSim, ARefusedStreamCloseLeavesItsHandlerRunning)
{
    // The stream acquiring into a handler that counts each buffer and queues it again; asked
    // to (closing), it closes the stream first, after stopping the acquisition when it is 2.
    struct Acquiring
    {
        int32_t close(bool stop)
        {
            if (stop)
            {
                EXPECT_EQ(0, KXAPI2_DataStream_StopAcquisition(stream));
            }
            return KXAPI2_Device_CloseDataStream(device, stream);
        }

        KXAPI2_DataStream* stream = nullptr;
        std::atomic<int> delivered{0};
        std::atomic<int> closing{0};
        // The handler's close: its result, 1 until it has closed.
        std::atomic<int32_t> closed{1};
    };
    for (const bool fromHandler : {false, true})
    {
        SCOPED_TRACE(fromHandler ? "closed by its handler" : "closed by the caller");
        Acquiring acquiring;
        acquiring.stream = openStream();
        ASSERT_NE(nullptr, acquiring.stream);
        KXAPI2_Buffer* buffers[4] = {};
        for (KXAPI2_Buffer*& buffer : buffers)
        {
            ASSERT_EQ(0, KXAPI2_CreateBuffer(&buffer));
            ASSERT_EQ(0, KXAPI2_DataStream_AnnounceBuffer(acquiring.stream, buffer));
            ASSERT_EQ(0, KXAPI2_DataStream_QueueBuffer(acquiring.stream, buffer));
        }
        ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(
                         acquiring.stream, &acquiring,
                         [](void* user, KXAPI2_Buffer* buffer)
                         {
                             auto* a = static_cast<Acquiring*>(user);
                             ++a->delivered;
                             if (const int closing = a->closing.exchange(0))
                             {
                                 // Nothing of a is read once the test can see the result.
                                 const int32_t closed = a->close(closing == 2);
                                 a->closed = closed;
                                 if (closed == 0)
                                     return;
                             }
                             KXAPI2_DataStream_QueueBuffer(a->stream, buffer);
                         }));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(acquiring.stream));
        const auto close = [&](bool stop)
        {
            if (!fromHandler)
                return acquiring.close(stop);
            acquiring.closed = 1;
            acquiring.closing = stop ? 2 : 1;
            sim("frame KX0001 1");
            eventually([&] { return acquiring.closed != 1; }, std::chrono::seconds(10));
            return acquiring.closed.load();
        };

        EXPECT_EQ("armed", sim("fail DSClose 1 -1010 boom"));
        EXPECT_EQ(-1099, close(false));
        const int before = acquiring.delivered;
        sim("frame KX0001 2");
        eventually([&] { return acquiring.delivered >= before + 2; }, std::chrono::seconds(10));
        EXPECT_LE(before + 2, acquiring.delivered) << "the handler runs after the refused close";

        EXPECT_EQ(0, close(true)) << "the next closes";
        for (KXAPI2_Buffer* buffer : buffers)
            EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    }
}

// An unload refused for a producer loaded by path leaves what runs under it alone.
TEST_F(CapiSim, ARefusedUnloadLeavesTheWorkBelowRunning)
{
    KXAPI2_DataStream* stream = openStream();
    ASSERT_NE(nullptr, stream);
    KXAPI2_Event* pnp = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(0, KXAPI2_CreateEvent(1000, &pnp));
    ASSERT_EQ(0, KXAPI2_RegisterEvent(iface, 1000, &handle, 1));

    EXPECT_EQ(-1009, kxapi2_UnloadTLProducer(system)) << "not in the scanned list";
    uint64_t delivered = 1;
    EXPECT_EQ(0, KXAPI2_DataStream_GetNumDelivered(stream, &delivered)) << "the stream is open";
    EXPECT_EQ(0u, delivered);
    EXPECT_EQ(-1011, KXAPI2_GetCurrentEvent(iface, pnp, 0)) << "the registration stands";

    EXPECT_EQ(0, KXAPI2_UnregisterEvent(iface, 1000));
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(1000, &pnp));
    EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, stream));
}

// A device object that was never opened closes the handle it holds (the producer refuses it:
// the camera is not open through it), unless another device object holds the camera open
// through that handle.
TEST_F(CapiSim, ClosingADeviceNeverOpenedLeavesAnOpenSiblingAlone)
{
    const std::pair<const char*, const char*> cases[] = {{"SimGev-KX0002", "DevClose -1006\n"},
                                                         {"SimGev-KX0001", ""}};
    for (const auto& [id, calls] : cases)
    {
        SCOPED_TRACE(id);
        KXAPI2_Device* never = nullptr;
        ASSERT_EQ(0, KXAPI2_Interface_CreateDevice(iface, id, &never));
        ASSERT_EQ("on", sim("calls on"));
        EXPECT_EQ(0, KXAPI2_Interface_CloseDevice(iface, never));
        EXPECT_EQ(calls, loggedCalls());
        EXPECT_EQ("off", sim("calls off"));
    }
    uint32_t streams = 0;
    EXPECT_EQ(0, KXAPI2_Device_GetNumDataStreams(device, &streams)) << "KX0001 is still open";
}

// A module handed out takes calls also where a closed module at its address left its slot
// withdrawn (so that a late call through the old handle is refused): here the device object the
// interface keeps for KX0001, handed out again by a new open.
TEST_F(CapiSim, AModuleHandedOutWhereASlotWasLeftWithdrawnTakesCalls)
{
    ASSERT_EQ(0, KXAPI2_Interface_CloseDevice(iface, device));
    SlotWithdrawal(device).keep();
    KXAPI2_Device* again = nullptr;
    ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &again));
    EXPECT_EQ(device, again);
    uint32_t streams = 0;
    EXPECT_EQ(0, KXAPI2_Device_GetNumDataStreams(again, &streams));
}

// A chunk feature that refers to a camera feature fails as an invalid node (-1001 with the text
// of one) once the camera is closed, while its stream, closed with it, keeps the buffer and its
// chunk features: here on KX0004, so that KX0001 keeps its description.
TEST_F(CapiSim, AChunkFeatureThatRefersToTheCameraFailsAfterTheCameraIsClosed)
{
    const linkedfeatures::DescriptionFile description;
    ASSERT_NE(std::string::npos,
              sim("set KX0004 " + description.settings()).find("\"chunkMode\":true"));
    KXAPI2_Interface* other = nullptr;
    ASSERT_EQ(0, KXAPI2_System_OpenInterface(system, "SimIf1", &other));
    uint8_t changed = 0;
    ASSERT_EQ(0, KXAPI2_Interface_UpdateDeviceList(other, &changed, 1000));
    KXAPI2_Device* camera = nullptr;
    ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(other, "SimGev-KX0004", &camera));
    KXAPI2_DataStream* stream = nullptr;
    ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(camera, "Stream0", &stream));
    std::vector<uint8_t> memory(linkedfeatures::kChunkBufferSize);
    KXAPI2_Buffer* buffer = nullptr;
    ASSERT_EQ(
        0, KXAPI2_CreateBufferWithExternalMemory(&buffer, memory.data(), memory.size(), nullptr));
    ASSERT_EQ(0, KXAPI2_DataStream_AnnounceBuffer(stream, buffer));
    ASSERT_EQ(0, KXAPI2_DataStream_QueueBuffer(stream, buffer));
    ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
    sim("frame KX0004 1");
    KXAPI2_Buffer* filled = nullptr;
    ASSERT_EQ(0, KXAPI2_DataStream_GetFilledBuffer(stream, &filled, 5000));
    ASSERT_EQ(buffer, filled);
    KXAPI2_NodeMap* chunks = nullptr;
    ASSERT_EQ(0, KXAPI2_Buffer_GetChunkNodeMapFlat(buffer, &chunks));
    KXAPI2_Node* linked = nullptr;
    ASSERT_EQ(0, KXAPI2_NodeMap_getNode(chunks, "ChunkLinked", &linked));
    int64_t value = -1;
    EXPECT_EQ(0, KXAPI2_Node_getInt(linked, &value));
    EXPECT_EQ(int64_t(0x04030201), value) << "the first pixels of the first frame";

    EXPECT_EQ(0, KXAPI2_Interface_CloseDevice(other, camera));
    EXPECT_EQ(-1001, KXAPI2_Node_getInt(linked, &value));
    int32_t code = 0;
    char text[128];
    uint64_t size = sizeof text;
    EXPECT_EQ(0, kxapi2_GetLastError(&code, text, &size));
    EXPECT_EQ(-1001, code);
    EXPECT_STREQ("Access to an invalid Node object.", text);
    EXPECT_EQ(0, KXAPI2_DeleteBuffer(buffer, 0));
    EXPECT_EQ(0, KXAPI2_System_CloseInterface(system, other));
}

} // namespace
