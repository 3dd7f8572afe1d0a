// Delivery overhead: frames per second through the library's wait for a filled buffer and its
// requeue (the acquisition objects, and the public classes' GetFilledBuffer and QueueBuffer),
// against the same simulated camera driven by raw GenTL calls (EventGetData and DSQueueBuffer)
// on the same stream. Each frame is produced by the simulator's "frame" command
// on the benchmark thread, so both loops pay the same production cost; at 16 x 16 pixels that
// cost is small enough for the delivery's own cost to show.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sharedlibs/Platform.h"
#include "sim/SimGevControl.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"
#include "tlconsumer/include/KXAPI2DataStream.h"
#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2Interface.h"
#include "tlconsumer/include/KXAPI2System.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/DataStreamObj.h"

namespace
{

// Times the delivery and requeue of one simulated frame over three routes: raw GenTL entry points,
// the internal consumer objects and the public classes. Rig and PublicRig bring the camera up in
// their constructors and raise ready as the last step, which a benchmark must test before its
// loop. In the loop, frame() has the simulator produce a frame, the wait hands over its buffer,
// and requeueing returns that buffer to the small pool so the next frame has somewhere to go.
// Setup and teardown stay outside the timed loop.
constexpr int kBuffers = 4;

// Camera KX0001 of the demo world at the given size, its stream open, buffers queued and
// acquisition running.
class Rig
{
public:
    // Reports failure by returning early with ready still false. The pointers filled up to that
    // point stay set, and the destructor uses them to undo a partial setup.
    Rig(uint32_t width, uint32_t height)
    {
        if (registry.LoadStandAloneTLProducer(KX_BIN_DIR "/simgev.cti", &producer) != 0)
            return;
        // The control function is looked up in the library the producer was just loaded from, so
        // its commands reach the same simulator instance that delivers the frames.
        control = reinterpret_cast<PSimGevControl>(
            KxPlatform::FindSymbol(producer->getLibraryHandle(), SIMGEV_CONTROL_NAME));
        command("reload");
        // The size is set before the stream opens and before buffers are allocated, so the frames
        // match the buffer size computed below.
        command("set KX0001 frameRate=0 width=" + std::to_string(width) +
                " height=" + std::to_string(height));
        bool8_t changed = false;
        // The chain stops at the first non-zero code, so iface and device are used only after the
        // call that fills them has succeeded.
        if (producer->open() != 0 || producer->UpdateInterfaceList(&changed, 1000) != 0 ||
            producer->OpenInterface("SimIf0", &iface) != 0 ||
            iface->UpdateDeviceList(&changed, 1000) != 0 ||
            iface->OpenDevice("SimGev-KX0001", 3, &device) != 0 ||
            device->OpenDataStream("Stream0", &stream) != 0)
            return;
        // Counts one byte per pixel: 16 x 16 gives 256 bytes and 2048 x 2048 gives 4194304. The
        // cast makes the multiplication run in size_t.
        const size_t size = size_t(width) * height;
        for (int i = 0; i < kBuffers; ++i)
        {
            // The array stays owned by memory while CBufferObj gets its raw pointer. Growing the
            // vector moves the unique_ptrs and not the arrays, so the addresses already handed out
            // stay valid.
            memory.emplace_back(new uint8_t[size]());
            buffers.emplace_back(new CBufferObj(memory.back().get(), size, nullptr));
            if (stream->AnnounceBuffer(buffers.back().get()) != 0 ||
                stream->QueueBuffer(buffers.back().get()) != 0)
                return;
        }
        // No frame limit is given, because the benchmark library decides how many iterations the
        // loop runs.
        ready = stream->StartAcquisition(0, GENTL_INFINITE, true) == 0;
    }
    ~Rig()
    {
        if (stream != nullptr)
        {
            // Acquisition ends before the stream closes, and the buffer objects go after that,
            // when the stream no longer uses them. The producer is unloaded last.
            stream->StopAcquisition(0);
            device->CloseDataStream(stream);
        }
        buffers.clear();
        if (producer != nullptr)
            registry.UnloadStandAloneTLProducer(producer);
    }

