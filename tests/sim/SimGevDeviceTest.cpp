// Device module, Force IP, camera registers, write log and fault injection.
#include "tests/sim/SimGevSupport.h"

namespace
{

// Device-module registers (little-endian), as its description places them.
constexpr uint64_t kDevIp = 0x0210, kDevMask = 0x0214, kDevMac = 0x0220, kDevStatus = 0x0204;
// These registers act as a group. The first three only hold the target MAC, address and mask, and
// writing 1 to the last one sends the request. The MAC takes an 8-byte access, the others 4 bytes.
constexpr uint64_t kForceMac = 0x0300, kForcedIp = 0x0308, kForcedMask = 0x030C, kForceIp = 0x0314;
// Camera bootstrap registers (big-endian).
constexpr uint64_t kIpConfig = 0x0014, kCurrentIp = 0x0024, kCurrentMask = 0x0034;
constexpr uint64_t kUserName = 0x00E8, kPersistentIp = 0x064C, kPersistentMask = 0x065C,
                   kPersistentGateway = 0x066C;

// Adds the Force IP sequence to the shared fixture, so the tests differ only in target and
// addresses.
class SimGevDeviceTest : public SimGevTest
{
protected:
    // Forces ip/mask onto the camera with mac through a device module's Force IP registers.
    void forceIp(DEV_HANDLE module, uint64_t mac, const char* ip, const char* mask)
    {
        // Selects the target by MAC, because a camera in the wrong subnet can't be addressed by
        // its IP. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(GC_ERR_SUCCESS, writeLe(module, kForceMac, mac, 8));
        ASSERT_EQ(GC_ERR_SUCCESS, writeLe(module, kForcedIp, ipv4(ip), 4));
        ASSERT_EQ(GC_ERR_SUCCESS, writeLe(module, kForcedMask, ipv4(mask), 4));
        // The trigger must come last, since it uses the values stored above. Its return code
        // carries the camera's answer, which is GC_ERR_TIMEOUT if no camera has that MAC.
        ASSERT_EQ(GC_ERR_SUCCESS, writeLe(module, kForceIp, 1, 4));
    }
};

TEST_F(SimGevDeviceTest, ForceIpMakesAnUnreachableCameraReachable)
{
    IF_HANDLE iface = openInterface("SimIf0");
    const std::string id = "SimGev-KX0002";
    ASSERT_EQ(DEVICE_ACCESS_STATUS_NOACCESS, accessStatus(iface, id));
    DEV_HANDLE pre = preOpenHandle(iface, id);
    ASSERT_NE(nullptr, pre);
    EXPECT_EQ("DevicePort",
              infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                         { return api.GCGetPortInfo(pre, PORT_INFO_PORTNAME, t, b, s); }));
    // The pre-open module answers register reads although the camera is unreachable, which is what
    // makes repairing its address possible.
    EXPECT_EQ(ipv4("169.254.7.2"), readLe(pre, kDevIp, 4));
    EXPECT_EQ(uint64_t(DEVICE_ACCESS_STATUS_NOACCESS), readLe(pre, kDevStatus, 4));
    EXPECT_EQ(0x024B58100002ULL, readLe(pre, kDevMac, 8));

    DEV_HANDLE dev = nullptr;
    EXPECT_EQ(GC_ERR_ACCESS_DENIED,
              api.IFOpenDevice(iface, id.c_str(), DEVICE_ACCESS_CONTROL, &dev));

    // FORCEIP addressed to a MAC nobody has: no answer.
    ASSERT_EQ(GC_ERR_SUCCESS, writeLe(pre, kForceMac, 0x024B58FFFFFFULL, 8));
    // The timeout shows up on the trigger write, not on the write of the unknown MAC, which
    // succeeds.
    EXPECT_EQ(GC_ERR_TIMEOUT, writeLe(pre, kForceIp, 1, 4));

    forceIp(pre, 0x024B58100002ULL, "192.168.10.22", "255.255.255.0");
    // The module shows the new address straight after the trigger, before the device list is
    // updated.
    EXPECT_EQ(ipv4("192.168.10.22"), readLe(pre, kDevIp, 4));
    EXPECT_EQ(ipv4("255.255.255.0"), readLe(pre, kDevMask, 4));

