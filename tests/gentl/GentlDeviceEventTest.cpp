// Device event objects against the scripted producer and a small camera description: the
// event's node map, its name, the three time stamp rules, and the event value as a port.
#include <cstring>
#include <memory>

#include "tests/gentl/GentlEventTestSupport.h"
#include "tests/gentl/GentlModuleTestSupport.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"

using namespace gentltest;

namespace
{

// The text goes in unescaped, so callers must pass text without markup characters.
std::string el(const std::string& tag, const std::string& text)
{
    return "<" + tag + ">" + text + "</" + tag + ">";
}

// An event feature: an Integer over a read-only IntReg of an event port.
std::string eventInt(const std::string& name, const std::string& id, const std::string& port,
                     int address, int length, const char* endianess)
{
    // The event ID stands in both the Integer and its register, which ties the pair to one event.
    // The register is marked NoCache because the bytes behind the port change with each event, and
    // a cached value would belong to an earlier one.
    return "<Integer Name=\"" + name + "\">" + el("EventID", id) + el("pValue", name + "Reg") +
           "</Integer><IntReg Name=\"" + name + "Reg\">" + el("EventID", id) +
           el("Address", std::to_string(address)) + el("Length", std::to_string(length)) +
           el("AccessMode", "RO") + el("pPort", port) + el("Cachable", "NoCache") +
           el("Sign", "Unsigned") + el("Endianess", endianess) + "</IntReg>";
}

// Three events: ExposureEnd (9001) with a time stamp node over bytes 16 to 23, FrameEnd (9002)
// with one over bytes 8 to 15, and Trigger (9003) without one; 9009 is no selector entry.
std::string cameraDescription()
{
    // An event number appears in two spellings: the selector entry holds 0x9001, while EventID
    // holds the bare hexadecimal text 9001. The entry's name, such as ExposureEnd, is what the
    // tests expect as the event's name. Time stamp registers are big-endian and counts
    // little-endian, so a mixed-up byte order shows in the values.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<RegisterDescription ModelName=\"Test\" VendorName=\"Kalvor\" "
           "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
           "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" "
           "SubMinorVersion=\"0\" ToolTip=\"t\" ProductGuid=\"0\" VersionGuid=\"0\">"
           "<Category Name=\"Root\">" +
           el("pFeature", "EventControl") + "</Category><Category Name=\"EventControl\">" +
           el("pFeature", "EventSelector") + el("pFeature", "EventExposureEndTimestamp") +
           el("pFeature", "EventExposureEndCount") + el("pFeature", "EventFrameEndTimestamp") +
           el("pFeature", "EventTriggerCount") +
           "</Category><Enumeration Name=\"EventSelector\">"
           "<EnumEntry Name=\"ExposureEnd\"><Value>0x9001</Value></EnumEntry>"
           "<EnumEntry Name=\"FrameEnd\"><Value>0x9002</Value></EnumEntry>"
           "<EnumEntry Name=\"Trigger\"><Value>0x9003</Value></EnumEntry>" +
           el("pValue", "EventSelectorReg") + "</Enumeration><IntReg Name=\"EventSelectorReg\">" +
           el("Address", "0x100") + el("Length", "4") + el("AccessMode", "RW") +
           el("pPort", "Device") + el("Sign", "Unsigned") + el("Endianess", "LittleEndian") +
           "</IntReg><Port Name=\"Device\"/>"
           "<Port Name=\"EventPortExposureEnd\">" +
           el("EventID", "9001") + "</Port><Port Name=\"EventPortFrameEnd\">" +
           el("EventID", "9002") + "</Port><Port Name=\"EventPortTrigger\">" +
           el("EventID", "9003") + "</Port>" +
           eventInt("EventExposureEndTimestamp", "9001", "EventPortExposureEnd", 16, 8,
                    "BigEndian") +
           eventInt("EventExposureEndCount", "9001", "EventPortExposureEnd", 0, 4, "LittleEndian") +
           eventInt("EventFrameEndTimestamp", "9002", "EventPortFrameEnd", 8, 8, "BigEndian") +
           eventInt("EventTriggerCount", "9003", "EventPortTrigger", 0, 4, "LittleEndian") +
           "</RegisterDescription>";
}

// An event value of size bytes: the count 7 at 0, the big-endian words 0x1111111122222222 at 8
// and 0x0102030405060708 at 16.
std::vector<uint8_t> eventValue(size_t size)
{
    // Bytes past the 24 known ones stay zero, so a 32-byte value has eight zero bytes at its end.
    std::vector<uint8_t> value(size, 0);
    // The three words are different on purpose: the tests tell from the result alone which bytes
    // were read and in which order. The bytes 1 to 8 give 0x0102030405060708 read big-endian and
    // 0x0807060504030201 read little-endian.
    const uint8_t words[] = {7,    0,    0,    0,    0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11,
                             0x22, 0x22, 0x22, 0x22, 1, 2, 3, 4, 5,    6,    7,    8};
    // Limited to the smaller size so that short values are cut, not overrun: a 12-byte value keeps
    // the count and only the first half of the word at 8.
    memcpy(value.data(), words, std::min(size, sizeof(words)));
    return value;
}

// Scripts one delivery. The gev flag changes nothing but the first raw byte, and the ID and value
// are set separately from the raw bytes, so a test can combine any of them freely.
FakeEvent deviceEvent(const std::string& id, bool gev, size_t size)
{
    FakeEvent event;
    event.raw = {static_cast<uint8_t>(gev ? 0x42 : 0x00), 0x01, 0x00, 0xC2};
    event.id = id;
    event.value = eventValue(size);
    return event;
}

// Gives the event objects a module to wait on and a camera description to take their nodes from.
// The module only borrows the parser, so the fixture owns both and decides the order in which they
// go.
class DeviceEventTest : public FakeProducerTest
{
protected:
    void SetUp() override
    {
        // Comes first because the module below is built with the producer that the base fixture
        // provides.
        FakeProducerTest::SetUp();
        module.reset(new TestModule("DevicePort", producer));
        module->handle = fakePortHandle();
        module->displayName = "TestModule";
        // The parser is handed the module, so the module has to exist by now and has to outlive
        // the parser.
        camera.reset(new CGenICamParser(cameraDescription(), module.get(), module.get()));
        ASSERT_TRUE(camera->hasDescription());
        EventHandle handle = nullptr;
        // The event type is registered once here, so a test can go straight to waiting for events
        // on the module.
        ASSERT_EQ(module->registerEvent(EVENT_REMOTE_DEVICE, &handle, 1), GC_ERR_SUCCESS);
        module->eventParser = camera.get();
        getLastError();
    }
    void TearDown() override
    {
        // Takes back the borrowed pointer while the parser still exists. The parser is destroyed
        // before the module, which would otherwise be left pointing to a dead object.
        module->eventParser = nullptr;
        FakeProducerTest::TearDown();
    }
    // Delivers one event to event and returns the wait's result.
    GenTLError deliver(CEventDeviceEventObj& event, const FakeEvent& raw)
    {
        // Queued before the wait starts, so the wait has an event to take and need not run into
        // its timeout of 100.
        events->push(raw);
        return event.GetCurrentEvent(module.get(), 100);
    }

