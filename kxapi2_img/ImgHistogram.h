// Histograms of an image region.
#pragma once

#include <cstdint>

#include "kxapi2_img/ImgFormats.h"

namespace kximg
{

struct Region
{
    uint32_t x, y, width, height;
};

constexpr int kChannels = 4; // red, green, blue, intensity

// Counts the region of an image (imageWidth pixels per row at memory) into the non-null
// arrays of bins, binCount entries each, clearing them first unless accumulate. The caller has
// checked the region and the arrays. Throws std::bad_alloc, leaving the arrays untouched.
void countHistogram(const uint8_t* memory, const PixelFormat& format, uint32_t imageWidth,
                    const Region& region, uint32_t binCount, uint32_t* const bins[kChannels],
                    bool accumulate);

} // namespace kximg
