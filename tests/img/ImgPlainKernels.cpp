/*
 * Builds the kernels of ImgKernels.h with KXIMG_PLAIN_KERNELS defined, which must precede the
 * include, and exposes them as one function.
 */
#include "tests/img/ImgPlainKernels.h"

#define KXIMG_PLAIN_KERNELS
#include "kxapi2_img/ImgKernels.h"

namespace imgtest
{

void convertImagePlain(const uint8_t* source, const kximg::PixelFormat& from, uint32_t width,
                       uint32_t height, uint8_t* destination, const kximg::PixelFormat& to)
{
    kximg::convertWithKernels(source, from, width, height, destination, to);
}

} // namespace imgtest
