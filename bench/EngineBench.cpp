// Node engine benchmarks on real descriptions: building the node map of a description
// (preprocessing, parsing, reading, linking, per-port split, user maps), its peak heap use,
// and one Integer read through an in-memory port, cached and uncached.
//
// Run: <build>/bin/bench_genicam_engine [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>

#include "tests/support/MemoryPort.h"
#include "tests/support/NodeMapDump.h"
#include "tlconsumer/genicam/GenICamParser.h"

// ---- Heap accounting: every allocation of the process goes through these ---------------

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);
}

namespace
{
// Accounting runs only while a memory figure is taken, so timed loops pay nothing for it.
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_heapInUse{0};
std::atomic<int64_t> g_heapPeak{0};

void noteAlloc(void* p)
{
    if (!p || !g_counting.load(std::memory_order_relaxed))
        return;
    const int64_t now = g_heapInUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                        static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now))
    {
    }
}

void noteFree(void* p)
{
    if (p && g_counting.load(std::memory_order_relaxed))
        g_heapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
} // namespace

extern "C"
{
    void* malloc(size_t n)
    {
        void* p = __libc_malloc(n);
        noteAlloc(p);
        return p;
    }
    void* calloc(size_t n, size_t size)
    {
        void* p = __libc_calloc(n, size);
        noteAlloc(p);
        return p;
    }
    void* realloc(void* old, size_t n)
    {
        noteFree(old);
        void* p = __libc_realloc(old, n);
        if (p)
            noteAlloc(p);
        else if (old && n != 0)
            noteAlloc(old);
        return p;
    }
    void free(void* p)
    {
        noteFree(p);
        __libc_free(p);
    }
    void* memalign(size_t alignment, size_t n)
    {
        void* p = __libc_memalign(alignment, n);
        noteAlloc(p);
        return p;
    }
    void* aligned_alloc(size_t alignment, size_t n)
    {
        return memalign(alignment, n);
    }
    int posix_memalign(void** out, size_t alignment, size_t n)
    {
        void* p = memalign(alignment, n);
        if (!p)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

// ---- Benchmarks ---------------------------------------------------------------------------

namespace
{

const char* const kLargest[] = {"Basler-a2A2600-20gmBAS.xml", "Basler-acA640-300gm.xml",
                                "Basler-acA2040-35gm.xml"};
const char* const kSmall = "aravis_fake_camera.xml";

std::string loadCorpus(const std::string& name, std::string* error)
{
    std::string text;
    if (!loadDescriptionFile(std::string(KX_CORPUS_DIR) + "/" + name, &text, error))
        return std::string();
    return stripDeviceIdLine(text);
}

void BM_Build(benchmark::State& state, const char* file)
{
    std::string error;
    const std::string xml = loadCorpus(file, &error);
    if (xml.empty())
    {
        state.SkipWithError(("corpus file missing: " + error).c_str());
        return;
    }
    CMemoryPort port("Device");
    CTestConfig config;
    config.record = false;

    // One untimed build for the memory figures: heap growth from before construction, at its
    // peak and when construction ended.
    g_heapInUse.store(0);
    g_heapPeak.store(0);
    g_counting.store(true);
    const int64_t base = 0;
    size_t nodes = 0;
    size_t features = 0;
    int64_t retained = 0;
    {
        CGenICamParser parser(xml, &port, &config);
        nodes = parser.allNodes.size();
        features = parser.getNodeMapFlat("Device")->size();
        retained = g_heapInUse.load() - base;
    }
    const int64_t peak = g_heapPeak.load() - base;
    g_counting.store(false);

    // Timed: construction only (parse, link, split, user maps); tear-down is untimed.
    for (auto _ : state)
    {
        CGenICamParser* parser = new CGenICamParser(xml, &port, &config);
        benchmark::DoNotOptimize(parser->getNodeMapFlat("Device"));
        state.PauseTiming();
        delete parser;
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["features"] = static_cast<double>(features);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["retained_MB"] = static_cast<double>(retained) / (1024.0 * 1024.0);
    state.counters["xml_MB"] = static_cast<double>(xml.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(xml.size()));
}

// An Integer feature whose value is an IntReg: "Width" when it is one, else the first such.
CGenicamNode* integerOverIntReg(NodeMap* flat, std::string* name)
{
    auto qualifies = [](CGenicamNode* n)
    {
        CGenicamNode* reg = n ? n->link(NodeLinkId::pValue).node : nullptr;
        return n && n->kind() == NodeKind::Integer && reg && reg->kind() == NodeKind::IntReg;
    };
    if (qualifies(flat->nodeOf("Width")))
    {
        *name = "Width";
        return flat->nodeOf("Width");
    }
    for (auto& entry : *flat)
    {
        if (qualifies(entry.second.node))
        {
            *name = entry.first;
            return entry.second.node;
        }
    }
    return nullptr;
}

void BM_ReadInteger(benchmark::State& state, const char* file, bool cached)
{
    std::string error;
    const std::string xml = loadCorpus(file, &error);
    if (xml.empty())
    {
        state.SkipWithError(("corpus file missing: " + error).c_str());
        return;
    }
    CMemoryPort port("Device", CMemoryPort::Fill::Hash, 0);
    CTestConfig config;
    config.record = false;
    CGenICamParser parser(xml, &port, &config);
    std::string name;
    CGenicamNode* node = integerOverIntReg(parser.getNodeMapFlat("Device"), &name);
    if (!node)
    {
        state.SkipWithError("no Integer over an IntReg");
        return;
    }
    CGenicamNode* reg = node->link(NodeLinkId::pValue).node;
    reg->setCachingMode(cached ? "WriteThrough" : "NoCache");
    int64_t value = 0;
    if (const char* failure = node->getValueInt(&value))
    {
        state.SkipWithError(failure);
        return;
    }
    const int64_t readsBefore = port.reads;
    for (auto _ : state)
    {
        node->getValueInt(&value);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(name);
    state.counters["port_reads_per_iter"] =
        static_cast<double>(port.reads - readsBefore) / static_cast<double>(state.iterations());
}

void registerAll()
{
    for (const char* file : kLargest)
        benchmark::RegisterBenchmark((std::string("Build/") + file).c_str(), BM_Build, file)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Build/") + kSmall).c_str(), BM_Build, kSmall)
        ->Unit(benchmark::kMicrosecond);
    for (const char* file : {kLargest[0], kLargest[1], kLargest[2], kSmall})
    {
        benchmark::RegisterBenchmark((std::string("ReadInteger/cached/") + file).c_str(),
                                     BM_ReadInteger, file, true);
        benchmark::RegisterBenchmark((std::string("ReadInteger/uncached/") + file).c_str(),
                                     BM_ReadInteger, file, false);
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
