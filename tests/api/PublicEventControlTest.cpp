// The event control every system, interface and device carries: modes and custom events.
#include <cstdint>

#include "PublicWorld.h"

namespace
{

using KXAPI2::Events::EventMode;

// Checks the event mode and the custom events of systems, interfaces and devices. Registration
// needs an open owner and an accepted type, and the mode is read after each step to show what a
// success, a refusal or an unregistration leaves behind.
class PublicEventControlTest : public PublicWorldTest
{
};

TEST_F(PublicEventControlTest, NewControlsReportPolling)
{
    KXAPI2::Device* device = this->device("SimGev-KX0001");
    KXAPI2::Interface* iface = device->GetParent();
    EXPECT_EQ(KXAPI2::Events::Polling, iface->GetParent()->GetEventMode());
    EXPECT_EQ(KXAPI2::Events::Polling, iface->GetEventMode());
    EXPECT_EQ(KXAPI2::Events::Polling, device->GetEventMode());
    EXPECT_NE(nullptr, device->GetBase());
}

TEST_F(PublicEventControlTest, CustomEventsNeedAnOpenOwnerAndACustomType)
{
    // Taken straight from the list and not yet opened, as the first refusal requires.
    KXAPI2::System* system = systemList()->begin()->second;
    Caught e = caught([&] { system->RegisterCustomEvent(1000); });
    EXPECT_EQ("NotInitializedException", e.type);
    EXPECT_EQ("Event interface is not inizialized. Open the object first", e.description);
    EXPECT_EQ("KXAPI2::Events::EventControl::RegisterCustomEvent", e.function);

    system->Open();
    // 999 lies just below the first accepted type, 1000. The two large values do not fit into 32
    // bits, so a check made after narrowing would see 5 for the third.
    for (uint64_t type : {uint64_t(999), uint64_t(0), (uint64_t(1) << 32) + 5, ~uint64_t(0)})
    {
        EXPECT_EQ("InvalidParameterException",
                  caught([&] { system->RegisterCustomEvent(type); }).type)
            << type;
        EXPECT_EQ("InvalidParameterException",
                  caught([&] { system->UnregisterCustomEvent(type); }).type)
            << type;
    }
    EXPECT_EQ(KXAPI2::Events::Polling, system->GetEventMode()) << "refusals change nothing";
}

TEST_F(PublicEventControlTest, RegisterAndUnregisterACustomEvent)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    iface->RegisterCustomEvent(1000);
    EXPECT_EQ(KXAPI2::Events::Polling, iface->GetEventMode()) << "registering keeps the mode";

    Caught e = caught([&] { iface->RegisterCustomEvent(1000); });
    EXPECT_EQ("LowLevelException", e.type) << "registered twice with the same mode";
    EXPECT_EQ("KXAPI2::Events::EventControl::RegisterCustomEvent", e.function);

    iface->UnregisterCustomEvent(1000);
    // Unregistering does not return to the initial Polling but to Unregistered.
    EXPECT_EQ(KXAPI2::Events::Unregistered, iface->GetEventMode());
    iface->UnregisterCustomEvent(1000); // nothing registered: the producer's refusal is traced
    EXPECT_EQ(KXAPI2::Events::Unregistered, iface->GetEventMode());

    // A type the producer does not know.
    e = caught([&] { iface->RegisterCustomEvent(4711); });
    // 4711 passes the library's own range check, so the refusal comes from the producer:
    // LowLevelException, where 999 gives InvalidParameterException.
    EXPECT_EQ("LowLevelException", e.type);
    EXPECT_EQ(KXAPI2::Events::Unregistered, iface->GetEventMode());
}

} // namespace