    ASSERT_EQ(GC_ERR_SUCCESS, api.IFUpdateDeviceList(iface, nullptr, 100));
    EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, accessStatus(iface, id));
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFOpenDevice(iface, id.c_str(), DEVICE_ACCESS_CONTROL, &dev));
    EXPECT_EQ(pre, dev) << "the pre-open handle is the device module handle";
    PORT_HANDLE cam = remotePort(dev);
    EXPECT_EQ(ipv4("192.168.10.22"), readBe32(cam, kCurrentIp));
    EXPECT_EQ(ipv4("255.255.255.0"), readBe32(cam, kCurrentMask));
    // The register that read NOACCESS through the same handle now reports that the device is open,
    // so its status is live.
    EXPECT_EQ(uint64_t(DEVICE_ACCESS_STATUS_OPEN_READWRITE), readLe(dev, kDevStatus, 4));
    // Forced addresses are temporary: a reboot goes back to the configured method (LLA here).
    control("reboot KX0002");
    // Compares only the upper 16 bits, because the host part of a link-local address isn't fixed:
    // 169.254.x.y masked with 0xFFFF0000 gives 169.254.0.0.
    EXPECT_EQ(ipv4("169.254.0.0"), readBe32(cam, kCurrentIp) & 0xFFFF0000u);
}

TEST_F(SimGevDeviceTest, ForceIpIntoAnotherSubnetMakesACameraUnreachable)
{
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE pre = preOpenHandle(iface, "SimGev-KX0001");
    forceIp(pre, 0x024B58100001ULL, "10.1.1.1", "255.0.0.0");
    EXPECT_EQ(DEVICE_ACCESS_STATUS_NOACCESS, accessStatus(iface, "SimGev-KX0001"));
    DEV_HANDLE dev = nullptr;
    EXPECT_EQ(GC_ERR_ACCESS_DENIED,
              api.IFOpenDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL, &dev));
}

TEST_F(SimGevDeviceTest, NetworkFileFollowsEveryAddressChange)
{
    TempDir dir;
    const std::string file = dir / "network";
    // Declared after dir and file, so it is destroyed before both, and the variable's path stays
    // valid while it is in use.
    ScopedEnv variable(SIMGEV_NETWORK_FILE_VARIABLE, file.c_str());
    // Runs after the variable is set; the complete file is expected to exist as soon as this
    // returns.
    control("reload");
    // The expected text lists the interfaces first, then each camera with its interface, current
    // address and mask. Later steps edit this string, so each comparison checks the whole file and
    // also catches unwanted changes to other lines.
    std::string network = "interface SimIf0 192.168.10.1 255.255.255.0\n"
                          "interface SimIf1 10.20.0.1 255.255.0.0\n"
                          "camera SimGev-KX0001 SimIf0 192.168.10.11 255.255.255.0\n"
                          "camera SimGev-KX0002 SimIf0 169.254.7.2 255.255.0.0\n"
                          "camera SimGev-KX0003 SimIf0 192.168.10.13 255.255.255.0\n"
                          "camera SimGev-KX0004 SimIf1 10.20.0.104 255.255.0.0\n"
                          "camera SimGev-KX0005 SimIf1 10.20.0.15 255.255.0.0\n";
    EXPECT_EQ(network, TempDir::ReadFile(file));

    const auto replace = [&](const std::string& from, const std::string& to)
    {
        const size_t at = network.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        network.replace(at, from.size(), to);
    };
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE pre = preOpenHandle(iface, "SimGev-KX0002");
    forceIp(pre, 0x024B58100002ULL, "192.168.10.2", "255.255.255.0");
    // Address and mask are replaced together because Force IP sets both.
    replace("169.254.7.2 255.255.0.0", "192.168.10.2 255.255.255.0");
    EXPECT_EQ(network, TempDir::ReadFile(file)) << "after Force IP";

    control("set KX0001 ip=192.168.10.50");
    // Only the address changes here; the mask on the KX0001 line has to stay as it was.
    replace("192.168.10.11", "192.168.10.50");
    control("remove-camera KX0005");
    // The match includes the newline, so the line goes away without leaving an empty one.
    replace("camera SimGev-KX0005 SimIf1 10.20.0.15 255.255.0.0\n", "");
    EXPECT_EQ(network, TempDir::ReadFile(file)) << "after set and remove-camera";
}

