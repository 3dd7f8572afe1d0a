// Enumeration, information commands, open rules and handle checks of simgev.cti.
#include "tests/sim/SimGevSupport.h"

#include <filesystem>
#include <thread>

namespace
{

// Drives the producer's C interface through the function table `api` and checks return codes, info
// values and list contents against fixed expectations. Handles are taken from the top down:
// system, interface, device, then remote port or data stream, and a call made with a handle from
// the wrong level or from a closed parent must fail. Table-driven tests walk rows of inputs and
// expected results. Tests that close the library or the system by hand also update the fixture's
// `initialized` or `system`, so that these keep matching the real state.
struct TlInfoCase
{
    TL_INFO_CMD cmd;
    const char* expected;
};

// The strings are asked for twice, from the library without a handle and from an open system, and
// both answers must agree. The lambdas bind the command and leave only the type, buffer and size
// arguments open, which is the shape infoString and infoValue accept.
TEST_F(SimGevTest, SystemInformationAnswersWithSizeQueries)
{
    const TlInfoCase cases[] = {
        {TL_INFO_ID, "SimGevTL"},
        {TL_INFO_VENDOR, "Kalvor"},
        {TL_INFO_MODEL, "SimGev"},
        {TL_INFO_VERSION, "1.0.0"},
        {TL_INFO_TLTYPE, "GEV"},
        {TL_INFO_NAME, "simgev.cti"},
        {TL_INFO_DISPLAYNAME, "SimGev GigE Vision Producer"},
    };
    TL_HANDLE tl = openSystem();
    for (const auto& c : cases)
    {
        // Puts the command number into a failure message; the checks sit on the same lines for all
        // rows, so the row could not be told otherwise.
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(c.expected, infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                         { return api.GCGetInfo(c.cmd, t, b, s); }));
        EXPECT_EQ(c.expected, infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                         { return api.TLGetInfo(tl, c.cmd, t, b, s); }));
    }
    std::string path = infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                  { return api.GCGetInfo(TL_INFO_PATHNAME, t, b, s); });
    // The directory depends on where the module was loaded from, so only the file name is looked
    // for. The leading slash makes it a whole path component: "/opt/oldsimgev.cti" would not
    // match.
    EXPECT_NE(std::string::npos, path.find("/simgev.cti"));
    auto call = [&](TL_INFO_CMD cmd) {
        // `cmd` must be captured by value because it is a parameter of the outer lambda and is
        // gone once the inner one is returned; a reference would dangle.
        return [&, cmd](INFO_DATATYPE* t, void* b, size_t* s)
        { return api.GCGetInfo(cmd, t, b, s); };
    };
    EXPECT_EQ(TL_CHAR_ENCODING_ASCII,
              infoValue<int32_t>(call(TL_INFO_CHAR_ENCODING), INFO_DATATYPE_INT32));
    EXPECT_EQ(1u, infoValue<uint32_t>(call(TL_INFO_GENTL_VER_MAJOR), INFO_DATATYPE_UINT32));
    EXPECT_EQ(5u, infoValue<uint32_t>(call(TL_INFO_GENTL_VER_MINOR), INFO_DATATYPE_UINT32));
}

TEST_F(SimGevTest, FileNameFollowsTheModuleFile)
{
    // A copy under another name is a producer of its own that names its own file.
    std::string copy = writeTempFile("renamed-producer.cti", "");
    // copy_file throws when the target exists unless overwrite_existing is given, and the path may
    // already hold the empty file asked for above.
    std::filesystem::copy_file(KX_BIN_DIR "/simgev.cti", copy,
                               std::filesystem::copy_options::overwrite_existing);
    GenTLApi other;
    std::string error;
    ASSERT_TRUE(other.load(&error, copy)) << error;
    // Succeeds although the fixture's producer is already initialised, where a second GCInitLib is
    // refused (see InitialisationRules). The copy therefore keeps its own library state.
    ASSERT_EQ(GC_ERR_SUCCESS, other.GCInitLib());
    EXPECT_EQ("renamed-producer.cti",
              infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                         { return other.GCGetInfo(TL_INFO_NAME, t, b, s); }));
    EXPECT_EQ(copy, infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                               { return other.GCGetInfo(TL_INFO_PATHNAME, t, b, s); }));
    // Teardown runs in reverse: close the library while its functions can still be called, unload
    // the module, then delete the file.
    EXPECT_EQ(GC_ERR_SUCCESS, other.GCCloseLib());
    other.unload();
    std::filesystem::remove(copy);
}

