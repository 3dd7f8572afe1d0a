// Events: PnP (1000), feature invalidation (2), remote device events (4), waits and aborts.
#include "tests/sim/SimGevSupport.h"

#include <chrono>
#include <thread>

namespace
{

// Exercises event delivery from registration to decoding. A text command sent through control()
// makes the simulator raise an event, which is queued for the handle registered for that source
// and type; next() fetches the raw bytes, and dataId() and dataValue() hand those same bytes back
// to the producer to be decoded. parsePnp() then splits a PnP value into its fields. For aborts,
// one thread blocks in EventGetData while the test waits until the simulator counts it as waiting,
// and only then kills or unregisters the event.
class SimGevEventTest : public SimGevTest
{
protected:
    // Uses EXPECT because a GoogleTest ASSERT cannot be used in a function that returns a value.
    // After a failure the test therefore goes on with whatever `ev` holds.
    EVENT_HANDLE registerEvent(void* source, EVENT_TYPE type)
    {
        EVENT_HANDLE ev = nullptr;
        EXPECT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(source, type, &ev)) << lastError();
        return ev;
    }
    // The default timeout of 2000 ms turns a missing event into a failure instead of an endless
    // wait. The result is cut to the delivered size, or to nothing on failure, so callers can
    // trust data.size().
    std::vector<uint8_t> next(EVENT_HANDLE ev, uint64_t timeout = 2000)
    {
        std::vector<uint8_t> data(2048);
        size_t size = data.size();
        GC_ERROR rc = api.EventGetData(ev, data.data(), &size, timeout);
        EXPECT_EQ(GC_ERR_SUCCESS, rc) << lastError();
        data.resize(rc == GC_ERR_SUCCESS ? size : 0);
        return data;
    }
    std::string dataId(EVENT_HANDLE ev, const std::vector<uint8_t>& data)
    {
        return infoString(
            [&](INFO_DATATYPE* t, void* b, size_t* s)
            { return api.EventGetDataInfo(ev, data.data(), data.size(), EVENT_DATA_ID, t, b, s); });
    }
    // Asks twice: first with a null buffer to learn the size, then with a buffer of exactly that
    // size.
    std::vector<uint8_t> dataValue(EVENT_HANDLE ev, const std::vector<uint8_t>& data)
    {
        size_t size = 0;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(GC_ERR_SUCCESS, api.EventGetDataInfo(ev, data.data(), data.size(),
                                                       EVENT_DATA_VALUE, &type, nullptr, &size));
        std::vector<uint8_t> value(size);
        EXPECT_EQ(GC_ERR_SUCCESS,
                  api.EventGetDataInfo(ev, data.data(), data.size(), EVENT_DATA_VALUE, &type,
                                       value.data(), &size));
        EXPECT_EQ(INFO_DATATYPE_BUFFER, type);
        return value;
    }
    // Waits without end for one PnP event on another thread.
    std::thread waitInBackground(EVENT_HANDLE ev, GC_ERROR* result)
    {
        // `ev` and `result` are copied into the thread, but the target of `result` must outlive it
        // and may be read only after join().
        return std::thread(
            [this, ev, result]
            {
                std::vector<uint8_t> b(KX_PNP_PAYLOAD_SIZE);
                size_t s = b.size();
                *result = api.EventGetData(ev, b.data(), &s, GENTL_INFINITE);
            });
    }
    // Returns once n threads block in EventGetData.
    void waitForWaiters(int n)
    {
        // Polls up to 5000 times with a pause of 1 ms, so a waiter that never blocks fails the
        // check below after some seconds instead of hanging the run.
        for (int i = 0; i < 5000 && control("waiting") != std::to_string(n); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(std::to_string(n), control("waiting"));
    }
    size_t inQueue(EVENT_HANDLE ev)
    {
        return infoValue<size_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                 { return api.EventGetInfo(ev, EVENT_NUM_IN_QUEUE, t, b, s); },
                                 INFO_DATATYPE_SIZET);
    }
};

struct PnpValue
{
    uint32_t type;
    std::string id;
    std::string serial;
};

// A payload that is too short gives type 0 and empty strings. A failed next() thus shows up as a
// mismatch in the caller and not as a read past the end.
PnpValue parsePnp(const std::vector<uint8_t>& v)
{
    PnpValue p{};
    if (v.size() < KX_PNP_PAYLOAD_SIZE)
        return p;
    // Copied bytewise, so the field need not be aligned for a uint32_t.
    std::memcpy(&p.type, v.data() + KX_PNP_PAYLOAD_TYPE_OFFSET, 4);
    // Both strings are read up to their NUL, so the payload has to contain one in each field.
    p.id = reinterpret_cast<const char*>(v.data() + KX_PNP_PAYLOAD_DEVICE_ID_OFFSET);
    p.serial = reinterpret_cast<const char*>(v.data() + KX_PNP_PAYLOAD_SERIAL_OFFSET);
    return p;
}

