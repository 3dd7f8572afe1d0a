// A PnP handler that erases its own interface from the system's list while another thread closes
// that interface: the close stops the handler, finds the interface gone and fails as a call on a
// destroyed interface, touching nothing of it. An erase made at once may end the handler's
// registration before the close reaches it: the close then ends first, and the erase destroys
// the closed interface.
#include <atomic>
#include <string>
#include <thread>

#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, PnPHandlerErasesItsInterfaceWhileItCloses)
{
    static Meeting meeting;
    static KXAPI2::InterfaceList* interfaces = nullptr;
    static std::atomic<int> outcome{0};
    // The handler erases once the close is well under way (stopping the handler), then at once.
    for (int delayMs : {50, 0})
    {
        SCOPED_TRACE("delay " + std::to_string(delayMs) + " ms");
        KXAPI2::Interface* iface = openInterface("SimIf0");
        interfaces = iface->GetParent()->GetInterfaces();
        meeting.reset(delayMs);
        outcome = 0;
        iface->RegisterPnPEvent(KXAPI2::Events::Handler);
        iface->RegisterPnPEventHandler(
            nullptr,
            [](void*, KXAPI2::Events::PnPEvent*)
            {
                if (meeting.handlerArrives())
                    outcome = caught([] { interfaces->erase("SimIf0"); }).type == "none" ? 1 : 2;
            });
        world.control("pnp SimIf0 1 KX0001");
        meeting.closerArrives();
        self->beat();
        const Caught e = caught([&] { iface->Close(); });
        // The close returns once the erase has ended the interface, maybe before the erase
        // itself returns to the handler.
        while (outcome.load() == 0)
        {
            self->beat();
            std::this_thread::yield();
        }
        EXPECT_EQ(1, outcome.load()) << "the handler's erase failed";
        if (delayMs > 0 || e.type != "none")
        {
            EXPECT_EQ("ObjectInvalidException", e.type);
            EXPECT_EQ("Access to an invalid InterfaceData object.", e.description);
        }
        EXPECT_EQ(interfaces->end(), interfaces->find("SimIf0"));
        KXAPI2::SystemList::ReleaseInstance();
    }
}

} // namespace
} // namespace stress