TEST_F(SimGevTest, TooSmallBufferReportsTheNeededSize)
{
    // The buffer is pre-filled so that a partial write would show up in buf[0].
    char buf[4] = {'x', 'x', 'x', 'x'};
    size_t size = 3;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // `size` goes in as the capacity, 3, and comes back as the needed size, 7, even though the
    // call fails.
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, api.GCGetInfo(TL_INFO_VENDOR, &type, buf, &size));
    EXPECT_EQ(7u, size); // "Kalvor" and its NUL
    EXPECT_EQ('x', buf[0]) << "nothing is written on failure";
    GC_ERROR code = 0;
    // Read before the next failing call, which would replace the stored error.
    lastError(&code);
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, code);
    size = 0;
    // A usable buffer does not help here: without a size pointer the capacity is unknown and the
    // needed size cannot be returned.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.GCGetInfo(TL_INFO_VENDOR, &type, buf, nullptr));
    // An unsupported command is told apart from a bad argument, even in a pure size query with a
    // null buffer.
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, api.GCGetInfo(TL_INFO_CUSTOM_ID, &type, nullptr, &size));
}

TEST_F(SimGevTest, InitialisationRules)
{
    // The fixture has already initialised the library. A second call is refused and not counted,
    // so the single GCCloseLib below is enough to shut it down.
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.GCInitLib());
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCCloseLib());
    // Follows the library state at once, so that the fixture is right even if a later ASSERT
    // leaves the test before the library is initialised again.
    initialized = false;
    TL_HANDLE tl = nullptr;
    size_t size = 0;
    EXPECT_EQ(GC_ERR_NOT_INITIALIZED, api.TLOpen(&tl));
    // Even library-level information, which needs no handle, is refused until GCInitLib has run.
    EXPECT_EQ(GC_ERR_NOT_INITIALIZED, api.GCGetInfo(TL_INFO_VENDOR, nullptr, nullptr, &size));
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCInitLib());
    initialized = true;
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLOpen(&tl));
    TL_HANDLE second = nullptr;
    // Only one system handle can be open at a time; the first one stays valid and is closed below.
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.TLOpen(&second));
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLClose(tl));
}

TEST_F(SimGevTest, InterfaceListChangesOnlyOnUpdate)
{
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLOpen(&tl));
    // Starts at a value the call should not return, so that the 0 expected below proves that
    // `count` was written.
    uint32_t count = 99;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLGetNumInterfaces(tl, &count));
    EXPECT_EQ(0u, count) << "the list is empty before the first update";
    bool8_t changed = false;
    // The first update moves the list from zero to two interfaces and so reports a change. The
    // second finds the same two and must report none, which also proves that `changed` is written
    // back to false.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLUpdateInterfaceList(tl, &changed, 500));
    EXPECT_TRUE(changed);
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLUpdateInterfaceList(tl, &changed, 0));
    EXPECT_FALSE(changed);
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLGetNumInterfaces(tl, &count));
    ASSERT_EQ(2u, count);
    const char* ids[] = {"SimIf0", "SimIf1"};
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(ids[i], infoString(idCall([&](char* b, size_t* s)
                                            { return api.TLGetInterfaceID(tl, i, b, s); })));
    size_t size = 0;
    // With two interfaces the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(GC_ERR_INVALID_INDEX, api.TLGetInterfaceID(tl, 2, nullptr, &size));
    EXPECT_EQ("GEV", infoString(
                         [&](INFO_DATATYPE* t, void* b, size_t* s) {
                             // Information is available by interface id alone; no interface has
                             // been opened in this test.
                             return api.TLGetInterfaceInfo(tl, "SimIf1", INTERFACE_INFO_TLTYPE, t,
                                                           b, s);
                         }));
    EXPECT_EQ(GC_ERR_INVALID_ID,
              api.TLGetInterfaceInfo(tl, "nope", INTERFACE_INFO_ID, nullptr, nullptr, &size));
    // Closed by hand because the handle came straight from TLOpen and the fixture's `system` was
    // not set here.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLClose(tl));
}

