// Control entry, configuration, trace callback, unload/reload and concurrent use.
#include "tests/sim/SimGevSupport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using SimGevControlTest = SimGevTest;

// Sizes count the terminating zero. A call with a null buffer only asks for the size, so a state
// text of 100 characters reports 101.
TEST_F(SimGevControlTest, RepliesFollowTheSizeConvention)
{
    size_t size = 0;
    ASSERT_EQ(GC_ERR_SUCCESS, api.Control("state KX0001", nullptr, &size));
    std::string state = control("state KX0001");
    EXPECT_EQ(state.size() + 1, size);
    // Four bytes cannot hold the list, so the call fails, but it still stores the size needed in
    // place of the 4 passed in. The reply command then hands out that same text, which lets a
    // caller fetch it with a larger buffer without running list again.
    char small[4];
    size = sizeof(small);
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, api.Control("list", small, &size));
    EXPECT_GT(size, sizeof(small));
    std::string list = control("reply");
    EXPECT_EQ(size, list.size() + 1) << "the last reply is kept for the caller";
    EXPECT_NE(std::string::npos, list.find("SimGev-KX0003 KX0003 SimIf0 192.168.10.13 2\n"));
    EXPECT_NE(std::string::npos, state.find("\"ip\":\"192.168.10.11\""));
    EXPECT_NE(std::string::npos, state.find("\"userName\":\"LineCam\""));
    EXPECT_NE(std::string::npos, control("help").find("device-event CAMERA EVENTID [HEXDATA]"));
}

TEST_F(SimGevControlTest, BadCommandsAreRefusedWithAnErrorText)
{
    // The list mixes an empty and an unknown command, missing arguments, unknown names, values out
    // of range, a serial already in use and broken JSON.
    const char* bad[] = {"",
                         "frobnicate",
                         "state",
                         "state NOPE",
                         "set KX0001 color=red",
                         "set KX0001 width=0",
                         "set KX0001 ip=300.1.1.1",
                         "set KX0001 pixelFormat=Mono12",
                         "pnp SimIf0 -1 X",
                         "add-camera {\"serial\": \"KX0001\"}",
                         "add-camera {broken",
                         "remove-camera NOPE",
                         "frame KX0001 0"};
    for (const char* c : bad)
    {
        SCOPED_TRACE(c);
        int32_t rc = controlCode(c);
        // Three codes are accepted because the kind of refusal depends on the command. Whichever
        // is returned, the last error must carry the same code and a text that is not empty.
        EXPECT_TRUE(rc == GC_ERR_INVALID_PARAMETER || rc == GC_ERR_INVALID_ID ||
                    rc == GC_ERR_NOT_AVAILABLE)
            << rc;
        GC_ERROR code = 0;
        EXPECT_FALSE(lastError(&code).empty());
        EXPECT_EQ(rc, code);
    }
    size_t size = 10;
    // A null command and a null size pointer are refused; a null buffer alone is not, as the size
    // query in the previous test shows.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.Control(nullptr, nullptr, &size));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.Control("list", nullptr, nullptr));
    // The list above tried width=0, so a width still at 640 shows that the refused value was not
    // stored.
    EXPECT_NE(std::string::npos, control("state KX0001").find("\"width\":640"))
        << "refused settings change nothing";
}

TEST_F(SimGevControlTest, SetChangesTheCamera)
{
    // Two settings go in one command. With held switched off the camera can be opened for writing,
    // and the new address is used below in place of the device ID to open it.
    control("set KX0003 held=false ip=192.168.10.99");
    IF_HANDLE iface = openInterface("SimIf0");
    EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, accessStatus(iface, "SimGev-KX0003"));
    DEV_HANDLE dev = openDevice(iface, "192.168.10.99", DEVICE_ACCESS_EXCLUSIVE);
    EXPECT_NE(nullptr, dev);
    EXPECT_NE(std::string::npos, control("state KX0003").find("\"open\":true"));

    // Four valid parts followed by ".5" must be refused as a whole, not cut down to the first
    // four.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("set KX0001 ip=192.168.10.11.5"));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("set KX0001 description=/nonexistent/x.xml"))
        << "a camera never points at a description that cannot be read";
}

