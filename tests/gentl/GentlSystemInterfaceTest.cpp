// Interface module object against the simulated producer: device list, device information,
// opening, closing, creating and deleting device objects, injected producer faults.

#include "tests/gentl/GentlSystemTestSupport.h"
#include "tests/support/TraceCapture.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tlconsumer/gentl/DeviceObj.h"

using namespace gentlsystemtest;

namespace
{

// Runs one interface object of the simulated producer through its life: binding, listing devices,
// opening and closing them, and being closed itself. The fixture opens the system and then an
// interface, and the tests work on that object. Tests that need cameras refresh the device list
// first. Failures are provoked by injecting a fault just before the call that should meet it; the
// tests then compare the returned code and, in most cases, the recorded error text. Where closing
// matters, the simulator's own state or call log is read as well, so the result does not rest on
// the objects' flags alone.
const char* const kCamera = "SimGev-KX0001";

class InterfaceTest : public SimSystemTest
{
protected:
    void SetUp() override
    {
        SimSystemTest::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it has to be asked
        // for here. Without this return the system would be opened although the base setup had not
        // finished.
        if (IsSkipped() || HasFatalFailure())
        {
            return;
        }
        openSystem();
        iface = openInterface("SimIf0");
        ASSERT_NE(iface, nullptr);
    }

    // Must return void because ASSERT_EQ returns from the function it stands in. A failed update
    // therefore ends this helper and marks the test failed, but the calling test runs on.
    void updateDevices()
    {
        bool8_t changed = false;
        ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS) << lastErrorText();
    }

    // Borrowed pointer: the fixture does not delete it. It must not be used once the producer has
    // closed the interface with CloseInterface.
    CInterfaceObj* iface = nullptr;
};

TEST_F(InterfaceTest, BindingTakesDisplayNameAndNodeMap)
{
    EXPECT_EQ(iface->getTraceName(), "SimIf0 (192.168.10.1)");
    EXPECT_NE(iface->getInterfaceHandle(), nullptr);
    EXPECT_NE(iface->getParser(), nullptr);
    EXPECT_EQ(iface->getVendor(), "Kalvor");
}

TEST_F(InterfaceTest, MissingDisplayNameKeepsTheDefaultName)
{
    // The fault has to be set before the interface is opened, because the display name is read
    // during binding. SetUp has already bound SimIf0, so a second interface is used. Losing the
    // name is not fatal: the object keeps its default trace name and still gets a handle.
    injectFault("IFGetInfo", GC_ERR_NOT_IMPLEMENTED);
    CInterfaceObj* other = openInterface("SimIf1");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getTraceName(), "InterfaceObj");
    EXPECT_NE(other->getInterfaceHandle(), nullptr);
}

TEST_F(InterfaceTest, DevicesAreCountedAndNamed)
{
    updateDevices();
    uint32_t count = 0;
    ASSERT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 3u);
    CKxString id;
    ASSERT_EQ(iface->GetDeviceID(0, &id), GC_ERR_SUCCESS);
    EXPECT_EQ(id, kCamera);

    // The expected text names the step that failed, here the size query that comes before the ID
    // itself is read. After the colon stands the code the call returned, then the producer's own
    // last error as code name and text.
    injectFault("IFGetDeviceID", GC_ERR_IO);
    EXPECT_EQ(iface->GetDeviceID(0, &id), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "IFGetDeviceID (size) failed: GC_ERR_IO - GC_ERR_IO boom");
    injectFault("IFGetNumDevices", GC_ERR_IO);
    EXPECT_EQ(iface->GetNumDevices(&count), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "IFGetNumDevices failed: GC_ERR_IO - GC_ERR_IO boom");
}

