// Node interface of modules: the member's status codes and the dispatcher's exceptions.
#include <cstring>

#include "tests/gentl/GentlModuleTestSupport.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/gentl/DeviceObj.h"

using namespace gentltest;

namespace
{

// Checks how a module serves the nodes of its camera description, at two levels. The fixture puts
// this XML into the fake register memory and announces it by a Local URL, from which a remote
// device builds its parser once it has a port handle. Calls through the module object go to a
// dispatcher that turns failures into exceptions, while calls on INodeIface itself return status
// codes and leave a last error text.
const char* const kCameraDescription =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Test\" VendorName=\"Kalvor\" StandardNameSpace=\"None\" "
    "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
    "MajorVersion=\"1\" "
    "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"t\" ProductGuid=\"0\" VersionGuid=\"0\">\n"
    "  <Category "
    "Name=\"Root\"><pFeature>Width</pFeature><pFeature>EventValue</pFeature></Category>\n"
    "  <Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>\n"
    "  <IntReg "
    "Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
    "  <Integer Name=\"EventValue\"><pValue>EventValueReg</pValue></Integer>\n"
    "  <IntReg "
    "Name=\"EventValueReg\"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>EventPort</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
    "  <Port Name=\"Device\"/>\n"
    "  <Port Name=\"EventPort\"><EventID>9000</EventID></Port>\n"
    "</RegisterDescription>\n";

// Builds one URL entry of the form name;address;length with both numbers in hexadecimal: a length
// of 256 ends in ";100". The address 40000 must match the 0x40000 where SetUp stores the
// description. The two NULs end the entry and the list.
std::string localUrlList(size_t length)
{
    char text[64];
    snprintf(text, sizeof(text), "Local:camera.xml;40000;%zX", length);
    return std::string(text) + std::string(2, '\0');
}

class NodeIfaceTest : public FakeProducerTest
{
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        fake->writeMemory(0x40000, kCameraDescription);
        // strlen leaves out the NUL, just as writeMemory stores none, so the announced length
        // matches the stored bytes.
        fake->urlBytes = localUrlList(strlen(kCameraDescription));
    }
};

// A class derived further from a module class is not one of the dispatcher's classes.
class DerivedRemote : public CRemoteDeviceObj
{
public:
    using CRemoteDeviceObj::CRemoteDeviceObj;
};

// Runs the call and returns the text of the expected exception. The expected type is caught before
// the general IException, so a wrong kind comes back as "other exception: " with its type and
// fails the comparison with a readable message.
template <typename Exception> std::string descriptionOfThrown(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (Exception& e)
    {
        return e.GetErrorDescription().get();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        return std::string("other exception: ") + e.GetType().get();
    }
    return "no exception";
}

} // namespace

TEST_F(NodeIfaceTest, DispatcherFindsNodesOfARemoteDevice)
{
    CRemoteDeviceObj remote(nullptr, producer, "Kalvor");
    remote.setHandle(fakePortHandle());
    // A parser here shows that the URL and the description were read through the fake port.
    ASSERT_NE(remote.getParser(), nullptr);
    TraceCapture trace;
    CGenicamNode* node = remote.GetNode("Width");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(trace.contains("INodeIface; GetNode; Width 0x" + KxPlatform::PointerText(node)));
    NodeMap* tree = remote.GetNodeMap();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->count("Width"), 1u);
    NodeMap* flat = remote.GetNodeMapFlat();
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->count("Width"), 1u);
    CKxString text;
    // The qualified name selects the dispatcher's own member and bypasses any virtual override.
    EXPECT_EQ(remote.INodeIfacePoly::GetConfigurationFile(&text), 0);
    EXPECT_STREQ(text.GetString(), kCameraDescription);
}

TEST_F(NodeIfaceTest, UnknownNameThrowsInvalidParameterWithTheNotFoundText)
{
    CRemoteDeviceObj remote(nullptr, producer, "Kalvor");
    remote.setHandle(fakePortHandle());
    TraceCapture trace;
    EXPECT_EQ(descriptionOfThrown<Kxapi_InvalidParameterException>(
                  [&] { remote.GetNode("PayloadSize"); }),
              "'PayloadSize' not found");
    // The quotes double up because the trace puts its own pair around a text that already quotes
    // the node name.
    EXPECT_TRUE(trace.contains("CRemoteDeviceObj; GetNode; failed: ''PayloadSize' not found'"));
}

