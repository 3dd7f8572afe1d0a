// Events the camera sends, through the public headers over the simulated producer: polling,
// handlers with the event's features, modes, the release at close and the features after it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Eventually.h"
#include "LinkedFeatures.h"
#include "PublicWorld.h"
#include "tlconsumer/include/KXAPI2Events.h"

namespace
{

using KXAPI2::Events::DeviceEvent;
using KXAPI2::Events::EventMode;

// What one camera event showed.
struct SeenEvent
{
    // Holds copies rather than the event pointer, so the test can compare the values after the
    // handler has returned.
    std::string id;
    std::string name;
    uint64_t timeStamp = 0;
    // A frame number below zero cannot pass the test's check for at least 0, so a value that was
    // never filled in would be noticed.
    int64_t frameId = -1;
};

// Suits the ExposureEnd event, whose frame feature it asks for by name. The strings are copied
// before the temporaries returned by GetId and GetName end with the statement.
SeenEvent readEvent(DeviceEvent* event)
{
    return {event->GetId().get(), event->GetName().get(), event->GetTimeStamp(),
            event->GetNode("EventExposureEndFrameID")->GetInt()};
}

// Collects events from the handler and hands them to the test thread. It must outlive the
// registration, because the handler gets its bare address as owner.
struct DeviceEventLog
{
    static void handler(void* owner, DeviceEvent* event)
    {
        DeviceEventLog* log = static_cast<DeviceEventLog*>(owner);
        // The event is read before the lock is taken, so the waiting test is held up just for the
        // append.
        const SeenEvent seen = readEvent(event);
        std::lock_guard<std::mutex> lock(log->mutex);
        log->events.push_back(seen);
        log->changed.notify_all();
    }

    std::vector<SeenEvent> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before the first wait, so events that arrived earlier count and
        // spurious wakeups do no harm.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
        // Returns a copy made under the lock, possibly with more than count entries. After 20
        // seconds without enough events the result is empty, which the caller's size check
        // reports.
        return events.size() >= count ? events : std::vector<SeenEvent>();
    }

    // Guards events; changed is notified while it is held.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SeenEvent> events;
};

// Counts the calls of a handler whose owner is a call counter.
void countCall(void* owner, DeviceEvent*)
{
    // The owner must be the std::atomic<int> given at registration, as the cast checks nothing. An
    // atomic lets the test read the count without a lock.
    ++*static_cast<std::atomic<int>*>(owner);
}

class PublicDeviceEventTest : public PublicWorldTest
{
protected:
    KXAPI2::Device* openDevice()
    {
        // The qualified call is needed: the new variable hides the fixture's method of the same
        // name from its own initializer on.
        KXAPI2::Device* device = this->device("SimGev-KX0001");
        device->Open();
        return device;
    }
};

TEST_F(PublicDeviceEventTest, HandlerReceivesTheEventWithItsFeatures)
{
    KXAPI2::Device* device = openDevice();
    DeviceEventLog log;
    device->RegisterDeviceEvent(KXAPI2::Events::Handler);
    device->RegisterDeviceEventHandler(&log, DeviceEventLog::handler);
    EXPECT_EQ(KXAPI2::Events::Handler, device->GetEventMode());

    world.control("device-event KX0001 9001");
    world.control("device-event KX0001 9001");
    const std::vector<SeenEvent> seen = log.waitFor(2);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("9001", seen[0].id);
    EXPECT_EQ("ExposureEnd", seen[0].name);
    EXPECT_NE(0u, seen[0].timeStamp);
    // Equal times are allowed, since the two events are sent directly one after the other.
    EXPECT_LE(seen[0].timeStamp, seen[1].timeStamp);
    EXPECT_GE(seen[0].frameId, 0);

    // Unregistering comes before log goes out of scope. The producer's answer below then confirms
    // that nobody is registered there any more.
    device->UnregisterDeviceEvent();
    EXPECT_EQ(KXAPI2::Events::Unregistered, device->GetEventMode());
    EXPECT_EQ("dropped: no registration", world.control("device-event KX0001 9001"));
}

TEST_F(PublicDeviceEventTest, PollingWaitsForTheNextEvent)
{
    KXAPI2::Device* device = openDevice();
    device->RegisterDeviceEvent(KXAPI2::Events::Polling);
    DeviceEvent event;
    // With a registration in place an empty queue gives false. Without one the same call throws,
    // as a later test shows.
    EXPECT_FALSE(device->GetDeviceEvent(&event, 0)) << "nothing pending";
    world.control("device-event KX0001 9002");
    ASSERT_TRUE(device->GetDeviceEvent(&event, 5000));
    EXPECT_EQ("9002", std::string(event.GetId().get()));
    EXPECT_EQ("FrameEnd", std::string(event.GetName().get()));
    // The time stamp is compared with the event's own feature, cast because nodes give signed
    // integers.
    EXPECT_EQ(event.GetNode("EventFrameEndTimestamp")->GetInt(),
              static_cast<int64_t>(event.GetTimeStamp()));
}

