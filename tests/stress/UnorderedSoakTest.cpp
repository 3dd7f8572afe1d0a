// A soak with no order among ends: eight threads do random public operations on the demo
// topology (two interfaces, five cameras) for a minute: list refreshes, iterations and erases;
// opens and closes of the system, interfaces, devices and streams, and the release of the
// system list; node reads and writes; acquisition with a new-buffer handler; PnP and
// device-event registrations with handlers; cameras plugged out and in through the simulator.
// Closes, releases and registrations meet freely, also while handlers run; the handlers now and
// then erase and refresh an entry of a stand-alone system's device list.
// KX_SOAK_MS sets the time (default 60000), KX_SOAK_SEED repeats a run (the seed is printed).
// Kept out, as documented unsafe: using an element of a list, or iterating the list, while
// another thread refreshes, erases from or clears that same list (Interface::Close clears its
// device list, SystemList::ReleaseInstance all lists); and using a node after its module has
// closed (a node lives until its system, interface or device closes). A lock per list, and one
// per module over its nodes, keep those apart; nothing else is ordered.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

using KXAPI2::Events::Handler;

// A shared/exclusive lock that lets a waiting writer in before new readers. A thread that waits
// for it beats its watchdog worker, so that a hang names the threads stuck in the library.
class ListLock
{
public:
    void lockShared()
    {
        std::unique_lock<std::mutex> lock(mutex);
        waitUntil(lock, [this] { return !writing && writersWaiting == 0; });
        ++readers;
    }
    void unlockShared()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--readers == 0)
            changed.notify_all();
    }
    void lock()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++writersWaiting;
        waitUntil(lock, [this] { return !writing && readers == 0; });
        --writersWaiting;
        writing = true;
    }
    void unlock()
    {
        std::lock_guard<std::mutex> lock(mutex);
        writing = false;
        changed.notify_all();
    }

private:
    template <class Ready> void waitUntil(std::unique_lock<std::mutex>& lock, Ready ready)
    {
        while (!changed.wait_for(lock, std::chrono::milliseconds(100), ready))
            if (Watchdog::Worker* worker = StressTest::currentWorker())
                worker->beat();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int readers = 0;
    int writersWaiting = 0;
    bool writing = false;
};

// The locks one operation holds, taken in the order system list, interface list, device list,
// stream list, module nodes (system, interfaces, devices) and left in reverse.
class Held
{
public:
    ~Held()
    {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            it->second ? it->first->unlock() : it->first->unlockShared();
    }
    void shared(ListLock& lock)
    {
        lock.lockShared();
        taken.emplace_back(&lock, false);
    }
    void exclusive(ListLock& lock)
    {
        lock.lock();
        taken.emplace_back(&lock, true);
    }

private:
    std::vector<std::pair<ListLock*, bool>> taken;
};

struct Camera
{
    const char* serial;
    int iface;
    std::string id() const { return std::string("SimGev-") + serial; }
};

const Camera kCameras[] = {
    {"KX0001", 0}, {"KX0002", 0}, {"KX0003", 0}, {"KX0004", 1}, {"KX0005", 1}};
const char* const kInterfaces[] = {"SimIf0", "SimIf1"};

std::atomic<int> g_frames{0};
std::atomic<int> g_events{0};
std::atomic<int> g_otherEnds{0};
// The stand-alone system's device list the handlers change.
KXAPI2::DeviceList* g_other = nullptr;