TEST_F(SimGevControlTest, FailedOpenLeavesTheCameraClosed)
{
    // A description has to be readable when it is set, so the file must exist for the set command
    // and disappear only afterwards. That moves the failure into the opening of the device.
    std::string path = writeTempFile("vanishing.xml", "<RegisterDescription/>");
    control("set KX0001 description=" + path);
    std::remove(path.c_str());
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE dev = nullptr;
    EXPECT_EQ(GC_ERR_IO, api.IFOpenDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL, &dev));
    // The failure comes after the open has begun, so access status, open flag and ccp are each
    // checked to be back at their closed values.
    EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, accessStatus(iface, "SimGev-KX0001"));
    EXPECT_NE(std::string::npos, control("state KX0001").find("\"open\":false"));
    EXPECT_NE(std::string::npos, control("state KX0001").find("\"ccp\":0"));
}

TEST_F(SimGevControlTest, ConfigurationErrorsKeepTheWorld)
{
    // A configuration text and the code that reloading it must return.
    struct Case
    {
        const char* json;
        GC_ERROR code;
    };
    // The cases go from broken syntax to broken meaning: a wrong top-level type, an unknown key, a
    // missing interface id, addresses with three parts, five parts or a trailing dot, a camera on
    // an interface that is not defined, an unknown URL form and a description that is not there.
    const Case cases[] = {
        {"{not json", GC_ERR_INVALID_PARAMETER},
        {"[]", GC_ERR_INVALID_PARAMETER},
        {R"({"colour": 1})", GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"ip": "1.2.3.4", "mask": "255.0.0.0"}]})", GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"id": "A", "ip": "1.2.3", "mask": "255.0.0.0"}]})",
         GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"id": "A", "ip": "1.2.3.4.5", "mask": "255.0.0.0"}]})",
         GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"id": "A", "ip": "1.2.3.4.", "mask": "255.0.0.0"}]})",
         GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"id": "A", "ip": "1.2.3.4", "mask": "255.0.0.0"}],
             "cameras": [{"serial": "X", "interface": "B"}]})",
         GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"id": "A", "ip": "1.2.3.4", "mask": "255.0.0.0"}],
             "cameras": [{"serial": "X", "urls": {"camera": "ftp"}}]})",
         GC_ERR_INVALID_PARAMETER},
        {R"({"interfaces": [{"id": "A", "ip": "1.2.3.4", "mask": "255.0.0.0"}],
             "cameras": [{"serial": "X", "description": "/nonexistent/x.xml"}]})",
         GC_ERR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        // Each case overwrites the same file, so the path stays the same and only the content
        // changes between reloads.
        std::string path = writeTempFile("bad.json", c.json);
        EXPECT_EQ(c.code, controlCode("reload " + path));
        EXPECT_NE(std::string::npos, control("list").find("SimGev-KX0001"))
            << "the old world stays";
    }
    // A file that cannot be opened is an I/O error, unlike the readable files with bad content
    // above.
    EXPECT_EQ(GC_ERR_IO, controlCode("reload /nonexistent/config.json"));

    // GCInitLib reads SIMGEV_CONFIG and refuses a broken file.
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCCloseLib());
    // These calls go straight to the library, so the fixture's flag is kept in step by hand. It
    // turns true again only after GCInitLib has succeeded.
    initialized = false;
    setenv(SIMGEV_CONFIG_VARIABLE, writeTempFile("broken.json", "{").c_str(), 1);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.GCInitLib());
    // The second configuration differs from the usual one in type and interface count, so "Mixed"
    // and a count of 1 show that this file was used.
    setenv(SIMGEV_CONFIG_VARIABLE,
           writeTempFile("good.json",
                         R"({"tlType": "Mixed", "interfaces": [{"id": "Only", "ip": "10.0.0.1",
                                          "mask": "255.0.0.0"}]})")
               .c_str(),
           1);
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCInitLib());
    initialized = true;
    EXPECT_EQ("Mixed", infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                                  { return api.GCGetInfo(TL_INFO_TLTYPE, t, b, s); }));
    TL_HANDLE tl = openSystem();
    uint32_t count = 0;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLGetNumInterfaces(tl, &count));
    EXPECT_EQ(1u, count);
}

TEST_F(SimGevControlTest, StateSurvivesUnloadAndReload)
{
    IF_HANDLE iface = openInterface("SimIf0");
    PORT_HANDLE cam = remotePort(openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL));
    // The rest of the 16-byte array is zero, so the write covers the whole field and no part of a
    // longer earlier name remains behind "Renamed".
    const char name[16] = "Renamed";
    size_t size = sizeof(name);
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCWritePort(cam, 0x00E8, name, &size));
    // The device and interface are left open here; closing the library has to release them, which
    // the access status after the reload confirms.
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCCloseLib());
    // The system handle ended with the library. Clearing the member keeps the fixture from using
    // it again after the reload.
    system = nullptr;
    api.unload();

    std::string error;
    ASSERT_TRUE(api.load(&error)) << error;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCInitLib());
    iface = openInterface("SimIf0");
    EXPECT_EQ("Renamed", deviceInfoString(iface, "SimGev-KX0001", DEVICE_INFO_USER_DEFINED_NAME));
    EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, accessStatus(iface, "SimGev-KX0001"))
        << "closed with the library";
    // The name is read twice, once from the interface's device information and once from the
    // camera's own register, because both must show the kept value.
    DEV_HANDLE dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL);
    EXPECT_EQ("Renamed", readString(remotePort(dev), 0x00E8, 16));
}

