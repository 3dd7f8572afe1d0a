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
    const int before = seen.load();
    control->raise();
    EXPECT_TRUE(grows(seen, before)) << "the handler receives after the refusals";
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
    control->unregister();
    control->registerEvent(Handler);
    control->registerHandler(&seen);
    const int before = seen.load();
    control->raise();
    EXPECT_TRUE(grows(seen, before));
    control->unregister();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventRegistration, ::testing::Values("pnp", "device"));

} // namespace
} // namespace stress
