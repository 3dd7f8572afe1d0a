// Event wait objects and PnP events against the scripted producer: wait slices, event data
// reads and their failures, PnP payloads, handler threads and their stop rules.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/gentl/GentlEventTestSupport.h"
#include "tests/gentl/GentlModuleTestSupport.h"
#include "tlconsumer/gentl/EventPnPObj.h"

using namespace gentltest;

namespace
{

// Feeds event wait objects with scripted events and failures and checks results, error texts,
// traces and the waits that reached the producer. SetUp registers the PnP event on a module; a
// test then pushes events or results of data reads, and a CEventPnPObj takes them by polling or on
// a handler thread. A successful wait is followed by reading the ID and the value, each as size
// and then data, and by parsing the value. The event queue and its log of waits are shared by
// producer and test, so tests clear them where earlier entries would disturb a check.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The value of a PnP event: 16 bytes of tag, type, device ID field, serial number.
std::vector<uint8_t> pnpValue(uint32_t type, const std::string& id, const std::string& serial)
{
    // The zero fill ends each text that is shorter than its field and pads the ten-byte tag to its
    // field.
    std::vector<uint8_t> value(KX_PNP_PAYLOAD_SIZE, 0);
    memcpy(value.data(), "SIMGEV-PNP", 10);
    memcpy(value.data() + KX_PNP_PAYLOAD_TYPE_OFFSET, &type, sizeof(type));
    // Copied without a length check, so id must fit its field. One that fills it completely leaves
    // no NUL behind it, which a test below uses.
    memcpy(value.data() + KX_PNP_PAYLOAD_DEVICE_ID_OFFSET, id.data(), id.size());
    memcpy(value.data() + KX_PNP_PAYLOAD_SERIAL_OFFSET, serial.data(), serial.size());
    return value;
}

FakeEvent pnpEvent(uint32_t type, const std::string& id, const std::string& serial)
{
    FakeEvent event;
    event.raw = bytesOf("pnp");
    // The ID goes both into the event's own ID and into the value, so getEventId and getId can be
    // compared with the same text.
    event.id = id;
    event.value = pnpValue(type, id, serial);
    return event;
}

// An event whose wait returns result, used to make the producer's wait itself fail.
FakeEvent failedWait(int32_t result)
{
    FakeEvent event;
    event.result = result;
    return event;
}

class EventTest : public FakeProducerTest
{
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        module.reset(new TestModule("InterfacePort", producer));
        module->handle = fakePortHandle();
        module->displayName = "TestModule";
        // Set before the registration, which gives the module its event buffer; without a
        // registered event a wait finds a buffer size of 0.
        fake->eventSizeMax = 512;
        ASSERT_EQ(module->RegisterModuleEvent(KX_EVENT_PNP, &handle, 1), GC_ERR_SUCCESS);
        // Takes away an error left by the setup, since several tests expect an empty error text.
        getLastError();
    }

    std::unique_ptr<TestModule> module;
    EventHandle handle = nullptr;
};

} // namespace

TEST_F(EventTest, PolledWaitsRunInWholeSlicesOfTwentyMilliseconds)
{
    struct Case
    {
        uint64_t timeout;
        std::vector<uint64_t> slices;
    };
    // 45 / 20 gives two whole slices and the remaining 5 ms are dropped. A time-out below 20 is
    // passed on as a single wait, and 0 still asks the producer once.
    const Case cases[] = {{0, {0}}, {10, {10}}, {20, {20}}, {45, {20, 20}}, {50, {20, 20}}};
    for (const Case& c : cases)
    {
        // Removes the waits of the case before, as the whole log is compared.
        events->clear();
        CEventPnPObj event;
        EXPECT_EQ(event.GetCurrentEvent(module.get(), c.timeout), GC_ERR_TIMEOUT) << c.timeout;
        EXPECT_EQ(events->waitTimeouts(), c.slices) << c.timeout;
        EXPECT_EQ(lastErrorText(), "") << "a time-out is no failure";
    }
}