// Guards the pointer below and the vector it points to, since the callback may run on a thread
// other than the test's.
std::mutex g_traceMutex;
// Null while no test is collecting; the callback then drops its line.
std::vector<std::string>* g_traceLines = nullptr;

void traceCallback(const char* module, int32_t, uint32_t severity, int32_t, const char* format, ...)
{
    // vsnprintf cuts a longer message to 511 characters and a terminating zero, so a long message
    // cannot run past the array.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The lock is taken only after formatting, which uses nothing but local data.
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (g_traceLines != nullptr)
        g_traceLines->push_back(std::string(module) + "|" + std::to_string(severity) + "|" + line);
}

TEST_F(SimGevControlTest, TraceCallbackSeesModulesOpenAndClose)
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traceLines = &lines;
    }
    // The vector is in place before the callback is registered, so the first message already finds
    // somewhere to go. The handles are opened after that, which is why the expected list starts
    // with TLOpen.
    ASSERT_EQ(GC_ERR_SUCCESS, api.KXTLTraceRegisterCallback(traceCallback));
    IF_HANDLE iface = openInterface("SimIf1");
    openDevice(iface, "SimGev-KX0004", DEVICE_ACCESS_CONTROL);
    // Only the system is closed; the expected lines show the device closing first, then its
    // interface, then the system.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLClose(system));
    system = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.KXTLTraceRegisterCallback(nullptr));
    {
        // The vector lives on this test's stack, so the shared pointer is cleared before the
        // function returns.
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traceLines = nullptr;
    }
    const char* expected[] = {"simgev|4|TLOpen; system opened",
                              "simgev|4|IFOpen; interface SimIf1 opened",
                              "simgev|4|DevOpen; device SimGev-KX0004 opened",
                              "simgev|4|DevClose; device SimGev-KX0004 closed",
                              "simgev|4|IFClose; interface SimIf1 closed",
                              "simgev|4|TLClose; system closed"};
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(std::size(expected), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(expected[i], lines[i]);
}

