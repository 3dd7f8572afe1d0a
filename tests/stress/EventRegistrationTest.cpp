// PnP and device-event registration against its own handler thread and against a close of its
// owner on another thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::EventMode;
using KXAPI2::Events::Handler;
using KXAPI2::Events::Polling;
using KXAPI2::Events::Unregistered;

// The event control of one owner as the tests drive it: an interface's PnP events or a
// device's events, with a handler that counts into the owner pointer it is given.
class Events
{
public:
    virtual ~Events() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual EventMode mode() = 0;
    virtual void registerEvent(EventMode mode) = 0;
    virtual void registerHandler(std::atomic<int>* seen) = 0;
    virtual void unregister() = 0;
    // Waits up to timeoutMs for the next event into an event of its own: true when one came.
    virtual bool poll(uint64_t timeoutMs) = 0;
    // Has the simulator send one event to the owner; never throws.
    virtual void raise() = 0;
};

class PnPEvents : public Events
{
public:
    PnPEvents(SimWorld& world, KXAPI2::Interface* iface) : world(world), iface(iface) {}
    void open() override { iface->Open(); }
    void close() override { iface->Close(); }
    EventMode mode() override { return iface->GetEventMode(); }
    void registerEvent(EventMode mode) override { iface->RegisterPnPEvent(mode); }
    void registerHandler(std::atomic<int>* seen) override
    {
        iface->RegisterPnPEventHandler(seen, [](void* owner, KXAPI2::Events::PnPEvent*)
                                       { ++*static_cast<std::atomic<int>*>(owner); });
    }
    void unregister() override { iface->UnregisterPnPEvent(); }
    bool poll(uint64_t timeoutMs) override
    {
        KXAPI2::Events::PnPEvent event;
        return iface->GetPnPEvent(&event, timeoutMs);
    }
    void raise() override { world.controlCode("pnp SimIf0 1 KX0001"); }

private:
    SimWorld& world;
    KXAPI2::Interface* iface;
};

class DeviceEvents : public Events
{
public:
    DeviceEvents(SimWorld& world, KXAPI2::Device* camera) : world(world), camera(camera) {}
    void open() override { camera->Open(); }
    void close() override { camera->Close(); }
    EventMode mode() override { return camera->GetEventMode(); }
    void registerEvent(EventMode mode) override { camera->RegisterDeviceEvent(mode); }
    void registerHandler(std::atomic<int>* seen) override
    {
        camera->RegisterDeviceEventHandler(seen,
                                           [](void* owner, KXAPI2::Events::DeviceEvent* event)
                                           {
                                               event->GetName();
                                               ++*static_cast<std::atomic<int>*>(owner);
                                           });
    }
    void unregister() override { camera->UnregisterDeviceEvent(); }
    bool poll(uint64_t timeoutMs) override
    {
        KXAPI2::Events::DeviceEvent event;
        return camera->GetDeviceEvent(&event, timeoutMs);
    }
    void raise() override { world.controlCode("device-event KX0001 9001"); }

private:
    SimWorld& world;
    KXAPI2::Device* camera;
};

class EventRegistration : public StressTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The event control of the test's kind, its owner open.
    std::unique_ptr<Events> events()
    {
        if (std::string(GetParam()) == "pnp")
            return std::unique_ptr<Events>(new PnPEvents(world, openInterface("SimIf0")));
        KXAPI2::Device* camera = device("SimGev-KX0001");
        camera->Open();
        return std::unique_ptr<Events>(new DeviceEvents(world, camera));
    }

    // True once seen has grown beyond before within a few seconds.
    bool grows(const std::atomic<int>& seen, int before)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen.load() <= before && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            self->beat();
        }
        return seen.load() > before;
    }

    // True once the handler that counts into seen receives an event the control raises.
    bool receives(Events& control, const std::atomic<int>& seen)
    {
        const int before = seen.load();
        control.raise();
        return grows(seen, before);
    }

    // The control unregistered and registered anew with a handler that counts into seen: true
    // once that handler receives.
    bool registeredAnewReceives(Events& control, std::atomic<int>& seen)
    {
        control.unregister();
        control.registerEvent(Handler);
        control.registerHandler(&seen);
        return receives(control, seen);
    }
};

