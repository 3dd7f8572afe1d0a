// Histograms: channel contents per layout, binning, regions, accumulation and refusals.
#include "tests/img/ImgReference.h"
#include "tests/img/ImgSupport.h"

#include <array>

namespace
{

using Bins = std::vector<uint32_t>;

// Holds the shared call for the tests below. Channels are indexed in the order red, green, blue,
// and then luma or raw value.
class ImgHistogramTest : public ImgTest
{
protected:
    // Counts of the four channels of a call; each array starts filled with fill.
    int32_t histogram(KXIMG_HANDLE image, uint32_t binCount, std::array<Bins, 4>& bins,
                      uint32_t x = 0, uint32_t y = 0, uint32_t w = 0, uint32_t h = 0,
                      uint32_t fill = 0, uint32_t flags = 0)
    {
        // Every call refills the arrays, so no counts carry over from an earlier one. This has to
        // come before the record is built, since assign may reallocate and change the pointers
        // that data() returns.
        for (Bins& b : bins)
            b.assign(binCount, fill);
        kx_tHistRecords record =
            histRecord(binCount, bins[0].data(), bins[1].data(), bins[2].data(), bins[3].data());
        record.flags = flags;
        return api.ImageGetHistogram(image, record, x, y, w, h);
    }

    // Builds the expected channel from bin and count pairs. Unlisted bins are zero, a bin listed
    // twice adds up, and each index must be below binCount.
    static Bins counted(uint32_t binCount, std::initializer_list<std::pair<uint32_t, uint32_t>> c)
    {
        Bins bins(binCount, 0);
        for (const auto& entry : c)
            bins[entry.first] += entry.second;
        return bins;
    }
};

TEST_F(ImgHistogramTest, MonoBinsByDepth)
{
    // Mono10 values 0, 3, 4, 1023 and one with padding bits (reads as 5).
    const std::vector<uint8_t> raw = {0, 0, 3, 0, 4, 0, 0xFF, 0x03, 0x05, 0xFC, 0, 0};
    KXIMG_HANDLE image = create(3, 2, "Mono10", raw);
    std::array<Bins, 4> bins;
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 1024, bins));
    // A mono image fills all four channels alike, so each is compared with the same counts.
    const Bins full = counted(1024, {{0, 2}, {3, 1}, {4, 1}, {5, 1}, {1023, 1}});
    for (const Bins& b : bins)
        EXPECT_EQ(full, b);
    // 256 bins: value >> 2; 3 bins: (value * 3) >> 10.
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 256, bins));
    // The values 0, 0 and 3 fall into bin 0, 4 and 5 into bin 1, and 1023 into bin 255. With three
    // bins, 1023 * 3 = 3069, shifted right by 10, gives bin 2, and the other five values stay in
    // bin 0.
    EXPECT_EQ(counted(256, {{0, 3}, {1, 2}, {255, 1}}), bins[3]);
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 3, bins));
    EXPECT_EQ(counted(3, {{0, 5}, {2, 1}}), bins[3]);
    api.ReleaseImage(image);
}

TEST_F(ImgHistogramTest, ColourChannelsAndLuma)
{
    const std::vector<uint8_t> raw = {10, 20, 30, 99, 255, 255, 255, 0, 128, 0, 0, 7};
    KXIMG_HANDLE image = create(3, 1, "BGRa8", raw);
    std::array<Bins, 4> bins;
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 256, bins));
    // The bytes are stored blue first, so the first pixel counts as red 30, green 20 and blue 10.
    // The alpha bytes 99 and 7 appear in no channel.
    EXPECT_EQ(counted(256, {{30, 1}, {255, 1}, {0, 1}}), bins[0]);
    EXPECT_EQ(counted(256, {{20, 1}, {255, 1}, {0, 1}}), bins[1]);
    EXPECT_EQ(counted(256, {{10, 1}, {255, 1}, {128, 1}}), bins[2]);
    // Luma of (30, 20, 10), (255, 255, 255) and (0, 0, 128): 22, 255, 15.
    EXPECT_EQ(counted(256, {{22, 1}, {255, 1}, {15, 1}}), bins[3]);
    api.ReleaseImage(image);
}

// Bayer images are counted without interpolation: each site adds to its own colour, and the fourth
// channel takes the raw value of every site in the region.
TEST_F(ImgHistogramTest, BayerSitesAndRegion)
{
    // BayerGR8: G R / B G. Values are 10 * x + y for checking which sites count.
    const uint32_t w = 4, h = 3;
    std::vector<uint8_t> raw(w * h);
    // With y below 10, each value names its own site: 32 can only be column 3, row 2.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            raw[y * w + x] = static_cast<uint8_t>(10 * x + y);
    KXIMG_HANDLE image = create(w, h, "BayerGR8", raw);
    std::array<Bins, 4> bins;
    // Region x 1, y 1, width 3, height 0 (to the bottom): rows 1 and 2, columns 1..3.
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 256, bins, 1, 1, 3, 0));
    // Colours follow the position in the whole image, not in the region. This region starts at an
    // odd column and row; if the pattern restarted there, the blue site (2,1) with value 21 would
    // be counted as red.
    EXPECT_EQ(counted(256, {{12, 1}, {32, 1}}), bins[0]);          // red: (1,2), (3,2)
    EXPECT_EQ(counted(256, {{11, 1}, {31, 1}, {22, 1}}), bins[1]); // green sites
    EXPECT_EQ(counted(256, {{21, 1}}), bins[2]);                   // blue: (2,1)
    EXPECT_EQ(counted(256, {{11, 1}, {21, 1}, {31, 1}, {12, 1}, {22, 1}, {32, 1}}), bins[3]);
    api.ReleaseImage(image);
}

