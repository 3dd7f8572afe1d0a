// The public node classes over the simulated producer: Force IP, a camera's range grid, nodes
// of a closed device, and the maps the modules hand out.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tlconsumer/include/KXAPI2INode.h"
#include "tests/api/NodeApiSupport.h"
#include "tests/gentl/GentlSystemTestSupport.h"
#include "tlconsumer/api/NodeControlData.h"
#include "tlconsumer/gentl/DeviceObj.h"

namespace
{

// A public object over a device module object, as the public device class holds one.
class DeviceHolder : public KXAPI2::INode
{
public:
    explicit DeviceHolder(CDeviceObj* device) : device(device)
    {
        // The parameter has the same name as the field, so "this" is needed: without it the slot
        // would keep the address of the parameter, which ends with the constructor.
        nodeControl->moduleSlot = ModuleSlot(&this->device);
    }
    CDeviceObj* device;
};

class NodeSimTest : public gentlsystemtest::SimSystemTest
{
protected:
    void TearDown() override
    {
        // The base class takes the simulated system down before the file is removed, so the
        // description exists for as long as the system may use it. The path is empty in tests that
        // made no file.
        SimSystemTest::TearDown();
        if (!descriptionPath.empty())
            unlink(descriptionPath.c_str());
    }

    void openInterface0()
    {
        openSystem();
        iface = openInterface("SimIf0");
        ASSERT_NE(nullptr, iface);
        bool8_t changed = false;
        ASSERT_EQ(GC_ERR_SUCCESS, iface->UpdateDeviceList(&changed, 1000));
    }
    // A failed open is recorded without stopping the test, and the result may then be null.
    // Callers assert on the pointer before they use it.
    CDeviceObj* openCamera(const char* id)
    {
        CDeviceObj* device = nullptr;
        EXPECT_EQ(GC_ERR_SUCCESS, iface->OpenDevice(id, DEVICE_ACCESS_CONTROL, &device))
            << lastErrorText();
        return device;
    }
    // The module fills in the engine's map type, which converts to the public base class on
    // return. The result is null if the call fails without setting it.
    KXAPI2::NodeMap* cameraFeatures(CDeviceObj* device)
    {
        NodeMap* map = nullptr;
        EXPECT_EQ(GC_ERR_SUCCESS, device->GetRemoteNodeMapList(&map)) << lastErrorText();
        return map;
    }
    // A world whose one camera serves the given description body.
    void useCameraDescription(const std::string& body)
    {
        // mkstemps writes the chosen name into this array, so it must not be a string constant.
        // The 4 is the length of the suffix ".xml", which has to stay behind the replaced
        // characters.
        char path[] = "/tmp/node-sim-XXXXXX.xml";
        const int fd = mkstemps(path, 4);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // The path is kept as soon as the file exists, so TearDown removes it even if a later step
        // fails.
        descriptionPath = path;
        // The temporary stream closes the file at the end of the statement, so the description is
        // complete on disk before the configuration names it.
        std::ofstream(descriptionPath) << describe(body);
        useConfig("{\"interfaces\":[{\"id\":\"SimIf0\",\"ip\":\"192.168.10.1\","
                  "\"mask\":\"255.255.255.0\"}],\"cameras\":[{\"serial\":\"KX0001\","
                  "\"ip\":\"192.168.10.11\",\"mask\":\"255.255.255.0\",\"description\":\"" +
                  descriptionPath + "\",\"registerFill\":\"zero\"}]}");
    }

    // The register a feature writes through.
    static CGenicamNode* registerOf(KXAPI2::Node* feature)
    {
        // Follows the pValue link of the feature to its register, so it suits only features that
        // have such a link.
        return static_cast<CGenicamNode*>(feature)->link(NodeLinkId::pValue).node;
    }
    // The bytes of value as a register of length bytes holds them, in upper-case hex.
    static std::string hexBytes(uint64_t value, int length, bool bigEndian)
    {
        // The shift picks the byte for each position. For 0xC0A80A4D in 4 bytes, big-endian shifts
        // by 24, 16, 8 and 0 and gives C0A80A4D; little-endian shifts by 0, 8, 16 and 24 and gives
        // 4D0AA8C0.
        std::string text;
        for (int i = 0; i < length; ++i)
        {
            const int shift = 8 * (bigEndian ? length - 1 - i : i);
            char byte[3];
            snprintf(byte, sizeof byte, "%02X", unsigned((value >> shift) & 0xFF));
            text += byte;
        }
        return text;
    }

