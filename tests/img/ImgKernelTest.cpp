// The conversion kernels of each instruction set against the reference, over widths that
// reach every loop tail and every Bayer edge case.
#include "tests/img/ImgReference.h"

#include <gtest/gtest.h>

#include "kxapi2_img/ImgConvert.h"

namespace
{

using Convert = void (*)(const uint8_t*, const kximg::PixelFormat&, uint32_t, uint32_t, uint8_t*,
                         const kximg::PixelFormat&);

struct KernelSet
{
    const char* name;
    Convert convert;
    bool available;
};

std::vector<KernelSet> kernelSets()
{
    std::vector<KernelSet> sets = {{"generic", kximg::convertImageGeneric, true},
                                   {"dispatched", kximg::convertImage, true}};
#ifdef KXIMG_X86_KERNELS
    sets.push_back({"sse4.2", kximg::convertImageSse42, __builtin_cpu_supports("sse4.2") != 0});
    sets.push_back({"avx2", kximg::convertImageAvx2, __builtin_cpu_supports("avx2") != 0});
#endif
    return sets;
}

TEST(ImgKernelTest, EveryKernelSetMatchesTheReference)
{
    for (const KernelSet& set : kernelSets())
    {
        if (!set.available)
        {
            std::cout << "[ SKIPPED  ] " << set.name << ": not supported by this processor\n";
            continue;
        }
        for (const imgtest::FormatCase& from : imgtest::sourceFormats())
        {
            for (const imgtest::FormatCase& to : imgtest::targetFormats())
            {
                const kximg::PixelFormat* f = kximg::findFormat(from.name);
                const kximg::PixelFormat* t = kximg::findFormat(to.name);
                ASSERT_TRUE(f != nullptr && t != nullptr);
                for (uint32_t width = 2; width <= 70; width += width < 12 ? 1 : 29)
                {
                    const uint32_t height = 2 + width % 3;
                    const std::vector<uint8_t> source = imgtest::patternBytes(
                        size_t{width} * height * from.bytesPerPixel, width * 7 + height);
                    std::vector<uint8_t> out(size_t{width} * height * to.bytesPerPixel, 0xEE);
                    set.convert(source.data(), *f, width, height, out.data(), *t);
                    ASSERT_EQ(imgtest::referenceConvert(source, from.name, width, height, to.name),
                              out)
                        << set.name << " " << from.name << " to " << to.name << " " << width << "x"
                        << height;
                }
            }
        }
    }
}

} // namespace
