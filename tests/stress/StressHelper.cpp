// A program the stress tests run as a child process, a user of the library's public classes:
//   stress-helper load    loads the library and returns at once;
//   stress-helper return  returns from main while the PnP, device-event and new-buffer handlers
//                         of the simulated camera KX0001 are busy calling into the library;
//   stress-helper exit    the same, but another thread of the program calls exit meanwhile;
//   stress-helper image   makes the image processor (exit code 3 when that fails).
// Exit code 0 unless the set-up fails (then 2, with a line on standard error).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tlconsumer/include/KXAPI2DataStream.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2Image.h"
#include "tlconsumer/include/KXAPI2System.h"
#include "SimWorld.h"

namespace
{

using KXAPI2::Events::Handler;

// What the handlers use; nothing of it is ever destroyed.
KXAPI2::Interface* g_iface = nullptr;
KXAPI2::Device* g_camera = nullptr;
std::atomic<int> g_pnp{0};
std::atomic<int> g_deviceEvents{0};
std::atomic<int> g_buffers{0};

// Runs call, which may fail with a code, times times: a handler's work on one delivery.
template <class Call> void work(Call&& call, int times = 20)
{
    for (int i = 0; i < times; ++i)
    {
        try
        {
            call();
        }
        catch (KXAPI2::Exceptions::IException&)
        {
        }
    }
}

void onPnP(void*, KXAPI2::Events::PnPEvent* event)
{
    work(
        [&]
        {
            event->GetId();
            g_iface->GetNode("InterfaceID");
            g_iface->GetDisplayName();
        });
    ++g_pnp;
}

void onDeviceEvent(void*, KXAPI2::Events::DeviceEvent* event)
{
    work(
        [&]
        {
            event->GetName();
            g_camera->GetRemoteNode("Width")->GetInt();
        });
    ++g_deviceEvents;
}

void onBuffer(void*, KXAPI2::Buffer* buffer)
{
    work(
        [&]
        {
            if (buffer != nullptr)
                buffer->GetPixelFormat();
            g_camera->GetRemoteNode("PixelFormat")->GetValue();
        });
    work(
        [&]
        {
            if (buffer != nullptr)
                buffer->QueueBuffer();
        },
        1);
    ++g_buffers;
}

bool everyHandlerDelivered(int times)
{
    return g_pnp >= times && g_deviceEvents >= times && g_buffers >= times;
}

// KX0001 acquiring and sending events, each kind to a handler; false when a step failed.
bool startHandlers(SimWorld& world)
{
    try
    {
        KXAPI2::SystemList* list =
            KXAPI2::SystemList::CreateInstanceFromPath(world.producerFolder().c_str());
        list->Refresh();
        KXAPI2::System* system = list->begin()->second;
        system->Open();
        system->GetInterfaces()->Refresh(100);
        g_iface = (*system->GetInterfaces())["SimIf0"];
        g_iface->Open();
        g_iface->GetDevices()->Refresh(100);
        g_camera = (*g_iface->GetDevices())["SimGev-KX0001"];
        g_camera->Open();

        g_iface->RegisterPnPEvent(Handler);
        g_iface->RegisterPnPEventHandler(nullptr, onPnP);
        g_camera->RegisterDeviceEvent(Handler);
        g_camera->RegisterDeviceEventHandler(nullptr, onDeviceEvent);
        KXAPI2::DataStreamList* streams = g_camera->GetDataStreams();
        streams->Refresh();
        KXAPI2::DataStream* stream = (*streams)["Stream0"];
        stream->Open();
        for (int i = 0; i < 4; ++i)
        {
            // Memory of the producer; the buffers stay to the process end.
            KXAPI2::Buffer* buffer = new KXAPI2::Buffer();
            stream->GetBufferList()->Add(buffer);
            buffer->QueueBuffer();
        }
        stream->RegisterNewBufferEvent(Handler);
        stream->RegisterNewBufferEventHandler(nullptr, onBuffer);
        stream->StartAcquisitionContinuous();
        return true;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        std::fprintf(stderr, "stress-helper: %s: %s\n", e.GetFunctionName().get(),
                     e.GetErrorDescription().get());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load")
        return 0;
    if (mode == "image")
    {
        try
        {
            KXAPI2::ImageProcessor::GetInstance();
            return 0;
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            std::fprintf(stderr, "%s\n", e.GetErrorDescription().get());
            return 3;
        }
    }
    if (mode != "return" && mode != "exit")
    {
        std::fprintf(stderr, "usage: stress-helper load|image|return|exit\n");
        return 2;
    }
    // Held by a global like the handlers' objects: it stays to the process end.
    static SimWorld* const world = new SimWorld();
    if (!startHandlers(*world))
        return 2;
    // Events until every handler has had a few, then a backlog that keeps them busy.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int backlog = 0; backlog < 20;)
    {
        world->controlCode("pnp SimIf0 1 KX0001");
        world->controlCode("device-event KX0001 9001");
        if (everyHandlerDelivered(2))
            ++backlog;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::chrono::steady_clock::now() > end)
        {
            std::fprintf(stderr, "stress-helper: handlers silent (%d PnP, %d device, %d buffer)\n",
                         g_pnp.load(), g_deviceEvents.load(), g_buffers.load());
            return 2;
        }
    }
    if (mode == "exit")
    {
        std::thread([] { std::exit(0); }).join();
    }
    return 0;
}
