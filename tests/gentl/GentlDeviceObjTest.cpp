// Device and remote-device objects over the scripted producer: node access before opening,
// the open sequence, device information, the camera's node map, close.
#include <cstring>
#include <functional>
#include <thread>

#include "tests/gentl/GentlEventTestSupport.h"
#include "tests/gentl/GentlModuleTestSupport.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"

using namespace gentltest;

namespace
{

// Leaves the RegisterDescription element open, so each user has to append its nodes and the
// closing tag.
const char* const kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Test\" VendorName=\"Kalvor\" StandardNameSpace=\"None\" "
    "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
    "MajorVersion=\"1\" "
    "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"t\" ProductGuid=\"0\" VersionGuid=\"0\">\n";

// Creates a feature and its register under the same name plus "Reg". The address is inserted as
// text, so it keeps its 0x prefix. Registers are little-endian, which the tests rely on when they
// compare raw bytes.
std::string intFeature(const std::string& name, const char* address, int length, const char* access,
                       const std::string& port)
{
    return "<Integer Name=\"" + name + "\"><pValue>" + name +
           "Reg</pValue></Integer>\n<IntReg Name=\"" + name + "Reg\"><Address>" + address +
           "</Address><Length>" + std::to_string(length) + "</Length><AccessMode>" + access +
           "</AccessMode><pPort>" + port +
           "</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
}

std::string deviceDescription()
{
    // The value registers follow each other without a gap: 8 bytes at 0x300, then 4 at 0x308 and 4
    // at 0x30C. The command writes its value 1 to 0x314. Distinct addresses let a test identify
    // each port write by its address alone.
    return std::string(kHeader) +
           "<Category "
           "Name=\"Root\"><pFeature>MACAddressNeededToForce</pFeature><pFeature>ForcedIPAddress</"
           "pFeature>"
           "<pFeature>ForcedSubnetMask</pFeature><pFeature>ForceIP</pFeature></Category>\n" +
           intFeature("MACAddressNeededToForce", "0x300", 8, "RW", "DevicePort") +
           intFeature("ForcedIPAddress", "0x308", 4, "RW", "DevicePort") +
           intFeature("ForcedSubnetMask", "0x30C", 4, "RW", "DevicePort") +
           "<Command "
           "Name=\"ForceIP\"><pValue>ForceIPReg</pValue><CommandValue>1</CommandValue></Command>\n"
           "<IntReg "
           "Name=\"ForceIPReg\"><Address>0x314</Address><Length>4</Length><AccessMode>RW</"
           "AccessMode>"
           "<pPort>DevicePort</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></"
           "IntReg>\n"
           "<Port Name=\"DevicePort\"/>\n</RegisterDescription>\n";
}

// The camera's port is called Device, unlike the DevicePort of the module's own description. The
// flag leaves out PayloadSize completely, link and nodes, for the test of a camera that lacks it.
std::string cameraDescription(bool withPayloadSize)
{
    std::string features = "<pFeature>Width</pFeature>";
    std::string nodes = intFeature("Width", "0x100", 4, "RW", "Device");
    if (withPayloadSize)
    {
        features += "<pFeature>PayloadSize</pFeature>";
        nodes += intFeature("PayloadSize", "0x104", 4, "RO", "Device");
    }
    return std::string(kHeader) + "<Category Name=\"Root\">" + features + "</Category>\n" + nodes +
           "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

std::string localUrl(uint64_t address, size_t length)
{
    char text[64];
    // Address and length are hexadecimal without a prefix, so 0x50000 becomes "50000". The longest
    // result has 17 + 16 + 1 + 16 = 50 characters and fits the buffer with its terminator.
    snprintf(text, sizeof(text), "Local:module.xml;%llX;%zX",
             static_cast<unsigned long long>(address), length);
    // The first zero byte ends the URL and the second ends the list of URLs. They are added by
    // count because a string literal would stop at its first zero.
    return std::string(text) + std::string(2, '\0');
}

constexpr uintptr_t kInterfaceHandle = 0x7000;
constexpr uintptr_t kPreOpenHandle = 0x8000;
// Differs from the pre-open handle so that a recorded call shows which of the two the device used.
constexpr uintptr_t kOpenHandle = 0x8100;

DeviceHandle handle(uintptr_t value)
{
    return reinterpret_cast<DeviceHandle>(value);
}

// Places two descriptions in the scripted producer's memory, one for the device module and one for
// the camera, and builds devices under an interface that the fixture owns. Devices themselves
// belong to the tests and have to be gone before the interface is.
class DeviceTest : public FakeProducerTest
{
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        const std::string device = deviceDescription();
        fake->writeMemory(0x50000, device);
        // Both handles lead to the same description, so the device node map can be built from
        // either one, before or after opening.
        for (uintptr_t h : {kPreOpenHandle, kOpenHandle})
        {
            fake->urlBytesFor[h] = localUrl(0x50000, device.size());
            fake->portNameFor[h] = "DevicePort";
        }
        useCameraDescription(true);
        // A list with no entry: the interface itself offers no description.
        fake->urlBytesFor[kInterfaceHandle] = std::string(2, '\0');
        fake->portNameFor[fake->remotePortHandle] = "Device";
    }
    void TearDown() override
    {
        // The interface was built with the producer, so it goes before the base fixture takes the
        // producer down. Devices are local to the test bodies and are already gone by then.
        iface.reset();
        FakeProducerTest::TearDown();
    }
    void useCameraDescription(bool withPayloadSize)
    {
        const std::string camera = cameraDescription(withPayloadSize);
        // The 64 zero bytes lie behind the description, and the URL names only the length of the
        // text. A reader that goes by the URL never includes them, which the exact comparison in
        // the open test confirms.
        fake->writeMemory(0x60000, camera + std::string(64, '\0'));
        fake->urlBytesFor[fake->remotePortHandle] = localUrl(0x60000, camera.size());
    }
    void makeInterface(const char* vendor)
    {
        iface.reset(new CInterfaceObj(nullptr, producer, "If0", vendor));
        iface->setHandle(reinterpret_cast<InterfaceHandle>(kInterfaceHandle));
    }
    std::unique_ptr<CDeviceObj> makeDevice(const char* vendor, uintptr_t preOpen)
    {
        // Has to be set before the device is built, because the constructor is where the pre-open
        // handle is asked for.
        fake->preOpenHandle = preOpen;
        makeInterface(vendor);
        // Cleared after the interface exists, so the recorded calls begin with those of the
        // device's constructor.
        fake->calls.clear();
        getLastError(nullptr);
        return std::unique_ptr<CDeviceObj>(new CDeviceObj(iface.get(), "Cam0", producer, vendor));
    }
    // Returns copies in call order, so a result stays valid when a test clears the recorded calls
    // afterwards.
    std::vector<FakePortCall> callsOf(const std::string& function) const
    {
        std::vector<FakePortCall> found;
        for (const FakePortCall& call : fake->calls)
            if (call.function == function)
                found.push_back(call);
        return found;
    }
    std::unique_ptr<CInterfaceObj> iface;
};

// True only for the named exception type or one derived from it. Another exception and no
// exception both give false, so a failed expectation does not tell these two apart.
template <typename Exception> bool throws(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (Exception&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
    return false;
}

} // namespace

TEST_F(DeviceTest, MakersProducerGivesNodeAccessBeforeOpening)
{
    auto device = makeDevice("Kalvor", kPreOpenHandle);
    auto queries = callsOf("IFGetDeviceInfo");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].command, kDeviceInfoPreOpenHandle);
    // A handle is asked for, so the producer is given room for one pointer. The recorded data is
    // the ID of the device in question.
    EXPECT_EQ(queries[0].size, sizeof(void*));
    EXPECT_EQ(std::string(queries[0].data.begin(), queries[0].data.end()), "Cam0");
    EXPECT_TRUE(device->hasPreOpenNodeMap());
    // A node map before opening does not make the device count as open; callers have to check the
    // two states separately.
    EXPECT_FALSE(device->isOpen());
    ASSERT_NE(device->getParser(), nullptr);
    EXPECT_EQ(device->getHandle(), handle(kPreOpenHandle));
    EXPECT_STREQ(device->getTraceName().GetString(), "DeviceObj");

    // Force IP through the device node map: one port write per register, in order.
    fake->calls.clear();
    // An 8-byte register, so the address fits in a single write. Splitting it would break the
    // count of four writes below.
    EXPECT_EQ(device->GetNode("MACAddressNeededToForce")->setValueInt(0x024B58100002LL), nullptr);
    EXPECT_EQ(device->GetNode("ForcedIPAddress")->setValueInt(0xC0A80A4D), nullptr);
    EXPECT_EQ(device->GetNode("ForcedSubnetMask")->setValueInt(0xFFFFFF00), nullptr);
    EXPECT_EQ(device->GetNode("ForceIP")->Execute(), nullptr);
    auto writes = callsOf("GCWritePort");
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].address, 0x300u);
    EXPECT_EQ(writes[0].size, 8u);
    EXPECT_EQ(writes[1].address, 0x308u);
    // 0xC0A80A4D in little-endian order is 4D 0A A8 C0.
    EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0x4D, 0x0A, 0xA8, 0xC0}));
    EXPECT_EQ(writes[2].address, 0x30Cu);
    EXPECT_EQ(writes[3].address, 0x314u);

    // Queued results are used up one per call, so this refuses just the next port write. The
    // producer's error has to come out as the text that setValueInt returns.
    fake->results["GCWritePort"].push_back(GC_ERR_ACCESS_DENIED);
    const char* error = device->GetNode("ForcedIPAddress")->setValueInt(1);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("access denied"), std::string::npos) << error;
}