TEST_F(SimGevDeviceTest, CameraKeepsItsIpSettingsAndName)
{
    IF_HANDLE iface = openInterface("SimIf1");
    DEV_HANDLE dev = openDevice(iface, "SimGev-KX0004", DEVICE_ACCESS_CONTROL);
    PORT_HANDLE cam = remotePort(dev);
    EXPECT_EQ(0x6u, readBe32(cam, kIpConfig)) << "LLA and DHCP";
    // Asks for persistent IP alone (bit 0). This clears DHCP (bit 1), but LLA (bit 2) can't be
    // turned off, so 0x6 becomes 0x4 + 0x1 = 0x5.
    EXPECT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kIpConfig, 0x1));
    EXPECT_EQ(0x5u, readBe32(cam, kIpConfig)) << "LLA stays on";
    EXPECT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kPersistentIp, ipv4("10.20.0.77")));
    EXPECT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kPersistentMask, ipv4("255.255.0.0")));
    EXPECT_EQ(GC_ERR_SUCCESS, writeBe32(cam, kPersistentGateway, ipv4("10.20.0.1")));
    // The 12 characters are followed by four zero bytes, so the write covers the whole 16-byte
    // field and leaves no remains of a longer old name.
    const char name[16] = "Inspection-7";
    size_t size = sizeof(name);
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCWritePort(cam, kUserName, name, &size));
    // Closing here lets the checks below show that the settings live in the camera and not in the
    // connection. The port handle belongs to the closed device and is fetched again after
    // reopening.
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevClose(dev));

    EXPECT_EQ("Inspection-7",
              deviceInfoString(iface, "SimGev-KX0004", DEVICE_INFO_USER_DEFINED_NAME));
    dev = openDevice(iface, "SimGev-KX0004", DEVICE_ACCESS_EXCLUSIVE);
    cam = remotePort(dev);
    EXPECT_EQ(0x5u, readBe32(cam, kIpConfig));
    EXPECT_EQ(ipv4("10.20.0.77"), readBe32(cam, kPersistentIp));
    EXPECT_EQ(ipv4("255.255.0.0"), readBe32(cam, kPersistentMask));
    EXPECT_EQ(ipv4("10.20.0.1"), readBe32(cam, kPersistentGateway));
    EXPECT_EQ("Inspection-7", readString(cam, kUserName, 16));
    EXPECT_EQ(ipv4("10.20.0.104"), readBe32(cam, kCurrentIp))
        << "new settings apply at the next boot";
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevClose(dev));
    control("reboot KX0004");
    // With persistent IP enabled, the reboot takes up 10.20.0.77. It is read through the device
    // module, so the camera needn't be opened again.
    EXPECT_EQ(ipv4("10.20.0.77"), readLe(preOpenHandle(iface, "SimGev-KX0004"), kDevIp, 4));
}

TEST_F(SimGevDeviceTest, BootstrapRegistersDescribeTheCamera)
{
    IF_HANDLE iface = openInterface("SimIf0");
    PORT_HANDLE cam = remotePort(openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL));
    EXPECT_EQ(0x00010002u, readBe32(cam, 0x0000));
    // The MAC is split over two registers: 0x024B and 0x58100001 join to 0x024B58100001, the value
    // the Force IP test uses for this camera.
    EXPECT_EQ(0x024Bu, readBe32(cam, 0x0008));
    EXPECT_EQ(0x58100001u, readBe32(cam, 0x000C));
    EXPECT_EQ(0x7u, readBe32(cam, 0x0010));
    EXPECT_EQ(0x5u, readBe32(cam, kIpConfig)) << "LLA and persistent IP";
    EXPECT_EQ(ipv4("192.168.10.11"), readBe32(cam, kCurrentIp));
    EXPECT_EQ("Kalvor", readString(cam, 0x0048, 32));
    EXPECT_EQ("KXG-100", readString(cam, 0x0068, 32));
    EXPECT_EQ("KX0001", readString(cam, 0x00D8, 16));
    EXPECT_EQ("LineCam", readString(cam, kUserName, 16));
    EXPECT_EQ(portUrls(cam)[0], readString(cam, 0x0200, 512));
    EXPECT_EQ(2u, readBe32(cam, 0x0A00)) << "control access held by this process";
    EXPECT_EQ(1000000000u, readBe32(cam, 0x0940));
    // Byte-aligned access across two registers.
    uint8_t two[2] = {};
    size_t size = 2;
    // Address 0x000B is the last byte of the register at 0x0008 (00 00 02 4B), and the next byte
    // is the first of 0x000C (58 10 00 01), hence 4B 58.
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPort(cam, 0x000B, two, &size));
    EXPECT_EQ(0x4B, two[0]);
    EXPECT_EQ(0x58, two[1]);
    // Read-only registers and holes.
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, writeBe32(cam, kCurrentIp, 1));
    // Three refusals are told apart: a register that exists but is read-only, an address with no
    // register, and a writable register given a value it doesn't accept.
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, writeBe32(cam, 0x0018, 1));
    EXPECT_EQ(GC_ERR_INVALID_VALUE, writeBe32(cam, 0xA000, 0)) << "Width 0";
}

