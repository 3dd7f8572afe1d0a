// A mixed soak: threads doing random public operations on the demo topology for a few seconds.
// Each camera worker owns one camera of the system list's tree (open and close it, read and
// write its nodes, acquire with a handler, register device events, drop its stream); a PnP
// worker registers interface events and plugs a camera nobody owns out and in; a stand-alone
// worker builds and ends a tree of its own on a copy of the producer. Between rounds the test
// thread ends the shared tree (release, system close or interface close) with the handlers
// still running.
// Kept out of the mix: closing or destroying an object while another thread calls it (a
// camera worker's device or its owners mid-call), polling waits, and refreshing a list while
// another thread refreshes or reads the same list (it crashes; the test thread refreshes the
// shared lists between rounds instead).
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;

// Lets the camera workers run between the test thread's ends of the shared tree: a worker
// runs a step inside, the test thread waits until none is inside.
class Rounds
{
public:
    // Runs step unless a pause is on.
    template <class Step> void inside(Step&& step)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (paused)
            {
                lock.unlock();
                std::this_thread::yield();
                return;
            }
            ++active;
        }
        struct Leave
        {
            Rounds* rounds;
            ~Leave()
            {
                std::lock_guard<std::mutex> lock(rounds->mutex);
                if (--rounds->active == 0)
                    rounds->idle.notify_all();
            }
        } leave{this};
        step();
    }

    // Runs end with no worker inside.
    template <class End> void between(End&& end)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            paused = true;
            idle.wait(lock, [this] { return active == 0; });
        }
        end();
        std::lock_guard<std::mutex> lock(mutex);
        paused = false;
    }

private:
    std::mutex mutex;
    std::condition_variable idle;
    bool paused = false;
    int active = 0;
};

std::atomic<int> g_frames{0};
std::atomic<int> g_events{0};

void onBuffer(void*, KXAPI2::Buffer* buffer)
{
    ++g_frames;
    if (buffer != nullptr)
        buffer->QueueBuffer();
}

void onDeviceEvent(void*, KXAPI2::Events::DeviceEvent* event)
{
    event->GetName();
    ++g_events;
}

void onPnP(void*, KXAPI2::Events::PnPEvent*)
{
    ++g_events;
}

// One camera of the shared tree and the worker's objects of it.
struct OwnedCamera
{
    OwnedCamera(const char* serial, const char* iface) : serial(serial), iface(iface) {}

    const char* serial;
    const char* iface;
    // Set between rounds when the test thread ended the camera's objects.
    bool ended = false;
    KXAPI2::Device* device = nullptr;
    KXAPI2::DataStream* stream = nullptr;
    // Buffers outlive the round: they are deleted once their stream is gone.
    std::unique_ptr<BufferSet> buffers;

    std::string id() const { return std::string("SimGev-") + serial; }
};

class MixedSoak : public StressTest
{
protected:
    // An interface of the shared tree (opened and listed between rounds).
    static KXAPI2::Interface* sharedInterface(const char* ifaceId)
    {
        KXAPI2::System* system = KXAPI2::SystemList::GetInstance()->begin()->second;
        return (*system->GetInterfaces())[ifaceId];
    }

    // The shared tree open and listed again: lists refreshed, system and interfaces opened.
    static void openTree()
    {
        KXAPI2::SystemList* list = KXAPI2::SystemList::GetInstance();
        list->Refresh();
        KXAPI2::System* system = list->begin()->second;
        if (!system->IsOpen())
        {
            // The interfaces of a closed system stay listed, closed for good.
            system->Open();
            system->GetInterfaces()->clear();
        }
        system->GetInterfaces()->Refresh(0);
        for (const char* id : {"SimIf0", "SimIf1"})
        {
            KXAPI2::Interface* iface = sharedInterface(id);
            if (!iface->IsOpen())
                iface->Open();
            iface->GetDevices()->Refresh(0);
        }
    }

    // One random step of a camera worker on its camera.
    void cameraStep(std::mt19937& random, OwnedCamera& own)
    {
        if (own.ended)
        {
            own.ended = false;
            own.device = nullptr;
            own.stream = nullptr;
            own.buffers.reset();
        }
        if (own.device == nullptr)
            own.device = (*sharedInterface(own.iface)->GetDevices())[own.id().c_str()];
        KXAPI2::Device* device = own.device;
        switch (random() % 8)
        {
        case 0: // the device's own texts
            device->GetDisplayName();
            device->IsOpen();
            break;
        case 1: // open or close the device
            if (device->IsOpen())
            {
                own.stream = nullptr;
                device->Close();
                own.buffers.reset();
            }
            else
                device->Open();
            break;
        case 2: // nodes
        case 3:
            if (device->IsOpen())
            {
                KXAPI2::Node* width = device->GetRemoteNode("Width");
                const int64_t value = width->GetInt();
                if (random() % 4 == 0)
                    width->SetInt(value == 640 ? 320 : 640);
                device->GetRemoteNode("PixelFormat")->GetValue();
                device->GetNode("DeviceID")->GetValue();
            }
            break;
        case 4: // start or stop acquisition with a handler
            if (!device->IsOpen())
                break;
            if (own.stream == nullptr)
                own.stream = listedStream(device);
            if (!own.stream->IsOpen())
            {
                own.buffers.reset();
                own.stream->Open();
                own.buffers.reset(new BufferSet(3, 1 << 20));
                own.buffers->queueOn(own.stream);
                acquireWithHandler(own.stream, nullptr, onBuffer);
            }
            else if (random() % 2 == 0)
                own.stream->StopAcquisition();
            else
                own.stream->Close();
            break;
        case 5: // drop the stream from the device's list
            if (device->IsOpen() && own.stream != nullptr)
            {
                own.stream = nullptr;
                device->GetDataStreams()->clear();
                own.buffers.reset();
            }
            break;
        case 6: // device events with a handler
            if (!device->IsOpen())
                break;
            if (random() % 3 == 0)
                device->UnregisterDeviceEvent();
            else
            {
                device->RegisterDeviceEvent(Handler);
                device->RegisterDeviceEventHandler(nullptr, onDeviceEvent);
                world.controlCode(std::string("device-event ") + own.serial + " 9001");
            }
            break;
        default: // frames on demand
            world.controlCode(std::string("frame ") + own.serial + " 2");
            break;
        }
    }

