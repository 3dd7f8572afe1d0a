// Device objects against the simulated producer: Force IP end to end, opening and closing,
// node access before opening for the maker's producer only, description URLs, injected faults.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/gentl/GentlModuleTestSupport.h"
#include "tests/gentl/GentlSystemTestSupport.h"
#include "sim/SimGevControl.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

using namespace gentltest;

namespace
{

// KX0002 of the demo topology sits at 169.254.7.2, outside SimIf0's 192.168.10.0/24.
const char* const kUnreachable = "SimGev-KX0002";
// Listed under SimIf0 in the demo topology and reachable from the start, so tests can open it
// without forcing an address first.
const char* const kReachable = "SimGev-KX0001";

// Fixture shared by the tests below. Each test gets a fresh instance, so iface is null until
// openDevicesOn() has run, and every test calls that before it touches a device. Tests that need
// another topology call useConfig() first.
class SimDeviceTest : public gentlsystemtest::SimSystemTest
{
protected:
    // Opens the system and the interface and updates its device list.
    void openDevicesOn(const char* id = "SimIf0")
    {
        // The result goes into a member because ASSERT_NE may only stand in a function returning
        // void. A failure ends this helper, not the test that called it.
        iface = openInterfaceWithDevices(id);
        ASSERT_NE(iface, nullptr);
    }
    bool reachable(const std::string& serial)
    {
        // Plain text search in the simulator's state reply: a reply without the field counts as
        // not reachable.
        return sim("state " + serial).find("\"reachable\":true") != std::string::npos;
    }
    // GetPayloadSize refused with -1002 and text.
    static void expectNoPayloadSize(CDeviceObj* device, const char* text)
    {
        uint64_t payload = 0;
        // The error text is read straight after the refused call, before another call can replace
        // it. The text tells apart two states that share the same code: never initialised, and
        // initialised but not open.
        EXPECT_EQ(device->GetPayloadSize(&payload), GC_ERR_NOT_INITIALIZED);
        EXPECT_EQ(lastErrorText(), text);
    }

    CInterfaceObj* iface = nullptr;
};

} // namespace

TEST_F(SimDeviceTest, ForceIpOfAnUnreachableCameraThroughTheDeviceNodeMap)
{
    openDevicesOn();
    ASSERT_FALSE(reachable("KX0002"));
    CDeviceObj* device = nullptr;
    // CreateDevice makes the object without opening the camera. That is enough for Force IP, which
    // has to work while the camera cannot be reached.
    ASSERT_EQ(iface->CreateDevice(kUnreachable, &device), GC_ERR_SUCCESS);
    ASSERT_TRUE(device->hasPreOpenNodeMap());
    ASSERT_NE(device->getParser(), nullptr);
    // Drops the entries logged so far, so that the count of 4 below covers only the Force IP
    // writes.
    writeLog();

    // Setters and Execute return null on success and an error text otherwise. MAC, address and
    // mask go in before the command that applies them.
    EXPECT_EQ(device->GetNode("MACAddressNeededToForce")->setValueInt(0x024B58100002LL), nullptr);
    EXPECT_EQ(device->GetNode("ForcedIPAddress")->setValueInt(0xC0A80A4D), nullptr);
    EXPECT_EQ(device->GetNode("ForcedSubnetMask")->setValueInt(0xFFFFFF00), nullptr);
    EXPECT_EQ(device->GetNode("ForceIP")->Execute(), nullptr);

    std::vector<std::string> log = writeLog();
    ASSERT_EQ(log.size(), 4u) << sim("writelog");
    // Expected register addresses in the order of the node calls above: MAC, IP address, mask,
    // command. A changed order fails the test as well as a missing write.
    const char* const addresses[] = {"0x00000300", "0x00000308", "0x0000030C", "0x00000314"};
    for (size_t i = 0; i < 4; ++i)
    {
        // rfind with start position 0 can only match at the beginning, so this checks the prefix:
        // the write went through the local device port of this very camera.
        EXPECT_EQ(log[i].rfind("TLDevice DevicePort SimGev-KX0002 ", 0), 0u) << log[i];
        EXPECT_NE(log[i].find(addresses[i]), std::string::npos) << log[i];
        EXPECT_EQ(log[i].substr(log[i].size() - 2), " 0") << log[i];
    }

    bool8_t changed = false;
    ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_TRUE(reachable("KX0002"));
    CDeviceObj* opened = nullptr;
    ASSERT_EQ(iface->OpenDevice(kUnreachable, DEVICE_ACCESS_CONTROL, &opened), GC_ERR_SUCCESS);
    EXPECT_EQ(opened, device) << "the object made before opening is the one opened";
    CGenicamNode* node = nullptr;
    ASSERT_EQ(opened->GetRemoteNode("GevCurrentIPAddress", &node), GC_ERR_SUCCESS);
    int64_t ip = 0;
    EXPECT_EQ(node->getValueInt(&ip), nullptr);
    // The forced address read back through the camera's own node map, which closes the loop from
    // the local node map to the remote device.
    EXPECT_EQ(ip, 0xC0A80A4D);
}