TEST_F(SimGevControlTest, ConcurrentCallersAreSerialisedSafely)
{
    IF_HANDLE if0 = openInterface("SimIf0");
    IF_HANDLE if1 = openInterface("SimIf1");
    DEV_HANDLE dev = openDevice(if1, "SimGev-KX0005", DEVICE_ACCESS_CONTROL);
    PORT_HANDLE cam = remotePort(dev);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(dev, "Stream0", &ds));
    // The register takes the bits of the float, not its rounded value, so they are copied into an
    // integer with memcpy and written in big-endian order.
    float rate = 1000.0f;
    uint32_t bits;
    std::memcpy(&bits, &rate, 4);
    ASSERT_EQ(GC_ERR_SUCCESS, writeBe32(cam, 0xA030, bits));
    // Four buffers of 320 * 240 * 3 = 230400 bytes serve all 30 frames, so the consumer has to
    // queue each one again after use.
    for (int i = 0; i < 4; ++i)
    {
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(ds, 320 * 240 * 3, nullptr, &b));
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(ds, b));
    }
    EVENT_HANDLE bufferEvent = nullptr;
    // Both events are registered before acquisition and the threads start, so no frame or raised
    // event can come before there is a receiver for it.
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &bufferEvent));
    EVENT_HANDLE pnp = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(if0, KX_EVENT_PNP, &pnp));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));

    // The threads count failures in atomics and the main thread checks the totals after joining
    // them, which leaves one place that reports.
    std::atomic<int> failures{0};
    std::atomic<int> frames{0};
    std::thread consumer(
        [&]
        {
            for (int i = 0; i < 30; ++i)
            {
                EVENT_NEW_BUFFER_DATA d{};
                size_t s = sizeof(d);
                // The wait ends after 5000 ms, so a lost frame becomes a counted failure instead
                // of a hang. The thread then returns, because d holds no buffer handle that could
                // be queued.
                if (api.EventGetData(bufferEvent, &d, &s, 5000) != GC_ERR_SUCCESS)
                {
                    ++failures;
                    return;
                }
                ++frames;
                if (api.DSQueueBuffer(ds, d.BufferHandle) != GC_ERR_SUCCESS)
                    ++failures;
            }
        });
    std::thread pnpWaiter(
        [&]
        {
            // Twenty waits match the twenty events that the raiser sends; if events were merged or
            // lost, a later wait would time out and count as a failure.
            for (int i = 0; i < 20; ++i)
            {
                std::vector<uint8_t> b(KX_PNP_PAYLOAD_SIZE);
                size_t s = b.size();
                if (api.EventGetData(pnp, b.data(), &s, 5000) != GC_ERR_SUCCESS)
                    ++failures;
            }
        });
    std::thread raiser(
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                size_t s = 64;
                char reply[64];
                if (api.Control("pnp SimIf0 1 X", reply, &s) != GC_ERR_SUCCESS)
                    ++failures;
            }
        });
    // Three threads make 300 rounds each of a camera read, an interface read and an information
    // query, so calls on different modules overlap with the waits and the acquisition.
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back(
            [&]
            {
                for (int i = 0; i < 300; ++i)
                {
                    uint8_t b[64];
                    size_t s = sizeof(b);
                    if (api.GCReadPort(cam, 0x0048, b, &s) != GC_ERR_SUCCESS)
                        ++failures;
                    // The size is both input and output, so it is set again before each call;
                    // otherwise the next call would start from the number of bytes the last one
                    // returned.
                    s = 4;
                    if (api.GCReadPort(if0, 0x0108, b, &s) != GC_ERR_SUCCESS)
                        ++failures;
                    s = sizeof(b);
                    INFO_DATATYPE type;
                    if (api.IFGetDeviceInfo(if0, "SimGev-KX0001", DEVICE_INFO_DISPLAYNAME, &type, b,
                                            &s) != GC_ERR_SUCCESS)
                        ++failures;
                }
            });
    // The threads use this function's local variables by reference, so all of them must have ended
    // before it returns. Acquisition is stopped only after the consumer has its frames.
    for (auto& r : readers)
        r.join();
    raiser.join();
    pnpWaiter.join();
    consumer.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(30, frames.load());
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT));
}

TEST_F(SimGevControlTest, HostileConfigurationInputIsRefusedWithoutHarm)
{
    // Nesting deep enough to overflow the stack of a recursive printer.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The nesting is tried as a field's value and then as the whole argument, since the parser
    // meets it at a different place in each.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              controlCode(R"(add-camera {"serial": "D1", "width": )" + deep + "}"));
    // The text shows that the depth was the reason for the refusal; a width of the wrong type
    // would give the same code.
    EXPECT_NE(std::string::npos, lastError().find("nested"));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("add-camera " + deep));

    // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/simgev-hostile-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string fifo = std::string(folder) + "/fifo";
    const std::string big = std::string(folder) + "/big.xml";
    const std::string config = std::string(folder) + "/deep.json";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a plain open would hang the test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    FILE* f = fopen(big.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    // 64 << 20 is 67108864 bytes, and the one added byte puts the file just over the limit.
    // truncate sets the length without filling the disk.
    ASSERT_EQ(0, truncate(big.c_str(), (64 << 20) + 1)) << "sparse, nothing is written";
    f = fopen(config.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fprintf(f, "{\"vendor\": %s}", deep.c_str());
    fclose(f);

    // A description must be a regular file of at most 64 MiB; nothing blocks or reads forever.
    for (const std::string& path : {std::string("/dev/zero"), fifo, big, std::string(folder)})
    {
        // The four paths stand for input without an end, input that blocks, a file one byte too
        // long and a folder.
        SCOPED_TRACE(path);
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("set KX0001 description=" + path));
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
                  controlCode(R"(add-camera {"serial": "D2", "description": ")" + path + "\"}"));
        // The same paths give a different code here: a configuration that cannot be read is an I/O
        // error, a description that cannot be used is an invalid parameter.
        EXPECT_EQ(GC_ERR_IO, controlCode("reload " + path)) << "configuration files alike";
    }
    // This file can be read, so the refusal comes from its content and the code is the one for bad
    // configurations.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("reload " + config));
    EXPECT_NE(std::string::npos, lastError().find("nested"));
    EXPECT_NE(std::string::npos, control("state KX0001").find("\"width\":640"))
        << "the world stays as it was";
    // rmdir removes only an empty folder, so the three entries go first.
    unlink(fifo.c_str());
    unlink(big.c_str());
    unlink(config.c_str());
    rmdir(folder);
}

} // namespace
