// Conversions through the C functions: every source and target pair against the reference,
// hand-computed pixels, and the refusals.
#include "tests/img/ImgReference.h"
#include "tests/img/ImgSupport.h"

#include <tuple>

using imgtest::FormatCase;

namespace
{

using Pair = std::tuple<FormatCase, FormatCase>;

// Runs one test per source and target format pair. The pair comes in through GetParam(), so a new
// format only has to be added to the format lists and not here.
class ImgConvertPairTest : public ImgTest, public ::testing::WithParamInterface<Pair>
{
};

// The expected bytes come from a separate reference conversion of the same source bytes, so a
// mismatch shows that the two disagree, not which of them is wrong.
TEST_P(ImgConvertPairTest, MatchesReference)
{
    const FormatCase& from = std::get<0>(GetParam());
    const FormatCase& to = std::get<1>(GetParam());
    // Odd and even widths and heights are mixed. 2x2 is the smallest shape a Bayer source can
    // have, since one column or one row is refused at creation, so no size here may go below it.
    const struct
    {
        uint32_t width, height;
    } sizes[] = {{5, 4}, {2, 2}, {7, 3}, {38, 5}};
    for (const auto& size : sizes)
    {
        // The buffer must match the source layout exactly: 5x4 at two bytes per pixel gives 40
        // bytes. It is declared before the image and outlives its release, because an image works
        // on the caller's memory.
        const std::vector<uint8_t> source = imgtest::patternBytes(
            size_t{size.width} * size.height * from.bytesPerPixel, size.width);
        KXIMG_HANDLE image = create(size.width, size.height, from.name, source);
        EXPECT_EQ(imgtest::referenceConvert(source, from.name, size.width, size.height, to.name),
                  convert(image, to.name))
            << size.width << "x" << size.height;
        // Checked too, so that a handle gone bad during the conversion shows up for the size that
        // caused it.
        EXPECT_EQ(KXIMG_SUCCESS, api.ReleaseImage(image));
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each one to be
// unique. BayerRG8 and RGB8, for example, give BayerRG8_to_RGB8. A format name with other
// characters would have to be mapped here first.
std::string pairName(const ::testing::TestParamInfo<Pair>& info)
{
    return std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).name;
}

// Combine builds the full cross product, so the number of tests is the number of source formats
// times the number of target formats.
INSTANTIATE_TEST_SUITE_P(AllPairs, ImgConvertPairTest,
                         ::testing::Combine(::testing::ValuesIn(imgtest::sourceFormats()),
                                            ::testing::ValuesIn(imgtest::targetFormats())),
                         pairName);

using ImgConvertTest = ImgTest;

// A 4x4 BayerRG8 image (R G / G B) whose bilinear results were worked out by hand.
TEST_F(ImgConvertTest, BayerBilinearByHand)
{
    // Red sits at even x and even y, blue at odd x and odd y, and green elsewhere. Reading the
    // array as rows of four gives the neighbours used in the cases below.
    const std::vector<uint8_t> raw = {12, 200, 34,  90, 250, 7,   66, 180,
                                      45, 99,  140, 3,  77,  210, 15, 128};
    KXIMG_HANDLE image = create(4, 4, "BayerRG8", raw);
    const std::vector<uint8_t> rgb = convert(image, "RGB8");
    ASSERT_EQ(48u, rgb.size());
    // Averages round to nearest with halves up. At (1,1) green is (200 + 250 + 66 + 99) / 4 =
    // 153.75, so 154, and red is (12 + 34 + 45 + 140) / 4 = 57.75, so 58. At (2,1) blue is (7 +
    // 180) / 2 = 93.5, so 94. Mirroring reflects about the edge pixel without repeating it: at
    // (0,0) column -1 reads column 1 and row -1 reads row 1, so green is (200 + 200 + 250 + 250) /
    // 4 = 225.
    const struct
    {
        int x, y;
        uint8_t r, g, b;
    } cases[] = {
        {1, 1, 58, 154, 7},   // blue site: green of 4 neighbours, red of 4 diagonals
        {2, 1, 87, 66, 94},   // green site in a blue row
        {1, 2, 93, 99, 109},  // green site in a red row
        {2, 2, 140, 46, 131}, // red site
        {0, 0, 12, 225, 7},   // corner: mirrored neighbours
        {3, 0, 34, 90, 180},  // top edge, right column
        {0, 3, 45, 77, 210},  // bottom edge, left column
        {3, 3, 140, 9, 128},  // opposite corner
    };
    for (const auto& c : cases)
    {
        // Rows are packed without padding, three bytes per pixel: (1,2) starts at (2 * 4 + 1) * 3
        // = 27.
        const size_t i = (size_t(c.y) * 4 + c.x) * 3;
        EXPECT_EQ(c.r, rgb[i]) << c.x << "," << c.y;
        EXPECT_EQ(c.g, rgb[i + 1]) << c.x << "," << c.y;
        EXPECT_EQ(c.b, rgb[i + 2]) << c.x << "," << c.y;
    }
    api.ReleaseImage(image);
}

// One pixel per case: shifts, padding bits, luma rounding, channel order, alpha.
TEST_F(ImgConvertTest, SinglePixelRules)
{
    // Multi-byte samples are little-endian. Mono10 0x03FF is shifted left by 6 to 0xFFC0 for
    // Mono16 and right by 2 to 0xFF for Mono8. Mono12 0x1234 loses its top four bits and becomes
    // 0x234, then 0x23. The luma cases agree with (77 R + 150 G + 29 B) / 256: (10, 20, 30) gives
    // 4640 / 256, and Mono16 keeps the fraction as 4640 = 0x1220, while Mono8 rounds it. Alpha is
    // copied where the source has it and set to 255 where it has not.
    const struct
    {
        const char* from;
        std::vector<uint8_t> pixel;
        const char* to;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"Mono10", {0xFF, 0x03}, "Mono8", {0xFF}},
        {"Mono10", {0xFF, 0x03}, "Mono16", {0xC0, 0xFF}},
        {"Mono10", {0x01, 0xFC}, "Mono16", {0x40, 0x00}}, // padding bits ignored
        {"Mono12", {0x34, 0x12}, "Mono8", {0x23}},
        {"Mono12", {0x34, 0x12}, "BGRa8", {0x23, 0x23, 0x23, 0xFF}},
        {"Mono16", {0x34, 0x12}, "RGB8", {0x12, 0x12, 0x12}},
        {"Mono8", {0x80}, "Mono16", {0x00, 0x80}},
        {"RGB8", {255, 255, 255}, "Mono8", {255}},
        {"RGB8", {255, 255, 255}, "Mono16", {0x00, 0xFF}},
        {"RGB8", {2, 0, 0}, "Mono8", {1}},
        {"RGB8", {0, 0, 128}, "Mono8", {15}}, // 14.5 rounds up
        {"RGB8", {10, 20, 30}, "Mono16", {0x20, 0x12}},
        {"RGBa8", {1, 2, 3, 4}, "BGRa8", {3, 2, 1, 4}},
        {"RGB8", {1, 2, 3}, "BGRa8", {3, 2, 1, 255}},
        {"BGR8", {1, 2, 3}, "RGB8", {3, 2, 1}},
        {"BGRa8", {1, 2, 3, 4}, "Mono8", {2}},
    };
    for (const auto& c : cases)
    {
        KXIMG_HANDLE image = create(1, 1, c.from, c.pixel);
        EXPECT_EQ(c.expected, convert(image, c.to)) << c.from << " to " << c.to;
        api.ReleaseImage(image);
    }
}

TEST_F(ImgConvertTest, DestinationRefusalsWriteNothing)
{
    const std::vector<uint8_t> source = imgtest::patternBytes(6 * 4, 3);
    KXIMG_HANDLE image = create(6, 4, "Mono8", source);
    ASSERT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(image, "BGRa8"));

