// GenTL events against the simulated producer: how long a feature invalidation takes to send the
// next read of a cached feature to the camera, how long a PnP notification takes to reach its
// handler, and what a device event costs to receive and parse (its node map is built per event).
//
// Run: <build>/bin/bench_events [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "sharedlibs/Platform.h"
#include "tests/support/SimControl.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/EventPnPObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

namespace
{

// The simulated producer with its demo topology, the interface SimIf0 and camera KX0001 open.
class SimCamera
{
public:
    SimCamera()
    {
        unsetenv(SIMGEV_CONFIG_VARIABLE);
        if (registry.LoadStandAloneTLProducer(KX_BIN_DIR "/simgev.cti", &producer) != 0)
            return;
        control = reinterpret_cast<PSimGevControl>(
            KxPlatform::FindSymbol(producer->getLibraryHandle(), SIMGEV_CONTROL_NAME));
        bool8_t changed = false;
        if (control == nullptr || sim("reload") != "reloaded" || producer->open() != 0 ||
            producer->UpdateInterfaceList(&changed, 1000) != 0 ||
            producer->OpenInterface("SimIf0", &iface) != 0 ||
            iface->UpdateDeviceList(&changed, 1000) != 0 ||
            iface->OpenDevice("SimGev-KX0001", DEVICE_ACCESS_CONTROL, &device) != 0)
            device = nullptr;
    }
    ~SimCamera()
    {
        if (producer != nullptr)
            registry.UnloadStandAloneTLProducer(producer);
    }
    bool ready() const { return device != nullptr; }

    std::string sim(const std::string& command) { return simControlReply(control, command); }
    int64_t readWidth()
    {
        CGenicamNode* node = nullptr;
        int64_t value = -1;
        if (device->GetRemoteNode("Width", &node) == 0)
            node->getValueInt(&value);
        return value;
    }

    CConsumerBase registry;
    CProducerObj* producer = nullptr;
    PSimGevControl control = nullptr;
    CInterfaceObj* iface = nullptr;
    CDeviceObj* device = nullptr;
};

// From the producer's invalidation of Width (changed behind the node map's back) until a read
// of the cached feature answers the camera's new value.
void BM_FeatureInvalidationToPortRead(benchmark::State& state)
{
    SimCamera camera;
    if (!camera.ready())
    {
        state.SkipWithError("simulated camera not available");
        return;
    }
    int64_t width = camera.readWidth();
    for (auto _ : state)
    {
        state.PauseTiming();
        width = width == 640 ? 320 : 640;
        camera.sim("set KX0001 width=" + std::to_string(width));
        state.ResumeTiming();
        camera.sim("invalidate KX0001 Width");
        while (camera.readWidth() != width)
        {
        }
    }
}
BENCHMARK(BM_FeatureInvalidationToPortRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From the producer's PnP notification until its handler has been called on the worker thread.
void BM_PnPNotificationToHandler(benchmark::State& state)
{
    SimCamera camera;
    EventHandle handle = nullptr;
    if (!camera.ready() || camera.iface->RegisterModuleEvent(KX_EVENT_PNP, &handle, 1) != 0)
    {
        state.SkipWithError("simulated interface not available");
        return;
    }
    std::atomic<int> calls{0};
    CEventPnPObj event;
    event.RegisterEventHandler(
        &calls, nullptr,
        [](void* owner, void*) { static_cast<std::atomic<int>*>(owner)->fetch_add(1); },
        camera.iface, &event);
    int expected = 0;
    for (auto _ : state)
    {
        camera.sim("pnp SimIf0 1 KX0001");
        ++expected;
        while (calls.load() != expected)
        {
        }
    }
    event.UnregisterEventHandler();
    camera.iface->unregisterEvent(KX_EVENT_PNP);
}
BENCHMARK(BM_PnPNotificationToHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One device event received by a polling wait: data reads, node map of the event ID, name and
// time stamp.
void BM_PolledDeviceEvent(benchmark::State& state)
{
    SimCamera camera;
    EventHandle handle = nullptr;
    if (!camera.ready() || camera.device->RegisterDeviceEvent(EVENT_REMOTE_DEVICE, &handle, 1) != 0)
    {
        state.SkipWithError("simulated camera not available");
        return;
    }
    CEventDeviceEventObj event;
    for (auto _ : state)
    {
        camera.sim("device-event KX0001 9001");
        if (event.GetCurrentEvent(camera.device, 1000) != 0)
        {
            state.SkipWithError("no event");
            break;
        }
    }
    camera.device->unregisterEvent(EVENT_REMOTE_DEVICE);
}
BENCHMARK(BM_PolledDeviceEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
