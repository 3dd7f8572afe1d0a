// The conversion kernels built for processors with AVX2 (compiled with -mavx2).
#include "kxapi2_img/ImgConvert.h"
#include "kxapi2_img/ImgKernels.h"

namespace kximg
{

void convertImageAvx2(const uint8_t* source, const PixelFormat& from, uint32_t width,
                      uint32_t height, uint8_t* destination, const PixelFormat& to)
{
    convertWithKernels(source, from, width, height, destination, to);
}

} // namespace kximg