TEST_F(SimGevEventTest, PnpEventsReportArrivalAndRemoval)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = registerEvent(iface, KX_EVENT_PNP);
    // The announced maximum equals the fixed PnP payload size, which is why the tests here can use
    // buffers of just that size.
    EXPECT_EQ(size_t(KX_PNP_PAYLOAD_SIZE),
              infoValue<size_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                { return api.EventGetInfo(ev, EVENT_SIZE_MAX, t, b, s); },
                                INFO_DATATYPE_SIZET));
    EXPECT_EQ(KX_EVENT_PNP,
              infoValue<int32_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                 { return api.EventGetInfo(ev, EVENT_EVENT_TYPE, t, b, s); },
                                 INFO_DATATYPE_INT32));

    // The command answers with the new camera's id, "SimGev-" followed by the serial number.
    EXPECT_EQ("SimGev-NEW1", control(R"(add-camera {"serial": "NEW1", "interface": "SimIf0",
                                          "ip": "192.168.10.50", "mask": "255.255.255.0"})"));
    auto data = next(ev);
    ASSERT_EQ(size_t(KX_PNP_PAYLOAD_SIZE), data.size());
    EXPECT_EQ("SimGev-NEW1", dataId(ev, data));
    PnpValue added = parsePnp(dataValue(ev, data));
    EXPECT_EQ(KX_PNP_TYPE_ADDED, added.type);
    EXPECT_EQ("SimGev-NEW1", added.id);
    EXPECT_EQ("NEW1", added.serial);

    bool8_t changed = false;
    // The event arrives without a list update. The update then reports the change, after which the
    // camera can be looked up by id.
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFUpdateDeviceList(iface, &changed, 0));
    EXPECT_TRUE(changed);
    EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, accessStatus(iface, "SimGev-NEW1"));

    control("remove-camera NEW1");
    // The removal event still carries the serial number, although the camera itself is gone.
    PnpValue removed = parsePnp(dataValue(ev, next(ev)));
    EXPECT_EQ(KX_PNP_TYPE_REMOVED, removed.type);
    EXPECT_EQ("NEW1", removed.serial);

    // The type number is passed through unchanged, even one that stands for neither arrival nor
    // removal here.
    control("pnp SimIf0 7 XYZ");
    PnpValue custom = parsePnp(dataValue(ev, next(ev)));
    EXPECT_EQ(7u, custom.type);
    EXPECT_EQ("XYZ", custom.id);

    control("pnp SimIf1 1 OTHER");
    std::vector<uint8_t> buf(KX_PNP_PAYLOAD_SIZE);
    size_t size = buf.size();
    // A timeout of 0 only looks at the queue. The event raised on SimIf1 must not have reached the
    // handle registered on SimIf0.
    EXPECT_EQ(GC_ERR_TIMEOUT, api.EventGetData(ev, buf.data(), &size, 0))
        << "other interfaces' events stay there";
    // The three are the arrival, the removal and the custom event; the one on SimIf1 is not
    // counted.
    EXPECT_EQ(3u, infoValue<uint64_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                      { return api.EventGetInfo(ev, EVENT_NUM_FIRED, t, b, s); },
                                      INFO_DATATYPE_UINT64));
}

TEST_F(SimGevEventTest, RemovedCameraIsLostForItsOpenDevice)
{
    IF_HANDLE iface = openInterface("SimIf1");
    PORT_HANDLE cam = remotePort(openDevice(iface, "SimGev-KX0005", DEVICE_ACCESS_CONTROL));
    control("remove-camera KX0005");
    uint32_t v = 0;
    size_t size = 4;
    // The port handle stays valid after the camera has vanished, so reading fails as an I/O error
    // and not as a bad handle.
    EXPECT_EQ(GC_ERR_IO, api.GCReadPort(cam, 0, &v, &size));
    uint32_t count = 9;
    // The `changed` pointer is optional. The update drops the camera from the list even though its
    // device is still open: SimIf1 goes from two cameras to one.
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFUpdateDeviceList(iface, nullptr, 0));
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFGetNumDevices(iface, &count));
    EXPECT_EQ(1u, count);
}