    // BGRa8 needs 6 * 4 * 4 = 96 bytes, so this buffer is short by exactly one. The fill value
    // makes a partial write visible.
    std::vector<uint8_t> out(6 * 4 * 4 - 1, 0xAB);
    EXPECT_EQ(KXIMG_ERR_BUFFER_TOO_SMALL,
              api.ImageTransformToBuffer(image, out.data(), static_cast<uint32_t>(out.size())));
    EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xAB), out);
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageTransformToBuffer(image, nullptr, 1000));

    // A destination that overlaps the image (the image memory itself) is refused.
    std::vector<uint8_t> shared(6 * 4 * 4, 7);
    // The image's pixels are the first 24 bytes of the vector. The destination below covers bytes
    // 8 to 31, so the two ranges share bytes 8 to 23.
    KXIMG_HANDLE inPlace = create(6, 4, "Mono8", shared);
    ASSERT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(inPlace, "Mono8"));
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER,
              api.ImageTransformToBuffer(inPlace, shared.data() + 8, 6 * 4));
    EXPECT_EQ(std::vector<uint8_t>(shared.size(), 7), shared);

    // A larger destination is fine; bytes past the result stay as they were.
    std::vector<uint8_t> large(6 * 4 * 4 + 5, 0xCD);
    EXPECT_EQ(KXIMG_SUCCESS,
              api.ImageTransformToBuffer(image, large.data(), static_cast<uint32_t>(large.size())));
    EXPECT_EQ(0xCD, large.back());
    api.ReleaseImage(inPlace);
    api.ReleaseImage(image);
}