TEST_F(EventTest, PnPNotificationsCarryTypeIdAndSerial)
{
    struct Case
    {
        uint32_t type;
        const char* traced;
    };
    // Only type 1 is traced as an arrival. Types 0 and 2 share one trace text, yet getPnPType
    // returns them as they came.
    const Case cases[] = {{1, "DeviceAdd"}, {0, "DeviceRemoved"}, {2, "DeviceRemoved"}};
    // One object takes all three events, so each has to replace what the previous one left.
    CEventPnPObj event;
    for (const Case& c : cases)
    {
        events->push(pnpEvent(c.type, "SimGev-KX0009", "KX0009"));
        TraceCapture trace;
        ASSERT_EQ(event.GetCurrentEvent(module.get(), 1000), GC_ERR_SUCCESS) << lastErrorText();
        int type = -1;
        std::string id;
        std::string serial;
        EXPECT_EQ(event.getPnPType(&type), GC_ERR_SUCCESS);
        EXPECT_EQ(type, static_cast<int>(c.type));
        EXPECT_TRUE(trace.contains(std::string("EventObj; getPnPType; ") + c.traced)) << c.type;
        ASSERT_EQ(event.getId(&id), GC_ERR_SUCCESS);
        EXPECT_EQ(id, "SimGev-KX0009");
        ASSERT_EQ(event.getSerialNumber(&serial), GC_ERR_SUCCESS);
        EXPECT_EQ(serial, "KX0009");
        EXPECT_EQ(event.getEventId(), "SimGev-KX0009");
        EXPECT_TRUE(trace.contains("Event; GetCurrentEvent; SimGev-KX0009"));
        EXPECT_TRUE(trace.contains("EventObj; getId; SimGev-KX0009"));
    }
}