TEST_F(SimGevEventTest, WaitsHonourTheirTimeout)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = registerEvent(iface, KX_EVENT_PNP);
    std::vector<uint8_t> buf(KX_PNP_PAYLOAD_SIZE);
    // Covers a pure poll, the shortest real wait and a longer one.
    for (uint64_t timeout : {uint64_t(0), uint64_t(1), uint64_t(40)})
    {
        size_t size = buf.size();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(GC_ERR_TIMEOUT, api.EventGetData(ev, buf.data(), &size, timeout));
        auto waited = std::chrono::steady_clock::now() - start;
        // Only the lower bound is checked, because a loaded machine may return late but must not
        // return early.
        EXPECT_GE(waited, std::chrono::milliseconds(timeout));
        GC_ERROR code = 0;
        lastError(&code);
        EXPECT_EQ(GC_ERR_TIMEOUT, code);
    }
    // An event that arrives during the wait ends it.
    std::thread raiser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            control("pnp SimIf0 1 LATE");
        });
    // The 20 ms delay lets the wait begin first. If the event came earlier it would be queued, and
    // the result would be the same.
    EXPECT_EQ("LATE", parsePnp(next(ev, GENTL_INFINITE)).serial);
    // Destroying a thread that is still joinable ends the program, so the join is required.
    raiser.join();
}

TEST_F(SimGevEventTest, KillAbortsExactlyOneWait)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = registerEvent(iface, KX_EVENT_PNP);
    control("pnp SimIf0 1 A");
    // Nobody is waiting yet, so the kill is remembered and ends the next wait, even though an
    // event is already queued.
    ASSERT_EQ(GC_ERR_SUCCESS, api.EventKill(ev));
    std::vector<uint8_t> buf(KX_PNP_PAYLOAD_SIZE);
    size_t size = buf.size();
    EXPECT_EQ(GC_ERR_ABORT, api.EventGetData(ev, buf.data(), &size, GENTL_INFINITE))
        << "kill goes before queued data";
    EXPECT_EQ(1u, inQueue(ev)) << "the data stays";
    EXPECT_EQ("A", parsePnp(next(ev, 0)).serial);

    GC_ERROR waitResult = GC_ERR_SUCCESS;
    std::thread waiter = waitInBackground(ev, &waitResult);
    // Without this the kill could come before the thread blocks, and the test would only repeat
    // the remembered kill above.
    waitForWaiters(1);
    ASSERT_EQ(GC_ERR_SUCCESS, api.EventKill(ev));
    waiter.join();
    EXPECT_EQ(GC_ERR_ABORT, waitResult);
    size = buf.size();
    // A timeout and not an abort proves that the second kill was used up by the waiter.
    EXPECT_EQ(GC_ERR_TIMEOUT, api.EventGetData(ev, buf.data(), &size, 0))
        << "one kill aborts one wait";
}

TEST_F(SimGevEventTest, UnregisterAbortsAWaiter)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = registerEvent(iface, KX_EVENT_PNP);
    GC_ERROR waitResult = GC_ERR_SUCCESS;
    std::thread waiter = waitInBackground(ev, &waitResult);
    waitForWaiters(1);
    // Unregistering names the source and the event type, not the event handle. It must wake the
    // blocked thread, or the join below would never return.
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCUnregisterEvent(iface, KX_EVENT_PNP));
    waiter.join();
    EXPECT_EQ(GC_ERR_ABORT, waitResult);
    size_t size = 0;
    // The event handle dies with its registration.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE,
              api.EventGetInfo(ev, EVENT_NUM_IN_QUEUE, nullptr, nullptr, &size));
    // Only failure is required here; the exact code is left open.
    EXPECT_NE(GC_ERR_SUCCESS, api.GCUnregisterEvent(iface, KX_EVENT_PNP));
    EXPECT_NE(nullptr, registerEvent(iface, KX_EVENT_PNP)) << "registering again works";
}

TEST_F(SimGevEventTest, RegistrationRules)
{
    IF_HANDLE iface = openInterface("SimIf0");
    registerEvent(iface, KX_EVENT_PNP);
    EVENT_HANDLE ev = nullptr;
    // A source can hold one registration per event type.
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, api.GCRegisterEvent(iface, KX_EVENT_PNP, &ev));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, api.GCRegisterEvent(iface, EVENT_FEATURE_INVALIDATE, &ev));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, api.GCRegisterEvent(system, KX_EVENT_PNP, &ev));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.GCRegisterEvent(iface, KX_EVENT_PNP, nullptr));
    DEV_HANDLE dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL);
    // The remote port is no event source at all, hence a bad handle. In the next check the device
    // is a proper source and only the type is unsupported.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE,
              api.GCRegisterEvent(remotePort(dev), EVENT_REMOTE_DEVICE, &ev));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, api.GCRegisterEvent(dev, EVENT_NEW_BUFFER, &ev));
    // Different event types can be registered side by side on the same device.
    registerEvent(dev, EVENT_FEATURE_INVALIDATE);
    registerEvent(dev, EVENT_REMOTE_DEVICE);
}