TEST_F(DeviceTest, MakersProducerRefusingTheCommandLeavesTheDeviceUnbound)
{
    // Set up before the device because the expected line is written by the constructor.
    TraceCapture trace;
    auto device = makeDevice("Kalvor", 0);
    EXPECT_TRUE(trace.contains("DeviceObj; ctor - node access in ctor not supported by producer"));
    EXPECT_EQ(device->getParser(), nullptr);
    EXPECT_FALSE(device->hasPreOpenNodeMap());
    EXPECT_EQ(lastErrorText(), "") << "the pre-open query records no last error";
}

TEST_F(DeviceTest, OtherVendorsGetNoNodeAccessBeforeOpening)
{
    // The name begins like the one that gets early access but is longer, so the comparison has to
    // cover the whole string. A usable pre-open handle is offered here, and still no query may be
    // sent.
    auto device = makeDevice("Kalvor GmbH", kPreOpenHandle);
    EXPECT_TRUE(callsOf("IFGetDeviceInfo").empty());
    EXPECT_EQ(device->getParser(), nullptr);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    EXPECT_TRUE(device->isOpen());
    EXPECT_NE(device->getParser(), nullptr);
    ASSERT_EQ(device->close(), GC_ERR_SUCCESS);
    // This map was made by opening, so it ends with close; one made by the constructor is kept, as
    // a later test shows.
    EXPECT_EQ(device->getParser(), nullptr) << "the device node map goes with close";
}