TEST_F(InterfaceTest, OperationsCheckTheirArguments)
{
    int type = 0;
    uint64_t size = 0;
    // The call is held as a function so that it runs inside the loop, next to the checks of the
    // error it records, and not while the table is built.
    struct Case
    {
        const char* name;
        std::function<GenTLError()> call;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"getInfo", [&] { return iface->getInfo(1, &type, nullptr, nullptr); },
         "Invalid parameter, iSize is NULL"},
        {"getInfo", [&] { return iface->getInfo(1, nullptr, nullptr, &size); },
         "Invalid parameter, iType is NULL"},
        {"getDeviceInfo", [&] { return iface->getDeviceInfo(kCamera, 1, nullptr, nullptr, &size); },
         "Invalid parameter, iType is NULL"},
        {"GetNumDevices", [&] { return iface->GetNumDevices(nullptr); },
         "Invalid parameter, iNumDevices is NULL"},
        {"GetDeviceID", [&] { return iface->GetDeviceID(0, nullptr); },
         "Invalid parameter, sIDeviceID is NULL"},
        {"UpdateDeviceList", [&] { return iface->UpdateDeviceList(nullptr, 0); },
         "Invalid parameter, bChanged is NULL"},
        {"OpenDevice", [&] { return iface->OpenDevice(kCamera, 3, nullptr); },
         "Invalid parameter, phDevice is NULL"},
        {"CloseDevice", [&] { return iface->CloseDevice(nullptr); },
         "Device object is not in list"},
        {"DeleteDevice", [&] { return iface->DeleteDevice(nullptr); },
         "Device object is not in list"},
    };
    for (const Case& c : cases)
    {
        int32_t code = 0;
        // All rows share one return code, so only the text shows which argument was refused. In
        // the getInfo rows just one of size and type is null, which ties each message to its own
        // check.
        EXPECT_EQ(c.call(), GC_ERR_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(lastErrorText(&code), c.text) << c.name;
        EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER) << c.name;
    }
}

TEST_F(InterfaceTest, DeviceInformationIsRecordedOnlyWhenAskedTo)
{
    updateDevices();
    int type = 0;
    uint64_t size = 0;
    // First call of two: with a null buffer it only delivers the size, which then sizes the string
    // for the second call. The comparison goes through c_str() so that a terminator counted in the
    // size does not make the texts differ.
    ASSERT_EQ(iface->getDeviceInfo(kCamera, DEVICE_INFO_MODEL, &type, nullptr, &size, true),
              GC_ERR_SUCCESS);
    std::string model(size, '\0');
    ASSERT_EQ(iface->getDeviceInfo(kCamera, DEVICE_INFO_MODEL, &type, &model[0], &size, true),
              GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(model.c_str()), "KXG-100");

    injectFault("IFGetDeviceInfo", GC_ERR_NOT_IMPLEMENTED);
    // Without the last argument the failure is still returned, but no error text is recorded.
    EXPECT_EQ(iface->getDeviceInfo(kCamera, DEVICE_INFO_MODEL, &type, nullptr, &size),
              KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "");

    // Injected again because a fault serves one call only and the one before has used it up.
    injectFault("IFGetDeviceInfo", GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(iface->getDeviceInfo(kCamera, DEVICE_INFO_MODEL, &type, nullptr, &size, true),
              KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(),
              "IFGetDeviceInfo failed: GC_ERR_NOT_IMPLEMENTED - GC_ERR_NOT_IMPLEMENTED boom");
}

TEST_F(InterfaceTest, DeviceOpensOnceAndReopensAsTheSameObject)
{
    updateDevices();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS)
        << lastErrorText();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->getDeviceID(), kCamera);
    EXPECT_EQ(device->getAccessStatus(), DEVICE_ACCESS_STATUS_READONLY);

    CDeviceObj* second = nullptr;
    // The refusal does not depend on the access mode: the device is open read-only and control is
    // asked for. The output pointer stays null, so a caller cannot mistake the refused call for a
    // second handle.
    EXPECT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(lastErrorText(), std::string("Device ") + kCamera + " is already opened.");
    EXPECT_EQ(second, nullptr);

    EXPECT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_FALSE(device->isOpen());
    // Closing keeps the object in the interface's list, which is why the device pointer may still
    // be read and why the next open returns the same address.
    EXPECT_EQ(iface->getNumDeviceObjects(), 1u);

    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &second), GC_ERR_SUCCESS)
        << lastErrorText();
    EXPECT_EQ(second, device);
    EXPECT_TRUE(device->isOpen());
    // The status follows the latest open: read-only after the first one, read-write after
    // reopening with control access.
    EXPECT_EQ(device->getAccessStatus(), DEVICE_ACCESS_STATUS_READWRITE);
    EXPECT_EQ(iface->getNumDeviceObjects(), 1u);
}