    // Declared before the parser so that it is destroyed after it: members go in reverse order,
    // and the parser was built on this module.
    std::unique_ptr<TestModule> module;
    std::unique_ptr<CGenICamParser> camera;
};

} // namespace

TEST_F(DeviceEventTest, NameAndTimeStampByEachRule)
{
    struct Case
    {
        const char* rule;
        const char* id;
        bool gev;
        size_t size;
        const char* name;
        uint64_t stamp;
    };
    // The rows also fix which rule wins. Event 9001 has a time stamp node, yet with a 24-byte
    // value from another transport layer the little-endian word at 16 is expected, so that rule
    // goes before the node. With 32 bytes the same event uses its node. Event 9003 has no node and
    // falls back to bytes 8 to 15 for GigE Vision.
    const Case cases[] = {
        // The time stamp node of the named event, read from the event value.
        {"node", "9001", true, 32, "ExposureEnd", 0x0102030405060708ull},
        {"node, id with prefix", "0x9001", true, 32, "ExposureEnd", 0x0102030405060708ull},
        {"node of another transport layer", "9001", false, 32, "ExposureEnd",
         0x0102030405060708ull},
        // GigE Vision event block without a time stamp node: bytes 8 to 15, high word first.
        {"GigE Vision block", "9003", true, 24, "Trigger", 0x1111111122222222ull},
        // Another transport layer's 24-byte value: the little-endian word at 16.
        {"24-byte value", "9001", false, 24, "ExposureEnd", 0x0807060504030201ull},
        {"24-byte value without node", "9003", false, 24, "Trigger", 0x0807060504030201ull}};
    for (const Case& c : cases)
    {
        // A new object per row, so no name or time stamp can be left over from the row before.
        CEventDeviceEventObj event;
        ASSERT_EQ(deliver(event, deviceEvent(c.id, c.gev, c.size)), GC_ERR_SUCCESS)
            << c.rule << ": " << lastErrorText();
        std::string text;
        ASSERT_EQ(event.GetId(&text), GC_ERR_SUCCESS) << c.rule;
        // The ID comes back as it was delivered, with its prefix if it had one, although 9001 and
        // 0x9001 lead to the same name.
        EXPECT_EQ(text, c.id) << c.rule;
        ASSERT_EQ(event.GetName(&text), GC_ERR_SUCCESS) << c.rule;
        EXPECT_EQ(text, c.name) << c.rule;
        uint64_t stamp = 0;
        ASSERT_EQ(event.GetTimeStamp(&stamp), GC_ERR_SUCCESS) << c.rule;
        EXPECT_EQ(stamp, c.stamp) << c.rule;
    }
}

