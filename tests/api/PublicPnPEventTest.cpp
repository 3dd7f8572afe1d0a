// PnP notifications of interfaces through the public headers over the simulated producer:
// polling, handlers, the maker gate, modes and the release at close.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PublicWorld.h"
#include "tlconsumer/include/KXAPI2Events.h"

namespace
{

using KXAPI2::Events::EventMode;
using KXAPI2::Events::PnPEvent;

// What a PnP handler saw, one entry per call.
struct PnPLog
{
    // Holds copies of the event's texts, so an entry stays readable after the handler has
    // returned.
    struct Entry
    {
        void* owner;
        int type;
        std::string serial;
        std::string id;
    };

    // Static so that it can be passed as a plain function pointer. The owner given at registration
    // comes back as the first argument and leads to the log.
    static void handler(void* owner, PnPEvent* event)
    {
        PnPLog* log = static_cast<PnPLog*>(owner);
        // The event is read before the lock is taken, so the mutex covers only the shared vector.
        const Entry entry{owner, event->GetPnPType(), event->GetSerialNumber().get(),
                          event->GetId().get()};
        std::lock_guard<std::mutex> lock(log->mutex);
        log->entries.push_back(entry);
        log->changed.notify_all();
    }

    // The entries once there are count of them (empty when they do not come).
    std::vector<Entry> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before waiting and after every wake-up, so entries that arrived
        // earlier count and a spurious wake-up does no harm. It gives up after 20 seconds.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return entries.size() >= count; });
        // Returns a copy made under the lock. On a timeout it is empty, so the size checks in the
        // tests fail instead of hanging.
        return entries.size() >= count ? entries : std::vector<Entry>();
    }

    // Guards entries, which the handler fills while the test thread reads. Tests that look at
    // entries directly have to lock it too.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
};

// Checks how PnP notifications reach a caller, either by polling an interface or through a
// registered handler that writes into a PnPLog. A mode is registered on an open interface first, a
// handler is added where needed, and notifications are then raised through the simulated world.
// Unregistering, closing the interface or releasing the system list ends delivery.
class PublicPnPEventTest : public PublicWorldTest
{
protected:
    // Cameras added this way share one address, so the tests tell them apart by serial number.
    void addCamera(const char* serial)
    {
        world.control(std::string("add-camera {\"serial\":\"") + serial +
                      "\",\"ip\":\"192.168.10.30\",\"mask\":\"255.255.255.0\"}");
    }
};

TEST_F(PublicPnPEventTest, PollingReceivesAddAndRemoveWithTypeAndSerial)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    iface->RegisterPnPEvent(KXAPI2::Events::Polling);
    EXPECT_EQ(KXAPI2::Events::Polling, iface->GetEventMode());

    PnPEvent event;
    // With a timeout of 0 an empty queue gives false and no exception.
    EXPECT_FALSE(iface->GetPnPEvent(&event, 0)) << "nothing pending";
    addCamera("KX0031");
    // The test stops if no event arrives, because the checks below would read the event's initial
    // contents.
    ASSERT_TRUE(iface->GetPnPEvent(&event, 5000));
    EXPECT_EQ(KXAPI2::Events::DeviceAdd, event.GetPnPType());
    EXPECT_EQ("KX0031", std::string(event.GetSerialNumber().get()));
    EXPECT_EQ("SimGev-KX0031", std::string(event.GetId().get()));

    world.control("remove-camera KX0031");
    // The same event object is used again and must be overwritten completely by the new
    // notification.
    ASSERT_TRUE(iface->GetPnPEvent(&event, 5000));
    EXPECT_EQ(KXAPI2::Events::DeviceRemoved, event.GetPnPType());
    EXPECT_EQ("KX0031", std::string(event.GetSerialNumber().get()));

    // Any type but 1 is a removal; the value is handed on as it came.
    world.control("pnp SimIf0 7 KX0077");
    ASSERT_TRUE(iface->GetPnPEvent(&event, 5000));
    EXPECT_EQ(7, event.GetPnPType());
    EXPECT_NE(KXAPI2::Events::DeviceAdd, event.GetPnPType());
}