TEST_F(SimGevDeviceTest, StackedAccessCountsTheEntriesDone)
{
    IF_HANDLE iface = openInterface("SimIf0");
    PORT_HANDLE cam = remotePort(openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL));
    // Reading clears the log, so entries from opening the camera can't mix with those checked
    // below.
    control("writelog");
    // Camera registers are big-endian, so the bytes are laid out by hand: 0x0140 is 320, and 200
    // is 0xC8.
    uint8_t width[4] = {0, 0, 1, 0x40}; // 320
    uint8_t height[4] = {0, 0, 0, 200};
    uint8_t bad[4] = {};
    PORT_REGISTER_STACK_ENTRY entries[3] = {
        {0xA000, width, 4}, {0xA004, height, 4}, {0x0018, bad, 4}};
    size_t count = 3;
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, api.GCWritePortStacked(cam, entries, &count));
    // The count goes in as the number of entries and comes back as the number completed before the
    // failure.
    EXPECT_EQ(2u, count);
    // The refused write is logged too, with its error code as the last field.
    EXPECT_EQ("Device Device SimGev-KX0001 0x0000A000 00000140 0\n"
              "Device Device SimGev-KX0001 0x0000A004 000000C8 0\n"
              "Device Device SimGev-KX0001 0x00000018 00000000 -1015\n",
              control("writelog"));
    EXPECT_EQ("", control("writelog")) << "reading the log clears it";

    uint8_t w[4], h[4], payload[4];
    PORT_REGISTER_STACK_ENTRY reads[3] = {{0xA000, w, 4}, {0xA004, h, 4}, {0xA014, payload, 4}};
    count = 3;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPortStacked(cam, reads, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(0x40, w[3]);
    EXPECT_EQ(200, h[3]);
    // The two writes before the failed entry stay in effect: 320 * 200 = 64000 = 0xFA00, so the
    // lower three bytes are 00 FA 00. The top byte is left out because it is zero at this size.
    EXPECT_EQ(320u * 200u, (uint32_t(payload[1]) << 16) | (uint32_t(payload[2]) << 8) | payload[3]);
}

TEST_F(SimGevDeviceTest, WriteLogNamesModuleAndPort)
{
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE pre = preOpenHandle(iface, "SimGev-KX0002");
    ASSERT_EQ(GC_ERR_SUCCESS, writeLe(pre, kForcedIp, ipv4("192.168.10.30"), 4));
    ASSERT_EQ(GC_ERR_SUCCESS, writeLe(iface, 0x010C, 1, 4)); // DeviceSelector
    EXPECT_EQ("TLDevice DevicePort SimGev-KX0002 0x00000308 1E0AA8C0 0\n"
              "TLInterface InterfacePort SimIf0 0x0000010C 01000000 0\n",
              control("writelog"));
    // The selector counts from zero: SimIf0 has KX0001 first, so 1 picks KX0002.
    EXPECT_EQ("SimGev-KX0002", readString(iface, 0x0200, 64)) << "DeviceID of the selected device";
}