// Registering the event again while its handler thread waits on the registration is refused
// and leaves the handler receiving; the first registration's mode is the one with which the
// module would otherwise register anew under the handler thread.
TEST_P(EventRegistration, RegisteringAgainWhileTheHandlerRunsIsRefused)
{
    std::unique_ptr<Events> control = events();
    std::atomic<int> seen{0};
    control->registerEvent(std::string(GetParam()) == "pnp" ? Handler : Polling);
    control->registerHandler(&seen);
    for (EventMode mode : {Handler, Polling})
    {
        const Caught refused = caught([&] { control->registerEvent(mode); });
        EXPECT_EQ("ResourceInUseException", refused.type) << mode;
        EXPECT_EQ("An event handler is registered.", refused.description) << mode;
    }
    repeat("register again",
           [&]
           {
               try
               {
                   control->registerEvent(Handler);
               }
               catch (KXAPI2::Exceptions::IException&)
               {
               }
           });
    repeat("event source", [&] { control->raise(); });
    runFor(300);
    stopAll();
    EXPECT_TRUE(receives(*control, seen)) << "the handler receives after the refusals";
    control->unregister();
}

// Register, handler registration and unregister on one thread while another closes and opens
// the owner: each call runs before the close (which then releases it) or fails with a code,
// so a closed owner never keeps a registration.
TEST_P(EventRegistration, RegistrationsAgainstCloseOfTheOwner)
{
    std::unique_ptr<Events> control = events();
    std::atomic<int> seen{0};
    std::atomic<int> closes{0};
    repeat("register",
           [&, round = 0]() mutable
           {
               if (++round % 4 == 0)
                   control->unregister();
               control->registerEvent(Handler);
               control->registerHandler(&seen);
           });
    repeat("event source", [&] { control->raise(); });
    repeat("close and open",
           [&]
           {
               control->close();
               EXPECT_EQ(Unregistered, control->mode()) << "a registration outlived the close";
               ++closes;
               std::this_thread::sleep_for(std::chrono::milliseconds(1));
               control->open();
           });
    runFor(1000);
    stopAll();
    EXPECT_GT(closes.load(), 0);

    // The control still works once the closes are over.
    EXPECT_TRUE(registeredAnewReceives(*control, seen));
    control->unregister();
}

// A handler, or the handler mode, registered while a poll waits would make two waits share the
// module's events: both are refused while the poll waits, which receives the event, and work
// once it has ended.
TEST_P(EventRegistration, HandlerRegistrationWhileAPollWaitsIsRefused)
{
    std::unique_ptr<Events> control = events();
    std::atomic<int> seen{0};
    control->registerEvent(Polling);
    std::atomic<bool> started{false};
    Caught poll;
    std::thread poller(
        [&, &worker = dog.worker("poll")]
        {
            started = true;
            poll = caught([&] { EXPECT_TRUE(control->poll(4000)) << "the poll receives"; });
            worker.done();
        });
    while (!started)
        std::this_thread::yield();
    runFor(200);
    const Caught handler = caught([&] { control->registerHandler(&seen); });
    const Caught mode = caught([&] { control->registerEvent(Handler); });
    control->raise();
    poller.join();
    self->beat();
    EXPECT_EQ("none", poll.type) << poll.description;
    for (const Caught& refused : {handler, mode})
    {
        EXPECT_EQ("ResourceInUseException", refused.type)
            << "registered while the poll waited: " << refused.description;
        EXPECT_EQ("A poll is waiting for an event.", refused.description);
    }
    EXPECT_EQ(Polling, control->mode());

    EXPECT_TRUE(registeredAnewReceives(*control, seen))
        << "the handler receives once the poll has ended";
    control->unregister();
}

// A poll and a handler registration started at the same moment: one of them is refused, so
// the module never has two waits.
TEST_P(EventRegistration, PollRacingAHandlerRegistration)
{
    std::unique_ptr<Events> control = events();
    std::atomic<int> seen{0};
    for (int round = 0; round < 10; ++round)
    {
        control->unregister();
        control->registerEvent(Polling);
        const auto results = race(
            "poll", [&] { control->poll(300); }, "register handler",
            [&] { control->registerHandler(&seen); });
        EXPECT_NE(results.first.type == "none", results.second.type == "none")
            << "poll: " << results.first.type << " " << results.first.description
            << "; handler: " << results.second.type << " " << results.second.description;
    }
    control->unregister();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventRegistration, ::testing::Values("pnp", "device"));

} // namespace
} // namespace stress