TEST_F(SimDeviceTest, OpenReadAndCloseACamera)
{
    openDevicesOn();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kReachable, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->getAccessStatus(), DEVICE_ACCESS_STATUS_READWRITE);
    EXPECT_NE(std::string(device->getTraceName().GetString()).find("SimGev-KX0001"),
              std::string::npos);
    uint64_t payload = 0;
    ASSERT_EQ(device->GetPayloadSize(&payload), GC_ERR_SUCCESS);
    // 640 x 480 = 307200 bytes, one byte per pixel.
    EXPECT_EQ(payload, 640u * 480u);
    CGenicamNode* width = nullptr;
    ASSERT_EQ(device->GetRemoteNode("Width", &width), GC_ERR_SUCCESS);
    EXPECT_EQ(width->setValueInt(320), nullptr);
    EXPECT_NE(sim("state KX0001").find("\"width\":320"), std::string::npos);
    CKxString xml;
    ASSERT_EQ(device->GetRemoteConfigurationFile(&xml), GC_ERR_SUCCESS);
    EXPECT_NE(std::string(xml.GetString()).find("RegisterDescription"), std::string::npos);

    // Closing keeps the CDeviceObj alive: the same pointer is still queried below, while its
    // remote device is gone.
    ASSERT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(device->getRemoteDevice(), nullptr);
    EXPECT_NE(sim("state KX0001").find("\"open\":false"), std::string::npos);

    ASSERT_EQ(iface->OpenDevice(kReachable, DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS);
    EXPECT_EQ(device->getAccessStatus(), DEVICE_ACCESS_STATUS_READONLY);
    // The Width node is fetched again, because the earlier pointer belonged to the remote device
    // dropped on close.
    ASSERT_EQ(device->GetRemoteNode("Width", &width), GC_ERR_SUCCESS);
    const char* error = width->setValueInt(640);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("access denied"), std::string::npos) << error;
}

TEST_F(SimDeviceTest, NodeMapMadeBeforeOpeningReadsAgainAfterClose)
{
    openDevicesOn();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->CreateDevice(kReachable, &device), GC_ERR_SUCCESS);
    ASSERT_TRUE(device->hasPreOpenNodeMap());
    // Opening and closing must leave the node map made by CreateDevice usable, which the DeviceID
    // read below proves.
    ASSERT_EQ(iface->OpenDevice(kReachable, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    ASSERT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
    EXPECT_NE(sim("state KX0001").find("\"open\":false"), std::string::npos);

    std::string id;
    CGenicamNode* node = device->GetNode("DeviceID");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getValue(&id), nullptr);
    EXPECT_EQ(id, kReachable);
    // Local nodes answer on a closed device, but the payload size still needs an open one.
    expectNoPayloadSize(device, "Device not opened");
}