TEST_F(NodeIfaceTest, ModuleWithoutDescriptionThrowsNotInitialized)
{
    // The explicit length of 21 covers 19 characters and two NULs; without it the string would
    // stop at the first NUL.
    fake->urlBytes = std::string("Local:none.txt;0;10\0\0", 21);
    CRemoteDeviceObj remote(nullptr, producer, "Kalvor");
    remote.setHandle(fakePortHandle());
    EXPECT_EQ(remote.getParser(), nullptr);
    const char* const expected = "Parser not available/initialized";
    EXPECT_EQ(descriptionOfThrown<Kxapi_NotInitializedException>([&] { remote.GetNode("Width"); }),
              expected);
    EXPECT_EQ(descriptionOfThrown<Kxapi_NotInitializedException>([&] { remote.GetNodeMap(); }),
              expected);
    EXPECT_EQ(descriptionOfThrown<Kxapi_NotInitializedException>([&] { remote.GetNodeMapFlat(); }),
              expected);
    CKxString text;
    EXPECT_EQ(descriptionOfThrown<Kxapi_NotInitializedException>(
                  [&] { remote.INodeIfacePoly::GetConfigurationFile(&text); }),
              expected);
}

TEST_F(NodeIfaceTest, ClassesOutsideTheListThrowUnknownClass)
{
    // The fixture's description is in place here, and a plain CRemoteDeviceObj gets a parser from
    // it. The exception therefore comes from the class check and not from a lacking description.
    DerivedRemote derived(nullptr, producer, "Kalvor");
    derived.setHandle(fakePortHandle());
    // Plants a known last error, so the check further down notices if the dispatcher reports one
    // of its own.
    reportError(-1, "marker", "marker", "untouched");
    EXPECT_EQ(descriptionOfThrown<Kxapi_ErrorException>([&] { derived.GetNodeMap(); }),
              "Unknown class.");
    TestModule module("Device", producer);
    EXPECT_EQ(descriptionOfThrown<Kxapi_ErrorException>([&] { module.GetNode("Width"); }),
              "Unknown class.");
    EXPECT_EQ(lastErrorText(), "untouched") << "no last error for an unknown class";
    // The setter must not throw for such a class, and the name must not reach the module's
    // interface object.
    module.INodeIfacePoly::setNodeMapName("ignored");
    EXPECT_EQ(module.getNodeIface()->getNodeMapName(), "");
}

TEST(NodeIfaceMember, NullOutputsAreCheckedBeforeTheParser)
{
    INodeIface iface("DevicePort");
    // No parser is set, so GC_ERR_INVALID_PARAMETER instead of GC_ERR_NOT_INITIALIZED proves that
    // the output pointer is checked first.
    EXPECT_EQ(iface.GetNodeMap(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "pNodeMap is NULL");
    EXPECT_EQ(iface.GetNodeMapFlat(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(iface.GetConfigurationFile(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastErrorText(), "Invalid parameter");
    NodeMap* map = nullptr;
    EXPECT_EQ(iface.GetNodeMap(&map), GC_ERR_NOT_INITIALIZED);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "Parser not available/initialized");
    EXPECT_EQ(code, GC_ERR_NOT_INITIALIZED);
}

TEST_F(NodeIfaceTest, EventInterfaceServesTheMapOfItsEvent)
{
    TestModule owner("Device", producer);
    // The parser takes the XML directly, without a URL. It is declared before iface and so
    // outlives the interface that points to it.
    CGenICamParser parser(kCameraDescription, &owner, &owner);
    INodeIface iface("EventIface");
    iface.setParser(&parser);
    // Matches the EventID of EventPort in the description, which is what makes a map available.
    iface.setEventId("9000");
    NodeMap* map = nullptr;
    ASSERT_EQ(iface.GetNodeMap(&map), GC_ERR_SUCCESS);
    EXPECT_NE(map, nullptr);
    // The map still holds the pointer from the call before, so the null seen below was written by
    // a call that returned success.
    iface.setEventId("zz");
    ASSERT_EQ(iface.GetNodeMapFlat(&map), GC_ERR_SUCCESS);
    EXPECT_EQ(map, nullptr) << "an id that is not hexadecimal reads as event 0";
    iface.reset();
    // After reset the interface answers like a new one without a parser.
    EXPECT_EQ(iface.GetNodeMap(&map), GC_ERR_NOT_INITIALIZED);
}