TEST_F(SimGevDeviceTest, ForeignVendorHasNoCustomCommands)
{
    // Must run before the interface is opened. The camera entry gives only a serial, from which
    // the ID SimGev-A1 is formed, and no vendor, so the camera reports the one at the top.
    useConfig(R"({"vendor": "Acme",
                  "interfaces": [{"id": "If", "ip": "10.0.0.1", "mask": "255.0.0.0"}],
                  "cameras": [{"serial": "A1", "ip": "10.0.0.2", "mask": "255.0.0.0"}]})");
    EXPECT_EQ("Acme", infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                 { return api.GCGetInfo(TL_INFO_VENDOR, t, b, s); }));
    IF_HANDLE iface = openInterface("If");
    void* handle = nullptr;
    size_t size = sizeof(handle);
    INFO_DATATYPE type = 0;
    // The standard calls still work under another vendor name; only the KX_ extensions are
    // answered as not implemented.
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED,
              api.IFGetDeviceInfo(iface, "SimGev-A1", KX_DEVICE_INFO_PREOPEN_HANDLE, &type, &handle,
                                  &size));
    EVENT_HANDLE ev = nullptr;
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, api.GCRegisterEvent(iface, KX_EVENT_PNP, &ev));
    EXPECT_EQ("Acme", deviceInfoString(iface, "SimGev-A1", DEVICE_INFO_VENDOR));
}

TEST_F(SimGevDeviceTest, InjectedFaultsFailTheNextCalls)
{
    control("fail TLOpen 2 -1010 cable unplugged");
    TL_HANDLE tl = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        // An injected failure also sets the last error, so both the code and the text given to the
        // control command must come back. After two calls the fault is used up.
        EXPECT_EQ(GC_ERR_IO, api.TLOpen(&tl));
        GC_ERROR code = 0;
        EXPECT_EQ("cable unplugged", lastError(&code));
        EXPECT_EQ(GC_ERR_IO, code);
    }
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLOpen(&tl));
    // The test opened the system itself, so it stores the handle in the fixture's member.
    system = tl;
    control("fail GCReadPort 1 -10005 vendor failure");
    uint32_t v = 0;
    size_t size = 4;
    EXPECT_EQ(-10005, api.GCReadPort(tl, 0, &v, &size));
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(tl, 0, &v, &size));
    control("fail GCReadPort 5 -1001");
    control("fail GCReadPort 0 -1001");
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(tl, 0, &v, &size)) << "count 0 disarms";
    // A failing GCGetLastError leaves the last error it would have reported.
    uint32_t count = 0;
    // Produces a genuine error first, so there is something for the failing GCGetLastError to
    // preserve.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.TLGetNumInterfaces(nullptr, &count));
    control("fail GCGetLastError 1 -1010");
    GC_ERROR code = 0;
    size = 0;
    EXPECT_EQ(GC_ERR_IO, api.GCGetLastError(&code, nullptr, &size));
    EXPECT_EQ("TLGetNumInterfaces: invalid handle", lastError(&code));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, code);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("fail NoSuchFunction 1 -1001"));
    // Code 0 means success and can't be injected as a failure.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("fail TLOpen 1 0"));
}

TEST_F(SimGevDeviceTest, EmptyAnswersAndTheCallLog)
{
    TL_HANDLE tl = openSystem();
    control("calls on");
    EXPECT_EQ("armed", control("empty TLGetInfo 2"));
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // Filled beforehand so that a write to the buffer would be noticed: an empty answer reports
    // success, size 0 and the type, but leaves the text alone.
    char text[64] = "untouched";
    size_t size = sizeof text;
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLGetInfo(tl, TL_INFO_ID, &type, text, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(INFO_DATATYPE_STRING, type);
    EXPECT_STREQ("untouched", text);
    size = 0;
    // Uses up the second of the two armed answers, so the next query gets the real ID.
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLGetInfo(tl, TL_INFO_ID, &type, nullptr, &size));
    EXPECT_EQ(0u, size) << "a size query is an answer too";
    EXPECT_EQ("SimGevTL", infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                     { return api.TLGetInfo(tl, TL_INFO_ID, t, b, s); }));
    control("empty GCGetInfo 3");
    control("empty GCGetInfo 0");
    EXPECT_EQ("GEV", infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                { return api.GCGetInfo(TL_INFO_TLTYPE, t, b, s); }))
        << "count 0 disarms";
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("empty NoSuchFunction 1"));

    // Every call that returned, in order, with its result; reading clears the log.
    control("calls");
    // The log was just read, which drops the calls made above and leaves exactly the two below to
    // compare.
    uint32_t count = 0;
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLGetNumInterfaces(tl, &count));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.TLGetNumInterfaces(nullptr, &count));
    EXPECT_EQ("TLGetNumInterfaces 0\nTLGetNumInterfaces -1006\n", control("calls"));
    EXPECT_EQ("", control("calls"));
}

} // namespace