TEST_F(InterfaceTest, OpenDeviceBindsAnObjectMadeBeforehand)
{
    updateDevices();
    CDeviceObj* created = nullptr;
    ASSERT_EQ(iface->CreateDevice(kCamera, &created), GC_ERR_SUCCESS);
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->isOpen());

    CDeviceObj* opened = nullptr;
    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &opened), GC_ERR_SUCCESS)
        << lastErrorText();
    EXPECT_EQ(opened, created);
    EXPECT_EQ(iface->getNumDeviceObjects(), 1u);

    // The device is still open here, so deletion does not require a close first.
    EXPECT_EQ(iface->DeleteDevice(created), GC_ERR_SUCCESS);
    EXPECT_EQ(iface->getNumDeviceObjects(), 0u);
    // The object has left the list, so the same pointer is now turned down like one the interface
    // never knew.
    EXPECT_EQ(iface->DeleteDevice(created), GC_ERR_INVALID_PARAMETER);
}

TEST_F(InterfaceTest, FailedOpenDeviceQuotesTheProducer)
{
    updateDevices();
    injectFault("IFOpenDevice", GC_ERR_ACCESS_DENIED);
    CDeviceObj* device = nullptr;
    int32_t code = 0;
    EXPECT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &device), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(&code),
              "IFOpenDevice failed: GC_ERR_ACCESS_DENIED - GC_ERR_ACCESS_DENIED boom");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(device, nullptr);
    // A failed open leaves no half-made object in the list, so a later attempt starts from
    // nothing.
    EXPECT_EQ(iface->getNumDeviceObjects(), 0u);
}

TEST_F(InterfaceTest, UpdateDeviceListComparesWithTheDeviceObjects)
{
    bool8_t changed = false;
    ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed); // the first update finds the cameras

    // No change from the producer, but three cameras and no device objects.
    changed = false;
    ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);

    const char* const ids[] = {"SimGev-KX0001", "SimGev-KX0002", "SimGev-KX0003"};
    for (const char* id : ids)
    {
        CDeviceObj* device = nullptr;
        ASSERT_EQ(iface->CreateDevice(id, &device), GC_ERR_SUCCESS);
    }
    // Preset to the opposite of the expected answer, so the check passes only if the call writes
    // the flag. Three cameras now face three device objects, hence no change.
    changed = true;
    ASSERT_EQ(iface->UpdateDeviceList(&changed, 1000), GC_ERR_SUCCESS);
    EXPECT_FALSE(changed);

    injectFault("IFUpdateDeviceList", GC_ERR_TIMEOUT);
    EXPECT_EQ(iface->UpdateDeviceList(&changed, 1000), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "IFUpdateDeviceList failed: GC_ERR_TIMEOUT - GC_ERR_TIMEOUT boom");
}

TEST_F(InterfaceTest, ClosingTheInterfaceDeletesItsDevices)
{
    updateDevices();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    // The pointer is overwritten on purpose: the interface keeps the objects, and this test needs
    // only their number. One is open and two are merely created, so closing has to cope with both
    // kinds.
    ASSERT_EQ(iface->CreateDevice("SimGev-KX0002", &device), GC_ERR_SUCCESS);
    ASSERT_EQ(iface->CreateDevice("SimGev-KX0003", &device), GC_ERR_SUCCESS);
    EXPECT_EQ(iface->getNumDeviceObjects(), 3u);

    EXPECT_EQ(producer->CloseInterface(iface), GC_ERR_SUCCESS);
    // The interface object is gone after CloseInterface, so the fixture must not keep its address.
    iface = nullptr;
    // The camera is free again.
    EXPECT_NE(sim("state KX0001").find("\"open\":false"), std::string::npos);
}