    // One random step of the PnP worker: interface events and a camera that comes and goes.
    void pnpStep(std::mt19937& random, bool& plugged)
    {
        KXAPI2::Interface* iface = sharedInterface("SimIf0");
        switch (random() % 4)
        {
        case 0:
            iface->RegisterPnPEvent(Handler);
            iface->RegisterPnPEventHandler(nullptr, onPnP);
            break;
        case 1:
            iface->UnregisterPnPEvent();
            break;
        case 2:
            world.controlCode("pnp SimIf0 1 KX0003");
            break;
        default:
            if (plugged)
                world.controlCode("remove-camera KX0003");
            else
                world.controlCode(R"(add-camera {"serial": "KX0003", "interface": "SimIf0",)"
                                  R"( "ip": "192.168.10.13", "mask": "255.255.255.0"})");
            plugged = !plugged;
            break;
        }
    }

    // A tree of its own, built and ended in one random way.
    static void ownTree(std::mt19937& random, const std::string& producer)
    {
        // The buffers go after the system, also when a step throws.
        BufferSet buffers(2, 320 * 240 * 3);
        std::unique_ptr<KXAPI2::System> system(new KXAPI2::System(producer.c_str()));
        system->Open();
        KXAPI2::InterfaceList* interfaces = system->GetInterfaces();
        interfaces->Refresh(0);
        KXAPI2::Interface* iface = (*interfaces)["SimIf1"];
        iface->Open();
        iface->GetDevices()->Refresh(0);
        KXAPI2::Device* device = (*iface->GetDevices())["SimGev-KX0005"];
        device->Open();
        device->GetRemoteNode("Width")->GetInt();
        if (random() % 2 == 0)
        {
            KXAPI2::DataStream* stream = listedStream(device);
            stream->Open();
            buffers.queueOn(stream);
            acquireWithHandler(stream, nullptr, onBuffer);
        }
        switch (random() % 3)
        {
        case 0:
            iface->Close();
            break;
        case 1:
            interfaces->clear();
            break;
        default:
            break;
        }
        system.reset();
    }
};

TEST_F(MixedSoak, RandomOperationsForAFewSeconds)
{
    const char* given = std::getenv("KX_SOAK_SEED");
    const uint32_t seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                                           : std::random_device()();
    std::printf("soak seed %u (KX_SOAK_SEED to repeat)\n", seed);
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    int soakMs = 3000;
    if (const char* ms = std::getenv("KX_SOAK_MS"))
        soakMs = std::atoi(ms);

    systemList();
    openTree();
    Rounds rounds;
    OwnedCamera cameras[] = {{"KX0001", "SimIf0"}, {"KX0004", "SimIf1"}, {"KX0005", "SimIf1"}};
    int index = 0;
    for (OwnedCamera& own : cameras)
    {
        auto random = std::make_shared<std::mt19937>(seed + ++index);
        repeat(std::string("camera ") + own.serial,
               [&, random] { rounds.inside([&] { cameraStep(*random, own); }); });
    }
    auto pnpRandom = std::make_shared<std::mt19937>(seed + ++index);
    auto plugged = std::make_shared<bool>(true);
    repeat("pnp",
           [&, pnpRandom, plugged] { rounds.inside([&] { pnpStep(*pnpRandom, *plugged); }); });
    auto ownRandom = std::make_shared<std::mt19937>(seed + ++index);
    const std::string producer = producerCopy();
    repeat("own tree", [ownRandom, producer] { ownTree(*ownRandom, producer); });

    std::mt19937 random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(soakMs);
    while (std::chrono::steady_clock::now() < end)
    {
        runFor(100 + static_cast<int>(random() % 300));
        const unsigned way = random() % 4;
        rounds.between(
            [&]
            {
                try
                {
                    if (way == 0)
                    {
                        KXAPI2::SystemList::ReleaseInstance();
                        systemList();
                    }
                    else if (way == 1)
                        KXAPI2::SystemList::GetInstance()->begin()->second->Close();
                    else if (way == 2)
                        sharedInterface("SimIf0")->Close();
                    openTree();
                }
                catch (KXAPI2::Exceptions::IException& e)
                {
                    ADD_FAILURE() << "ending the tree (" << way
                                  << "): " << e.GetFunctionName().get() << ": "
                                  << e.GetErrorDescription().get();
                }
                for (OwnedCamera& own : cameras)
                    own.ended =
                        own.ended || way < 2 || (way == 2 && std::string(own.iface) == "SimIf0");
            });
        self->beat();
    }
    stopAll();
    // The streams end before their buffers.
    KXAPI2::SystemList::ReleaseInstance();
    for (OwnedCamera& own : cameras)
        own.buffers.reset();
    std::printf("soak: %d frames, %d events\n", g_frames.load(), g_events.load());
}

} // namespace
} // namespace stress