TEST_F(EventTest, ANewPnPEventHasTypeAddedAndNoTexts)
{
    CEventPnPObj event;
    // Differs from the expected default of 1, so the value must come from the call.
    int type = 0;
    std::string text;
    EXPECT_EQ(event.getPnPType(&type), GC_ERR_SUCCESS);
    EXPECT_EQ(type, 1);
    // Before the first event a text is reported as not available, which is kept apart from an
    // invalid output pointer below.
    EXPECT_EQ(event.getId(&text), GC_ERR_NOT_AVAILABLE);
    int32_t code = 0;
    EXPECT_EQ(lastErrorText(&code), "id not available");
    EXPECT_EQ(code, GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(event.getSerialNumber(&text), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(lastErrorText(), "serial number not available");
    EXPECT_EQ(event.getId(nullptr), GC_ERR_INVALID_PARAMETER);
}

TEST_F(EventTest, ShortPnPValuesAreReadOnlyAsFarAsTheyReach)
{
    struct Case
    {
        size_t size;
        GenTLError result;
        const char* id;
        const char* serial;
    };
    // A device ID that fills its field without NUL, and a serial number without NUL at the
    // end of the value.
    const std::string longId(KX_PNP_PAYLOAD_DEVICE_ID_SIZE, 'D');
    // The type ends at byte 16 + 4 = 20, so 19 bytes are refused and 20 give a type without texts.
    // With 23 bytes, three characters of the device ID remain; three bytes past the serial offset
    // give SER.
    const Case cases[] = {{0, GC_ERR_ERROR, "", ""},
                          {19, GC_ERR_ERROR, "", ""},
                          {20, GC_ERR_SUCCESS, "", ""},
                          {23, GC_ERR_SUCCESS, "DDD", ""},
                          {KX_PNP_PAYLOAD_SERIAL_OFFSET, GC_ERR_SUCCESS, longId.c_str(), ""},
                          {KX_PNP_PAYLOAD_SERIAL_OFFSET + 3, GC_ERR_SUCCESS, longId.c_str(), "SER"},
                          {KX_PNP_PAYLOAD_SIZE, GC_ERR_SUCCESS, longId.c_str(), "SERIAL"}};
    for (const Case& c : cases)
    {
        FakeEvent raw = pnpEvent(2, longId, "SERIAL");
        // Cuts the full value down, so the fields in front of the cut keep their content.
        raw.value.resize(c.size);
        events->push(raw);
        CEventPnPObj event;
        TraceCapture trace;
        EXPECT_EQ(event.GetCurrentEvent(module.get(), 100), c.result) << c.size;
        std::string id;
        std::string serial;
        // The results of both getters are left unchecked; what counts is that a text that is not
        // there leaves the string empty.
        event.getId(&id);
        event.getSerialNumber(&serial);
        EXPECT_EQ(id, c.id) << c.size;
        EXPECT_EQ(serial, c.serial) << c.size;
        if (c.result != GC_ERR_SUCCESS)
        {
            EXPECT_TRUE(
                trace.contains("Event; GetCurrentEvent; initializeEvent failed with false"));
            EXPECT_EQ(event.getEventData(), nullptr) << "an unparsed value is dropped";
        }
    }
}

TEST_F(EventTest, GigEVisionDataIsDetectedAndKept)
{
    CEventPnPObj event;
    EXPECT_EQ(event.getDataKind(), "");
    FakeEvent other = pnpEvent(1, "A", "1");
    // Contains 0x42, but not as its first byte, and leaves the kind empty.
    other.raw = {0x41, 0x42};
    events->push(other);
    ASSERT_EQ(event.GetCurrentEvent(module.get(), 100), GC_ERR_SUCCESS);
    EXPECT_EQ(event.getDataKind(), "");
    FakeEvent gev = pnpEvent(1, "B", "2");
    gev.raw = {0x42, 0x00, 0x00, 0x08};
    events->push(gev);
    ASSERT_EQ(event.GetCurrentEvent(module.get(), 100), GC_ERR_SUCCESS);
    EXPECT_EQ(event.getDataKind(), "GEV");
    // Repeats the data that left the kind empty at first, now that the object has seen the other
    // form.
    events->push(other);
    ASSERT_EQ(event.GetCurrentEvent(module.get(), 100), GC_ERR_SUCCESS);
    EXPECT_EQ(event.getDataKind(), "GEV") << "the kind stays once seen";
}

TEST_F(EventTest, ProducerFailuresOfTheWaitAndTheDataReads)
{
    // The producer's own last error is appended to the message, so its code and text appear in
    // each expected text below.
    fake->lastErrorCode = GC_ERR_IO;
    fake->lastErrorText = "cable";
    struct Case
    {
        const char* name;
        // Kept as a function and run inside the loop, because the queue is cleared before each
        // case.
        std::function<void()> script;
        const char* text;
    };
    const Case cases[] = {
        {"wait", [&] { events->push(failedWait(GC_ERR_IO)); },
         "EventGetData failed: GC_ERR_IO - GC_ERR_IO cable"},
        {"id size",
         [&]
         {
             events->push(pnpEvent(1, "A", "1"));
             events->pushInfoResult(EVENT_DATA_ID, GC_ERR_IO);
         },
         "EventGetDataInfo DATA_ID (size) failed: GC_ERR_IO - GC_ERR_IO cable"},
        {"id",
         [&]
         {
             events->push(pnpEvent(1, "A", "1"));
             // The result 0 lets the size query pass, so the failure meets the second query, which
             // fetches the data.
             events->pushInfoResult(EVENT_DATA_ID, 0);
             events->pushInfoResult(EVENT_DATA_ID, GC_ERR_IO);
         },
         "EventGetDataInfo DATA_ID failed: GC_ERR_IO - GC_ERR_IO cable"},
        {"value size",
         [&]
         {
             // The texts are compared exactly, and this message puts the producer's error in
             // quotes where the others do not.
             events->push(pnpEvent(1, "A", "1"));
             events->pushInfoResult(EVENT_DATA_VALUE, GC_ERR_IO);
         },
         "EventGetDataInfo DATA_VALUE (size) failed: GC_ERR_IO - 'GC_ERR_IO cable'"},
        {"value",
         [&]
         {
             events->push(pnpEvent(1, "A", "1"));
             events->pushInfoResult(EVENT_DATA_VALUE, 0);
             events->pushInfoResult(EVENT_DATA_VALUE, GC_ERR_IO);
         },
         "EventGetDataInfo DATA_VALUE failed: GC_ERR_IO - GC_ERR_IO cable"}};
    for (const Case& c : cases)
    {
        events->clear();
        c.script();
        CEventPnPObj event;
        int32_t code = 0;
        // Whichever step fails, the caller gets the same code; the producer's code is found only
        // in the text.
        EXPECT_EQ(event.GetCurrentEvent(module.get(), 100), KXAPI_ERR_LOW_LEVEL) << c.name;
        EXPECT_EQ(lastErrorText(&code), c.text) << c.name;
        EXPECT_EQ(code, KXAPI_ERR_LOW_LEVEL) << c.name;
    }
}

// The return code is the same as for other failed waits, but no error is stored and only the trace
// tells of the invalid handle.
TEST_F(EventTest, AnInvalidEventHandleIsOnlyAWarning)
{
    events->push(failedWait(GC_ERR_INVALID_HANDLE));
    CEventPnPObj event;
    TraceCapture trace;
    EXPECT_EQ(event.GetCurrentEvent(module.get(), 100), KXAPI_ERR_LOW_LEVEL);
    EXPECT_EQ(lastErrorText(), "");
    EXPECT_TRUE(trace.contains("Wrn; GetCurrentEvent; EventGetData GC_ERR_INVALID_HANDLE; "
                               "consider to re-initialize Event transfer"));
}

TEST_F(EventTest, ModulesThatCannotWaitAreRefused)
{
    CEventPnPObj event;
    EXPECT_EQ(event.GetCurrentEvent(nullptr, 0), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Producer handle not valid");
    // A module without a producer has to be refused in the same way as a null module.
    TestModule noProducer("InterfacePort", nullptr);
    EXPECT_EQ(event.GetCurrentEvent(&noProducer, 0), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Producer handle not valid");
    ASSERT_EQ(module->unregisterEvent(KX_EVENT_PNP), GC_ERR_SUCCESS);
    EXPECT_EQ(event.GetCurrentEvent(module.get(), 0), GC_ERR_ERROR);
    EXPECT_EQ(lastErrorText(), "Event buffer size is 0");
    // All three calls were turned down before they reached the producer's wait.
    EXPECT_TRUE(events->waitTimeouts().empty());
}

TEST_F(EventTest, SizesFromTheProducerStayInsideTheBuffers)
{
    CEventPnPObj event;
    // A delivered size beyond the event buffer is cut to the buffer.
    events->push(pnpEvent(1, "A", "1"));
    {
        // The inner scope releases the lock before the wait below, so the wait cannot block on it.
        std::lock_guard<std::mutex> guard(events->lock);
        // 1 << 20 is 1048576 bytes, far more than the 512 set up as the largest event size.
        events->deliveredSize = 1 << 20;
    }
    EXPECT_EQ(event.GetCurrentEvent(module.get(), 100), GC_ERR_SUCCESS);
    // An absurd value size is refused before anything is allocated.
    events->clear();
    events->push(pnpEvent(1, "A", "1"));
    {
        std::lock_guard<std::mutex> guard(events->lock);
        // The size query of the ID comes first, so the message names DATA_ID although the size is
        // not limited to it.
        events->infoSize = int64_t(1) << 40;
    }
    EXPECT_EQ(event.GetCurrentEvent(module.get(), 100), KXAPI_ERR_LOW_LEVEL);
    // With start position 0, rfind returns 0 only if the text begins with this prefix; what
    // follows is left open.
    EXPECT_EQ(
        lastErrorText().rfind("EventGetDataInfo DATA_ID (size) failed: GC_ERR_INVALID_BUFFER", 0),
        0u);
}

TEST_F(EventTest, RegisterEventHandlerArguments)
{
    CEventPnPObj event;
    PnPSeen seen;
    // Exactly one of the two handler arguments must be given: none and both are refused, and so is
    // a missing module and event object.
    EXPECT_EQ(event.RegisterEventHandler(&seen, nullptr, nullptr, module.get(), &event),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(event.RegisterEventHandler(&seen, &PnPSeen::handler, &PnPSeen::handler, module.get(),
                                         &event),
              GC_ERR_INVALID_PARAMETER)
        << "both handlers given";
    EXPECT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, nullptr, nullptr),
              GC_ERR_INVALID_PARAMETER);
    // Refused registrations must not leave a thread or a handler kind behind.
    EXPECT_FALSE(event.IsRunning());
    EXPECT_EQ(event.getHandlerKind(), EventHandlerNone);
    EXPECT_EQ(lastErrorText(), "") << "argument checks report nothing";
}

TEST_F(EventTest, HandlerThreadDeliversEachNotificationAndStops)
{
    CEventPnPObj event;
    PnPSeen seen;
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), &event),
              GC_ERR_SUCCESS);
    EXPECT_TRUE(event.IsRunning());
    EXPECT_EQ(event.getHandlerKind(), EventHandlerPnP);
    events->push(pnpEvent(1, "SimGev-KX0007", "KX0007"));
    events->push(pnpEvent(0, "SimGev-KX0007", "KX0007"));
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 2; }));
    // The worker owns the waits while it runs, so a polled wait from another thread is refused
    // instead of taking away an event.
    EXPECT_EQ(event.GetCurrentEvent(module.get(), 0), GC_ERR_RESOURCE_IN_USE)
        << "no polled wait next to the handler's";
    ASSERT_EQ(event.UnregisterEventHandler(), GC_ERR_SUCCESS);
    EXPECT_FALSE(event.IsRunning());
    EXPECT_EQ(event.getHandlerKind(), EventHandlerNone);
    // The worker has stopped by now; the lock matches the one that guards the lists while it runs.
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.ids, (std::vector<std::string>{"SimGev-KX0007/KX0007", "SimGev-KX0007/KX0007"}));
    EXPECT_EQ(seen.types, (std::vector<int>{1, 0}));
    EXPECT_EQ(seen.owners, (std::vector<void*>{&seen, &seen}));
}

