// A copy of the conversion kernels built without explicit vectors (KXIMG_PLAIN_KERNELS), the
// code processors without SSE2 run.
#pragma once

#include <cstdint>

#include "kxapi2_img/ImgFormats.h"

namespace imgtest
{

// As kximg::convertImage.
void convertImagePlain(const uint8_t* source, const kximg::PixelFormat& from, uint32_t width,
                       uint32_t height, uint8_t* destination, const kximg::PixelFormat& to);

} // namespace imgtest
