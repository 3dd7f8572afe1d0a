// Netsora against the simulated cameras (offscreen): a full scan (refreshDevices to filled
// tables) by number of cameras on 4 interfaces and of the demo topology, and "Force-IP all" on
// unreachable cameras with ARP answered at once.
#include "app/ArpProbe.h"
#include "app/Netsora.h"
#include "app/NetsoraGlobals.h"
#include "tests/support/SimWorld.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMetaObject>

#include <memory>
#include <string>

namespace
{

// Interfaces SimIf0..3 (10.n.0.1/16) and `count` cameras spread over them; `reachable` false
// puts every camera outside its subnet.
std::string worldJson(int count, bool reachable)
{
    std::string json = "{\"vendor\":\"Kalvor\",\"interfaces\":[";
    for (int i = 0; i < 4; ++i)
    {
        json += (i ? "," : "") + std::string("{\"id\":\"SimIf") + std::to_string(i) +
                "\",\"ip\":\"10." + std::to_string(i) + ".0.1\",\"mask\":\"255.255.0.0\"}";
    }
    json += "],\"cameras\":[";
    for (int n = 0; n < count; ++n)
    {
        const int itf = n % 4;
        const int j = n / 4;
        const std::string host = std::to_string(1 + j / 200) + "." + std::to_string(10 + j % 200);
        json += (n ? "," : "") + std::string("{\"serial\":\"BX") + std::to_string(10000 + n) +
                "\",\"interface\":\"SimIf" + std::to_string(itf) +
                "\",\"mac\":" + std::to_string(0x024b58300000ull + n) + ",\"ip\":\"" +
                (reachable ? "10." + std::to_string(itf) + "." + host
                           : "169.254." + std::to_string(10 * itf + 1 + j / 200) + "." +
                                 std::to_string(10 + j % 200)) +
                "\",\"mask\":\"255.255.0.0\"}";
    }
    return json + "]}";
}

// A window on the simulator's producer folder with its first scan done.
struct Scene
{
    explicit Scene(SimWorld& world)
    {
        QDir::setCurrent(QString::fromStdString(world.producerFolder()));
        window = std::make_unique<Netsora>();
        window->initialScan();
    }
    std::unique_ptr<Netsora> window;
};

void BM_FullScan(benchmark::State& state)
{
    SimWorld world;
    if (state.range(0) > 0)
    {
        world.useConfig(worldJson(static_cast<int>(state.range(0)), true));
    }
    Scene scene(world);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(scene.window->refreshDevices());
    }
    state.counters["cameras"] = state.range(0) > 0 ? static_cast<double>(state.range(0)) : 5;
}
// 0 is the demo topology (2 interfaces, 5 cameras); 20 compares with the rescan of BM_ForceIpAll.
BENCHMARK(BM_FullScan)->Arg(0)->Arg(10)->Arg(20)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_ForceIpAll(benchmark::State& state)
{
    SimWorld world;
    const std::string json = worldJson(static_cast<int>(state.range(0)), false);
    const ArpRequest previous =
        setArpRequest([](uint32_t, uint8_t*, uint32_t*) { return int(ArpBadNetName); });
    for (auto _ : state)
    {
        state.PauseTiming();
        world.useConfig(json);
        Scene scene(world);
        state.ResumeTiming();
        QMetaObject::invokeMethod(scene.window.get(), "slot_ForceIpAll");
        state.PauseTiming();
        scene.window.reset();
        state.ResumeTiming();
    }
    setArpRequest(previous);
}
BENCHMARK(BM_ForceIpAll)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerNetsoraMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