    void frame()
    {
        size_t size = 0;
        // The reply is dropped and the result is not checked; a frame that was not produced shows
        // up as a failed wait in the benchmark loop.
        control("frame KX0001 1", nullptr, &size);
    }
    void command(const std::string& text)
    {
        size_t size = 0;
        control(text.c_str(), nullptr, &size);
    }

    bool ready = false;
    CConsumerBase registry;
    CProducerObj* producer = nullptr;
    PSimGevControl control = nullptr;
    CInterfaceObj* iface = nullptr;
    CDeviceObj* device = nullptr;
    CDataStreamObj* stream = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    // Declared after memory, so buffer objects are destroyed before the arrays they point to.
    std::vector<std::unique_ptr<CBufferObj>> buffers;
};

// The same camera through the public classes: a system of simgev.cti, the camera's stream open
// with buffers of the caller's memory queued and acquisition running.
class PublicRig
{
public:
    PublicRig(uint32_t width, uint32_t height)
    {
        // An exception from any step ends the setup with ready still false, which the benchmark
        // turns into a skip message.
        try
        {
            system.reset(new KXAPI2::System(KX_BIN_DIR "/simgev.cti"));
            // RTLD_NOLOAD returns a handle to the module only if it is already loaded, here by the
            // System above, and never loads it itself.
            void* module = dlopen(KX_BIN_DIR "/simgev.cti", RTLD_NOW | RTLD_NOLOAD);
            control = reinterpret_cast<PSimGevControl>(
                module != nullptr ? dlsym(module, SIMGEV_CONTROL_NAME) : nullptr);
            // Drops just the reference taken by dlopen. The control pointer stays usable as long
            // as system keeps the module loaded.
            if (module != nullptr)
                dlclose(module);
            if (control == nullptr)
                return;
            command("reload");
            command("set KX0001 frameRate=0 width=" + std::to_string(width) +
                    " height=" + std::to_string(height));
            system->Open();
            KXAPI2::InterfaceList* interfaces = system->GetInterfaces();
            interfaces->Refresh(1000);
            KXAPI2::Interface* iface = (*interfaces)["SimIf0"];
            iface->Open();
            KXAPI2::DeviceList* devices = iface->GetDevices();
            devices->Refresh(1000);
            KXAPI2::Device* device = (*devices)["SimGev-KX0001"];
            device->Open();
            KXAPI2::DataStreamList* streams = device->GetDataStreams();
            streams->Refresh();
            stream = (*streams)["Stream0"];
            stream->Open();
            const size_t size = size_t(width) * height;
            for (int i = 0; i < kBuffers; ++i)
            {
                memory.emplace_back(new uint8_t[size]());
                buffers.emplace_back(new KXAPI2::Buffer(memory.back().get(), size, nullptr));
                // The buffer must belong to the stream's list before it is queued, since
                // QueueBuffer itself names no stream.
                stream->GetBufferList()->Add(buffers.back().get());
                buffers.back()->QueueBuffer();
            }
            stream->StartAcquisitionContinuous();
            ready = true;
        }
        catch (KXAPI2::Exceptions::IException&)
        {
        }
    }
    ~PublicRig()
    {
        // An exception leaving a destructor would end the program, so failures of the teardown
        // calls are swallowed here.
        try
        {
            // stream may be set but not open, when Open threw in the constructor.
            if (stream != nullptr && stream->IsOpen())
            {
                stream->StopAcquisition();
                stream->GetBufferList()->DiscardAllBuffers();
                stream->GetBufferList()->clear();
            }
        }
        catch (KXAPI2::Exceptions::IException&)
        {
        }
        // The buffers are destroyed after they have left the stream's list and before the system
        // goes away.
        buffers.clear();
        system.reset();
    }

    void frame()
    {
        size_t size = 0;
        control("frame KX0001 1", nullptr, &size);
    }
    void command(const std::string& text)
    {
        size_t size = 0;
        control(text.c_str(), nullptr, &size);
    }