TEST_F(SimGevTest, InterfaceOpensOnceAndByItsAddress)
{
    TL_HANDLE tl = openSystem();
    IF_HANDLE iface = nullptr;
    // An interface can be named by its IP address as well as by its id. Both names lead to the
    // same object: opening "SimIf1" afterwards is refused as already in use.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLOpenInterface(tl, "10.20.0.1", &iface));
    EXPECT_EQ("SimIf1", infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                   { return api.IFGetInfo(iface, INTERFACE_INFO_ID, t, b, s); }));
    IF_HANDLE again = nullptr;
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.TLOpenInterface(tl, "SimIf1", &again));
    TL_HANDLE parent = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.IFGetParentTL(iface, &parent));
    EXPECT_EQ(tl, parent);
    EXPECT_EQ(GC_ERR_SUCCESS, api.IFClose(iface));
    // The first close ends the handle's life, so closing again yields an error code and has no
    // other effect to rely on.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.IFClose(iface));
}

// One demo camera as its interface should list it. `iface` is the interface id, which the test
// turns into one of its two open handles.
struct CameraCase
{
    const char* iface;
    const char* id;
    int32_t status;
    const char* userName; // null: none
};

TEST_F(SimGevTest, DemoCamerasListWithTheirAccessStatus)
{
    const CameraCase cases[] = {
        {"SimIf0", "SimGev-KX0001", DEVICE_ACCESS_STATUS_READWRITE, "LineCam"},
        {"SimIf0", "SimGev-KX0002", DEVICE_ACCESS_STATUS_NOACCESS, nullptr},
        {"SimIf0", "SimGev-KX0003", DEVICE_ACCESS_STATUS_READONLY, nullptr},
        {"SimIf1", "SimGev-KX0004", DEVICE_ACCESS_STATUS_READWRITE, nullptr},
        {"SimIf1", "SimGev-KX0005", DEVICE_ACCESS_STATUS_READWRITE, nullptr},
    };
    // Both interfaces stay open together, and the rows pick between them by name.
    IF_HANDLE ifs[2] = {openInterface("SimIf0"), openInterface("SimIf1")};
    uint32_t n0 = 0, n1 = 0;
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFGetNumDevices(ifs[0], &n0));
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFGetNumDevices(ifs[1], &n1));
    EXPECT_EQ(3u, n0);
    EXPECT_EQ(2u, n1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // The conversion to std::string makes == compare the text; two const char pointers would
        // be compared by address.
        IF_HANDLE iface = std::string(c.iface) == "SimIf0" ? ifs[0] : ifs[1];
        EXPECT_EQ(c.status, accessStatus(iface, c.id));
        // "SimGev-" is 7 characters long, so "SimGev-KX0001" leaves the serial number "KX0001". An
        // id with another prefix length would break this.
        std::string serial = std::string(c.id).substr(7);
        EXPECT_EQ(serial, deviceInfoString(iface, c.id, DEVICE_INFO_SERIAL_NUMBER));
        EXPECT_EQ("Kalvor", deviceInfoString(iface, c.id, DEVICE_INFO_VENDOR));
        EXPECT_EQ("GEV", deviceInfoString(iface, c.id, DEVICE_INFO_TLTYPE));
        // The model is not in the table. It is read from the producer and used to build the
        // expected display name, so this checks that the two agree and not what the model is.
        std::string model = deviceInfoString(iface, c.id, DEVICE_INFO_MODEL);
        EXPECT_EQ("Kalvor " + model + " (" + c.id + ")",
                  deviceInfoString(iface, c.id, DEVICE_INFO_DISPLAYNAME));
        if (c.userName != nullptr)
        {
            EXPECT_EQ(c.userName, deviceInfoString(iface, c.id, DEVICE_INFO_USER_DEFINED_NAME));
        }
        else
        {
            size_t size = 0;
            // A camera without a user name must report that the value is missing, which a caller
            // can tell from an empty name.
            EXPECT_EQ(GC_ERR_NOT_AVAILABLE,
                      api.IFGetDeviceInfo(iface, c.id, DEVICE_INFO_USER_DEFINED_NAME, nullptr,
                                          nullptr, &size));
        }
        // One thousand million ticks per second, so one timestamp tick lasts a nanosecond.
        EXPECT_EQ(1000000000u, infoValue<uint64_t>(
                                   [&](INFO_DATATYPE* t, void* b, size_t* s) {
                                       return api.IFGetDeviceInfo(
                                           iface, c.id, DEVICE_INFO_TIMESTAMP_FREQUENCY, t, b, s);
                                   },
                                   INFO_DATATYPE_UINT64));
    }
    // Device indexes count within one interface: index 0 on SimIf1 is its own first camera, not
    // the first of all five.
    EXPECT_EQ("SimGev-KX0004", infoString(idCall([&](char* b, size_t* s)
                                                 { return api.IFGetDeviceID(ifs[1], 0, b, s); })));
    size_t size = 0;
    EXPECT_EQ(GC_ERR_INVALID_INDEX, api.IFGetDeviceID(ifs[1], 2, nullptr, &size));
    // An id is looked up only on the interface asked. KX0001 exists, but on SimIf0.
    EXPECT_EQ(GC_ERR_INVALID_ID, api.IFGetDeviceInfo(ifs[1], "SimGev-KX0001", DEVICE_INFO_ID,
                                                     nullptr, nullptr, &size));
}