TEST_F(PublicPnPEventTest, HandlerReceivesNotificationsUntilUnregistered)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    PnPLog log;
    // The mode is registered first and the handler second; the handler starts receiving only after
    // both.
    iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    iface->RegisterPnPEventHandler(&log, PnPLog::handler);
    EXPECT_EQ(KXAPI2::Events::Handler, iface->GetEventMode());

    addCamera("KX0032");
    world.control("remove-camera KX0032");
    // Waits for both notifications. Their order is checked below: type 1 for the added camera,
    // then 0 for the removed one.
    const std::vector<PnPLog::Entry> seen = log.waitFor(2);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(&log, seen[0].owner);
    EXPECT_EQ(1, seen[0].type);
    EXPECT_EQ("KX0032", seen[0].serial);
    EXPECT_EQ("SimGev-KX0032", seen[0].id);
    EXPECT_EQ(0, seen[1].type);
    EXPECT_EQ("KX0032", seen[1].serial);

    PnPEvent polled;
    // The mode is checked before the queue, so even a poll that would not wait is refused.
    Caught e = caught([&] { iface->GetPnPEvent(&polled, 0); });
    EXPECT_EQ("NotInitializedException", e.type) << "no polling in handler mode";
    EXPECT_EQ("The current Event Mode does not support this function.", e.description);

    iface->UnregisterPnPEvent();
    EXPECT_EQ(KXAPI2::Events::Unregistered, iface->GetEventMode());
    iface->UnregisterPnPEvent(); // mode 0: nothing to do
    // Added while nothing is registered. The later poll finding nothing shows that notifications
    // are not kept for a future registration.
    addCamera("KX0033");
    iface->RegisterPnPEvent(KXAPI2::Events::Polling);
    EXPECT_FALSE(iface->GetPnPEvent(&polled, 0)) << "nothing was registered meanwhile";
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(2u, log.entries.size()) << "the handler is no longer called";
}

TEST_F(PublicPnPEventTest, ProducerOfAnotherMakerRefusesPnP)
{
    // The second argument replaces the producer's maker. It is set before the interface is opened,
    // and the refusal below depends on it alone.
    world.useCameras({SimCamera("KX0041")}, "OtherMaker");
    KXAPI2::Interface* iface = openInterface("SimIf0");
    for (EventMode mode : {KXAPI2::Events::Polling, KXAPI2::Events::Handler})
    {
        Caught e = caught([&] { iface->RegisterPnPEvent(mode); });
        EXPECT_EQ("NotAvailableException", e.type);
        EXPECT_EQ("Not supported", e.description);
        EXPECT_EQ("KXAPI2::Events::InterfaceEventControl::RegisterPnPEvent", e.function);
    }
    // The refusal comes before any change, so the interface still reports its initial mode.
    EXPECT_EQ(KXAPI2::Events::Polling, iface->GetEventMode()) << "the mode stays";
}

TEST_F(PublicPnPEventTest, RefusedModesAndCalls)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    // 3 lies just above the accepted modes. The others are -1 and both ends of the 32-bit range,
    // and none may pass as a valid mode.
    for (int32_t mode : {3, -1, 0x7FFFFFFF, int32_t(0x80000000)})
    {
        Caught e = caught([&] { iface->RegisterPnPEvent(static_cast<EventMode>(mode)); });
        EXPECT_EQ("InvalidParameterException", e.type) << mode;
        EXPECT_EQ("Invalid EventMode specified.", e.description) << mode;
    }
    // Mode 0 is accepted without an exception but does not unregister anything; UnregisterPnPEvent
    // is the call for that.
    iface->RegisterPnPEvent(KXAPI2::Events::Unregistered);
    EXPECT_EQ(KXAPI2::Events::Polling, iface->GetEventMode()) << "mode 0 changes nothing";

    EXPECT_EQ("InvalidParameterException",
              caught([&] { iface->RegisterPnPEventHandler(nullptr, nullptr); }).type);
    EXPECT_EQ("InvalidParameterException", caught([&] { iface->GetPnPEvent(nullptr, 0); }).type);

    // In polling mode the call gets as far as reporting that it is not supported. After the
    // unregistration below the mode check answers first, with NotInitializedException.
    Caught cancel = caught([&] { iface->CancelGetPnPEvent(); });
    EXPECT_EQ("NotImplementedException", cancel.type);
    EXPECT_EQ("--; CancelGetPnPEvent; This function is currently not supported.",
              cancel.description);

    iface->UnregisterPnPEvent();
    PnPEvent event;
    EXPECT_EQ("NotInitializedException", caught([&] { iface->GetPnPEvent(&event, 0); }).type);
    EXPECT_EQ("NotInitializedException", caught([&] { iface->CancelGetPnPEvent(); }).type);

    iface->Close();
    // The unary plus turns each captureless lambda into a function pointer. Without it the two
    // would have different types and could not share one braced list.
    for (auto call : {+[](KXAPI2::Interface* i) { i->RegisterPnPEvent(KXAPI2::Events::Polling); },
                      +[](KXAPI2::Interface* i) { i->UnregisterPnPEvent(); }})
    {
        Caught e = caught([&] { call(iface); });
        EXPECT_EQ("NotInitializedException", e.type);
        EXPECT_EQ("Event interface is not inizialized. Open the object first", e.description);
    }
}