TEST_F(InterfaceTest, ARefusedIFCloseIsReportedUnderTheDestructorsName)
{
    injectFault("IFClose", GC_ERR_IO);
    // Created before the close, so that the trace line written during it is captured.
    TraceCapture trace;
    EXPECT_EQ(iface->close(), KXAPI_ERR_LOW_LEVEL);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "IFClose failed with GC_ERR_IO - GC_ERR_IO boom");
    EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL);
    EXPECT_TRUE(trace.contains("; ~CInterfaceObj; IFClose failed with GC_ERR_IO - GC_ERR_IO boom"))
        << trace.text();
    EXPECT_EQ(iface->close(), GC_ERR_SUCCESS) << "kept open for the next close";
}

TEST_F(InterfaceTest, ClosingTheSystemClosesOpenDevices)
{
    updateDevices();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS) << lastErrorText();
    // Unlike CloseInterface, closing the system leaves the interface and device objects in place
    // with null handles, so both can still be examined here.
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(device->getHandle(), nullptr);
    EXPECT_EQ(iface->getInterfaceHandle(), nullptr);
    EXPECT_NE(sim("state KX0001").find("\"open\":false"), std::string::npos);
}

TEST_F(InterfaceTest, ClosingTheSystemEndsTheDevicesEventsBeforeTLClose)
{
    updateDevices();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    // Without this precondition the check after the close would also pass for a device whose
    // events had never been active.
    ASSERT_TRUE(device->isFeatureInvalidationActive());
    // Recording starts only now, which keeps the calls made while opening out of the log.
    sim("calls on");
    ASSERT_EQ(producer->close(), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_FALSE(device->isFeatureInvalidationActive());

    // Nothing follows TLClose, and no call meets a closed handle.
    std::istringstream log(sim("calls"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(log, line);)
        calls.push_back(line);
    auto closed = std::find(calls.begin(), calls.end(), "TLClose 0");
    // Has to be fatal, because the next line steps one past this position and that is not allowed
    // at the end of the vector.
    ASSERT_NE(closed, calls.end());
    EXPECT_EQ(std::vector<std::string>(closed + 1, calls.end()), std::vector<std::string>());
    for (const std::string& call : calls)
        EXPECT_EQ(call.find(" -1006"), std::string::npos) << call;
    // The search stops at TLClose, so getting that position back means the event was not
    // unregistered in time.
    EXPECT_NE(std::find(calls.begin(), closed, "GCUnregisterEvent 0"), closed)
        << "the event was unregistered before";
}

TEST_F(InterfaceTest, FailedSystemCloseLeavesInterfacesAndDevicesWorking)
{
    updateDevices();
    CDeviceObj* device = nullptr;
    ASSERT_EQ(iface->OpenDevice(kCamera, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    injectFault("TLClose", GC_ERR_IO);
    // The refusal comes from the last step of closing, when the device's events have already been
    // ended. The checks below therefore ask for a restored state, not merely an untouched one.
    EXPECT_EQ(producer->close(), KXAPI_ERR_LOW_LEVEL);
    EXPECT_TRUE(producer->isOpen());

    // The system stays open, and so does everything on it.
    uint32_t count = 0;
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_TRUE(device->isOpen());
    EXPECT_TRUE(device->isFeatureInvalidationActive()) << "its events set up again";
    uint64_t payload = 0;
    // A real query through the device shows that its handle still works, which the open flag alone
    // would not prove.
    EXPECT_EQ(device->GetPayloadSize(&payload), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_NE(sim("state KX0001").find("\"open\":true"), std::string::npos);

    // The fault is used up, so this close goes through and the device ends up closed in the
    // simulator too.
    EXPECT_EQ(producer->close(), GC_ERR_SUCCESS) << lastErrorText();
    EXPECT_FALSE(device->isOpen());
    EXPECT_NE(sim("state KX0001").find("\"open\":false"), std::string::npos);
}

} // namespace
