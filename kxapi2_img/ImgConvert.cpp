#include "kxapi2_img/ImgConvert.h"

#include "kxapi2_img/ImgKernels.h"

namespace kximg
{

void convertImageGeneric(const uint8_t* source, const PixelFormat& from, uint32_t width,
                         uint32_t height, uint8_t* destination, const PixelFormat& to)
{
    convertWithKernels(source, from, width, height, destination, to);
}

void convertImage(const uint8_t* source, const PixelFormat& from, uint32_t width, uint32_t height,
                  uint8_t* destination, const PixelFormat& to)
{
#ifdef KXIMG_AVX2_KERNELS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
    {
        convertImageAvx2(source, from, width, height, destination, to);
        return;
    }
#endif
    convertImageGeneric(source, from, width, height, destination, to);
}

} // namespace kximg
