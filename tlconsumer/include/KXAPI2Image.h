// Image conversion through the image library: the process-wide KXAPI2::ImageProcessor and the
// KXAPI2::Image objects it makes.
#pragma once

#include <cstdint>

#include "KXAPI2String.h"
#include "KxExport.h"

namespace KXAPI2
{

// Histogram record of the image library, 60 bytes, passed by value: counts of red, green,
// blue and intensity go to caller arrays of binCount entries each (a null array: channel not
// wanted); a value v of depth d falls into bin (v * binCount) >> d.
#pragma pack(push, 4)
struct kx_tHistRecords
{
    uint32_t recordSize; // 60
    uint32_t binCount;   // 1 .. 65536
    uint32_t* bins[4];   // red, green, blue, intensity
    uint32_t flags;      // 1: add to the arrays instead of clearing them first
    uint32_t reserved[4];
};
#pragma pack(pop)
static_assert(sizeof(kx_tHistRecords) == 60, "histogram record size");

} // namespace KXAPI2
