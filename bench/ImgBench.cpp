// Conversion throughput of libkxapi2_img for a 2048 x 2048 image, through its C functions, and
// of the kernels built for every x86-64 processor (the "Generic" cases, called directly).
// Counters: bytes_per_second counts output bytes; memcpy_ratio is the conversion's time over
// the time of a memcpy of the output size, both measured in the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kxapi2_img/ImgConvert.h"
#include "kxapi2_img/kxapi2_img.h"

namespace
{

constexpr uint32_t kSide = 2048;

// Times one conversion, either through the library's image handle or, with generic set, by calling
// the kernel directly on the same buffers. fromBytes and toBytes size those buffers, so they must
// match the bytes per pixel of the named formats.
void convert(benchmark::State& state, const char* from, uint32_t fromBytes, const char* to,
             uint32_t toBytes, bool generic)
{
    std::vector<uint8_t> source(size_t{kSide} * kSide * fromBytes);
    // The second term changes every 2048 bytes. Without it, rows of a one-byte format would all be
    // equal, since 2048 * 131 is a multiple of 256; with it, byte 2048 is 7 where byte 0 is 0.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 131u + (i >> 11) * 7u);
    const size_t outSize = size_t{kSide} * kSide * toBytes;
    // Filling both buffers writes their pages before the clock starts, so first-touch page faults
    // stay out of the timings.
    std::vector<uint8_t> out(outSize, 1), copy(outSize, 2);
    InitLib();
    KXIMG_HANDLE image = nullptr;
    if (CreateImage(kSide, kSide, from, source.data(), static_cast<uint32_t>(source.size()),
                    &image) != 0 ||
        ImageSetDestinationPixelformat(image, to) != 0)
    {
        state.SkipWithError("image not created");
        DeinitLib();
        return;
    }
    using Clock = std::chrono::steady_clock;
    double convertSeconds = 0, memcpySeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        // findFormat's result is dereferenced unchecked, so a generic case needs format names it
        // knows.
        if (generic)
            kximg::convertImageGeneric(source.data(), *kximg::findFormat(from), kSide, kSide,
                                       out.data(), *kximg::findFormat(to));
        else if (ImageTransformToBuffer(image, out.data(), static_cast<uint32_t>(outSize)) != 0)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        // Copies the output just written, so the reference copy runs under the same conditions as
        // the conversion it is compared with.
        std::memcpy(copy.data(), out.data(), outSize);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        convertSeconds += std::chrono::duration<double>(t1 - t0).count();
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
        // Reports the conversion alone; the memcpy counts only towards the ratio. This takes
        // effect through UseManualTime at registration.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outSize));
    // A ratio of 2 means converting took twice as long as copying the output. The guard avoids
    // dividing by zero when nothing was timed.
    if (memcpySeconds > 0)
        state.counters["memcpy_ratio"] = convertSeconds / memcpySeconds;
    ReleaseImage(image);
    DeinitLib();
}

} // namespace

int main(int argc, char** argv)
{
    const struct
    {
        const char* name;
        const char* from;
        uint32_t fromBytes;
        const char* to;
        uint32_t toBytes;
        bool generic;
    } cases[] = {
        {"Mono8ToRGB8", "Mono8", 1, "RGB8", 3, false},
        {"BayerRG8ToRGB8", "BayerRG8", 1, "RGB8", 3, false},
        {"RGB8ToMono8", "RGB8", 3, "Mono8", 1, false},
        {"Mono8ToBGRa8", "Mono8", 1, "BGRa8", 4, false},
        {"BayerRG8ToBGRa8", "BayerRG8", 1, "BGRa8", 4, false},
        {"Mono12ToMono8", "Mono12", 2, "Mono8", 1, false},
        {"BayerRG8ToRGB8Generic", "BayerRG8", 1, "RGB8", 3, true},
        {"BayerRG8ToBGRa8Generic", "BayerRG8", 1, "BGRa8", 4, true},
    };
    for (const auto& c : cases)
    {
        // The closure copies its case because it runs later, from RunSpecifiedBenchmarks, after
        // this loop has ended.
        benchmark::RegisterBenchmark(
            c.name, [c](benchmark::State& state)
            { convert(state, c.from, c.fromBytes, c.to, c.toBytes, c.generic); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