TEST_F(ImgHistogramTest, RegionsAndAccumulation)
{
    const uint32_t w = 5, h = 4;
    const std::vector<uint8_t> raw = imgtest::patternBytes(w * h, 5);
    KXIMG_HANDLE image = create(w, h, "Mono8", raw);
    // Counts the pixels of a region directly from the source bytes. The base is the value every
    // bin holds beforehand, which lets the same helper check accumulation.
    auto expected = [&](uint32_t x0, uint32_t y0, uint32_t rw, uint32_t rh, uint32_t base)
    {
        Bins b(256, base);
        for (uint32_t y = y0; y < y0 + rh; ++y)
            for (uint32_t x = x0; x < x0 + rw; ++x)
                ++b[raw[y * w + x]];
        return b;
    };
    std::array<Bins, 4> bins;
    // The first four numbers are passed in and the last four are the region they must resolve to.
    // A width or height of 0 reaches to the edge: x 3 with width 0 in a 5-pixel row covers 2
    // columns.
    const struct
    {
        uint32_t x, y, w, h;
        uint32_t ex, ey, ew, eh;
    } regions[] = {
        {0, 0, 0, 0, 0, 0, 5, 4}, {1, 2, 3, 2, 1, 2, 3, 2}, {2, 1, 0, 0, 2, 1, 3, 3},
        {4, 3, 1, 1, 4, 3, 1, 1}, {0, 0, 5, 4, 0, 0, 5, 4}, {3, 0, 0, 1, 3, 0, 2, 1},
    };
    for (const auto& r : regions)
    {
        ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 256, bins, r.x, r.y, r.w, r.h));
        EXPECT_EQ(expected(r.ex, r.ey, r.ew, r.eh, 0), bins[3]) << r.x << "," << r.y;
    }
    // With the flag, counts are added to what the arrays hold: each bin starts at 7, and the four
    // pixels of the region raise the total from 1792 to 1796.
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, 256, bins, 1, 1, 2, 2, 7, KXIMG_HIST_ACCUMULATE));
    EXPECT_EQ(expected(1, 1, 2, 2, 7), bins[0]);
    api.ReleaseImage(image);
}

TEST_F(ImgHistogramTest, RefusalsLeaveTheArraysUntouched)
{
    const std::vector<uint8_t> raw(6 * 4, 9);
    KXIMG_HANDLE image = create(6, 4, "Mono8", raw);
    std::array<Bins, 4> bins;
    // A start equal to the width or height is already outside, even with size 0. In the last two
    // cases the sum wraps in 32 bits: 1 + 0xFFFFFFFF gives 0 and 0xFFFFFFFF + 2 gives 1, so a
    // plain check of x + w against the width would let them through.
    const struct
    {
        uint32_t x, y, w, h;
    } outside[] = {{6, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 7, 0},           {0, 0, 0, 5},
                   {5, 0, 2, 1}, {0, 3, 1, 2}, {1, 0, 0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 0, 2, 1}};
    for (const auto& r : outside)
    {
        EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, histogram(image, 16, bins, r.x, r.y, r.w, r.h, 3))
            << r.x << "," << r.y << "," << r.w << "," << r.h;
        EXPECT_EQ(Bins(16, 3), bins[3]);
    }

    // Only the red array is handed over in these cases. The other three may be null as long as one
    // array is present, so null pointers alone do not explain a refusal.
    Bins red(16, 3);
    auto refused = [&](const char* what, kx_tHistRecords record)
    {
        EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ImageGetHistogram(image, record, 0, 0, 0, 0))
            << what;
        EXPECT_EQ(Bins(16, 3), red) << what;
    };
    kx_tHistRecords r = histRecord(16, red.data(), nullptr, nullptr, nullptr);
    r.recordSize = 64;
    refused("record size", r);
    refused("no bins", histRecord(0, red.data(), nullptr, nullptr, nullptr));
    // The array has 16 entries, far fewer than the record claims, so the bin count has to be
    // refused before anything is written.
    refused("too many bins",
            histRecord(KXIMG_HIST_MAX_BINS + 1, red.data(), nullptr, nullptr, nullptr));
    refused("no arrays", histRecord(16, nullptr, nullptr, nullptr, nullptr));
    // The record is built afresh before each single change. Otherwise the wrong size set earlier
    // would cause the refusal and hide whether the flag is checked at all.
    r = histRecord(16, red.data(), nullptr, nullptr, nullptr);
    r.flags = 2;
    refused("unknown flag", r);
    r = histRecord(16, red.data(), nullptr, nullptr, nullptr);
    // Reserved fields must be zero; a value in just one of them is enough for a refusal.
    r.reserved[3] = 1;
    refused("reserved field", r);
    api.ReleaseImage(image);
}

TEST_F(ImgHistogramTest, LargestBinCountOn16BitValues)
{
    const std::vector<uint8_t> raw = {0xFF, 0xFF, 0x00, 0x80};
    KXIMG_HANDLE image = create(2, 1, "Mono16", raw);
    std::array<Bins, 4> bins;
    ASSERT_EQ(KXIMG_SUCCESS, histogram(image, KXIMG_HIST_MAX_BINS, bins));
    // By the scaling shown for Mono10, 0x8000 lands in bin 0x8000 only with 65536 bins, one per
    // 16-bit value. The largest product, 0xFFFF * 65536 = 0xFFFF0000, still fits unsigned 32-bit
    // arithmetic but not signed.
    EXPECT_EQ(counted(KXIMG_HIST_MAX_BINS, {{0xFFFF, 1}, {0x8000, 1}}), bins[1]);
    api.ReleaseImage(image);
}

} // namespace
