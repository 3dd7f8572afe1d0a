// A system closed while the handlers of its interface, device and acquiring data stream are in
// the middle of their deliveries, each calling into the library: the close stops them first and
// the objects report the closed state; the next round opens everything again.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;

// A handler's calls into the library; a closing owner makes them fail with codes.
template <class Call> void intoTheLibrary(Call&& call)
{
    try
    {
        call();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
}

TEST_F(StressTest, SystemClosedWhileHandlersCallIntoTheLibrary)
{
    world.control("set KX0001 frameRate=0");
    Deliveries seen;
    seen.camera = device("SimGev-KX0001");
    seen.iface = seen.camera->GetParent();
    KXAPI2::System* system = seen.iface->GetParent();
    // Fresh buffers each round: those of a closed stream stay in its list, unannounced.
    std::vector<std::unique_ptr<BufferSet>> buffers;

    repeat("PnP source", [&] { world.controlCode("pnp SimIf0 1 KX0001"); });
    repeat("device-event source", [&] { world.controlCode("device-event KX0001 9001"); });
    repeat("frame source", [&] { world.controlCode("frame KX0001 1"); });
    for (int round = 0; round < 6; ++round)
    {
        if (!system->IsOpen())
        {
            system->Open();
            system->GetInterfaces()->Refresh(100);
            seen.iface->Open();
            seen.iface->GetDevices()->Refresh(100);
        }
        seen.camera->Open();
        seen.stream = listedStream(seen.camera);
        seen.stream->Open();
        buffers.emplace_back(new BufferSet(4));
        buffers.back()->queueOn(seen.stream);

        seen.iface->RegisterPnPEvent(Handler);
        seen.iface->RegisterPnPEventHandler(&seen,
                                            [](void* user, KXAPI2::Events::PnPEvent* event)
                                            {
                                                auto& own = *static_cast<Deliveries*>(user);
                                                intoTheLibrary([&] { event->GetId(); });
                                                intoTheLibrary([&]
                                                               { own.iface->GetDisplayName(); });
                                                intoTheLibrary([&] { own.iface->GetDevices(); });
                                                ++own.pnp;
                                            });
        seen.camera->RegisterDeviceEvent(Handler);
        seen.camera->RegisterDeviceEventHandler(
            &seen,
            [](void* user, KXAPI2::Events::DeviceEvent* event)
            {
                auto& own = *static_cast<Deliveries*>(user);
                intoTheLibrary([&] { event->GetName(); });
                intoTheLibrary([&] { own.camera->GetRemoteNode("Width")->GetInt(); });
                intoTheLibrary([&] { own.camera->GetDisplayName(); });
                ++own.deviceEvents;
            });
        seen.stream->RegisterNewBufferEvent(Handler);
        seen.stream->RegisterNewBufferEventHandler(
            &seen,
            [](void* user, KXAPI2::Buffer* buffer)
            {
                auto& own = *static_cast<Deliveries*>(user);
                intoTheLibrary([&] { own.stream->GetIsGrabbing(); });
                intoTheLibrary([&] { buffer->GetTimestamp(); });
                intoTheLibrary([&] { buffer->QueueBuffer(); });
                ++own.buffers;
            });
        seen.stream->StartAcquisitionContinuous();

        // Every handler delivers before the close comes.
        const int pnp = seen.pnp, deviceEvents = seen.deviceEvents, delivered = seen.buffers;
        while (seen.pnp == pnp || seen.deviceEvents == deviceEvents || seen.buffers == delivered)
        {
            std::this_thread::yield();
            self->beat();
        }
        system->Close();
        self->beat();
        EXPECT_FALSE(system->IsOpen());
        EXPECT_FALSE(seen.iface->IsOpen());
        EXPECT_FALSE(seen.camera->IsOpen());
        EXPECT_FALSE(seen.stream->IsOpen());
        // No handler runs after the close.
        const int after = seen.pnp + seen.deviceEvents + seen.buffers;
        runFor(30);
        EXPECT_EQ(after, seen.pnp + seen.deviceEvents + seen.buffers);
    }
    // The sources use this test's locals.
    stopAll();
}

} // namespace
} // namespace stress