TEST_F(DeviceTest, OpenSequenceBindsDeviceAndCamera)
{
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_EXCLUSIVE);
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->getAccessStatus(), DEVICE_ACCESS_STATUS_READWRITE);
    // Once opened, the device traces under the camera's display name instead of its class name.
    EXPECT_STREQ(device->getTraceName().GetString(), "Fake Camera");
    ASSERT_NE(device->getRemoteDevice(), nullptr);
    EXPECT_EQ(device->getRemoteDevice()->getHandle(),
              reinterpret_cast<void*>(fake->remotePortHandle));
    EXPECT_EQ(callsOf("DevGetPort").size(), 1u);

    CGenicamNode* node = nullptr;
    ASSERT_EQ(device->GetRemoteNode("Width", &node), GC_ERR_SUCCESS);
    // The bytes 20 03 00 00 are 0x320 in little-endian order, which is 800. The length is given
    // because the text contains zero bytes.
    fake->writeMemory(0x100, std::string("\x20\x03\x00\x00", 4));
    int64_t width = 0;
    EXPECT_EQ(node->getValueInt(&width), nullptr);
    EXPECT_EQ(width, 800);
    NodeMap* map = nullptr;
    ASSERT_EQ(device->GetRemoteNodeTree(&map), GC_ERR_SUCCESS);
    EXPECT_EQ(map->count("Width"), 1u);
    ASSERT_EQ(device->GetRemoteNodeMapList(&map), GC_ERR_SUCCESS);
    EXPECT_EQ(map->count("PayloadSize"), 1u);
    CKxString text;
    ASSERT_EQ(device->GetRemoteConfigurationFile(&text), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(text.GetString()), cameraDescription(true));
    // An unknown feature name is reported by an exception, not by a return code, even though the
    // same method returns codes for other outcomes.
    EXPECT_TRUE(
        throws<Kxapi_InvalidParameterException>([&] { device->GetRemoteNode("Nope", &node); }));

    CRemoteDeviceObj* remote = nullptr;
    EXPECT_EQ(device->getPort(&remote), GC_ERR_SUCCESS);
    // The port handed out is the device's own remote object, so the caller must not keep it beyond
    // close.
    EXPECT_EQ(remote, device->getRemoteDevice());
}