// A handler's way of waiting must not stick to the object: after unregistering, 45 ms again means
// two slices of 20.
TEST_F(EventTest, AfterUnregisteringPolledWaitsHonourTheirTimeOut)
{
    CEventPnPObj event;
    PnPSeen seen;
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), &event),
              GC_ERR_SUCCESS);
    ASSERT_EQ(event.UnregisterEventHandler(), GC_ERR_SUCCESS);
    // Drops the waits the worker made, so that only those of the polled call are compared.
    events->clear();
    EXPECT_EQ(event.GetCurrentEvent(module.get(), 45), GC_ERR_TIMEOUT);
    EXPECT_EQ(events->waitTimeouts(), (std::vector<uint64_t>{20, 20}));
}

// Of four events the first cannot be read and the second cannot be parsed, so the handler sees
// only Z and W and throws both times. Such losses concern one event and the worker continues,
// while a failed wait means the source is gone and ends it.
TEST_F(EventTest, AWorkerGoesOnAfterALostEventAndEndsWhenTheSourceFails)
{
    CEventPnPObj event;
    PnPSeen seen;
    seen.then = [](CEventPnPObj*) { throw std::runtime_error("handler fault"); };
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), &event),
              GC_ERR_SUCCESS);
    TraceCapture trace;
    // Pushed before the event it belongs to, because the worker is already running and could
    // otherwise read Y without failing.
    events->pushInfoResult(EVENT_DATA_ID, GC_ERR_IO);
    events->push(pnpEvent(1, "Y", "2"));
    FakeEvent unparsable = pnpEvent(1, "X", "1");
    // Four bytes end before the type field is complete, so parsing fails.
    unparsable.value.resize(4);
    events->push(unparsable);
    events->push(pnpEvent(1, "Z", "3"));
    events->push(pnpEvent(1, "W", "4"));
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 2; }))
        << "the unparsable and the unreadable event are skipped, a throwing handler is survived";
    EXPECT_TRUE(event.IsRunning());
    EXPECT_TRUE(trace.contains("Event; ThreadRoutine; handler exception: handler fault"));
    EXPECT_TRUE(trace.contains("Event; ThreadRoutine; event not delivered"));

    events->push(failedWait(GC_ERR_IO));
    EXPECT_TRUE(eventually([&] { return !event.IsRunning(); })) << "the source failed";
    EXPECT_TRUE(trace.contains("Event; GetCurrentEvent; EventGetData failed: GC_ERR_IO"));
    std::lock_guard<std::mutex> guard(seen.lock);
    // Z is listed although the handler threw on it, since the call is recorded before the
    // exception.
    EXPECT_EQ(seen.ids, (std::vector<std::string>{"Z/3", "W/4"}));
}