TEST_F(DeviceEventTest, EventsWithoutNameOrTimeStamp)
{
    CEventDeviceEventObj event;
    std::string text;
    uint64_t stamp = 0;
    int32_t code = 0;
    // Before the first delivery this is refused as missing data, which is a different code from
    // the one for a name that cannot be found.
    EXPECT_EQ(event.GetId(&text), GC_ERR_NO_DATA);
    EXPECT_EQ(lastErrorText(&code), "no event data present");
    EXPECT_EQ(code, GC_ERR_NO_DATA);

    // An ID that no selector entry has.
    ASSERT_EQ(deliver(event, deviceEvent("9009", true, 24)), GC_ERR_SUCCESS);
    EXPECT_EQ(event.GetName(&text), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(lastErrorText(), "event name not available");
    // The 24 bytes would hold a time stamp at 8, but an event without a name is refused before the
    // value is looked at. That is why the error text is about the name.
    EXPECT_EQ(event.GetTimeStamp(&stamp), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(lastErrorText(), "event name not available");
    EXPECT_TRUE(event.GetNodeMapFlat()->empty());

    // A named event whose value is too short for any time stamp.
    ASSERT_EQ(deliver(event, deviceEvent("9003", true, 12)), GC_ERR_SUCCESS);
    // The name needs only the ID, so it is found even though the value is short. A time stamp at 8
    // would need 16 bytes and there are 12.
    ASSERT_EQ(event.GetName(&text), GC_ERR_SUCCESS);
    EXPECT_EQ(event.GetTimeStamp(&stamp), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(lastErrorText(), "time stamp not available");
    // The variable has been 0 since its declaration and has gone through both refusals, so this
    // covers the unnamed event as well.
    EXPECT_EQ(stamp, 0u) << "a refused time stamp is not written";
}

TEST_F(DeviceEventTest, TheEventsNodeMapReadsTheEventValue)
{
    CEventDeviceEventObj event;
    ASSERT_EQ(deliver(event, deviceEvent("9001", true, 32)), GC_ERR_SUCCESS);
    NodeMap* flat = event.GetNodeMapFlat();
    // Two features belong to event 9001, its time stamp and its count. Their registers and the
    // features of other events are not counted.
    ASSERT_EQ(flat->size(), 2u);
    int64_t index = 0;
    for (auto& entry : *flat)
        EXPECT_EQ(entry.second.index, index++) << "numbered in name order";
    CGenicamNode* count = event.GetNode("EventExposureEndCount");
    ASSERT_NE(count, nullptr);
    int64_t value = 0;
    EXPECT_EQ(count->getValueInt(&value), nullptr);
    // Bytes 0 to 3 are 7, 0, 0, 0, which a little-endian register reads as 7.
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(event.GetNodeMap()->empty());

    // A name that exists in the camera but belongs to another event gives null and an error text;
    // no exception is thrown.
    EXPECT_EQ(event.GetNode("EventTriggerCount"), nullptr);
    EXPECT_EQ(lastErrorText(), "EventTriggerCount not found");

    // The next event brings its own nodes.
    ASSERT_EQ(deliver(event, deviceEvent("9003", true, 24)), GC_ERR_SUCCESS);
    // The nodes are looked up again by name, since the set now belongs to event 9003 and those of
    // 9001 are no longer part of it.
    EXPECT_EQ(event.GetNode("EventExposureEndCount"), nullptr);
    ASSERT_NE(event.GetNode("EventTriggerCount"), nullptr);
}

TEST_F(DeviceEventTest, AnEventWithoutNodeMapSourceFailsItsWait)
{
    // Without a parser there is nothing to build the event's nodes from, so the wait fails even
    // though an event was delivered.
    module->eventParser = nullptr;
    CEventDeviceEventObj event;
    TraceCapture trace;
    EXPECT_EQ(deliver(event, deviceEvent("9001", true, 32)), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "No event node map.");
    EXPECT_TRUE(trace.contains("Event; GetCurrentEvent; initializeEvent failed with false"));
    std::string text;
    // A failed wait leaves the object as if no event had come, so callers cannot work with data
    // that has no nodes.
    EXPECT_EQ(event.GetId(&text), GC_ERR_NO_DATA) << "the unparsed value is dropped";
}

TEST_F(DeviceEventTest, TheEventValueAsPort)
{
    CEventDeviceEventObj event;
    uint8_t bytes[8] = {};
    struct Case
    {
        void* buffer;
        int64_t address;
        int64_t length;
        const char* refused;
    };
    EXPECT_STREQ(event.Read(bytes, 0, 4), "the event object contains no data");
    // There is no data either at this point, so the text shows that the buffer is checked first.
    EXPECT_STREQ(event.Read(nullptr, 0, 4), "invalid buffer pointer");
    EXPECT_STREQ(event.Write(bytes, 0, 4), "the event object contains no data");

    ASSERT_EQ(deliver(event, deviceEvent("9001", true, 24)), GC_ERR_SUCCESS);
    // The value has 24 bytes, so addresses 0 to 23 are accepted and the length may reach up to
    // byte 24: 16 + 8 = 24 still fits, 20 + 5 = 25 does not. The accepted row moves exactly as
    // many bytes as the local buffer holds.
    const Case cases[] = {{nullptr, 0, 4, "invalid buffer pointer"},
                          {bytes, 24, 1, "invalid address"},
                          {bytes, -1, 1, "invalid address"},
                          {bytes, 0, 25, "invalid length"},
                          {bytes, 20, 5, "invalid length"},
                          {bytes, 8, -1, "invalid length"},
                          {bytes, 16, 8, nullptr}};
    for (const Case& c : cases)
    {
        EXPECT_STREQ(event.Read(c.buffer, c.address, c.length), c.refused) << c.address;
        // In the accepted row this writes back what the read just fetched, so the event value
        // stays as it was for the checks that follow.
        EXPECT_STREQ(event.Write(c.buffer, c.address, c.length), c.refused) << c.address;
    }
    const uint8_t written[4] = {9, 8, 7, 6};
    EXPECT_EQ(event.Write(written, 4, 4), nullptr);
    EXPECT_EQ(event.Read(bytes, 4, 4), nullptr);
    EXPECT_EQ(memcmp(bytes, written, 4), 0);
}

TEST_F(DeviceEventTest, TheCameraEventPortServesOnlyACurrentEvent)
{
    CGenicamEventPortCon port;
    uint8_t bytes[4] = {};
    const char* const internal =
        "internal error: the event object must set the current event pointer of the event port";
    // No event object has been set yet. The wording differs from that for an object without data,
    // so the two states can be told apart.
    EXPECT_STREQ(port.Read(bytes, 0, 4), internal);
    EXPECT_STREQ(port.Write(bytes, 0, 4), internal);
    EXPECT_STREQ(port.Read(nullptr, 0, 4), "invalid buffer pointer");

    CEventDeviceEventObj event;
    // The port refers to the event object and does not need to be set again: the delivery below
    // becomes readable through it at once.
    port.setEvent(&event);
    EXPECT_STREQ(port.Write(bytes, 0, 4), "the event object contains no valid event data");
    ASSERT_EQ(deliver(event, deviceEvent("9001", true, 24)), GC_ERR_SUCCESS);
    EXPECT_EQ(port.Read(bytes, 0, 4), nullptr);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_STREQ(port.Read(bytes, 24, 1), "invalid address");
    // The address is inside the 24 bytes but 22 + 4 = 26 is not, so the length is blamed and not
    // the address.
    EXPECT_STREQ(port.Read(bytes, 22, 4), "invalid length");
    // Detaching brings back the first error. It also comes before the event goes out of scope,
    // which happens before the port does.
    port.clearEvent();
    EXPECT_STREQ(port.Read(bytes, 0, 4), internal);
}

TEST_F(DeviceEventTest, HandlerModeCallsTheDeviceEventHandler)
{
    // Collects what the handler sees. The handler is static to fit the callback signature and gets
    // this object as owner and the event object as user data, the two pointers given at
    // registration.
    struct Seen
    {
        std::mutex lock;
        std::vector<std::string> names;
        std::atomic<int> calls{0};
        static void handler(void* owner, void* userData)
        {
            Seen* self = static_cast<Seen*>(owner);
            std::string name;
            static_cast<CEventDeviceEventObj*>(userData)->GetName(&name);
            std::lock_guard<std::mutex> guard(self->lock);
            self->names.push_back(name);
            // Raised only after the name is stored, so a waiting test that sees a count of 2 can
            // rely on both names being there.
            ++self->calls;
        }
    } seen;
    // Declared after the collector and therefore destroyed before it, so the handler's target
    // outlives the event object that calls it.
    CEventDeviceEventObj event;
    ASSERT_EQ(event.RegisterEventHandler(&seen, &Seen::handler, nullptr, module.get(), &event),
              GC_ERR_SUCCESS);
    EXPECT_EQ(event.getHandlerKind(), EventHandlerDevice);
    events->push(deviceEvent("9001", true, 32));
    events->push(deviceEvent("9003", true, 24));
    // The handler runs independently of this test, so the count is polled. Unregistering earlier
    // could drop the second event.
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 2; }));
    EXPECT_EQ(event.UnregisterEventHandler(), GC_ERR_SUCCESS);
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"ExposureEnd", "Trigger"}));
}