TEST_F(SimDeviceTest, ForeignVendorGetsNoNodeAccessBeforeOpening)
{
    useConfig(R"({"vendor": "Acme Vision",
                  "interfaces": [{"id": "If0", "ip": "192.168.10.1", "mask": "255.255.255.0"}],
                  "cameras": [{"serial": "AC0001", "interface": "If0", "ip": "192.168.10.20",
                               "mask": "255.255.255.0"}]})");
    openDevicesOn("If0");
    EXPECT_EQ(producer->getVendor(), "Acme Vision");
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->CreateDevice("SimGev-AC0001", &device), GC_ERR_SUCCESS);
    EXPECT_EQ(device->getParser(), nullptr);
    EXPECT_FALSE(device->hasPreOpenNodeMap());
    expectNoPayloadSize(device, "Device not initialized");
    ASSERT_EQ(iface->OpenDevice("SimGev-AC0001", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    EXPECT_NE(device->getParser(), nullptr);
    EXPECT_NE(device->getRemoteDevice()->getParser(), nullptr);
    ASSERT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
    // With no node map from before opening to fall back on, closing takes the parser away again.
    EXPECT_EQ(device->getParser(), nullptr);
    // Closed, not uninitialised.
    expectNoPayloadSize(device, "Device not opened");
}

TEST_F(SimDeviceTest, MakersProducerRefusingThePreOpenQuery)
{
    openDevicesOn();
    sim("fail IFGetDeviceInfo 1 -1003 not here");
    // The capture has to exist before CreateDevice, since the message is traced while the object
    // is constructed.
    TraceCapture trace;
    CDeviceObj* device = nullptr;
    // A refused query is not an error for the caller: the object is made, only without a node map.
    ASSERT_EQ(iface->CreateDevice(kReachable, &device), GC_ERR_SUCCESS);
    EXPECT_TRUE(trace.contains("DeviceObj; ctor - node access in ctor not supported by producer"));
    EXPECT_EQ(device->getParser(), nullptr);
}

TEST_F(SimDeviceTest, DescriptionsFromFilesAndZipsAfterBrokenUrls)
{
    // Each list starts with an unusable URL followed by a zipped description, so both parsers
    // exist only if loading moves on to the next entry.
    useConfig(R"({"urls": {"device": ["local-bad", "file-zip"], "camera": ["file-missing", "zip"]},
                  "interfaces": [{"id": "If0", "ip": "192.168.10.1", "mask": "255.255.255.0"}],
                  "cameras": [{"serial": "KX0009", "interface": "If0", "ip": "192.168.10.20",
                               "mask": "255.255.255.0"}]})");
    openDevicesOn("If0");
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice("SimGev-KX0009", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    ASSERT_NE(device->getParser(), nullptr);
    // Finding ForceIP shows that the description was really parsed into nodes, not merely fetched.
    EXPECT_NE(device->GetNodeMapFlat()->count("ForceIP"), 0u);
    ASSERT_NE(device->getRemoteDevice()->getParser(), nullptr);
    CGenicamNode* node = nullptr;
    EXPECT_EQ(device->GetRemoteNode("Width", &node), GC_ERR_SUCCESS);
}

TEST_F(SimDeviceTest, InjectedPortFaultsComeBackAsPortTexts)
{
    openDevicesOn();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kReachable, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    CGenicamNode* width = nullptr;
    ASSERT_EQ(device->GetRemoteNode("Width", &width), GC_ERR_SUCCESS);

    // The trailing percent sign checks that the producer's text passes through unchanged and is
    // not taken as a printf format.
    sim("fail GCWritePort 1 -1005 write refused 100%");
    const char* error = width->setValueInt(512);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("access denied"), std::string::npos) << error;
    int32_t code = 0;
    // The stored text is the name of the error code followed by the producer's own words, while
    // the node call returns its own wording.
    EXPECT_EQ(lastErrorText(&code), "GC_ERR_ACCESS_DENIED write refused 100%");
    EXPECT_EQ(code, GC_ERR_ACCESS_DENIED);

    sim("fail GCWritePort 1 -1011");
    error = width->setValueInt(512);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("timeout"), std::string::npos) << error;

    // The same code, -1011, gives "timeout" on a write but the general low level text on a read.
    sim("fail GCReadPort 1 -1011");
    int64_t value = 0;
    error = width->getValueInt(&value);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("low level error from GenTL producer"), std::string::npos)
        << error;
}

TEST_F(SimDeviceTest, FailedDevGetPortStillOpensTheDevice)
{
    openDevicesOn();
    sim("fail DevGetPort 1 -1010");
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kReachable, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    EXPECT_TRUE(device->isOpen());
    ASSERT_NE(device->getRemoteDevice(), nullptr);
    // Opening succeeds although the camera's port could not be had. The remote device object
    // exists but has no parser, so a successful open does not guarantee remote nodes.
    EXPECT_EQ(device->getRemoteDevice()->getParser(), nullptr);
    EXPECT_NE(device->getParser(), nullptr);
}

TEST_F(SimDeviceTest, RemoteStackWritesEverythingInOneCall)
{
    openDevicesOn();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kReachable, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    CGenicamNode* width = nullptr;
    CGenicamNode* height = nullptr;
    ASSERT_EQ(device->GetRemoteNode("Width", &width), GC_ERR_SUCCESS);
    ASSERT_EQ(device->GetRemoteNode("Height", &height), GC_ERR_SUCCESS);
    writeLog();
    // From here on, writes to remote nodes are held back: both setters report success while the
    // log stays empty, and WriteRemoteStack sends them.
    ASSERT_EQ(device->StartRemoteStacking(), GC_ERR_SUCCESS);
    EXPECT_EQ(width->setValueInt(256), nullptr);
    EXPECT_EQ(height->setValueInt(128), nullptr);
    EXPECT_TRUE(writeLog().empty());
    ASSERT_EQ(device->WriteRemoteStack(), GC_ERR_SUCCESS);
    // Two entries, one for Width and one for Height.
    EXPECT_EQ(writeLog().size(), 2u);
    std::string state = sim("state KX0001");
    EXPECT_NE(state.find("\"width\":256"), std::string::npos);
    EXPECT_NE(state.find("\"height\":128"), std::string::npos);
}