// One attempt to open a camera. `openStatus` is read only when `expected` is success, so refused
// rows carry 0 there.
struct OpenCase
{
    const char* id;
    DEVICE_ACCESS_FLAGS flags;
    GC_ERROR expected;
    int32_t openStatus;
};

TEST_F(SimGevTest, OpenRulesFollowReachabilityAndOwnership)
{
    // CONTROL and EXCLUSIVE both end in the read-write status. KX0002 refuses even reading, KX0003
    // accepts reading only, and a flag that asks for no access or is out of range is a parameter
    // error and not a denial.
    const OpenCase cases[] = {
        {"SimGev-KX0001", DEVICE_ACCESS_CONTROL, GC_ERR_SUCCESS,
         DEVICE_ACCESS_STATUS_OPEN_READWRITE},
        {"SimGev-KX0001", DEVICE_ACCESS_EXCLUSIVE, GC_ERR_SUCCESS,
         DEVICE_ACCESS_STATUS_OPEN_READWRITE},
        {"SimGev-KX0001", DEVICE_ACCESS_READONLY, GC_ERR_SUCCESS,
         DEVICE_ACCESS_STATUS_OPEN_READONLY},
        {"SimGev-KX0002", DEVICE_ACCESS_READONLY, GC_ERR_ACCESS_DENIED, 0},
        {"SimGev-KX0002", DEVICE_ACCESS_CONTROL, GC_ERR_ACCESS_DENIED, 0},
        {"SimGev-KX0003", DEVICE_ACCESS_CONTROL, GC_ERR_ACCESS_DENIED, 0},
        {"SimGev-KX0003", DEVICE_ACCESS_EXCLUSIVE, GC_ERR_ACCESS_DENIED, 0},
        {"SimGev-KX0003", DEVICE_ACCESS_READONLY, GC_ERR_SUCCESS,
         DEVICE_ACCESS_STATUS_OPEN_READONLY},
        {"SimGev-KX0001", DEVICE_ACCESS_NONE, GC_ERR_INVALID_PARAMETER, 0},
        {"SimGev-KX0001", 5, GC_ERR_INVALID_PARAMETER, 0},
        {"unknown", DEVICE_ACCESS_CONTROL, GC_ERR_INVALID_ID, 0},
    };
    IF_HANDLE iface = openInterface("SimIf0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " flags " + std::to_string(c.flags));
        DEV_HANDLE dev = nullptr;
        // An ASSERT, because the steps below would otherwise work with a handle in an unknown
        // state.
        ASSERT_EQ(c.expected, api.IFOpenDevice(iface, c.id, c.flags, &dev));
        // A refused open must also leave a message and the same code as last error. There is no
        // device to query or close, so the row ends here.
        if (c.expected != GC_ERR_SUCCESS)
        {
            GC_ERROR code = 0;
            EXPECT_FALSE(lastError(&code).empty());
            EXPECT_EQ(c.expected, code);
            continue;
        }
        EXPECT_EQ(
            c.openStatus,
            infoValue<int32_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                               { return api.DevGetInfo(dev, DEVICE_INFO_ACCESS_STATUS, t, b, s); },
                               INFO_DATATYPE_INT32));
        // The status seen through the interface must match the one the device handle reports, so
        // opening a camera changes its listed status too.
        EXPECT_EQ(c.openStatus, accessStatus(iface, c.id));
        DEV_HANDLE again = nullptr;
        // A second open is refused whatever mode the first one used, even when both ask only to
        // read.
        EXPECT_EQ(GC_ERR_RESOURCE_IN_USE,
                  api.IFOpenDevice(iface, c.id, DEVICE_ACCESS_READONLY, &again));
        PORT_HANDLE port = remotePort(dev);
        GC_ERROR write = writeBe32(port, 0x0938, 5000);
        // The same write is tried in all granted modes, and only a read-only handle may refuse it.
        // This shows that the mode is enforced on the remote port and not just reported.
        EXPECT_EQ(c.flags == DEVICE_ACCESS_READONLY ? GC_ERR_ACCESS_DENIED : GC_ERR_SUCCESS, write);
        // Needed within the loop: the next row may use the same camera and would get
        // GC_ERR_RESOURCE_IN_USE if it were still open.
        EXPECT_EQ(GC_ERR_SUCCESS, api.DevClose(dev));
        EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.DevClose(dev));
    }
}