    bool ready = false;
    std::unique_ptr<KXAPI2::System> system;
    PSimGevControl control = nullptr;
    KXAPI2::DataStream* stream = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<std::unique_ptr<KXAPI2::Buffer>> buffers;
};

void setCounters(benchmark::State& state, uint32_t width, uint32_t height)
{
    // kIsRate divides the count by the measured time: 5000 iterations in 0.5 s show as 10000 fps.
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Widening first keeps the product in 64 bits: 1000 frames of 2048 x 2048 are 4194304000
    // bytes, more than a signed 32-bit integer holds.
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height);
}

void BM_RawGenTL(benchmark::State& state)
{
    const uint32_t side[2] = {uint32_t(state.range(0)), uint32_t(state.range(1))};
    Rig rig(side[0], side[1]);
    if (!rig.ready)
    {
        state.SkipWithError("simulated camera not available");
        return;
    }
    // The entry points are looked up once, as a consumer of its own would.
    ProducerHandle producer = rig.device->getProducerHandle();
    auto getData =
        reinterpret_cast<PEventGetData>(KxPlatform::FindSymbol(producer, "EventGetData"));
    auto queue =
        reinterpret_cast<PDSQueueBuffer>(KxPlatform::FindSymbol(producer, "DSQueueBuffer"));
    void* streamHandle = rig.stream->getHandle();
    EventHandle event = rig.stream->getNewBufferEventHandle();
    for (auto _ : state)
    {
        rig.frame();
        EVENT_NEW_BUFFER_DATA data{};
        // EventGetData takes the size as input and output, so it is set anew for each frame.
        size_t size = sizeof(data);
        // If the wait fails, the || skips the requeue, so an empty handle is never queued.
        if (getData(event, &data, &size, 1000) != 0 || queue(streamHandle, data.BufferHandle) != 0)
        {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("raw delivery failed");
            break;
        }
    }
    setCounters(state, side[0], side[1]);
}

void BM_Library(benchmark::State& state)
{
    const uint32_t side[2] = {uint32_t(state.range(0)), uint32_t(state.range(1))};
    Rig rig(side[0], side[1]);
    if (!rig.ready)
    {
        state.SkipWithError("simulated camera not available");
        return;
    }
    for (auto _ : state)
    {
        rig.frame();
        CBufferObj* buffer = nullptr;
        // buffer is dereferenced only when the wait returned 0.
        if (rig.stream->GetFilledBuffer(&buffer, 1000) != 0 || buffer->queueBuffer() != 0)
        {
            state.SkipWithError("library delivery failed");
            break;
        }
    }
    setCounters(state, side[0], side[1]);
}

void BM_PublicClasses(benchmark::State& state)
{
    const uint32_t side[2] = {uint32_t(state.range(0)), uint32_t(state.range(1))};
    PublicRig rig(side[0], side[1]);
    if (!rig.ready)
    {
        state.SkipWithError("simulated camera not available");
        return;
    }
    for (auto _ : state)
    {
        rig.frame();
        KXAPI2::Buffer* buffer = nullptr;
        try
        {
            // When the wait throws, buffer keeps its null value, and the test after the catch
            // reports the failure.
            buffer = rig.stream->GetFilledBuffer(1000);
            if (buffer != nullptr)
                buffer->QueueBuffer();
        }
        catch (KXAPI2::Exceptions::IException&)
        {
        }
        if (buffer == nullptr)
        {
            state.SkipWithError("public delivery failed");
            break;
        }
    }
    setCounters(state, side[0], side[1]);
}

} // namespace

// The three benchmarks share the same sizes so their rows compare directly. From 256 to 4194304
// bytes a frame, the fixed cost per call gives way to the cost of producing the pixels.
BENCHMARK(BM_RawGenTL)
    ->Args({16, 16})
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Library)
    ->Args({16, 16})
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublicClasses)
    ->Args({16, 16})
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