// An event that was never filled answers in three ways: the id and the name throw different
// classes, while the time stamp is simply 0.
TEST_F(PublicDeviceEventTest, NewEventHasNoData)
{
    DeviceEvent event;
    Caught id = caught([&] { event.GetId(); });
    EXPECT_EQ("NoDataException", id.type);
    EXPECT_EQ("no event data present", id.description);
    Caught name = caught([&] { event.GetName(); });
    EXPECT_EQ("NotAvailableException", name.type);
    EXPECT_EQ("event name not available", name.description);
    EXPECT_EQ(0u, event.GetTimeStamp());
}

TEST_F(PublicDeviceEventTest, RefusedModesAndCalls)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    Caught closed = caught([&] { device->RegisterDeviceEvent(KXAPI2::Events::Polling); });
    EXPECT_EQ("NotInitializedException", closed.type);
    EXPECT_EQ("Event interface is not inizialized. Open the object first", closed.description);

    device->Open();
    // The last value is the smallest int32_t. Negative numbers are tried as well as one that is
    // too large, so a check of the upper limit alone would not do.
    for (int32_t mode : {3, -1, int32_t(0x80000000)})
    {
        Caught e = caught([&] { device->RegisterDeviceEvent(static_cast<EventMode>(mode)); });
        EXPECT_EQ("InvalidParameterException", e.type) << mode;
        EXPECT_EQ("Invalid EventMode specified.", e.description) << mode;
    }
    // Polling is also what an opened device reports before its first registration, so this does
    // not prove that one exists.
    device->RegisterDeviceEvent(KXAPI2::Events::Unregistered);
    EXPECT_EQ(KXAPI2::Events::Polling, device->GetEventMode()) << "mode 0 changes nothing";

    // A refused registration leaves the mode as it was.
    world.injectFault("GCRegisterEvent", -1001);
    // caught gives the type "none" when nothing was thrown, so any exception satisfies this check.
    EXPECT_NE("none", caught([&] { device->RegisterDeviceEvent(KXAPI2::Events::Handler); }).type);
    EXPECT_EQ(KXAPI2::Events::Polling, device->GetEventMode());

    Caught cancel = caught([&] { device->CancelGetDeviceEvent(); });
    EXPECT_EQ("NotImplementedException", cancel.type);
    EXPECT_EQ("--; CancelGetDeviceEvent; This function is currently not supported.",
              cancel.description);
    EXPECT_EQ("InvalidParameterException",
              caught([&] { device->RegisterDeviceEventHandler(nullptr, nullptr); }).type);
    EXPECT_EQ("InvalidParameterException",
              caught([&] { device->GetDeviceEvent(nullptr, 0); }).type);

    // Accepted although no registration succeeded above. It moves the mode to Unregistered, which
    // is what makes the next poll fail on its mode and not on a missing buffer.
    device->UnregisterDeviceEvent();
    DeviceEvent event;
    Caught wrongMode = caught([&] { device->GetDeviceEvent(&event, 0); });
    EXPECT_EQ("NotInitializedException", wrongMode.type);
    EXPECT_EQ("The current Event Mode does not support this function.", wrongMode.description);
}