TEST_F(PublicPnPEventTest, NewEventAddsAndHasNoIdOrSerial)
{
    // Never filled by GetPnPEvent or a handler: the type has a default, while the texts throw
    // until a notification supplies them.
    PnPEvent event;
    EXPECT_EQ(KXAPI2::Events::DeviceAdd, event.GetPnPType());
    Caught id = caught([&] { event.GetId(); });
    EXPECT_EQ("NotAvailableException", id.type);
    EXPECT_EQ("id not available", id.description);
    EXPECT_EQ("serial number not available", caught([&] { event.GetSerialNumber(); }).description);
}

TEST_F(PublicPnPEventTest, PollingWhileAHandlerRunsIsRefused)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    PnPLog log;
    iface->RegisterPnPEvent(KXAPI2::Events::Polling);
    // A handler can be added in polling mode too, and from then on it takes the notifications in
    // place of polling.
    iface->RegisterPnPEventHandler(&log, PnPLog::handler);
    PnPEvent event;
    EXPECT_EQ("ResourceInUseException", caught([&] { iface->GetPnPEvent(&event, 0); }).type);
    // Registering the mode again is refused as well while the handler is running.
    EXPECT_EQ("ResourceInUseException",
              caught([&] { iface->RegisterPnPEvent(KXAPI2::Events::Polling); }).type);
    addCamera("KX0034");
    // The refused calls did not disturb the handler, which still receives exactly one
    // notification.
    ASSERT_EQ(1u, log.waitFor(1).size()) << "the handler got it";
}

TEST_F(PublicPnPEventTest, CloseAndDestructionEndTheHandler)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    PnPLog log;
    iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    iface->RegisterPnPEventHandler(&log, PnPLog::handler);
    // Closing ends the handler without an explicit unregistration and leaves the mode
    // Unregistered.
    iface->Close();
    EXPECT_EQ(KXAPI2::Events::Unregistered, iface->GetEventMode());
    iface->Open();
    // Raised after the reopen, when neither the old handler nor a queue is registered, so the log
    // has to stay empty.
    addCamera("KX0035");
    PnPEvent event;
    EXPECT_EQ("NotInitializedException", caught([&] { iface->GetPnPEvent(&event, 0); }).type)
        << "no registration after a new open";

    // Released with the system list while a handler runs.
    iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    iface->RegisterPnPEventHandler(&log, PnPLog::handler);
    KXAPI2::SystemList::ReleaseInstance();
    // The log is checked after the release, so it covers both the closed registration and the one
    // ended by the list.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(PublicPnPEventTest, ListReleasedWhileNotificationsArriveOnTwoInterfaces)
{
    KXAPI2::InterfaceList* interfaces = openSystem()->GetInterfaces();
    interfaces->Refresh(100);
    // One log per interface, each passed as the owner of its own handler, so a mix-up between the
    // two would show in the entries.
    PnPLog logs[2];
    const char* ids[2] = {"SimIf0", "SimIf1"};
    for (int i = 0; i < 2; ++i)
    {
        KXAPI2::Interface* iface = (*interfaces)[ids[i]];
        iface->Open();
        iface->RegisterPnPEvent(KXAPI2::Events::Handler);
        iface->RegisterPnPEventHandler(&logs[i], PnPLog::handler);
    }
    for (int i = 0; i < 2; ++i)
        world.control(std::string("pnp ") + ids[i] + " 1 KX0050");
    // Both handlers are known to be running before the release begins, so the release really has
    // to stop active ones.
    ASSERT_EQ(1u, logs[0].waitFor(1).size());
    ASSERT_EQ(1u, logs[1].waitFor(1).size());

    // Raises 200 notifications, alternating between the two interfaces, while this thread releases
    // the list. The release has to cope with handlers that may be in the middle of a call.
    std::thread raising(
        [&]
        {
            for (int n = 0; n < 200; ++n)
                world.controlCode(std::string("pnp ") + ids[n % 2] + " 0 KX0051");
        });
    KXAPI2::SystemList::ReleaseInstance();
    // Joined before the logs are read, so nothing is being raised any more when the entries are
    // checked.
    raising.join();
    for (PnPLog& log : logs)
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // How many notifications got through before the release varies from run to run, so only
        // the owner of each entry is checked, not their number.
        for (const PnPLog::Entry& entry : log.entries)
            EXPECT_EQ(&log, entry.owner);
    }
}

} // namespace