// A refused name must not disturb the target that was set before it.
TEST_F(ImgConvertTest, TargetFormatRefusalsKeepTheTarget)
{
    const std::vector<uint8_t> source(3 * 2 * 2);
    KXIMG_HANDLE image = create(3, 2, "Mono12", source);
    ASSERT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(image, "Mono16"));
    // Names must match exactly, including case and trailing blanks. Being a source format is not
    // enough: Mono10, Mono12, RGBa8 and BayerRG8 can all be read but not written.
    const char* refused[] = {"mono8",  "MONO8", "Mono8 ",   "",         "Mono10",
                             "Mono12", "RGBa8", "BayerRG8", "YUV422_8", "RGB8Packed"};
    for (const char* name : refused)
        EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageSetDestinationPixelformat(image, name))
            << name;
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageSetDestinationPixelformat(image, nullptr));
    // Six Mono16 pixels take 12 bytes. Had RGBa8 been taken over from the list, the size would be
    // 24.
    uint32_t size = 0;
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageGetTransformedBufferSize(image, &size));
    EXPECT_EQ(3u * 2u * 2u, size);
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageGetTransformedBufferSize(image, nullptr));
    api.ReleaseImage(image);
}

// Sizes above 32 bits are refused; the library never touches the memory for these checks.
TEST_F(ImgConvertTest, DestinationAbove32BitsIsRefused)
{
    // Only 16 bytes stand behind the 2500000000 claimed below. A transform that succeeded in this
    // test would read far past them, so only refusals and size queries belong here.
    const std::vector<uint8_t> memory(16);
    KXIMG_HANDLE image = nullptr;
    ASSERT_EQ(KXIMG_SUCCESS,
              api.CreateImage(50000, 50000, "Mono8", memory.data(), 2500000000u, &image));
    uint32_t size = 0;
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageGetTransformedBufferSize(image, &size));
    // The pixel count fits in 32 bits but the results do not: RGB8 needs 7500000000 bytes and
    // Mono16 needs 5000000000, against a limit of 4294967295.
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageSetDestinationPixelformat(image, "RGB8"));
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageSetDestinationPixelformat(image, "Mono16"));
    std::vector<uint8_t> out(16);
    // The error is the invalid parameter, not the small buffer, although 16 bytes are far too few:
    // an impossible size is reported ahead of the capacity.
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageTransformToBuffer(image, out.data(), 16));
    // At one byte per pixel the result is as large as the source and fits again, so the earlier
    // refusals have left the image usable.
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(image, "Mono8"));
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageGetTransformedBufferSize(image, &size));
    EXPECT_EQ(2500000000u, size);
    api.ReleaseImage(image);
}

} // namespace
