// Events of the simulated producer end to end: PnP on interfaces, device events with their node
// maps, and feature invalidation of an opened camera.
#include "tests/gentl/GentlEventTestSupport.h"
#include "tests/gentl/GentlModuleTestSupport.h"
#include "tests/gentl/GentlSystemTestSupport.h"
#include "tests/support/CaughtException.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/EventPnPObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"

using namespace gentltest;

namespace
{

// Sends text commands to the simulated producer and checks what reaches event objects, handlers
// and the camera's node map. The helpers build on each other: interface, then camera, then
// registered device events, then a first delivered event. An event type has to be registered on
// its module before an event object can wait for it, either by polling or through a handler
// thread. Helpers that return a pointer record failures without ending the test, so tests assert
// on the pointer themselves.
class SimEventTest : public gentlsystemtest::SimSystemTest
{
protected:
    void openInterfaceOf(const char* id = "SimIf0")
    {
        iface = openInterfaceWithDevices(id);
        ASSERT_NE(iface, nullptr);
    }
    CDeviceObj* openCamera(const char* id = "SimGev-KX0001")
    {
        openInterfaceOf();
        CDeviceObj* device = nullptr;
        EXPECT_EQ(iface->OpenDevice(id, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS)
            << lastErrorText();
        return device;
    }
    // The camera opened with remote device events registered.
    CDeviceObj* openCameraWithDeviceEvents()
    {
        CDeviceObj* device = openCamera();
        // The handle is not kept, because tests later unregister by event type.
        EventHandle handle = nullptr;
        if (device != nullptr)
        {
            // A failed registration is recorded but the camera is still returned; only a failed
            // open gives null.
            EXPECT_EQ(device->RegisterDeviceEvent(EVENT_REMOTE_DEVICE, &handle, 1), GC_ERR_SUCCESS)
                << lastErrorText();
        }
        return device;
    }
    // The camera opened with remote device events and event holding its event 9001; null
    // (a failure) when either fails.
    CDeviceObj* openCameraWithEvent9001(CEventDeviceEventObj* event)
    {
        CDeviceObj* device = openCameraWithDeviceEvents();
        if (device == nullptr)
            return nullptr;
        // Queued before the wait begins, so the one second below is only an upper limit.
        EXPECT_EQ(sim("device-event KX0001 9001"), "queued");
        if (event->GetCurrentEvent(device, 1000) == GC_ERR_SUCCESS)
            return device;
        ADD_FAILURE() << lastErrorText();
        return nullptr;
    }
    int64_t readInt(CDeviceObj* device, const char* name)
    {
        CGenicamNode* node = nullptr;
        EXPECT_EQ(device->GetRemoteNode(name, &node), GC_ERR_SUCCESS);
        int64_t value = -1;
        // A missing node becomes an error text instead of a null dereference, and the preset -1
        // then fails the caller's comparison too.
        const char* error = node != nullptr ? node->getValueInt(&value) : "no node";
        EXPECT_EQ(error, nullptr) << name << ": " << error;
        return value;
    }

    CInterfaceObj* iface = nullptr;
};

} // namespace

// Takes one camera through arrival and departure with a handler thread running, and compares
// everything the handler recorded, including order and owner pointer.
TEST_F(SimEventTest, PnPAddAndRemoveReachTheHandler)
{
    openInterfaceOf();
    EventHandle handle = nullptr;
    ASSERT_EQ(iface->RegisterModuleEvent(KX_EVENT_PNP, &handle, 1), GC_ERR_SUCCESS)
        << lastErrorText();
    CEventPnPObj event;
    PnPSeen seen;
    // The handler runs before the commands are sent, so both notifications go through its thread.
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, iface, &event),
              GC_ERR_SUCCESS);

    EXPECT_EQ(sim(R"(add-camera {"serial":"KX0042","ip":"192.168.10.42"})"), "SimGev-KX0042");
    EXPECT_EQ(sim("remove-camera KX0042"), "SimGev-KX0042");
    // Delivery happens on the worker thread, so the test polls the atomic counter before it looks
    // at the lists.
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 2; }));
    // The handler goes first and the registration second, so that no worker is still waiting on an
    // event that is being removed.
    EXPECT_EQ(event.UnregisterEventHandler(), GC_ERR_SUCCESS);
    EXPECT_EQ(iface->unregisterEvent(KX_EVENT_PNP), GC_ERR_SUCCESS);

    std::lock_guard<std::mutex> guard(seen.lock);
    // Type 1 is the arrival and 0 the departure, in the order of the two commands.
    EXPECT_EQ(seen.types, (std::vector<int>{1, 0}));
    EXPECT_EQ(seen.ids, (std::vector<std::string>{"SimGev-KX0042/KX0042", "SimGev-KX0042/KX0042"}));
    EXPECT_EQ(seen.owners, (std::vector<void*>{&seen, &seen}));
}

