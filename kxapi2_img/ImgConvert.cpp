/*
 * Picks one build of the conversion kernels for the process and sends each convertImage call
 * through it. The builds share one signature, so the choice is a plain function pointer.
 */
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
    using Kernels = void (*)(const uint8_t*, const PixelFormat&, uint32_t, uint32_t, uint8_t*,
                             const PixelFormat&);
#ifdef KXIMG_X86_KERNELS
    // Initialised once, on the first call, which the language makes thread-safe. AVX2 is asked for
    // first because processors with it also report SSE4.2.
    static const Kernels kernels = __builtin_cpu_supports("avx2")     ? convertImageAvx2
                                   : __builtin_cpu_supports("sse4.2") ? convertImageSse42
                                                                      : convertImageGeneric;
#else
    static const Kernels kernels = convertImageGeneric;
#endif
    kernels(source, from, width, height, destination, to);
}

} // namespace kximg