// Now and then a handler erases and refreshes an entry of the stand-alone system's list.
void maybeEndOther(uint64_t tick)
{
    if (tick % 8 != 0)
        return;
    try
    {
        g_other->erase("SimGev-KX0004");
        g_other->Refresh(0);
        ++g_otherEnds;
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
}

void onBuffer(void*, KXAPI2::Buffer* buffer)
{
    const int frame = ++g_frames;
    try
    {
        if (buffer != nullptr)
        {
            buffer->GetFrameID();
            buffer->QueueBuffer();
        }
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    maybeEndOther(frame);
}

void onDeviceEvent(void*, KXAPI2::Events::DeviceEvent* event)
{
    const int seen = ++g_events;
    try
    {
        event->GetName();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    maybeEndOther(seen);
}

void onPnP(void*, KXAPI2::Events::PnPEvent* event)
{
    const int seen = ++g_events;
    try
    {
        event->GetId();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    maybeEndOther(seen);
}

// The operations of the soak and how often each comes (per mille): the tree is opened far more
// often than it is ended, so that acquisitions and handlers run between the ends.
enum Operation
{
    Release,
    SystemClose,
    OpenTree,
    InterfaceList,
    InterfaceClose,
    DeviceList,
    DeviceListIteration,
    DeviceClose,
    DeviceOpen,
    Nodes,
    StreamList,
    Acquisition,
    DeviceEvents,
    PnP,
    Plug,
    CameraEvents,
    Frames
};

const std::pair<Operation, unsigned> kOperations[] = {{Release, 2},
                                                      {SystemClose, 4},
                                                      {OpenTree, 120},
                                                      {InterfaceList, 6},
                                                      {InterfaceClose, 6},
                                                      {DeviceList, 12},
                                                      {DeviceListIteration, 40},
                                                      {DeviceClose, 20},
                                                      {DeviceOpen, 80},
                                                      {Nodes, 200},
                                                      {StreamList, 40},
                                                      {Acquisition, 200},
                                                      {DeviceEvents, 60},
                                                      {PnP, 60},
                                                      {Plug, 10},
                                                      {CameraEvents, 70},
                                                      {Frames, 70}};

Operation pick(std::mt19937& random)
{
    unsigned roll = random() % 1000;
    for (const auto& operation : kOperations)
    {
        if (roll < operation.second)
            return operation.first;
        roll -= operation.second;
    }
    return Frames;
}

class UnorderedSoak : public StressTest
{
protected:
    // One random operation.
    void step(std::mt19937& random)
    {
        const size_t cameraIndex = random() % 5;
        const Camera& camera = kCameras[cameraIndex];
        const int ifaceIndex = static_cast<int>(random() % 2);
        const char* ifaceId = kInterfaces[ifaceIndex];
        Held held;
        switch (pick(random))
        {
        case Release: // the system list released and made again
            held.exclusive(systems);
            KXAPI2::SystemList::ReleaseInstance();
            systemList();
            break;
        case SystemClose: // the system closed (which ends the nodes of the whole tree)
            held.shared(systems);
            for (ListLock& lock : nodes)
                held.exclusive(lock);
            sharedSystem()->Close();
            break;
        case OpenTree: // the tree opened and listed again
            openTree(held, ifaceIndex);
            break;
        case InterfaceList: // the interface list refreshed, now and then cleared first
            held.shared(systems);
            held.exclusive(interfaces);
            if (random() % 4 == 0)
                sharedSystem()->GetInterfaces()->clear();
            sharedSystem()->GetInterfaces()->Refresh(0);
            break;
        case InterfaceClose: // an interface closed (which empties its device list)
            held.shared(systems);
            held.shared(interfaces);
            held.exclusive(devices[ifaceIndex]);
            held.exclusive(nodes[1 + ifaceIndex]);
            sharedInterface(ifaceId)->Close();
            break;
        case DeviceList: // a device list refreshed, an entry erased or the list cleared
        {
            held.shared(systems);
            held.shared(interfaces);
            held.exclusive(devices[ifaceIndex]);
            KXAPI2::DeviceList* list = sharedInterface(ifaceId)->GetDevices();
            const unsigned way = random() % 6;
            if (way == 0)
                list->erase(kCameras[random() % 5].id().c_str());
            else if (way == 1)
                list->clear();
            list->Refresh(0);
            break;
        }
        case DeviceListIteration: // a device list iterated
        {
            held.shared(systems);
            held.shared(interfaces);
            held.shared(devices[ifaceIndex]);
            KXAPI2::DeviceList* list = sharedInterface(ifaceId)->GetDevices();
            for (auto it = list->begin(); it != list->end(); ++it)
                it->second->GetDisplayName();
            break;
        }
        case DeviceClose: // a device closed
        {
            KXAPI2::Device* device = cameraDevice(held, camera);
            held.exclusive(nodes[3 + cameraIndex]);
            device->Close();
            break;
        }
        case DeviceOpen: // a device opened
            cameraDevice(held, camera)->Open();
            break;
        case Nodes: // nodes of the camera, its device module, interface and system
        {
            KXAPI2::Device* device = cameraDevice(held, camera);
            held.shared(nodes[0]);
            held.shared(nodes[1 + camera.iface]);
            held.shared(nodes[3 + cameraIndex]);
            KXAPI2::Node* width = device->GetRemoteNode("Width");
            const int64_t value = width->GetInt();
            if (random() % 4 == 0)
                width->SetInt(value == 640 ? 320 : 640);
            device->GetRemoteNode("PixelFormat")->GetValue();
            device->GetNode("DeviceID")->GetValue();
            device->GetParent()->GetNode("InterfaceID")->GetValue();
            sharedSystem()->GetNode("TLVendorName")->GetValue();
            break;
        }
        case StreamList: // a stream list refreshed or its stream erased
        {
            KXAPI2::Device* device = cameraDevice(held, camera);
            held.exclusive(streams[cameraIndex]);
            KXAPI2::DataStreamList* list = device->GetDataStreams();
            if (random() % 3 == 0)
                list->erase("Stream0");
            list->Refresh();
            break;
        }
        case Acquisition: // acquisition with a handler started, watched, stopped or closed
        {
            KXAPI2::Device* device = cameraDevice(held, camera);
            held.shared(streams[cameraIndex]);
            KXAPI2::DataStreamList* list = device->GetDataStreams();
            if (list->size() == 0)
                break;
            acquisitionStep(random, (*list)["Stream0"]);
            break;
        }
        case DeviceEvents: // device events registered with a handler, or unregistered
        {
            KXAPI2::Device* device = cameraDevice(held, camera);
            if (random() % 3 == 0)
                device->UnregisterDeviceEvent();
            else
            {
                device->RegisterDeviceEvent(Handler);
                device->RegisterDeviceEventHandler(nullptr, onDeviceEvent);
            }
            break;
        }
        case PnP: // PnP registered with a handler, or unregistered
        {
            held.shared(systems);
            held.shared(interfaces);
            KXAPI2::Interface* iface = sharedInterface(ifaceId);
            if (random() % 3 == 0)
                iface->UnregisterPnPEvent();
            else
            {
                iface->RegisterPnPEvent(Handler);
                iface->RegisterPnPEventHandler(nullptr, onPnP);
            }
            break;
        }
        case Plug: // a camera plugged out or in
            if (random() % 2 == 0)
                world.controlCode("remove-camera KX0003");
            else
                world.controlCode(R"(add-camera {"serial": "KX0003", "interface": "SimIf0",)"
                                  R"( "ip": "192.168.10.13", "mask": "255.255.255.0"})");
            break;
        case CameraEvents: // events from the cameras
            world.controlCode(std::string("pnp ") + kInterfaces[camera.iface] + " 1 " +
                              camera.serial);
            world.controlCode(std::string("device-event ") + camera.serial + " 9001");
            break;
        case Frames: // frames on demand
            world.controlCode(std::string("frame ") + camera.serial + " 2");
            break;
        }
    }

    // The system opened (its interfaces listed anew after a close), an interface opened and
    // its device list refreshed.
    void openTree(Held& held, int ifaceIndex)
    {
        held.shared(systems);
        KXAPI2::System* system = sharedSystem();
        if (!system->IsOpen())
        {
            held.exclusive(interfaces);
            system->Open();
            // The interfaces of a closed system stay listed, closed for good.
            system->GetInterfaces()->clear();
            system->GetInterfaces()->Refresh(0);
            return;
        }
        held.shared(interfaces);
        held.exclusive(devices[ifaceIndex]);
        KXAPI2::Interface* iface = sharedInterface(kInterfaces[ifaceIndex]);
        if (!iface->IsOpen())
            iface->Open();
        iface->GetDevices()->Refresh(0);
    }

    // The camera's device, its lists held for use.
    KXAPI2::Device* cameraDevice(Held& held, const Camera& camera)
    {
        held.shared(systems);
        held.shared(interfaces);
        held.shared(devices[camera.iface]);
        KXAPI2::Interface* iface = sharedInterface(kInterfaces[camera.iface]);
        return (*iface->GetDevices())[camera.id().c_str()];
    }

    void acquisitionStep(std::mt19937& random, KXAPI2::DataStream* stream)
    {
        if (!stream->IsOpen())
        {
            stream->Open();
            for (int i = 0; i < 3; ++i)
            {
                // Memory of the producer; the buffers go at the end of the soak.
                KXAPI2::Buffer* buffer = keep(new KXAPI2::Buffer());
                stream->GetBufferList()->Add(buffer);
                buffer->QueueBuffer();
            }
            acquireWithHandler(stream, nullptr, onBuffer);
            return;
        }
        switch (random() % 8)
        {
        case 0:
            stream->StopAcquisition();
            break;
        case 1:
            stream->UnregisterNewBufferEvent();
            break;
        case 2:
            stream->GetBufferList()->clear();
            break;
        case 3:
            stream->Close();
            break;
        default:
            stream->GetIsGrabbing();
            stream->GetBufferList()->GetDeliveredCount();
            break;
        }
    }

    // Thrown when the system list is empty (its making failed): the step ends.
    struct NoSystem
    {
    };

    static KXAPI2::System* sharedSystem()
    {
        KXAPI2::SystemList* list = KXAPI2::SystemList::GetInstance();
        if (list->size() == 0)
            throw NoSystem();
        return list->begin()->second;
    }

    static KXAPI2::Interface* sharedInterface(const char* id)
    {
        return (*sharedSystem()->GetInterfaces())[id];
    }

    KXAPI2::Buffer* keep(KXAPI2::Buffer* buffer)
    {
        std::lock_guard<std::mutex> guard(kept);
        buffers.emplace_back(buffer);
        return buffer;
    }

    ListLock systems;
    ListLock interfaces;
    ListLock devices[2];
    ListLock streams[5];
    // The nodes of the system, the interfaces and the devices.
    ListLock nodes[1 + 2 + 5];
    std::mutex kept;
    std::vector<std::unique_ptr<KXAPI2::Buffer>> buffers;
};

TEST_F(UnorderedSoak, RandomOperationsOfEightThreads)
{
    const char* given = std::getenv("KX_SOAK_SEED");
    const uint32_t seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                                           : std::random_device()();
    std::printf("soak seed %u (KX_SOAK_SEED to repeat)\n", seed);
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    const char* ms = std::getenv("KX_SOAK_MS");
    const int soakMs = ms != nullptr ? std::atoi(ms) : 60000;

    KXAPI2::System other(producerCopy().c_str());
    other.Open();
    other.GetInterfaces()->Refresh(100);
    KXAPI2::Interface* otherIface = (*other.GetInterfaces())["SimIf1"];
    otherIface->Open();
    g_other = otherIface->GetDevices();
    g_other->Refresh(100);

    systemList();
    for (uint32_t t = 0; t < 8; ++t)
    {
        auto random = std::make_shared<std::mt19937>(seed + t);
        repeat("worker " + std::to_string(t),
               [this, random]
               {
                   // A pause, so that opened trees live a while between ends.
                   std::this_thread::sleep_for(std::chrono::microseconds((*random)() % 500));
                   try
                   {
                       step(*random);
                   }
                   catch (NoSystem&)
                   {
                   }
               });
    }
    for (int elapsed = 0; elapsed < soakMs; elapsed += 100)
        runFor(100);
    stopAll();
    // The handlers stop with their objects; the buffers go after their streams.
    KXAPI2::SystemList::ReleaseInstance();
    buffers.clear();
    std::printf("soak: %d frames, %d events, %d ends by handlers\n", g_frames.load(),
                g_events.load(), g_otherEnds.load());
    if (soakMs >= 10000)
    {
        EXPECT_GT(g_frames.load(), 0) << "no acquisition ran";
        EXPECT_GT(g_events.load(), 0) << "no event handler ran";
    }
}

} // namespace
} // namespace stress
