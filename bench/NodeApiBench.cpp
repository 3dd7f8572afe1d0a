// Cost of the public node call frame: one Integer read through KXAPI2::Node (gate, checks,
// operation, trace test) against the same read on the node engine, and a node map lookup.
//
// Run: <build>/bin/bench_node_api [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "tlconsumer/include/KXAPI2Node.h"
#include "tests/support/Description.h"

namespace
{

const std::string& description()
{
    static const std::string xml = describe(
        devicePortAndRoot("<pFeature>Width</pFeature>") +
        "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>0</Min><Max>4096</Max></Integer>"
        "<IntReg Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>"
        "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>");
    return xml;
}

void BM_EngineGetValueInt(benchmark::State& state)
{
    ParsedDescription parsed(description());
    CGenicamNode* width = parsed.feature("Width");
    for (auto _ : state)
    {
        int64_t value = 0;
        benchmark::DoNotOptimize(width->getValueInt(&value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EngineGetValueInt);

void BM_PublicNodeGetInt(benchmark::State& state)
{
    ParsedDescription parsed(description());
    KXAPI2::Node* width = parsed.feature("Width");
    for (auto _ : state)
        benchmark::DoNotOptimize(width->GetInt());
}
BENCHMARK(BM_PublicNodeGetInt);

void BM_PublicNodeMapGetNode(benchmark::State& state)
{
    ParsedDescription parsed(description());
    KXAPI2::NodeMap* features = parsed.parser->getNodeMapFlat(parsed.parser->ownerPortName);
    const KXAPI2::String name("Width");
    for (auto _ : state)
        benchmark::DoNotOptimize(features->GetNode(name));
}
BENCHMARK(BM_PublicNodeMapGetNode);

} // namespace

BENCHMARK_MAIN();
