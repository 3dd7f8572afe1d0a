// The conversion kernels of each instruction set, and the plain copy, against the reference over
// widths that reach every loop tail, Bayer edge case and vector block boundary, and the Bayer
// kernels against checksums of known-good output on larger images.
#include "tests/img/ImgReference.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "kxapi2_img/ImgConvert.h"
#include "tests/img/ImgPlainKernels.h"

namespace
{

using Convert = void (*)(const uint8_t*, const kximg::PixelFormat&, uint32_t, uint32_t, uint8_t*,
                         const kximg::PixelFormat&);

// The available flag must be tested before convert is called, because a set built for one
// instruction set may hold instructions that the running processor cannot execute.
struct KernelSet
{
    const char* name;
    Convert convert;
    bool available;
};

// The first three sets run on any processor. The x86 sets exist only where KXIMG_X86_KERNELS is
// defined, and even then the processor is asked at run time, so the same binary can run on
// machines with and without them.
std::vector<KernelSet> kernelSets()
{
    std::vector<KernelSet> sets = {{"generic", kximg::convertImageGeneric, true},
                                   {"dispatched", kximg::convertImage, true},
                                   {"plain", imgtest::convertImagePlain, true}};
#ifdef KXIMG_X86_KERNELS
    // The builtin returns an int, and the comparison turns it into a bool: a braced initializer
    // does not accept the narrowing from int to bool.
    sets.push_back({"sse4.2", kximg::convertImageSse42, __builtin_cpu_supports("sse4.2") != 0});
    sets.push_back({"avx2", kximg::convertImageAvx2, __builtin_cpu_supports("avx2") != 0});
#endif
    return sets;
}

// Runs 12 source formats, 5 target formats and 29 widths, which is 1740 conversions per available
// set. The comparison is an ASSERT, so the first mismatch ends the test instead of flooding the
// log with related ones.
TEST(ImgKernelTest, EveryKernelSetMatchesTheReference)
{
    for (const KernelSet& set : kernelSets())
    {
        if (!set.available)
        {
            // Printed by hand because GTEST_SKIP would return from the whole test and leave out
            // the sets that follow.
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
                // Bayer blocks of 16 and 32 pixels start at column 1 or 2 and need the
                // column after them: around 19, 35 and 67 the last block fits or just does not.
                for (uint32_t width : {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 17, 18, 19, 20,
                                       21, 33, 34, 35, 36, 37, 38, 41, 66, 67, 68, 69, 70, 99})
                {
                    // Heights run from 2 to 5, both even and odd: width 4 gives 2 rows and width 7
                    // gives 5. Two is the smallest size for which the reference can mirror a Bayer
                    // neighbour back into the image.
                    const uint32_t height = 2 + width % 4;
                    // The seed depends on the size, so different widths get different data. The
                    // vector holds exactly the pixels of the image, with no padding after a row or
                    // at the end.
                    const std::vector<uint8_t> source = imgtest::patternBytes(
                        size_t{width} * height * from.bytesPerPixel, width * 7 + height);
                    // Prefilled with 0xEE so that a byte the kernel leaves unwritten differs from
                    // the reference, unless the expected value happens to be 0xEE too.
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

// FNV-1a of the bytes.
uint64_t checksum(const std::vector<uint8_t>& bytes)
{
    // The xor comes before the multiplication, which is what distinguishes FNV-1a from FNV-1. The
    // product wraps modulo 2^64 by the rules of unsigned arithmetic, and empty input returns this
    // starting value.
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// Bayer images whose vector loops run many times, with saturated and alternating samples
// besides pseudo-random ones: every kernel set gives exactly the bytes recorded here.
TEST(ImgKernelTest, BayerOutputMatchesRecordedChecksums)
{
    // A fill other than "max" or "stripes" keeps the pseudo-random bytes, which is how "pattern"
    // works without a branch of its own.
    struct Image
    {
        uint32_t width, height;
        const char* fill; // "pattern", "max" or "stripes"
    };
    // The order of these images is the first index of the table of checksums, so a new or moved
    // entry needs the same change there.
    const Image images[] = {
        {1283, 9, "pattern"}, {640, 6, "pattern"}, {258, 5, "max"}, {131, 4, "stripes"}};
    // The order is the second index of the table. Swapping red and blue turns BayerRG8 into
    // BayerBG8 and BayerGR8 into BayerGB8, so the RGB8 checksum of one equals the BGR8 checksum of
    // its partner. With the "max" fill the four rows are equal, since the position of a colour no
    // longer matters.
    const char* const bayers[] = {"BayerRG8", "BayerGR8", "BayerGB8", "BayerBG8"};
    // [image][bayer][target], targets in the order of imgtest::targetFormats().
    static const uint64_t expected[4][4][5] = {
        {
            {0x13e974de8c1f48e7ull, 0x83424bb029abc0d9ull, 0x679a167bad09ab5bull,
             0x3f755039949bda63ull, 0x7f90561191cda75eull},
            {0x339935d54a57fe0full, 0x8b160166af5d5081ull, 0xa8f8d186151790c3ull,
             0x7f05a8e66a2814d7ull, 0x4fa6e371fad77ef6ull},
            {0x630203e0ed55ce13ull, 0x9dc7c034383c8db6ull, 0x7f05a8e66a2814d7ull,
             0xa8f8d186151790c3ull, 0xe034760456399092ull},
            {0x6b33055542f44e89ull, 0x99443d0f5b742fe1ull, 0x3f755039949bda63ull,
             0x679a167bad09ab5bull, 0x6b42942197366a7eull},
        },
        {
            {0xe0bd4144d6841d2bull, 0x91da82be5dc0b73dull, 0x5b3c37decf41a757ull,
             0x6c7f057d502f101full, 0xef4061dec43b2289ull},
            {0x18ee996b3748d580ull, 0x47f1a0fadb3de050ull, 0xf021b5cc22d3c205ull,
             0x16e62ef557eccb99ull, 0x7de45696b29ba3d7ull},
            {0x7d8bd6078be93fccull, 0x2d109871248e3d39ull, 0x16e62ef557eccb99ull,
             0xf021b5cc22d3c205ull, 0x26303e76d93a854bull},
            {0x5c0012ffe8daeea1ull, 0x2bc68efa95683906ull, 0x6c7f057d502f101full,
             0x5b3c37decf41a757ull, 0x0ea57f4f68fc7101ull},
        },
        {
            {0x9b165765880d033bull, 0x602ce71c5530c30dull, 0xc6e920b0d0f89d77ull,
             0xc6e920b0d0f89d77ull, 0x2903b0472156469dull},
            {0x9b165765880d033bull, 0x602ce71c5530c30dull, 0xc6e920b0d0f89d77ull,
             0xc6e920b0d0f89d77ull, 0x2903b0472156469dull},
            {0x9b165765880d033bull, 0x602ce71c5530c30dull, 0xc6e920b0d0f89d77ull,
             0xc6e920b0d0f89d77ull, 0x2903b0472156469dull},
            {0x9b165765880d033bull, 0x602ce71c5530c30dull, 0xc6e920b0d0f89d77ull,
             0xc6e920b0d0f89d77ull, 0x2903b0472156469dull},
        },
        {
            {0x6b7f6f861fc63311ull, 0xaf6d9a2f4ba35335ull, 0xf7fe6d650add6efdull,
             0xea6c2c3bcedd379dull, 0x3f4435944a2fec85ull},
            {0xde03794195ce1da5ull, 0x03b0540a6f377ad5ull, 0x2f04c87d57750f69ull,
             0xee15a9864d8a4b49ull, 0x0b08e20d6952735dull},
            {0x1c32e81c1392a745ull, 0x9f10dbdb426c0565ull, 0xee15a9864d8a4b49ull,
             0x2f04c87d57750f69ull, 0x2fa6b25929dd24bdull},
            {0x5265abd4cc796cb1ull, 0x53c9a62bd2170c35ull, 0xea6c2c3bcedd379dull,
             0xf7fe6d650add6efdull, 0x9ce9d33eb7a56a85ull},
        },
    };
    for (const KernelSet& set : kernelSets())
    {
        if (!set.available)
            continue;
        for (size_t i = 0; i < std::size(images); ++i)
        {
            const Image& image = images[i];
            const size_t pixels = size_t{image.width} * image.height;
            // The checksums hold only for these exact bytes: a change to patternBytes, to the seed
            // or to the fills below makes them all obsolete.
            std::vector<uint8_t> source = imgtest::patternBytes(pixels, image.width);
            // Stripes are two pixels wide and swap in the next row. Row 0 starts 00 00 FF FF and
            // row 1 starts FF FF 00 00, because the column pair and the row number are added
            // before the parity is taken.
            for (size_t p = 0; p < pixels; ++p)
            {
                // Wrapped in std::string to compare the characters; comparing the two pointers
                // would not do that.
                if (std::string(image.fill) == "max")
                    source[p] = 0xFF;
                else if (std::string(image.fill) == "stripes")
                    source[p] = ((p % image.width) / 2 + p / image.width) % 2 ? 0xFF : 0x00;
            }
            for (size_t b = 0; b < std::size(bayers); ++b)
            {
                for (size_t t = 0; t < imgtest::targetFormats().size(); ++t)
                {
                    const imgtest::FormatCase& to = imgtest::targetFormats()[t];
                    std::vector<uint8_t> out(pixels * to.bytesPerPixel, 0xEE);
                    set.convert(source.data(), *kximg::findFormat(bayers[b]), image.width,
                                image.height, out.data(), *kximg::findFormat(to.name));
                    const uint64_t sum = checksum(out);
                    // An EXPECT, so one run lists the failing combinations together and shows
                    // whether a single set, Bayer order or target is affected.
                    EXPECT_EQ(expected[i][b][t], sum)
                        << set.name << " " << bayers[b] << " to " << to.name << " " << image.width
                        << "x" << image.height << " " << image.fill;
                }
            }
        }
    }
}

} // namespace