TEST_F(SimEventTest, PolledPnPNotification)
{
    openInterfaceOf();
    EventHandle handle = nullptr;
    ASSERT_EQ(iface->RegisterModuleEvent(KX_EVENT_PNP, &handle, 1), GC_ERR_SUCCESS);
    CEventPnPObj event;
    // With nothing queued, a zero time-out returns at once and reports a time-out.
    EXPECT_EQ(event.GetCurrentEvent(iface, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(sim("pnp SimIf0 2 KX0001"), "raised");
    ASSERT_EQ(event.GetCurrentEvent(iface, 1000), GC_ERR_SUCCESS) << lastErrorText();
    int type = -1;
    std::string id;
    std::string serial;
    EXPECT_EQ(event.getPnPType(&type), GC_ERR_SUCCESS);
    // The number given in the command comes back unchanged; it is not reduced to added or removed.
    EXPECT_EQ(type, 2);
    EXPECT_EQ(event.getId(&id), GC_ERR_SUCCESS);
    EXPECT_EQ(id, "SimGev-KX0001");
    EXPECT_EQ(event.getSerialNumber(&serial), GC_ERR_SUCCESS);
    EXPECT_EQ(serial, "KX0001");
}

TEST_F(SimEventTest, DeviceEventGetsItsNameTimeStampAndNodes)
{
    CEventDeviceEventObj event;
    CDeviceObj* device = openCameraWithEvent9001(&event);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(event.getDataKind(), "GEV");

    std::string text;
    ASSERT_EQ(event.GetId(&text), GC_ERR_SUCCESS);
    EXPECT_EQ(text, "9001");
    ASSERT_EQ(event.GetName(&text), GC_ERR_SUCCESS);
    EXPECT_EQ(text, "ExposureEnd");
    uint64_t stamp = 0;
    ASSERT_EQ(event.GetTimeStamp(&stamp), GC_ERR_SUCCESS);
    // The time stamp node reads the big-endian word at offset 8 of the event value.
    const uint8_t* value = event.getEventData();
    // Guards the loop below, which reads up to index 15.
    ASSERT_GE(event.getEventDataSize(), 16u);
    uint64_t expected = 0;
    // The first byte ends up highest: bytes 01 02 at the end of the range give (0x01 << 8) | 0x02
    // = 0x0102.
    for (int i = 8; i < 16; ++i)
        expected = (expected << 8) | value[i];
    // Without this, a time stamp and a value that are both zero would pass the comparison.
    EXPECT_NE(stamp, 0u);
    EXPECT_EQ(stamp, expected);
    CGenicamNode* node = event.GetNode("EventExposureEndTimestamp");
    ASSERT_NE(node, nullptr);
    int64_t nodeValue = 0;
    EXPECT_EQ(node->getValueInt(&nodeValue), nullptr);
    EXPECT_EQ(static_cast<uint64_t>(nodeValue), stamp);
    EXPECT_EQ(event.GetNodeMapFlat()->count("EventExposureEndFrameID"), 1u);
    // The event's node map holds the nodes of its current event only, so a valid name from another
    // event is reported as not found.
    EXPECT_EQ(event.GetNode("EventFrameEndTimestamp"), nullptr) << "a node of another event";
    EXPECT_EQ(lastErrorText(), "EventFrameEndTimestamp not found");

    // The next event replaces name, nodes and time stamp.
    EXPECT_EQ(sim("device-event KX0001 9002 01020304"), "queued");
    ASSERT_EQ(event.GetCurrentEvent(device, 1000), GC_ERR_SUCCESS);
    ASSERT_EQ(event.GetName(&text), GC_ERR_SUCCESS);
    EXPECT_EQ(text, "FrameEnd");
    // The same object now has the nodes of event 9002, and those of 9001 are gone. Node pointers
    // from the earlier event should not be used past this point.
    EXPECT_NE(event.GetNode("EventFrameEndTimestamp"), nullptr);
    EXPECT_EQ(event.GetNodeMapFlat()->count("EventExposureEndFrameID"), 0u);
    // The four data bytes 01 02 03 04 of the command follow 16 leading bytes, which makes 20.
    EXPECT_EQ(event.getEventDataSize(), 20u);

    // The node-interface dispatcher knows the event's class; the event keeps no pointer to the
    // camera's parser, which the device frees, past the parse.
    CKxString description;
    const Caught fromEvent =
        caught([&] { event.INodeIfacePoly::GetConfigurationFile(&description); });
    EXPECT_EQ(fromEvent.type, "NotInitializedException");
    EXPECT_EQ(fromEvent.description, "Parser not available/initialized");
    EXPECT_EQ(device->unregisterEvent(EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
}

// The event object is the caller's: its nodes stay usable after the device that delivered the
// event closed and freed its remote device.
TEST_F(SimEventTest, AnEventsNodesOutliveItsClosedDevice)
{
    CEventDeviceEventObj event;
    CDeviceObj* device = openCameraWithEvent9001(&event);
    ASSERT_NE(device, nullptr);
    CGenicamNode* node = event.GetNode("EventExposureEndTimestamp");
    ASSERT_NE(node, nullptr);
    int64_t before = 0;
    // Read while the device is still open, to have a value to compare with after the close.
    ASSERT_EQ(node->getValueInt(&before), nullptr);
    EXPECT_EQ(device->unregisterEvent(EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
    ASSERT_EQ(device->close(), GC_ERR_SUCCESS);
    // Proves that the remote device is really gone; otherwise the read below would say nothing
    // about the node's independence.
    ASSERT_EQ(device->getRemoteDevice(), nullptr);

    int64_t after = 0;
    EXPECT_EQ(node->getValueInt(&after), nullptr);
    EXPECT_EQ(after, before);
    // Read-only: the write is refused and reported to the node's configuration sink.
    EXPECT_NE(node->setValueInt(1), nullptr);
}

TEST_F(SimEventTest, AnEmptyEventIdReadsAsAnEmptyText)
{
    EXPECT_EQ(eventDataText({}), "");
    CDeviceObj* device = openCameraWithDeviceEvents();
    ASSERT_NE(device, nullptr);
    CEventDeviceEventObj event;
    // Armed before the event is queued, so that the empty answer meets the data reads of this very
    // event.
    EXPECT_EQ(sim("empty EventGetDataInfo 1"), "armed");
    EXPECT_EQ(sim("device-event KX0001 9001"), "queued");
    ASSERT_EQ(event.GetCurrentEvent(device, 1000), GC_ERR_SUCCESS) << lastErrorText();
    // Starts with a text, so that an output left untouched cannot pass for an empty ID.
    std::string id = "unread";
    EXPECT_EQ(event.GetId(&id), GC_ERR_SUCCESS);
    EXPECT_EQ(id, "");
    EXPECT_EQ(device->unregisterEvent(EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
}

// An event feature of the camera's own node map has no event data behind it, so reading it must
// give an error text and not a number.
TEST_F(SimEventTest, EventFeaturesOfTheCameraNodeMapHaveNoCurrentEvent)
{
    CDeviceObj* device = openCamera();
    ASSERT_NE(device, nullptr);
    // The camera's own event feature (not a copy made for an event).
    CGenicamNode* node =
        device->getRemoteDevice()->getParser()->allNodes.nodeOf("EventExposureEndTimestamp");
    ASSERT_NE(node, nullptr);
    int64_t value = 0;
    const char* error = node->getValueInt(&value);
    // Fatal, because the next line builds a string from the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("internal error: the event object must set the current "
                                      "event pointer of the event port"),
              std::string::npos)
        << error;
}

// Shows both sides of the cache: a change made in the camera stays unseen until an invalidation
// event names the feature, and then dependent features are read anew as well.
TEST_F(SimEventTest, FeatureInvalidationSendsTheNextReadToTheCamera)
{
    CDeviceObj* device = openCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isFeatureInvalidationActive());
    EXPECT_EQ(readInt(device, "Width"), 640);
    // 640 * 480 = 307200; after the change below it has to become 320 * 480 = 153600.
    EXPECT_EQ(readInt(device, "PayloadSize"), 640 * 480);
    // Changed behind the node map's back: the cached values stay.
    ASSERT_NE(sim("set KX0001 width=320").find("\"width\":320"), std::string::npos);
    EXPECT_EQ(readInt(device, "Width"), 640);
    EXPECT_EQ(readInt(device, "PayloadSize"), 640 * 480);

    // A name the camera does not know changes nothing; the worker goes on.
    EXPECT_EQ(sim("invalidate KX0001 NoSuchFeature"), "queued");
    // Sent after the unknown name, so its effect proves that the worker survived that one.
    EXPECT_EQ(sim("invalidate KX0001 Width"), "queued");
    // The worker handles the event on its own thread, so the read is repeated until the cached 640
    // is dropped.
    EXPECT_TRUE(eventually([&] { return readInt(device, "Width") == 320; }));
    EXPECT_EQ(readInt(device, "PayloadSize"), 320 * 480) << "what depends on Width is re-read";
    EXPECT_TRUE(device->isFeatureInvalidationActive());

    ASSERT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
    EXPECT_FALSE(device->isFeatureInvalidationActive());
    // With the device closed there is nobody left to receive the event, and the command no longer
    // answers as queued.
    EXPECT_EQ(sim("invalidate KX0001 Width").find("queued"), std::string::npos);
}

TEST_F(SimEventTest, FeatureInvalidationEndsWhenTheProducerFailsTheWait)
{
    CDeviceObj* device = openCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isFeatureInvalidationActive());
    // Capturing starts before the fault is injected, or the worker's messages could be missed.
    TraceCapture trace;
    // The worker is already waiting for events, so it is the one to run into this single failure.
    injectFault("EventGetData", GC_ERR_IO, 1);
    EXPECT_TRUE(eventually([&] { return !device->isFeatureInvalidationActive(); }));
    EXPECT_TRUE(trace.contains("FeatureInvalidateControl; ThreadRoutine; GetCurrentEvent failed, "
                               "thread will closed"));
    EXPECT_TRUE(trace.contains("EventGetData failed: GC_ERR_IO"));
    // Opened again, the device has its worker again.
    ASSERT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
    ASSERT_EQ(iface->OpenDevice("SimGev-KX0001", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    EXPECT_TRUE(device->isFeatureInvalidationActive());
}