TEST_F(DeviceTest, RemoteStackingSendsOneStackedWrite)
{
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    // Stacking is switched on before the write; a write made earlier would go straight to the
    // port.
    ASSERT_EQ(device->StartRemoteStacking(), GC_ERR_SUCCESS);
    CGenicamNode* node = nullptr;
    ASSERT_EQ(device->GetRemoteNode("Width", &node), GC_ERR_SUCCESS);
    fake->calls.clear();
    // Reports success although nothing has been sent yet, so a refusal by the camera can only show
    // when the stack is written.
    EXPECT_EQ(node->setValueInt(1024), nullptr);
    EXPECT_TRUE(callsOf("GCWritePort").empty());
    ASSERT_EQ(device->WriteRemoteStack(), GC_ERR_SUCCESS);
    auto stacked = callsOf("GCWritePortStacked");
    ASSERT_EQ(stacked.size(), 1u);
    EXPECT_EQ(stacked[0].address, 0x100u);
    // Sending empties the stack, so a second call has nothing to send and says so.
    EXPECT_EQ(device->WriteRemoteStack(), GC_ERR_NO_DATA);
}

struct AccessCase
{
    DeviceAccessFlags flags;
    DeviceAccessStatus status;
};

// Lets the test framework print a failing parameter in words instead of as raw bytes.
void PrintTo(const AccessCase& c, std::ostream* os)
{
    *os << "flags " << c.flags << " status " << c.status;
}

class DeviceAccessTest : public DeviceTest, public ::testing::WithParamInterface<AccessCase>
{
};