TEST_F(SimGevTest, DeviceOpensByAnotherNameAndReportsItsId)
{
    IF_HANDLE iface = openInterface("SimIf1");
    // The address serves only to find the camera. The open device reports its regular id, as the
    // next check shows.
    DEV_HANDLE dev = openDevice(iface, "10.20.0.15", DEVICE_ACCESS_CONTROL);
    EXPECT_EQ("SimGev-KX0005",
              infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                         { return api.DevGetInfo(dev, DEVICE_INFO_ID, t, b, s); }));
    IF_HANDLE parent = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevGetParentIF(dev, &parent));
    EXPECT_EQ(iface, parent);
    uint32_t streams = 0;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevGetNumDataStreams(dev, &streams));
    EXPECT_EQ(1u, streams);
    EXPECT_EQ("Stream0", infoString(idCall([&](char* b, size_t* s)
                                           { return api.DevGetDataStreamID(dev, 0, b, s); })));
}

TEST_F(SimGevTest, ClosingAParentInvalidatesItsChildren)
{
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL);
    PORT_HANDLE port = remotePort(dev);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(dev, "Stream0", &ds));
    // Only the top of the chain is closed. Interface, device, remote port and stream are left open
    // on purpose, to see that closing the system ends them as well.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLClose(system));
    // The handle is dead now, so the fixture must not go on using it.
    system = nullptr;
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.GCReadPort(port, 0, &value, &size));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.DSClose(ds));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.DevClose(dev));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.IFClose(iface));
    // The camera is free again.
    iface = openInterface("SimIf0");
    // An exclusive open would fail if the control taken through the old device handle had outlived
    // it.
    dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_EXCLUSIVE);
    EXPECT_NE(nullptr, dev);
}

