// Opens of a system or an interface racing its close, on another thread or in a handler that the
// close stops: afterwards the object is open or closed as IsOpen says, so that a closed one opens
// and an open one closes.
#include <atomic>
#include <functional>
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

// The open, close and open state of the object under test.
struct Opening
{
    std::function<void()> open;
    std::function<void()> close;
    std::function<bool()> isOpen;
};

// A PnP handler's open of the object, made while the object's close waits for the handler.
struct HandlerOpen
{
    Meeting meeting;
    std::function<void()> open;
    Caught result;
    std::atomic<bool> done{false};
};

HandlerOpen g_handlerOpen;

class OpenRacingClose : public StressTest, public ::testing::WithParamInterface<const char*>
{
protected:
    template <class Object> static Opening of(Object* object)
    {
        return {[object] { object->Open(); }, [object] { object->Close(); },
                [object] { return object->IsOpen(); }};
    }
};

TEST_P(OpenRacingClose, LeavesTheObjectAsIsOpenSays)
{
    // The system with listed interfaces and devices, whose close takes a while after the
    // producer's.
    KXAPI2::Interface* iface = device("SimGev-KX0001")->GetParent();
    const Opening object = std::string(GetParam()) == "system" ? of(iface->GetParent()) : of(iface);
    for (int round = 0; round < 3000; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        caught(object.open);
        std::atomic<bool> closed{false};
        race(
            "closer",
            [&]
            {
                caught(object.close);
                closed = true;
            },
            "opener",
            [&]
            {
                // Opens while the close runs; each one the close excludes waits for it.
                for (int open = 0; open < 10 && !closed; ++open)
                    caught(object.open);
            });
        const bool open = object.isOpen();
        const Caught e = caught(open ? object.close : object.open);
        ASSERT_EQ("none", e.type) << (open ? "an open object's close: "
                                           : "a closed object's open: ")
                                  << e.description;
        EXPECT_NE(open, object.isOpen());
    }
}

// The handler's open is let in while the close waits for it: it finds the object still open,
// and the close ends with the object closed.
TEST_P(OpenRacingClose, HandlerOpensWhileTheCloseStopsIt)
{
    KXAPI2::Interface* iface = openInterface("SimIf0");
    const Opening object = std::string(GetParam()) == "system" ? of(iface->GetParent()) : of(iface);
    g_handlerOpen.meeting.reset(20);
    g_handlerOpen.open = object.open;
    g_handlerOpen.done = false;
    iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    iface->RegisterPnPEventHandler(nullptr,
                                   [](void*, KXAPI2::Events::PnPEvent*)
                                   {
                                       if (!g_handlerOpen.meeting.handlerArrives())
                                           return;
                                       g_handlerOpen.result = caught(g_handlerOpen.open);
                                       g_handlerOpen.done = true;
                                   });
    world.control("pnp SimIf0 1 KX0001");
    g_handlerOpen.meeting.closerArrives();
    self->beat();
    EXPECT_EQ("none", caught(object.close).type);
    self->beat();
    ASSERT_TRUE(g_handlerOpen.done) << "the close did not wait for the handler";
    EXPECT_EQ("ResourceInUseException", g_handlerOpen.result.type)
        << g_handlerOpen.result.description;
    EXPECT_FALSE(object.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Objects, OpenRacingClose, ::testing::Values("system", "interface"),
                         paramText);

} // namespace
} // namespace stress
