// Opens of a system, an interface or a device racing its close, on another thread or in a handler
// that the close stops: afterwards the object is open or closed as IsOpen says, so that a closed
// one opens and an open one closes.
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

// The handler's side of the meeting, for any kind of event.
void openFromHandler()
{
    if (!g_handlerOpen.meeting.handlerArrives())
        return;
    g_handlerOpen.result = caught(g_handlerOpen.open);
    g_handlerOpen.done = true;
}

class OpenRacingClose : public StressTest, public ::testing::WithParamInterface<const char*>
{
protected:
    template <class Object> static Opening of(Object* object)
    {
        return {[object] { object->Open(); }, [object] { object->Close(); },
                [object] { return object->IsOpen(); }};
    }

    // The object of the parameter: the camera, its interface or its system.
    static Opening objectOf(KXAPI2::Device* camera)
    {
        const std::string kind = GetParam();
        if (kind == "device")
            return of(camera);
        KXAPI2::Interface* iface = camera->GetParent();
        return kind == "system" ? of(iface->GetParent()) : of(iface);
    }

    // Delivers an event to openFromHandler that the object's close stops: a device event of the
    // camera (opened here) for the device, a PnP event of its interface otherwise.
    void deliverToHandler(KXAPI2::Device* camera)
    {
        if (std::string(GetParam()) == "device")
        {
            camera->Open();
            camera->RegisterDeviceEvent(KXAPI2::Events::Handler);
            camera->RegisterDeviceEventHandler(nullptr, [](void*, KXAPI2::Events::DeviceEvent*)
                                               { openFromHandler(); });
            world.control("device-event KX0001 9001");
            return;
        }
        KXAPI2::Interface* iface = camera->GetParent();
        iface->RegisterPnPEvent(KXAPI2::Events::Handler);
        iface->RegisterPnPEventHandler(nullptr,
                                       [](void*, KXAPI2::Events::PnPEvent*) { openFromHandler(); });
        world.control("pnp SimIf0 1 KX0001");
    }
};

TEST_P(OpenRacingClose, LeavesTheObjectAsIsOpenSays)
{
    // The camera with its system and interface open and listed; each close takes a while after
    // the producer's.
    const Opening object = objectOf(device("SimGev-KX0001"));
    for (int round = 0; round < 400; ++round)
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
    KXAPI2::Device* camera = device("SimGev-KX0001");
    const Opening object = objectOf(camera);
    g_handlerOpen.meeting.reset(20);
    g_handlerOpen.open = object.open;
    g_handlerOpen.done = false;
    deliverToHandler(camera);
    g_handlerOpen.meeting.closerArrives();
    self->beat();
    EXPECT_EQ("none", caught(object.close).type);
    self->beat();
    ASSERT_TRUE(g_handlerOpen.done) << "the close did not wait for the handler";
    EXPECT_EQ("ResourceInUseException", g_handlerOpen.result.type)
        << g_handlerOpen.result.description;
    EXPECT_FALSE(object.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Objects, OpenRacingClose,
                         ::testing::Values("system", "interface", "device"), paramText);

} // namespace
} // namespace stress