TEST_F(PublicDeviceEventTest, CloseEndsTheHandlerAndTheRegistration)
{
    KXAPI2::Device* device = openDevice();
    DeviceEventLog log;
    device->RegisterDeviceEvent(KXAPI2::Events::Handler);
    device->RegisterDeviceEventHandler(&log, DeviceEventLog::handler);
    // Closes with the registration still active: the close itself has to end it, and a later
    // unregister is refused like any call on a closed device.
    device->Close();
    EXPECT_EQ(KXAPI2::Events::Unregistered, device->GetEventMode());
    Caught closed = caught([&] { device->UnregisterDeviceEvent(); });
    EXPECT_EQ("Event interface is not inizialized. Open the object first", closed.description);

    device->Open();
    EXPECT_EQ("dropped: no registration", world.control("device-event KX0001 9001"))
        << "no registration after a new open";

    // Destroyed with its list while a handler runs.
    device->RegisterDeviceEvent(KXAPI2::Events::Handler);
    device->RegisterDeviceEventHandler(&log, DeviceEventLog::handler);
    // Clearing the list destroys the device, so the pointer must not be used after this line.
    device->GetParent()->GetDevices()->clear();
    std::lock_guard<std::mutex> lock(log.mutex);
    // The one event sent in this test was dropped for lack of a registration, so the log has to be
    // empty.
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PublicDeviceEventTest, FeaturesThatReferToTheCameraEndWithItsClose)
{
    const linkedfeatures::DescriptionFile description;
    world.control("set KX0001 " + description.settings());
    KXAPI2::Device* device = openDevice();
    device->RegisterDeviceEvent(KXAPI2::Events::Polling);
    const struct
    {
        const char* event;
        const char* feature;
        int64_t value;
        // The exception type expected when the feature is read after the close; "none" means the
        // read still succeeds.
        const char* afterClose;
    } cases[] = {
        {"9001 01000000", "EventLinked", 1, "ObjectInvalidException"},
        // Its map refers to nothing of the camera's: it stays readable.
        {"9002 02000000", "EventOwn", 2, "none"},
    };
    // Kept outside the loop because the nodes taken from these events are read again after the
    // close.
    DeviceEvent events[2];
    KXAPI2::Node* features[2] = {};
    for (size_t i = 0; i < 2; ++i)
    {
        world.control(std::string("device-event KX0001 ") + cases[i].event);
        ASSERT_TRUE(device->GetDeviceEvent(&events[i], 5000));
        features[i] = events[i].GetNode(cases[i].feature);
        EXPECT_EQ(cases[i].value, features[i]->GetInt()) << cases[i].feature;
    }
    device->Close();
    for (size_t i = 0; i < 2; ++i)
    {
        // The inner check matters for the feature that stays readable: it must still give its old
        // value. For the other one GetInt throws before the comparison.
        const Caught read = caught([&] { EXPECT_EQ(cases[i].value, features[i]->GetInt()); });
        EXPECT_EQ(cases[i].afterClose, read.type) << cases[i].feature;
    }
}

// The device's own feature-invalidate registration is no device-event registration: without
// RegisterDeviceEvent a poll fails at once and a handler is never called, and every
// invalidation still reaches the camera's node map.
TEST_F(PublicDeviceEventTest, WaitsWithoutARegistrationLeaveInvalidationsToTheNodeMap)
{
    KXAPI2::Device* device = openDevice();
    ASSERT_EQ(KXAPI2::Events::Polling, device->GetEventMode()) << "nothing registered";
    DeviceEvent event;
    Caught poll = caught([&] { device->GetDeviceEvent(&event, 0); });
    EXPECT_EQ("ErrorException", poll.type);
    EXPECT_EQ("Event buffer size is 0", poll.description);

    std::atomic<int> calls{0};
    // The handler is accepted without a registration but must not be called; the count is checked
    // after the last invalidation.
    device->RegisterDeviceEventHandler(&calls, countCall);
    KXAPI2::Node* width = device->GetRemoteNode("Width");
    ASSERT_EQ(640, width->GetInt());
    // Twenty rounds, from 320 to 358. If something else took one of the notifications, the node
    // map would keep its old width and that round would fail.
    for (int64_t value = 320; value < 360; value += 2)
    {
        world.control("set KX0001 width=" + std::to_string(value));
        world.control("invalidate KX0001 Width");
        // The invalidation need not have arrived when control returns, so the width is read
        // repeatedly until it matches.
        EXPECT_TRUE(eventually([&] { return width->GetInt() == value; })) << value;
    }
    EXPECT_EQ(0, calls.load());
}

// A registration whose event buffer cannot be set up fails and leaves nothing at the producer:
// the mode stays, and the next registration of that mode succeeds, also after an unregister.
TEST_F(PublicDeviceEventTest, ARegistrationWithoutEventBufferLeavesNothingBehind)
{
    KXAPI2::Device* device = openDevice();
    for (const bool unregisterFirst : {false, true})
    {
        for (const EventMode mode : {KXAPI2::Events::Polling, KXAPI2::Events::Handler})
        {
            SCOPED_TRACE(std::to_string(mode) + (unregisterFirst ? " unregistered" : ""));
            // Read anew in each pass, because the unregister at the end of the previous pass
            // changes the mode.
            const EventMode before = device->GetEventMode();
            // The fault is used up by the failing registration, so the second attempt needs no
            // reset.
            world.injectFault("EventGetInfo", -1001);
            EXPECT_EQ("LowLevelException", caught([&] { device->RegisterDeviceEvent(mode); }).type);
            EXPECT_EQ(before, device->GetEventMode());
            if (unregisterFirst)
                device->UnregisterDeviceEvent();
            // Anything the failed attempt had left registered at the producer would show here,
            // with or without the unregister in between.
            const Caught again = caught([&] { device->RegisterDeviceEvent(mode); });
            EXPECT_EQ("none", again.type) << again.description;
            // Ends the successful registration, so the next mode starts without one.
            device->UnregisterDeviceEvent();
        }
    }
}

} // namespace