TEST_F(SimGevTest, BadHandlesAndPointersAreRefused)
{
    // All bits set: not null, yet not the address of an object, so a plain null check does not
    // catch it.
    void* const bad = reinterpret_cast<void*>(~uintptr_t(0));
    uint32_t count = 0;
    size_t size = 0;
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.TLGetNumInterfaces(nullptr, &count));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.TLGetNumInterfaces(bad, &count));
    // Points to readable memory that is no handle, so a handle cannot be judged by whether its
    // address can be read.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.IFGetNumDevices(&count, &count));
    TL_HANDLE tl = openSystem();
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.TLGetNumInterfaces(tl, nullptr));
    // An output pointer that cannot be written must come back as an error code instead of crashing
    // the process.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.TLGetNumInterfaces(tl, static_cast<uint32_t*>(bad)));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              api.TLGetInterfaceInfo(tl, nullptr, INTERFACE_INFO_ID, nullptr, nullptr, &size));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.IFGetNumDevices(tl, &count))
        << "a system handle is no interface";
    IF_HANDLE iface = nullptr;
    // The refused call must not leave the interface open, since the next line opens it and expects
    // success.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.TLOpenInterface(tl, "SimIf0", nullptr));
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLOpenInterface(tl, "SimIf0", &iface));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              api.IFGetDeviceInfo(iface, nullptr, DEVICE_INFO_ID, nullptr, nullptr, &size));
    uint8_t b[4];
    // An interface handle also serves as a port handle here, so the errors below concern the
    // buffer, size and address and not the handle.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.GCReadPort(iface, 0, nullptr, &size));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.GCReadPort(iface, 0, b, nullptr));
    // `size` is both input and output, so it is set again before the calls that follow.
    size = 4;
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCReadPort(iface, 0x7FFFFFF0, b, &size));
    size = 4;
    // The start is 2^64 - 2, and adding 4 wraps to 2. A check that only compares start + size with
    // a limit would see a small end and accept the range.
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCReadPort(iface, ~uint64_t(0) - 1, b, &size))
        << "range wraps";
    size = 4;
    // The start is 2^64 - 4, so the range's last byte is the very last address and its end, 2^64,
    // wraps to exactly 0.
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCReadPort(iface, ~uint64_t(0) - 3, b, &size))
        << "range ends at 2^64";
    size = 4;
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCWritePort(iface, ~uint64_t(0) - 3, b, &size));
    size = ~size_t(0);
    // With a 64-bit size_t, 0x10 plus 2^64 - 1 wraps to 0x0F, below the start. The refusal must
    // come first because `b` holds only 4 bytes.
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCWritePort(iface, 0x10, b, &size))
        << "a size that wraps is refused before a byte is read";
    PORT_REGISTER_STACK_ENTRY entry{0x10, b, ~size_t(0)};
    size_t entries = 1;
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCWritePortStacked(iface, &entry, &entries));
    // `entries` goes in as the number of entries and comes back as the number completed: the first
    // one failed, so 1 becomes 0.
    EXPECT_EQ(0u, entries);
}

TEST_F(SimGevTest, LastErrorIsKeptPerThread)
{
    uint32_t count = 0;
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.TLGetNumInterfaces(nullptr, &count));
    GC_ERROR code = 0;
    std::string text = lastError(&code);
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, code);
    // The message names the function that failed, not just the code.
    EXPECT_NE(std::string::npos, text.find("TLGetNumInterfaces"));
    std::string other;
    // Starts at a value other than success, so that the check below proves the thread wrote it.
    GC_ERROR otherCode = -1;
    std::thread t([&] { other = lastError(&otherCode); });
    // The join must come before `other` and `otherCode` are read, as the thread writes both.
    t.join();
    EXPECT_EQ(GC_ERR_SUCCESS, otherCode);
    EXPECT_EQ("No Error", other);
    char small[2];
    size_t size = sizeof(small);
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, api.GCGetLastError(&code, small, &size));
    // The needed size still fits the earlier message plus its NUL, so a failing GCGetLastError
    // does not replace the error it was asked for.
    EXPECT_EQ(text.size() + 1, size);
}

} // namespace