    CInterfaceObj* iface = nullptr;
    std::string descriptionPath;
};

} // namespace

TEST_F(NodeSimTest, ForceIpThroughThePublicNodesOfTheDeviceModule)
{
    openInterface0();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, iface->CreateDevice("SimGev-KX0002", &device));
    DeviceHolder camera(device);
    KXAPI2::NodeMap* features = camera.GetNodeList();
    for (const char* name :
         {"MACAddressNeededToForce", "ForcedIPAddress", "ForcedSubnetMask", "ForceIP"})
        ASSERT_TRUE(features->find(name) != features->end()) << name;
    // The log is read and dropped here, so that the log taken after the command holds only the
    // four writes of this test.
    writeLog();

    // The address 02:4B:58:10:00:02 as one number. It has 48 bits but goes into a register of 8
    // bytes, so two zero bytes are written with it.
    camera.GetNode("MACAddressNeededToForce")->SetInt(0x024B58100002LL);
    camera.GetNode("ForcedIPAddress")->SetInt(0xC0A80A4D);
    camera.GetNode("ForcedSubnetMask")->SetInt(0xFFFFFF00);
    // The command comes last, because the address and mask it applies must already be in their
    // registers.
    camera.GetNode("ForceIP")->Execute();

    // Each write at the description's address, its bytes in the description's byte order.
    const struct
    {
        const char* feature;
        const char* address;
        uint64_t value;
        int length;
    } writes[] = {
        {"MACAddressNeededToForce", "0x00000300", 0x024B58100002ULL, 8},
        {"ForcedIPAddress", "0x00000308", 0xC0A80A4D, 4},
        {"ForcedSubnetMask", "0x0000030C", 0xFFFFFF00, 4},
        {"ForceIP", "0x00000314", 1, 4},
    };
    const std::vector<std::string> log = writeLog();
    // One write for each of the four calls, in the order of the calls. Execute shows up as a write
    // of the command value 1.
    ASSERT_EQ(4u, log.size());
    for (size_t i = 0; i < 4; ++i)
    {
        // The byte order is asked of the register node and not assumed, so the expected text
        // follows the description in use.
        const bool bigEndian = registerOf(camera.GetNode(writes[i].feature))->bigEndian();
        EXPECT_EQ(std::string("TLDevice DevicePort SimGev-KX0002 ") + writes[i].address + " " +
                      hexBytes(writes[i].value, writes[i].length, bigEndian) + " 0",
                  log[i]);
    }
    // The log shows only that the registers were written; this shows that the camera really took
    // the new address.
    EXPECT_NE(std::string::npos, sim("state KX0002").find("\"ip\":\"192.168.10.77\""))
        << sim("state KX0002");
}

