// Pixel format conversion of whole images.
#pragma once

#include <cstdint>

#include "kxapi2_img/ImgFormats.h"

namespace kximg
{

// Converts width x height packed pixels of format from at source into format to at
// destination, with the fastest kernels the processor runs. The caller has checked that both
// memories hold the image, that they do not overlap, that to is a target format and that a
// Bayer image has at least 2x2 pixels. Allocates nothing and does not throw.
void convertImage(const uint8_t* source, const PixelFormat& from, uint32_t width, uint32_t height,
                  uint8_t* destination, const PixelFormat& to);

// The same with the kernels built for every x86-64 processor.
void convertImageGeneric(const uint8_t* source, const PixelFormat& from, uint32_t width,
                         uint32_t height, uint8_t* destination, const PixelFormat& to);

#ifdef KXIMG_X86_KERNELS
// The same with the kernels built for SSE4.2 or for AVX2; only for processors that have it.
void convertImageSse42(const uint8_t* source, const PixelFormat& from, uint32_t width,
                       uint32_t height, uint8_t* destination, const PixelFormat& to);
void convertImageAvx2(const uint8_t* source, const PixelFormat& from, uint32_t width,
                      uint32_t height, uint8_t* destination, const PixelFormat& to);
#endif

} // namespace kximg
