// Closes through the C functions while C event handlers run on the interface and the camera and
// a C stream acquires into a handler: nothing reaches a handle after its close, read from the
// simulator's call log. A stream whose close the producer refuses during its parent's close.
#include "tlconsumer/include/KXAPI2C.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimGevControl.h"
#include "tests/support/CallLog.h"
#include "tests/support/CapiProducer.h"
#include "tests/support/Eventually.h"
#include "tests/support/SimControl.h"
#include "tests/support/TraceCapture.h"

namespace
{

void onEvent(void*, void*) {}

struct CClose
{
    const char* name;
    // The close under test, of the world's modules.
    std::function<int32_t(KXAPI2_System*, KXAPI2_Interface*, KXAPI2_Device*)> close;
    // The producer's close of the module.
    const char* closing;
};

// The simulator's system, interface SimIf0 and camera KX0001 opened through the C functions.
class CWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = loadedCapiSimulator();
        ASSERT_NE(nullptr, system);
        uint8_t changed = 0;
        ASSERT_EQ(0, KXAPI2_System_Open(system));
        ASSERT_EQ(0, KXAPI2_System_UpdateInterfaceList(system, &changed, 1000));
        ASSERT_EQ(0, KXAPI2_System_OpenInterface(system, "SimIf0", &iface));
        ASSERT_EQ(0, KXAPI2_Interface_UpdateDeviceList(iface, &changed, 1000));
        ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &device));
    }

    void TearDown() override
    {
        KXAPI2_ReleaseEvent(1000, &pnp);
        KXAPI2_ReleaseEvent(4, &deviceEvent);
        for (KXAPI2_Buffer* buffer : buffers)
            KXAPI2_DeleteBuffer(buffer, 0);
        // What a close of a child left open, for the next test to open again.
        KXAPI2_System_Close(system);
    }

    static std::string sim(const std::string& command)
    {
        return loadedSimControl(KX_BIN_DIR "/simgev.cti", command);
    }

    // A PnP handler on the interface, a device-event handler on the camera, the stream acquiring
    // into a handler; returns once buffers were delivered.
    void startEverything()
    {
        startEvents();
        startStream(counted);
    }

    void startEvents()
    {
        void* handle = nullptr;
        ASSERT_EQ(0, KXAPI2_CreateEvent(1000, &pnp));
        ASSERT_EQ(0, KXAPI2_RegisterEvent(iface, 1000, &handle, 2));
        ASSERT_EQ(0,
                  KXAPI2_RegisterNewEventHandler(pnp, iface, this, nullptr, onEvent, 0, nullptr));
        ASSERT_EQ(0, KXAPI2_CreateEvent(4, &deviceEvent));
        ASSERT_EQ(0, KXAPI2_RegisterEvent(device, 4, &handle, 2));
        ASSERT_EQ(0, KXAPI2_RegisterNewEventHandler(deviceEvent, device, this, onEvent, nullptr, 0,
                                                    nullptr));
        // Refused registrations leave the handlers above running, and a close stops them.
        EXPECT_EQ(-1009,
                  KXAPI2_RegisterNewEventHandler(pnp, iface, this, nullptr, nullptr, 0, nullptr));
        EXPECT_EQ(-1009, KXAPI2_RegisterNewEventHandler(deviceEvent, device, this, onEvent, onEvent,
                                                        0, nullptr));
    }

    // Buffer handlers of the world (the control): one counts each buffer, the other also queues
    // it again.
    static void counted(void* world, KXAPI2_Buffer*) { ++static_cast<CWorld*>(world)->delivered; }
    static void requeued(void* world, KXAPI2_Buffer* buffer)
    {
        counted(world, buffer);
        KXAPI2_DataStream_QueueBuffer(static_cast<CWorld*>(world)->stream, buffer);
    }

    // The camera's stream acquiring into handler; returns once buffers were delivered.
    void startStream(KXAPI2_NewBufferHandler handler)
    {
        char id[64];
        uint64_t size = sizeof id;
        ASSERT_EQ(0, KXAPI2_Device_GetDataStreamID(device, 0, id, &size));
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(device, id, &stream));
        for (KXAPI2_Buffer*& buffer : buffers)
        {
            ASSERT_EQ(0, KXAPI2_CreateBuffer(&buffer));
            ASSERT_EQ(0, KXAPI2_DataStream_AnnounceBuffer(stream, buffer));
            ASSERT_EQ(0, KXAPI2_DataStream_QueueBuffer(stream, buffer));
        }
        ASSERT_EQ(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(stream, this, handler));
        ASSERT_EQ(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
        for (int waited = 0; waited < 5000 && delivered < 2; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(delivered, 2);
    }

    KXAPI2_System* system = nullptr;
    KXAPI2_Interface* iface = nullptr;
    KXAPI2_Device* device = nullptr;
    KXAPI2_DataStream* stream = nullptr;
    KXAPI2_Event* pnp = nullptr;
    KXAPI2_Event* deviceEvent = nullptr;
    KXAPI2_Buffer* buffers[4] = {};
    std::atomic<int> delivered{0};
};

