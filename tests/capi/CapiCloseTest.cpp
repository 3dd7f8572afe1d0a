// Closes through the C functions while C event handlers run on the interface and the camera and
// a C stream acquires into a handler: nothing reaches a handle after its close, read from the
// simulator's call log.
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
#include "tests/support/CapiProducer.h"
#include "tests/support/SimControl.h"
#include "tests/support/TraceCapture.h"

namespace
{

void onEvent(void*, void*) {}
void onBuffer(void* count, KXAPI2_Buffer*)
{
    ++*static_cast<std::atomic<int>*>(count);
}

struct CClose
{
    const char* name;
    // The close under test, of the world's modules.
    std::function<int32_t(KXAPI2_System*, KXAPI2_Interface*, KXAPI2_Device*)> close;
    // The producer's close of the module.
    const char* closing;
};

class CapiClose : public ::testing::TestWithParam<CClose>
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
        ASSERT_EQ(
            0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(stream, &delivered, onBuffer));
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

INSTANTIATE_TEST_SUITE_P(Closes, CapiClose, ::testing::ValuesIn(kCloses),
                         [](const ::testing::TestParamInfo<CClose>& info)
                         { return std::string(info.param.name); });

} // namespace
