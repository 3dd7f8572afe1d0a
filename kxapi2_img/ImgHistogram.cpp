/*
 * Counts a region into private per-channel vectors and only then writes the caller's arrays. The
 * layout selects one of three counting loops, which all feed the same counter, and that counter
 * maps values to bins.
 */
#include "kxapi2_img/ImgHistogram.h"

#include <cstddef>
#include <vector>

namespace kximg
{

namespace
{

enum Channel
{
    kRed,
    kGreen,
    kBlue,
    kIntensity
};

struct Counter
{
    Counter(uint32_t binCount, unsigned bits) : binCount(binCount), bits(bits) {}

    void add(int channel, uint32_t value)
    {
        // Scales the range 0 to 2^bits - 1 onto the bins: with 8 bits and 64 bins, 200 gives 12800
        // >> 8 = 50 and 255 gives 63. A value below 2^bits stays below binCount; the 64-bit
        // product keeps large bin counts from wrapping.
        ++counts[channel][(uint64_t{value} * binCount) >> bits];
    }

    uint32_t binCount;
    unsigned bits;
    std::vector<uint32_t> counts[kChannels];
};

void countGray(const uint8_t* memory, const PixelFormat& f, uint32_t imageWidth, const Region& r,
               Counter& counter)
{
    // Clears container bits above the significant ones, which would otherwise index past the last
    // bin; for 10 bits the mask is 0x3FF.
    const uint32_t mask = (1u << f.bits) - 1u;
    for (uint32_t y = r.y; y < r.y + r.height; ++y)
    {
        const uint8_t* p = memory + (size_t{y} * imageWidth + r.x) * f.bytesPerPixel;
        for (uint32_t i = 0; i < r.width; ++i, p += f.bytesPerPixel)
        {
            const uint32_t v = f.bytesPerPixel == 1 ? p[0] : (p[0] | (uint32_t{p[1]} << 8));
            counter.add(kIntensity, v & mask);
        }
    }
    // A grey pixel has equal red, green and blue, so one count serves all four channels.
    for (int c = kRed; c < kIntensity; ++c)
        counter.counts[c] = counter.counts[kIntensity];
}

void countColor(const uint8_t* memory, const PixelFormat& f, uint32_t imageWidth, const Region& r,
                Counter& counter)
{
    for (uint32_t y = r.y; y < r.y + r.height; ++y)
    {
        const uint8_t* p = memory + (size_t{y} * imageWidth + r.x) * f.bytesPerPixel;
        for (uint32_t i = 0; i < r.width; ++i, p += f.bytesPerPixel)
        {
            const uint32_t red = p[f.red], green = p[f.green], blue = p[f.blue];
            counter.add(kRed, red);
            counter.add(kGreen, green);
            counter.add(kBlue, blue);
            // The weights sum to 256 and 128 rounds, so white gives 65408 >> 8 = 255 and stays in
            // range.
            counter.add(kIntensity, (77u * red + 150u * green + 29u * blue + 128u) >> 8);
        }
    }
}

void countBayer(const uint8_t* memory, const PixelFormat& f, uint32_t imageWidth, const Region& r,
                Counter& counter)
{
    for (uint32_t y = r.y; y < r.y + r.height; ++y)
    {
        // Points at column 0, not at r.x, because the filter parity below depends on the absolute
        // column.
        const uint8_t* p = memory + size_t{y} * imageWidth;
        const bool redRow = ((y ^ f.redY) & 1u) == 0;
        const int own = redRow ? kRed : kBlue;
        // Blue sits diagonally opposite red, so blue rows use the other column parity. With red at
        // 0, 0, row 1 has blue at odd columns and green at even ones.
        const uint32_t ownParity = redRow ? f.redX : f.redX ^ 1u;
        for (uint32_t x = r.x; x < r.x + r.width; ++x)
        {
            counter.add(((x ^ ownParity) & 1u) == 0 ? own : kGreen, p[x]);
            counter.add(kIntensity, p[x]);
        }
    }
}

} // namespace

void countHistogram(const uint8_t* memory, const PixelFormat& format, uint32_t imageWidth,
                    const Region& region, uint32_t binCount, uint32_t* const bins[kChannels],
                    bool accumulate)
{
    Counter counter(binCount, format.bits);
    // All allocation happens here, before any caller array is touched, so a bad_alloc leaves them
    // as they were.
    for (std::vector<uint32_t>& c : counter.counts)
        c.assign(binCount, 0);
    switch (format.layout)
    {
    case Layout::Gray:
        countGray(memory, format, imageWidth, region, counter);
        break;
    case Layout::Color:
        countColor(memory, format, imageWidth, region, counter);
        break;
    case Layout::Bayer:
        countBayer(memory, format, imageWidth, region, counter);
        break;
    }
    for (int c = 0; c < kChannels; ++c)
    {
        // A null array only skips the output; its channel was still counted.
        if (bins[c] == nullptr)
            continue;
        for (uint32_t i = 0; i < binCount; ++i)
            bins[c][i] = (accumulate ? bins[c][i] : 0u) + counter.counts[c][i];
    }
}

} // namespace kximg