class CapiClose : public CWorld, public ::testing::WithParamInterface<CClose>
{
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST_P(CapiClose, NothingReachesAHandleAfterItsClose)
{
    const CClose& c = GetParam();
    startEverything();
    TraceCapture trace;
    ASSERT_EQ("on", sim("calls on"));
    EXPECT_EQ(0, c.close(system, iface, device));
    // Handlers released after the close touch nothing of the closed modules.
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(1000, &pnp));
    EXPECT_EQ(0, KXAPI2_ReleaseEvent(4, &deviceEvent));
    pnp = deviceEvent = nullptr;
    std::vector<std::string> log = lines(sim("calls"));
    std::string text;
    for (const std::string& line : log)
        text += line + "\n";
    // Waits outside the closed subtree time out meanwhile.
    log.erase(std::remove(log.begin(), log.end(), "EventGetData -1011"), log.end());
    const auto closing = std::find(log.begin(), log.end(), std::string(c.closing) + " 0");
    ASSERT_NE(log.end(), closing) << text;
    EXPECT_EQ(c.closing == std::string("GCCloseLib") ? log.end() : closing + 1,
              std::find_if(closing + 1, log.end(),
                           [](const std::string& line) { return line != "GCCloseLib 0"; }))
        << "the producer's close comes last\n"
        << text;
    EXPECT_LT(std::find(log.begin(), log.end(), "DSClose 0"), closing) << text;
    for (const std::string& line : log)
    {
        const std::string result = line.substr(line.find(' ') + 1);
        EXPECT_TRUE(result == "0" || line == "EventGetData -1012") << line << "\n" << text;
    }
    EXPECT_FALSE(trace.contains("EventGetData failed")) << trace.text();
    EXPECT_FALSE(trace.contains("GCUnregisterEvent failed")) << trace.text();
}

const CClose kCloses[] = {
    {"SystemClose",
     [](KXAPI2_System* s, KXAPI2_Interface*, KXAPI2_Device*) { return KXAPI2_System_Close(s); },
     "TLClose"},
    {"CloseInterface",
     [](KXAPI2_System* s, KXAPI2_Interface* i, KXAPI2_Device*)
     { return KXAPI2_System_CloseInterface(s, i); },
     "IFClose"},
    {"CloseDevice",
     [](KXAPI2_System*, KXAPI2_Interface* i, KXAPI2_Device* d)
     { return KXAPI2_Interface_CloseDevice(i, d); },
     "DevClose"},
};

// A stream whose close the producer refused goes with its parent's close: no call names its
// handle after the parent's close, also when that close deletes the stream's object.
TEST_P(CapiClose, ARefusedStreamSendsNothingAfterItsParentsClose)
{
    const CClose& c = GetParam();
    startStream(requeued);
    ASSERT_EQ("armed", sim("fail DSClose 1 -1004 busy"));
    ASSERT_EQ("on", sim("calls on"));
    EXPECT_EQ(0, c.close(system, iface, device));
    if (c.closing != std::string("IFClose"))
    {
        EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, stream));
    }
    EXPECT_EQ(0, KXAPI2_System_Close(system));
    EXPECT_EQ(std::vector<std::string>(),
              streamCallsAfter(sim("calls"), std::string(c.closing) + " 0"));
}