// Registering the handler succeeds even without a registered event; the worker notices the missing
// buffer at its first wait and ends without calling the handler.
TEST_F(EventTest, AHandlerWithoutRegisteredEventEndsAtItsFirstWait)
{
    ASSERT_EQ(module->unregisterEvent(KX_EVENT_PNP), GC_ERR_SUCCESS);
    CEventPnPObj event;
    PnPSeen seen;
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), &event),
              GC_ERR_SUCCESS);
    EXPECT_TRUE(eventually([&] { return !event.IsRunning(); }));
    EXPECT_EQ(seen.calls.load(), 0);
}

TEST_F(EventTest, AHandlerMayUnregisterItself)
{
    CEventPnPObj event;
    PnPSeen seen;
    // Starts at a value that is not a success, so the check fails if the handler never stored a
    // result.
    std::atomic<int> unregistered{-1};
    // Called on the worker's own thread, where unregistering cannot wait for the thread to end.
    seen.then = [&](CEventPnPObj* self) { unregistered = self->UnregisterEventHandler(); };
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), &event),
              GC_ERR_SUCCESS);
    events->push(pnpEvent(1, "A", "1"));
    ASSERT_TRUE(eventually([&] { return !event.IsRunning(); }));
    EXPECT_EQ(unregistered.load(), GC_ERR_SUCCESS);
    events->push(pnpEvent(1, "B", "2"));
    // No worker is left to take the second event, so the count stays at 1 and the event remains
    // queued.
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_EQ(event.getHandlerKind(), EventHandlerNone);
    // Registered again from this thread, it runs anew.
    seen.then = nullptr;
    // The follow-up action is cleared before the new worker starts, as that thread reads it. The
    // worker then finds event B still waiting, which makes the second call.
    ASSERT_EQ(event.RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), &event),
              GC_ERR_SUCCESS);
    EXPECT_TRUE(eventually([&] { return seen.calls.load() == 2; }));
}

TEST_F(EventTest, AHandlerMayDestroyItsEventObject)
{
    // Owned by the handler, which deletes it; after the push the test must not touch the pointer
    // again.
    CEventPnPObj* event = new CEventPnPObj;
    PnPSeen seen;
    // Producer waits made up to the one that delivered the event (the worker may have timed
    // out before the push).
    std::atomic<size_t> waitsBeforeDelete{0};
    seen.then = [&](CEventPnPObj* self)
    {
        // Taken before the delete, so any wait made later shows up as a difference.
        waitsBeforeDelete = events->waitTimeouts().size();
        delete self;
    };
    ASSERT_EQ(event->RegisterEventHandler(&seen, nullptr, &PnPSeen::handler, module.get(), event),
              GC_ERR_SUCCESS);
    events->push(pnpEvent(1, "A", "1"));
    events->push(pnpEvent(1, "B", "2"));
    // Waits for the handler to have returned, not just to have been called, so the object is
    // already deleted when the checks begin.
    ASSERT_TRUE(eventually([&] { return seen.returned.load() == 1; }));
    // The let-go thread ends by itself without touching the object or waiting again; the
    // second event stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(events->waitTimeouts().size(), waitsBeforeDelete.load());
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_EQ(events->pending(), 1u);
}
