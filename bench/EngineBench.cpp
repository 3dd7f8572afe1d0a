// Node engine benchmarks on real descriptions: building the node map of a description
// (preprocessing, parsing, reading, linking, per-port split, user maps), its peak heap use,
// and one Integer read through an in-memory port, cached and uncached. The scaling case builds
// generated descriptions of 1k to 200k nodes, so the per-node cost shows across sizes.
//
// Run: <build>/bin/bench_genicam_engine [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <string>

#include "sharedlibs/Platform.h"
#include "tests/support/Description.h"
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

// The large blocks node maps take of the system count as heap.
void noteLargeBlock(int64_t change)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    const int64_t now = g_heapInUse.fetch_add(change) + change;
    int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now))
    {
    }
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

// Builds xml once untimed for the memory figures, then times construction only (parse, link,
// split, user maps; tear-down untimed). Counters: nodes, flat features, peak and retained
// heap of the build, the XML size, and the build time and peak heap per node.
void measureBuild(benchmark::State& state, const std::string& xml)
{
    CMemoryPort port("Device");
    CTestConfig config;
    config.record = false;

    g_heapInUse.store(0);
    g_heapPeak.store(0);
    g_counting.store(true);
    size_t nodes = 0;
    size_t features = 0;
    int64_t retained = 0;
    {
        CGenICamParser parser(xml, &port, &config);
        nodes = parser.allNodes.size();
        features = parser.getNodeMapFlat("Device")->size();
        retained = g_heapInUse.load();
    }
    const int64_t peak = g_heapPeak.load();
    g_counting.store(false);

    for (auto _ : state)
    {
        CGenICamParser* parser = new CGenICamParser(xml, &port, &config);
        benchmark::DoNotOptimize(parser->getNodeMapFlat("Device"));
        state.PauseTiming();
        delete parser;
        state.ResumeTiming();
    }
    const double perNode = nodes ? 1.0 / static_cast<double>(nodes) : 0.0;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["features"] = static_cast<double>(features);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["retained_MB"] = static_cast<double>(retained) / (1024.0 * 1024.0);
    state.counters["xml_MB"] = static_cast<double>(xml.size()) / (1024.0 * 1024.0);
    state.counters["peak_KB_per_node"] = static_cast<double>(peak) / 1024.0 * perNode;
    // Build time per node (CPU seconds per iteration and node).
    state.counters["time_per_node"] = benchmark::Counter(
        static_cast<double>(nodes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(xml.size()));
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
    measureBuild(state, xml);
}

// Nodes of one group of the generated description.
constexpr int kGroupNodes = 18;
// Groups per category block below Root.
constexpr int kGroupsPerBlock = 100;

// A description of about nodes nodes in the mix of camera descriptions, as groups of
// kGroupNodes: an Integer over an IntReg whose cache a mode register invalidates, available
// through an IntSwissKnife; a Float over two Converters over an IntReg; an Enumeration of
// three entries over a MaskedIntReg; a Boolean over a one-bit MaskedIntReg; a Command over a
// write-only IntReg; and the group's category. Root reaches the groups through blocks.
std::string generatedDescription(int nodes)
{
    const int groups = std::max(1, nodes / kGroupNodes);
    std::string body;
    body.reserve(static_cast<size_t>(groups) * 2600);
    std::string root;
    std::string block;
    for (int g = 0; g < groups; ++g)
    {
        const std::string n = std::to_string(g);
        auto reg = [&](const char* kind, const std::string& name, int offset, const char* access,
                       const std::string& extra)
        {
            body += std::string("<") + kind + " Name=\"" + name + n + "\"><Address>" +
                    std::to_string(0x10000 + g * 0x20 + offset) +
                    "</Address><Length>4</Length><AccessMode>" + access +
                    "</AccessMode><pPort>Device</pPort>" + extra +
                    "<Endianess>BigEndian</Endianess></" + kind + ">";
        };
        body += "<Integer Name=\"Width" + n + "\"><pIsAvailable>WidthAvailable" + n +
                "</pIsAvailable><pValue>WidthReg" + n +
                "</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>";
        reg("IntReg", "WidthReg", 0, "RW", "<pInvalidator>ModeReg" + n + "</pInvalidator>");
        body += "<IntSwissKnife Name=\"WidthAvailable" + n + "\"><pVariable Name=\"M\">ModeReg" +
                n + "</pVariable><Formula>M &lt;&gt; 2</Formula></IntSwissKnife>";
        body += "<Float Name=\"Gain" + n + "\"><pValue>GainDb" + n +
                "</pValue><Min>0</Min><Max>48</Max><Unit>dB</Unit></Float>";
        body += "<Converter Name=\"GainDb" + n +
                "\"><FormulaTo>FROM * 10</FormulaTo>"
                "<FormulaFrom>TO / 10</FormulaFrom><pValue>GainRaw" +
                n + "</pValue></Converter>";
        body += "<Converter Name=\"GainRaw" + n + "\"><pVariable Name=\"S\">GainStep" + n +
                "</pVariable><FormulaTo>FROM * S</FormulaTo><FormulaFrom>TO / S</FormulaFrom>"
                "<pValue>GainReg" +
                n + "</pValue></Converter>";
        body += "<Integer Name=\"GainStep" + n + "\"><Value>4</Value></Integer>";
        reg("IntReg", "GainReg", 4, "RW", "");
        body += "<Enumeration Name=\"Mode" + n +
                "\">"
                "<EnumEntry Name=\"Mode" +
                n +
                "Off\"><Value>0</Value></EnumEntry>"
                "<EnumEntry Name=\"Mode" +
                n +
                "Once\"><Value>1</Value></EnumEntry>"
                "<EnumEntry Name=\"Mode" +
                n +
                "Continuous\"><Value>2</Value></EnumEntry>"
                "<pValue>ModeReg" +
                n + "</pValue></Enumeration>";
        reg("MaskedIntReg", "ModeReg", 8, "RW", "<LSB>7</LSB><MSB>0</MSB>");
        body += "<Boolean Name=\"Enable" + n + "\"><pValue>EnableReg" + n +
                "</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>";
        reg("MaskedIntReg", "EnableReg", 12, "RW", "<Bit>0</Bit>");
        body += "<Command Name=\"Start" + n + "\"><pValue>StartReg" + n +
                "</pValue><CommandValue>1</CommandValue></Command>";
        reg("IntReg", "StartReg", 16, "WO", "");
        body += "<Category Name=\"Group" + n + "\"><pFeature>Width" + n +
                "</pFeature><pFeature>Gain" + n + "</pFeature><pFeature>Mode" + n +
                "</pFeature><pFeature>Enable" + n + "</pFeature><pFeature>Start" + n +
                "</pFeature></Category>";
        block += "<pFeature>Group" + n + "</pFeature>";
        if ((g + 1) % kGroupsPerBlock == 0 || g + 1 == groups)
        {
            const std::string b = std::to_string(g / kGroupsPerBlock);
            body += "<Category Name=\"Block" + b + "\">" + block + "</Category>";
            root += "<pFeature>Block" + b + "</pFeature>";
            block.clear();
        }
    }
    return describe(devicePortAndRoot(root) + body);
}

// Generated descriptions are checked once per size, before the first build is timed.
bool generatedSound(benchmark::State& state, int wanted, const std::string& xml)
{
    CMemoryPort port("Device");
    CTestConfig config;
    CGenICamParser parser(xml, &port, &config);
    const size_t groups = static_cast<size_t>(std::max(1, wanted / kGroupNodes));
    NodeMap* flat = parser.getNodeMapFlat("Device");
    if (flat->size() != groups * 5)
    {
        state.SkipWithError("generated description lost features");
        return false;
    }
    for (const char* name : {"Width0", "Gain0", "Mode0", "Enable0"})
    {
        std::string value;
        CGenicamNode* node = flat->nodeOf(name);
        if (const char* failure = node ? node->getValue(&value) : "missing")
        {
            state.SkipWithError((std::string(name) + ": " + failure).c_str());
            return false;
        }
    }
    return true;
}

// CPU seconds of the calling thread.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// This program's path, for the runs in a fresh process.
std::string g_self;
const char* const kBuildOnce = "--build-once=";

// In a fresh process: generates the description of nodes nodes, builds it once and prints
// the build's CPU seconds.
int buildOnce(int nodes)
{
    const std::string xml = generatedDescription(nodes);
    CMemoryPort port("Device");
    CTestConfig config;
    config.record = false;
    const double start = threadSeconds();
    CGenICamParser* parser = new CGenICamParser(xml, &port, &config);
    benchmark::DoNotOptimize(parser->getNodeMapFlat("Device"));
    const double seconds = threadSeconds() - start;
    printf("%.9f\n", seconds);
    fflush(stdout);
    delete parser;
    return 0;
}

// One build of a generated description in a fresh process per iteration: the first build of
// a program, against the repeated builds of BuildGenerated.
void BM_BuildGeneratedFresh(benchmark::State& state)
{
    const int wanted = static_cast<int>(state.range(0));
    const std::string command = g_self + " " + kBuildOnce + std::to_string(wanted);
    for (auto _ : state)
    {
        FILE* child = popen(command.c_str(), "r");
        double seconds = -1.0;
        if (!child || fscanf(child, "%lf", &seconds) != 1)
            seconds = -1.0;
        if (child)
            pclose(child);
        if (seconds < 0)
        {
            state.SkipWithError("the fresh build did not report");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["nodes"] = static_cast<double>(wanted);
    state.counters["time_per_node"] = benchmark::Counter(
        static_cast<double>(wanted),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// "Sum", summing variables variables (each an Integer of its own): an IntSwissKnife, or an
// IntConverter that adds them to its value (an Integer of value 0).
std::string sumDescription(int variables, bool converter)
{
    const char* kind = converter ? "IntConverter" : "IntSwissKnife";
    std::string body = std::string("<") + kind + " Name=\"Sum\">";
    std::string formula = converter ? "TO" : "";
    std::string values;
    for (int i = 0; i < variables; ++i)
    {
        const std::string n = std::to_string(i);
        body += "<pVariable Name=\"V" + n + "\">Value" + n + "</pVariable>";
        formula += (i || converter ? "+V" : "V") + n;
        values += "<Integer Name=\"Value" + n + "\"><Value>" + n + "</Value></Integer>";
    }
    if (converter)
    {
        body += "<FormulaTo>FROM</FormulaTo><FormulaFrom>" + formula +
                "</FormulaFrom><pValue>Raw</pValue></IntConverter>";
        values += "<Integer Name=\"Raw\"><Value>0</Value></Integer>";
    }
    else
    {
        body += "<Formula>" + formula + "</Formula></IntSwissKnife>";
    }
    return describe(devicePortAndRoot("<pFeature>Sum</pFeature>") + body + values);
}

// One read of a SwissKnife or converter of many variables: reads every variable once.
void BM_ReadFormula(benchmark::State& state, bool converter)
{
    const int variables = static_cast<int>(state.range(0));
    CMemoryPort port("Device");
    CTestConfig config;
    config.record = false;
    CGenICamParser parser(sumDescription(variables, converter), &port, &config);
    CGenicamNode* sum = parser.allNodes.nodeOf("Sum");
    int64_t value = 0;
    if (const char* failure = sum ? sum->getValueInt(&value) : "missing")
    {
        state.SkipWithError(failure);
        return;
    }
    if (value != static_cast<int64_t>(variables) * (variables - 1) / 2)
    {
        state.SkipWithError("wrong sum");
        return;
    }
    for (auto _ : state)
    {
        sum->getValueInt(&value);
        benchmark::DoNotOptimize(value);
    }
    state.counters["time_per_variable"] = benchmark::Counter(
        static_cast<double>(variables),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildGenerated(benchmark::State& state)
{
    const int wanted = static_cast<int>(state.range(0));
    const std::string xml = generatedDescription(wanted);
    if (!generatedSound(state, wanted, xml))
        return;
    measureBuild(state, xml);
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
    // Repeated builds in one process, and the first build of a fresh process.
    benchmark::RegisterBenchmark("BuildGenerated", BM_BuildGenerated)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(50000)
        ->Arg(100000)
        ->Arg(200000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BuildGeneratedFresh", BM_BuildGeneratedFresh)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Arg(200000)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadFormula", BM_ReadFormula, false)
        ->Arg(4000)
        ->Arg(40000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadConverter", BM_ReadFormula, true)
        ->Arg(4000)
        ->Arg(40000)
        ->Unit(benchmark::kMillisecond);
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
    if (argc == 2 && strncmp(argv[1], kBuildOnce, strlen(kBuildOnce)) == 0)
        return buildOnce(atoi(argv[1] + strlen(kBuildOnce)));
    g_self = argv[0];
    KxPlatform::SetLargeBlockObserver(noteLargeBlock);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