TEST_F(SimGevEventTest, FeatureInvalidationNamesTheFeature)
{
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL);
    // Without a registration the event is dropped and not kept for later, so the first one fetched
    // below is PayloadSize and not Width.
    EXPECT_EQ("dropped: no registration", control("invalidate KX0001 Width"));
    EVENT_HANDLE ev = registerEvent(dev, EVENT_FEATURE_INVALIDATE);
    EXPECT_EQ("queued", control("invalidate KX0001 PayloadSize"));
    auto data = next(ev);
    EXPECT_EQ("PayloadSize", dataId(ev, data));
    size_t size = 0;
    // Event data that is null and event data of size 0 are both refused, even if the other
    // argument is good.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              api.EventGetDataInfo(ev, nullptr, 0, EVENT_DATA_ID, nullptr, nullptr, &size));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              api.EventGetDataInfo(ev, data.data(), 0, EVENT_DATA_ID, nullptr, nullptr, &size));
    EXPECT_EQ(GC_ERR_NOT_AVAILABLE, controlCode("invalidate KX0002 Width")) << "camera not open";
}

TEST_F(SimGevEventTest, RemoteDeviceEventsCarryGigEVisionEventData)
{
    IF_HANDLE iface = openInterface("SimIf0");
    DEV_HANDLE dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL);
    EVENT_HANDLE ev = registerEvent(dev, EVENT_REMOTE_DEVICE);
    EXPECT_EQ("queued", control("device-event KX0001 9001 CAFE"));
    auto data = next(ev);
    // An 8-byte header, 16 bytes of event fields and the 2 data bytes CAFE make 26.
    ASSERT_EQ(8u + 16u + 2u, data.size());
    EXPECT_EQ(0x42, data[0]) << "GVCP key byte";
    EXPECT_EQ("9001", dataId(ev, data));
    // The same event id comes in two forms: as the hexadecimal text "9001" and as the number
    // 0x9001.
    EXPECT_EQ(0x9001u, infoValue<uint64_t>(
                           [&](INFO_DATATYPE* t, void* b, size_t* s) {
                               return api.EventGetDataInfo(ev, data.data(), data.size(),
                                                           EVENT_DATA_NUMID, t, b, s);
                           },
                           INFO_DATATYPE_UINT64));
    auto value = dataValue(ev, data);
    // The value leaves out the 8-byte header, so 26 bytes become 18 and the offsets below count
    // from the event fields.
    ASSERT_EQ(18u, value.size());
    EXPECT_EQ(0x90, value[2]);
    EXPECT_EQ(0x01, value[3]);
    uint64_t ts = 0;
    // Bytes 8 to 15 hold the timestamp, most significant byte first: each step shifts the earlier
    // bytes up by eight bits and adds the next one.
    for (int i = 8; i < 16; ++i)
        ts = (ts << 8) | value[size_t(i)];
    EXPECT_NE(0u, ts);
    EXPECT_EQ(0xCA, value[16]);
    EXPECT_EQ(0xFE, value[17]);
    // The event id has 16 bits, or four hexadecimal digits, so five are refused.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("device-event KX0001 12345"));
    // Three hexadecimal digits do not make whole bytes.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, controlCode("device-event KX0001 9001 ABC"));
}

TEST_F(SimGevEventTest, SmallBuffersKeepTheEventAndNullBuffersDiscardIt)
{
    IF_HANDLE iface = openInterface("SimIf0");
    EVENT_HANDLE ev = registerEvent(iface, KX_EVENT_PNP);
    control("pnp SimIf0 1 A");
    control("pnp SimIf0 1 B");
    control("pnp SimIf0 1 C");
    uint8_t small[8];
    size_t size = sizeof(small);
    // A refused fetch leaves the event in the queue and returns the needed size, so the caller can
    // try again with a larger buffer.
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, api.EventGetData(ev, small, &size, 0));
    EXPECT_EQ(size_t(KX_PNP_PAYLOAD_SIZE), size);
    EXPECT_EQ(3u, inQueue(ev));
    // With null for both buffer and size, the oldest event is discarded. A goes this way, so the
    // next fetch returns B.
    EXPECT_EQ(GC_ERR_SUCCESS, api.EventGetData(ev, nullptr, nullptr, 0));
    EXPECT_EQ(2u, inQueue(ev));
    EXPECT_EQ("B", parsePnp(next(ev, 0)).serial);
    // Removes what is left, here only C.
    EXPECT_EQ(GC_ERR_SUCCESS, api.EventFlush(ev));
    EXPECT_EQ(0u, inQueue(ev));
    std::vector<uint8_t> shortData(10);
    size = 0;
    // Ten bytes are too few for a PnP payload, so decoding is refused instead of reading past the
    // data.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              api.EventGetDataInfo(ev, shortData.data(), shortData.size(), EVENT_DATA_ID, nullptr,
                                   nullptr, &size));
}

} // namespace