TEST_F(NodeSimTest, CameraRangeGridAndOutOfRangeWrite)
{
    // The register is big-endian, so the bytes in the write log read like the number itself. The
    // description has to be in place before the interface is opened.
    useCameraDescription(devicePortAndRoot("<pFeature>Grid</pFeature>") +
                         "<Integer Name=\"Grid\"><pValue>GridReg</pValue><Min>0</Min>"
                         "<Max>100</Max><Inc>10</Inc></Integer>"
                         "<IntReg Name=\"GridReg\"><Address>0x100</Address><Length>4</Length>"
                         "<AccessMode>RW</AccessMode><pPort>Device</pPort>"
                         "<Cachable>NoCache</Cachable><Sign>Unsigned</Sign>"
                         "<Endianess>BigEndian</Endianess></IntReg>");
    openInterface0();
    CDeviceObj* device = openCamera("SimGev-KX0001");
    ASSERT_NE(nullptr, device);
    KXAPI2::Node* grid = cameraFeatures(device)->GetNode("Grid");
    writeLog();

    // A value off the grid is moved to a multiple of 10 instead of being refused. Both values lie
    // midway between two steps, yet 45 goes up to 50 and 35 goes down to 30, so ties do not always
    // go the same way.
    grid->SetInt(45);
    EXPECT_EQ(50, grid->GetInt());
    grid->SetInt(35);
    EXPECT_EQ(30, grid->GetInt());
    // 110 is a multiple of the increment, so only the maximum of 100 can refuse it. Values past
    // the limits are not pulled back into the range.
    const Caught e = caught([&] { grid->SetInt(110); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("'Grid' set integer '110' failed - Value is out of range! - ", e.description);

    const std::vector<std::string> log = writeLog();
    ASSERT_EQ(2u, log.size()) << "the refused value is never written";
    // The camera gets the adjusted values and not the ones passed in: 0x32 is 50 and 0x1E is 30.
    EXPECT_EQ("Device Device SimGev-KX0001 0x00000100 00000032 0", log[0]);
    EXPECT_EQ("Device Device SimGev-KX0001 0x00000100 0000001E 0", log[1]);
    EXPECT_EQ(GC_ERR_SUCCESS, iface->CloseDevice(device));
}

TEST_F(NodeSimTest, NodeOfAClosedDeviceIsInvalid)
{
    openInterface0();
    CDeviceObj* device = openCamera("SimGev-KX0001");
    ASSERT_NE(nullptr, device);
    KXAPI2::Node* width = cameraFeatures(device)->GetNode("Width");
    // Shows that the pointer works while the device is open, so the failure after closing can only
    // come from the close.
    EXPECT_EQ(640, width->GetInt());
    ASSERT_EQ(GC_ERR_SUCCESS, iface->CloseDevice(device));

    // The pointer is left over from the closed device. The call must be refused by the check of
    // its address, with the same code as for a node of a destroyed map.
    const Caught e = caught([&] { width->GetInt(); });
    EXPECT_EQ("ObjectInvalidException", e.type);
    EXPECT_EQ("Access to an invalid Node object.", e.description);
    int32_t code = 0;
    lastErrorText(&code);
    EXPECT_EQ(-1098, code);
}

TEST_F(NodeSimTest, MapsOfTheModulesAnswerLookups)
{
    openInterface0();
    CDeviceObj* device = openCamera("SimGev-KX0001");
    ASSERT_NE(nullptr, device);
    KXAPI2::NodeMap* features = cameraFeatures(device);

    // Entries are found by their symbolic names, whatever their node names are.
    KXAPI2::NodeMap* formats = features->GetNode("PixelFormat")->GetEnumNodeList();
    ASSERT_TRUE(formats->begin() != formats->end());
    KXAPI2::Node* entry = formats->begin()->second;
    // The symbolic name is read from the entry itself, so the test does not depend on which pixel
    // format comes first.
    const KXAPI2::String symbol = entry->GetValue();
    EXPECT_EQ(entry, formats->GetNode(symbol));
    EXPECT_TRUE(formats->GetNodePresent(symbol));
    // A name that is not among the entries gives false here, where GetNode would throw.
    EXPECT_FALSE(formats->GetNodePresent("Mono7"));
    // The walk and find() use the node name as key, so the same entry is found here by GetName and
    // above by its symbol.
    EXPECT_TRUE(formats->find(entry->GetName()) != formats->end());

    uint64_t count = 0;
    for (KXAPI2::NodeMap::iterator it = features->begin(); it != features->end(); ++it)
        ++count;
    EXPECT_EQ(features->size(), count);
    // Index 0 is the first element of the walk, so both ways of reaching it must give the same
    // node.
    EXPECT_EQ(features->begin()->second, features->GetNodeByIndex(0));
    EXPECT_STREQ("Width", features->GetNode("Width")->GetDisplayName().get());
    EXPECT_EQ(GC_ERR_SUCCESS, iface->CloseDevice(device));
}