INSTANTIATE_TEST_SUITE_P(Closes, CapiClose, ::testing::ValuesIn(kCloses),
                         [](const ::testing::TestParamInfo<CClose>& info)
                         { return std::string(info.param.name); });

// A parent's close during which the producer refuses the stream's close once.
struct RefusedStreamClose
{
    const char* name;
    CClose parent;
    // The producer refuses the parent's close too.
    bool parentRefused;
    // The stream's device stays open, and so does the stream.
    bool deviceOpen;
};

class CapiRefusedStreamClose : public CWorld,
                               public ::testing::WithParamInterface<RefusedStreamClose>
{
protected:
    // Opens again what the close left closed and the camera's stream on the camera.
    void openStreamAgain()
    {
        uint8_t changed = 0;
        const int32_t reopened = KXAPI2_System_Open(system);
        if (reopened == 0)
        {
            ASSERT_EQ(0, KXAPI2_System_UpdateInterfaceList(system, &changed, 1000));
            ASSERT_EQ(0, KXAPI2_System_OpenInterface(system, "SimIf0", &iface));
        }
        else
        {
            ASSERT_EQ(-1004, reopened) << "the system stayed open";
        }
        ASSERT_EQ(0, KXAPI2_Interface_UpdateDeviceList(iface, &changed, 1000));
        ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &device));
        char id[64];
        uint64_t size = sizeof id;
        ASSERT_EQ(0, KXAPI2_Device_GetDataStreamID(device, 0, id, &size));
        KXAPI2_DataStream* fresh = nullptr;
        ASSERT_EQ(0, KXAPI2_Device_OpenDataStream(device, id, &fresh));
        EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, fresh));
    }
};

// The stream stays open while its device does (its handler delivers again, the next close ends
// it); once its device is closed its calls fail with -1002, its handle is freed by its close, and
// the camera opens the stream again.
TEST_P(CapiRefusedStreamClose, TheStreamEndsWithItsDevice)
{
    const RefusedStreamClose& c = GetParam();
    startStream(requeued);
    ASSERT_EQ("armed", sim("fail DSClose 1 -1004 busy"));
    if (c.parentRefused)
    {
        ASSERT_EQ("armed", sim(std::string("fail ") + c.parent.closing + " 1 -1004 busy"));
    }
    EXPECT_EQ(c.parentRefused ? -1099 : 0, c.parent.close(system, iface, device));
    uint64_t announced = 0;
    if (c.deviceOpen)
    {
        EXPECT_EQ(0, KXAPI2_DataStream_GetNumAnnounced(stream, &announced));
        EXPECT_EQ(4u, announced);
        const int before = delivered;
        EXPECT_TRUE(eventually([&] { return delivered > before + 1; }))
            << "the handler delivers again";
        EXPECT_EQ(0, c.parent.close(system, iface, device));
    }
    EXPECT_EQ(-1002, KXAPI2_DataStream_GetNumAnnounced(stream, &announced));
    EXPECT_EQ(0, KXAPI2_Device_CloseDataStream(device, stream));
    openStreamAgain();
}

const RefusedStreamClose kRefusedStreamCloses[] = {
    {"DeviceClosed", kCloses[2], false, false},
    {"SystemClosed", kCloses[0], false, false},
    // The interface's close closes its devices before the producer refuses its own.
    {"InterfaceCloseRefused", kCloses[1], true, false},
    {"DeviceCloseRefused", kCloses[2], true, true},
    {"SystemCloseRefused", kCloses[0], true, true},
};

INSTANTIATE_TEST_SUITE_P(Closes, CapiRefusedStreamClose, ::testing::ValuesIn(kRefusedStreamCloses),
                         [](const ::testing::TestParamInfo<RefusedStreamClose>& info)
                         { return std::string(info.param.name); });

} // namespace