TEST_P(DeviceAccessTest, AccessStatusIsAnsweredLocally)
{
    auto device = makeDevice("Other", 0);
    TraceCapture trace;
    device->setHandle(handle(kOpenHandle), GetParam().flags);
    // Compares two truth values, so the warning has to appear for the unknown status and must be
    // absent for the others.
    EXPECT_EQ(trace.contains("setHandle; Access Status not valid. Will be set to Unknown."),
              GetParam().status == DEVICE_ACCESS_STATUS_UNKNOWN);
    // Opening may ask the producer for information itself, so the record starts again here and the
    // last check covers only the queries below.
    fake->calls.clear();
    int type = 0;
    uint64_t size = 0;
    // With a null buffer only the size is returned. It is then passed on unchanged as the buffer
    // size of the real query.
    ASSERT_EQ(device->getInfo(DEVICE_INFO_ACCESS_STATUS, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    int32_t status = -1;
    ASSERT_EQ(device->getInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(status, GetParam().status);
    // One byte less than the 4 needed is refused with the size in the text, not filled in part.
    size = 3;
    EXPECT_EQ(device->getInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(),
              "DevGetInfo for INFO_ACCESS_STATUS  failed: unexpected buffer size 3");
    EXPECT_TRUE(callsOf("DevGetInfo").empty());
}

// Control and exclusive access both count as read-write. The value 5 matches none of the three
// flags, so it takes the unknown path.
INSTANTIATE_TEST_SUITE_P(
    Flags, DeviceAccessTest,
    ::testing::Values(AccessCase{DEVICE_ACCESS_READONLY, DEVICE_ACCESS_STATUS_READONLY},
                      AccessCase{DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_STATUS_READWRITE},
                      AccessCase{DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_STATUS_READWRITE},
                      AccessCase{5, DEVICE_ACCESS_STATUS_UNKNOWN}));

TEST_F(DeviceTest, DeviceInformationFromTheProducer)
{
    auto device = makeDevice("Other", 0);
    int type = 0;
    uint64_t size = 0;
    // Before opening there is no handle to ask with, so the device refuses without a result from
    // the producer.
    EXPECT_EQ(device->getInfo(DEVICE_INFO_MODEL, &type, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(), "Device not initialized");
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    EXPECT_EQ(device->getInfo(DEVICE_INFO_MODEL, nullptr, nullptr, &size),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, iType is NULL");
    EXPECT_EQ(device->getInfo(DEVICE_INFO_MODEL, &type, nullptr, nullptr),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, iSize is NULL");

    char text[16] = {};
    size = sizeof(text);
    ASSERT_EQ(device->getInfo(DEVICE_INFO_MODEL, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "info");
    // On input the size is the room in the buffer, 16; on return it is the length used, four
    // letters and the terminator.
    EXPECT_EQ(size, 5u);

    // Plants a recognisable last error. If the following call recorded one of its own, the text
    // would be replaced.
    reportError(-1, "marker", "marker", "untouched");
    fake->results["DevGetInfo"].push_back(GC_ERR_NO_DATA);
    size = 0;
    EXPECT_EQ(device->getInfo(DEVICE_INFO_MODEL, &type, nullptr, &size), GC_ERR_NO_DATA);
    // Missing data is passed on as it is: the size still changes from 0 to 12, and no error is
    // recorded.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(lastErrorText(), "untouched");

    fake->results["DevGetInfo"].push_back(GC_ERR_INVALID_ID);
    fake->lastErrorCode = GC_ERR_INVALID_ID;
    fake->lastErrorText = "which one";
    // Other producer errors are turned into one common code. The producer's own code survives only
    // in the text, together with the producer's error message.
    EXPECT_EQ(device->getInfo(DEVICE_INFO_MODEL, &type, nullptr, &size), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(),
              "DevGetInfo failed: GC_ERR_INVALID_ID - GC_ERR_INVALID_ID which one");
}

TEST_F(DeviceTest, InformationSizeQueryHandsTheProducerSizeZero)
{
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    fake->calls.clear();
    int type = 0;
    // A leftover value that must not reach the producer: without a buffer the call has to pass 0,
    // whatever the caller's variable contains.
    uint64_t size = 99;
    ASSERT_EQ(device->getInfo(DEVICE_INFO_MODEL, &type, nullptr, &size), GC_ERR_SUCCESS);
    auto queries = callsOf("DevGetInfo");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].size, 0u);
    EXPECT_EQ(size, 5u);
}

TEST_F(DeviceTest, CameraOperationsNeedAnOpenDevice)
{
    // A device with node access before opening is the harder case. Its own node map works, so
    // these refusals have to come from the missing open and not from a missing map.
    auto device = makeDevice("Kalvor", kPreOpenHandle);
    CGenicamNode* node = nullptr;
    NodeMap* map = nullptr;
    CKxString text;
    uint64_t payload = 0;
    // Each name has to match the method name in the trace line exactly, since the expected text is
    // put together from it.
    const std::pair<const char*, std::function<GenTLError()>> calls[] = {
        {"GetRemoteNode", [&] { return device->GetRemoteNode("Width", &node); }},
        {"GetRemoteNodeTree", [&] { return device->GetRemoteNodeTree(&map); }},
        {"GetRemoteNodeMapList", [&] { return device->GetRemoteNodeMapList(&map); }},
        {"GetRemoteConfigurationFile", [&] { return device->GetRemoteConfigurationFile(&text); }},
        {"StartRemoteStacking", [&] { return device->StartRemoteStacking(); }},
        {"WriteRemoteStack", [&] { return device->WriteRemoteStack(); }},
        {"GetPayloadSize", [&] { return device->GetPayloadSize(&payload); }},
    };
    for (const auto& call : calls)
    {
        TraceCapture trace;
        EXPECT_EQ(call.second(), GC_ERR_NOT_INITIALIZED) << call.first;
        EXPECT_EQ(lastErrorText(), "Device not opened") << call.first;
        EXPECT_TRUE(trace.contains(std::string("DeviceObj; ") + call.first + "; Device not opened"))
            << call.first;
    }
    // Event registration is refused with the same code but a text of its own, so it is checked
    // outside the table.
    EventHandle event = nullptr;
    EXPECT_EQ(device->RegisterDeviceEvent(EVENT_REMOTE_DEVICE, &event, 1), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(),
              "The event interface is not inizialized. Possibly the object is not opened");
    EXPECT_EQ(device->GetCurrentEvent(nullptr, 0), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(DeviceTest, PayloadSizeFromTheCamera)
{
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    // 00 B0 04 00 is 0x0004B000 in little-endian order, which is 307200 bytes.
    fake->writeMemory(0x104, std::string("\x00\xB0\x04\x00", 4));
    uint64_t payload = 0;
    EXPECT_EQ(device->GetPayloadSize(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, iPayloadSize is NULL");
    // Refuses one read only. The next call succeeds, which shows that a failed read is neither
    // cached nor remembered.
    fake->results["GCReadPort"].push_back(GC_ERR_IO);
    EXPECT_EQ(device->GetPayloadSize(&payload), GC_ERR_ERROR);
    EXPECT_NE(lastErrorText().find("getValueInt failed '"), std::string::npos);
    ASSERT_EQ(device->GetPayloadSize(&payload), GC_ERR_SUCCESS);
    EXPECT_EQ(payload, 0x4B000u);
}

TEST_F(DeviceTest, PayloadSizeOfACameraWithoutTheFeature)
{
    // Has to come before the device is opened, because opening is when the camera's description is
    // loaded.
    useCameraDescription(false);
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    uint64_t payload = 0;
    std::string description;
    // If nothing is thrown the text stays empty and the comparison below fails; an exception of
    // another type leaves the test and fails it as well.
    try
    {
        device->GetPayloadSize(&payload);
    }
    catch (Kxapi_NotAvailableException& e)
    {
        description = e.GetErrorDescription().get();
        EXPECT_STREQ(e.GetFunctionName().get(), "CDeviceObj::getPayloadSize");
    }
    EXPECT_EQ(description, "Not supported.");
    // The device lock is free again: another thread gets through.
    std::thread other(
        [&]
        {
            int type = 0;
            uint64_t size = 0;
            EXPECT_EQ(device->getInfo(DEVICE_INFO_ACCESS_STATUS, &type, nullptr, &size),
                      GC_ERR_SUCCESS);
        });
    // Would not return if the exception had left the lock taken, so a regression shows as a
    // hanging test.
    other.join();
}

TEST_F(DeviceTest, CloseUsesTheHandleOnceAndKeepsThePreOpenNodeMap)
{
    auto device = makeDevice("Kalvor", kPreOpenHandle);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    ASSERT_EQ(device->close(), GC_ERR_SUCCESS);
    auto closes = callsOf("DevClose");
    ASSERT_EQ(closes.size(), 1u);
    // The handle from opening is closed, not the pre-open one, although the device has had both.
    EXPECT_EQ(closes[0].address, kOpenHandle);
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(device->getRemoteDevice(), nullptr);
    EXPECT_NE(device->getParser(), nullptr) << "a node map made before opening survives close";
    // ... and reaches the device through the handle it was made with again.
    EXPECT_EQ(device->getHandle(), handle(kPreOpenHandle));
    fake->calls.clear();
    EXPECT_EQ(device->GetNode("ForcedIPAddress")->setValueInt(0xC0A80A4E), nullptr);
    auto writes = callsOf("GCWritePort");
    ASSERT_EQ(writes.size(), 1u);
    // The old node map has to write through the pre-open handle again; using the closed one would
    // address a handle the producer no longer knows.
    EXPECT_EQ(writes[0].handle, kPreOpenHandle);
    uint64_t payload = 0;
    EXPECT_EQ(device->GetPayloadSize(&payload), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(lastErrorText(), "Device not opened");

    fake->calls.clear();
    EXPECT_EQ(device->close(), GC_ERR_SUCCESS);
    // Neither the second close nor the destructor may call DevClose. After an open and close this
    // holds for the pre-open handle too, unlike for a device that was never opened.
    device.reset();
    EXPECT_TRUE(callsOf("DevClose").empty()) << "a closed handle is not used again";
}

// A device never opened closes its pre-open handle once; the producer's refusal is only
// traced.
TEST_F(DeviceTest, NeverOpenedDeviceClosesItsPreOpenHandleOnce)
{
    auto device = makeDevice("Kalvor", kPreOpenHandle);
    // Queued in advance because the destructor makes the call and has no way to return the
    // refusal.
    fake->results["DevClose"].push_back(GC_ERR_INVALID_HANDLE);
    TraceCapture trace;
    getLastError();
    device.reset();
    auto closes = callsOf("DevClose");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].address, kPreOpenHandle);
    EXPECT_TRUE(trace.contains("DeviceObj; DevClose returned with: GC_ERR_INVALID_HANDLE - "))
        << trace.text();
    // The refusal is written as an ordinary trace line; an error line would mean it had been
    // reported as a failure.
    EXPECT_FALSE(trace.contains("Err;")) << trace.text();
    EXPECT_EQ(lastErrorText(), "") << "nothing is reported";
    EXPECT_TRUE(trace.contains("DeviceObj; dtor"));
}

TEST_F(DeviceTest, FailedDevGetPortLeavesARemoteDeviceWithoutNodeMap)
{
    auto device = makeDevice("Other", 0);
    fake->results["DevGetPort"].push_back(GC_ERR_NOT_IMPLEMENTED);
    fake->lastErrorCode = GC_ERR_NOT_IMPLEMENTED;
    fake->lastErrorText = "no port";
    TraceCapture trace;
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    EXPECT_TRUE(device->isOpen());
    // The trace shows the device's own error number, while the producer's code appears in the last
    // error text.
    EXPECT_TRUE(trace.contains("initPort failed with -1099"));
    EXPECT_EQ(lastErrorText(),
              "DevGetPort failed: GC_ERR_NOT_IMPLEMENTED - GC_ERR_NOT_IMPLEMENTED no port");
    // The remote object is created even without a port, so callers have to check its parser for
    // null and not only the object.
    ASSERT_NE(device->getRemoteDevice(), nullptr);
    EXPECT_EQ(device->getRemoteDevice()->getParser(), nullptr);
    CRemoteDeviceObj* remote = nullptr;
    EXPECT_EQ(device->getPort(&remote), GC_ERR_SUCCESS);
    EXPECT_EQ(remote, device->getRemoteDevice());
    // Asking for the port later does not try the producer again: there is still only the one call
    // from opening.
    EXPECT_EQ(callsOf("DevGetPort").size(), 1u);
    EXPECT_EQ(device->getPort(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter, phRemoteDevice is NULL");
}

TEST_F(DeviceTest, CameraWithoutLoadableDescriptionIsReportedByTheRemoteDevice)
{
    auto device = makeDevice("Other", 0);
    // 21 characters and two zero bytes make 23. The length is given so that the zeros that end the
    // list are kept.
    fake->urlBytesFor[fake->remotePortHandle] = std::string("Local:camera.txt;0;10\0\0", 23);
    TraceCapture trace;
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    // Opening is not undone by an unusable description. The device stays open, and the problem is
    // visible only in the last error and the trace.
    EXPECT_TRUE(device->isOpen());
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "Node interface not initialized -1001");
    EXPECT_EQ(code, GC_ERR_ERROR);
    EXPECT_TRUE(trace.contains("RemoteDeviceObj; setHandle; Node interface not initialized -1001"));
    CGenicamNode* node = nullptr;
    EXPECT_TRUE(
        throws<Kxapi_NotInitializedException>([&] { device->GetRemoteNode("Width", &node); }));
}

TEST_F(DeviceTest, DeviceWithoutProducer)
{
    // The vendor name would allow access before opening, but there is no parent to ask, so the
    // constructor has to go on without it.
    CDeviceObj device(nullptr, "Cam0", nullptr, "Kalvor");
    EXPECT_EQ(device.getParser(), nullptr) << "no parent: no node access before opening";
    int type = 0;
    uint64_t size = 0;
    // The missing producer is noticed before the missing open: the device is not open either, yet
    // the code is not the one for an uninitialized device.
    EXPECT_EQ(device.getInfo(DEVICE_INFO_MODEL, &type, nullptr, &size), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Producer handle not valid");
    CRemoteDeviceObj* remote = nullptr;
    EXPECT_EQ(device.getPort(&remote), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Producer handle not valid");
    EXPECT_EQ(device.initPort(), GC_ERR_ERROR);
}

TEST_F(DeviceTest, DeviceEventsTakeTheCameraNodeMap)
{
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    EventHandle event = nullptr;
    ASSERT_EQ(device->RegisterModuleEvent(EVENT_REMOTE_DEVICE, &event, 1), GC_ERR_SUCCESS);
    // Camera events get their nodes from the camera's description, module events from the device's
    // own. The event type decides this, since each registration replaces the parser used before.
    EXPECT_EQ(device->getEventParser(), device->getRemoteDevice()->getParser());
    ASSERT_EQ(device->RegisterDeviceEvent(EVENT_MODULE, &event, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(device->getEventParser(), device->getParser());
}

TEST_F(DeviceTest, DispatchersReachTheDevicePortAndNodeMap)
{
    auto device = makeDevice("Kalvor", kPreOpenHandle);
    // Calls go through the base interface here, which shows that the overriding methods of the
    // device are reached.
    IPortIfacePoly& port = *device;
    uint32_t count = 0;
    EXPECT_EQ(port.GetNumPortURLs(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(device->GetNodeMapFlat(), nullptr);
    // PayloadSize exists only in the camera's description, so the device node map must not find
    // it.
    EXPECT_TRUE(throws<Kxapi_InvalidParameterException>([&] { device->GetNode("PayloadSize"); }));
}

TEST_F(DeviceTest, FeatureInvalidationLivesFromOpenToClose)
{
    auto device = makeDevice("Other", 0);
    // Created before opening because the expected lines are written while the handle is being set.
    TraceCapture trace;
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    auto registrations = callsOf("GCRegisterEvent");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].command, EVENT_FEATURE_INVALIDATE);
    EXPECT_TRUE(device->isFeatureInvalidationActive());
    EXPECT_TRUE(trace.contains("Fake Camera; setHandle; Event Feature Invalidate acivated."));
    EXPECT_TRUE(trace.contains("FeatureInvalidateControl; Feature Invalidate Event initialized"));
    // The worker runs on a thread of its own and may not have started waiting when setHandle
    // returns, so its first wait is polled for.
    ASSERT_TRUE(eventually([&] { return !events->waitTimeouts().empty(); }));
    EXPECT_EQ(events->waitTimeouts()[0], 50u) << "the worker waits in steps of 50 ms";

    fake->calls.clear();
    ASSERT_EQ(device->close(), GC_ERR_SUCCESS);
    EXPECT_FALSE(device->isFeatureInvalidationActive());
    ASSERT_GE(fake->calls.size(), 2u);
    // The first call of the whole close, so the event is given back while the handle it was
    // registered on is still valid.
    EXPECT_EQ(fake->calls[0].function, "GCUnregisterEvent");
    EXPECT_EQ(fake->calls[0].command, EVENT_FEATURE_INVALIDATE);
    EXPECT_EQ(callsOf("DevClose").size(), 1u) << "unregistered before the handle is closed";

    fake->calls.clear();
    ASSERT_EQ(device->close(), GC_ERR_SUCCESS);
    EXPECT_TRUE(callsOf("GCUnregisterEvent").empty()) << "a closed device unregisters nothing";
}

// Feature invalidation is optional: each row makes a different step of its set-up fail, and the
// device has to open all the same.
TEST_F(DeviceTest, OpeningWithoutWorkingFeatureInvalidation)
{
    struct Case
    {
        const char* name;
        std::function<void()> script;
        const char* trace;
        // Whether the producer accepted the registration before the later step failed. If it did,
        // close has to take it back although no worker ever ran.
        bool registered;
    };
    const Case cases[] = {
        // The module reports every refused registration as -1099.
        {"not implemented",
         [&] { fake->results["GCRegisterEvent"].push_back(GC_ERR_NOT_IMPLEMENTED); },
         "setHandle; Event Feature Invalidate returned with -1099. 'Feature Invalidate' not "
         "support.",
         false},
        {"no camera node map", [&] { fake->results["DevGetPort"].push_back(GC_ERR_IO); },
         "setHandle; Event Feature Invalidate Thread was not activated, because the Parser object "
         "is not available. No 'Feature Invalidate' support activated.",
         true},
        {"worker set-up fails",
         [&]
         {
             // The worker's event is the first to ask: the module sets up no buffer for it.
             fake->results["EventGetInfo"] = {GC_ERR_IO};
         },
         "setHandle; Activate Event Feature Invalidate returned with error -1099. No 'Feature "
         "Invalidate' support activated.",
         true}};
    for (const Case& c : cases)
    {
        auto device = makeDevice("Other", 0);
        // Runs after the device is built and before it is opened, so the queued refusals meet the
        // calls made while opening.
        c.script();
        TraceCapture trace;
        device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
        EXPECT_TRUE(device->isOpen()) << c.name;
        EXPECT_FALSE(device->isFeatureInvalidationActive()) << c.name;
        EXPECT_TRUE(trace.contains(c.trace)) << c.name;
        fake->calls.clear();
        device->close();
        EXPECT_EQ(callsOf("GCUnregisterEvent").size(), c.registered ? 1u : 0u) << c.name;
    }
}

// An explicit close the producer refuses keeps the device open for another try; the object's
// destruction goes on past a refusal: the worker stays stopped and the camera goes.
TEST_F(DeviceTest, RefusedDevCloseKeepsTheDeviceOpenUntilItsObjectGoes)
{
    auto device = makeDevice("Other", 0);
    device->setHandle(handle(kOpenHandle), DEVICE_ACCESS_CONTROL);
    // Two refusals, one for the explicit close and one for the destructor. With a single entry the
    // destructor's close would succeed and its path past a refusal would not be tested.
    fake->results["DevClose"] = {GC_ERR_INVALID_HANDLE, GC_ERR_INVALID_HANDLE};
    EXPECT_EQ(device->close(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_TRUE(device->isOpen());
    EXPECT_NE(device->getRemoteDevice(), nullptr);
    // Close stops the worker before it calls DevClose, so after a refusal it has to be started
    // again for a device that stays open.
    EXPECT_TRUE(device->isFeatureInvalidationActive());

    // Drops the calls of the refused close, so the counts below belong to the destructor alone.
    fake->calls.clear();
    TraceCapture trace;
    device.reset();
    EXPECT_EQ(callsOf("DevClose").size(), 1u);
    auto unregistrations = callsOf("GCUnregisterEvent");
    ASSERT_EQ(unregistrations.size(), 1u);
    EXPECT_EQ(unregistrations[0].command, EVENT_FEATURE_INVALIDATE);
    // The destructor is refused as well but must not start the worker again: it would go on using
    // an object that is about to disappear.
    EXPECT_TRUE(callsOf("GCRegisterEvent").empty()) << "no worker for an object going away";
    EXPECT_TRUE(trace.contains("Fake Camera; close; DevClose failed: GC_ERR_INVALID_HANDLE"))
        << trace.text();
}
