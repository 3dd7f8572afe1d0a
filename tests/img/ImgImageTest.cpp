// Library life cycle, image creation and release, the version text, and threads.
#include "tests/img/ImgReference.h"
#include "tests/img/ImgSupport.h"

#include <cstring>
#include <thread>

namespace
{

using ImgImageTest = ImgTest;

TEST_F(ImgImageTest, CreateImageRefusals)
{
    const std::vector<uint8_t> memory(64);
    const uint8_t* m = memory.data();
    // Each case breaks one rule. The size cases look for wrapped products: 65536 * 65536 is 2^32,
    // which would become 0 in 32 bits; 40000 * 40000 fits, but three bytes per pixel make
    // 4800000000; the largest sizes at four bytes per pixel pass even 64 bits. The Bayer cases
    // have ample memory, so only their shape can be refused.
    const struct
    {
        const char* what;
        uint32_t width, height;
        const char* format;
        const void* memory;
        uint32_t size;
    } cases[] = {
        {"null format", 2, 2, nullptr, m, 64},
        {"null memory", 2, 2, "Mono8", nullptr, 64},
        {"width 0", 0, 2, "Mono8", m, 64},
        {"height 0", 2, 0, "Mono8", m, 64},
        {"unknown format", 2, 2, "Mono14", m, 64},
        {"lower-case name", 2, 2, "mono8", m, 64},
        {"memory one byte short", 4, 4, "Mono16", m, 31},
        {"memory size 0", 1, 1, "Mono8", m, 0},
        {"pixels above 32 bits", 65536, 65536, "Mono8", m, 0xFFFFFFFFu},
        {"bytes above 32 bits", 40000, 40000, "RGB8", m, 0xFFFFFFFFu},
        {"largest sizes", 0xFFFFFFFFu, 0xFFFFFFFFu, "BGRa8", m, 0xFFFFFFFFu},
        {"Bayer one column", 1, 8, "BayerRG8", m, 64},
        {"Bayer one row", 8, 1, "BayerBG8", m, 64},
    };
    for (const auto& c : cases)
    {
        // Starts as a non-null value, so the null check below proves that the failing call itself
        // clears the output handle.
        KXIMG_HANDLE image = reinterpret_cast<KXIMG_HANDLE>(0x1234);
        EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER,
                  api.CreateImage(c.width, c.height, c.format, c.memory, c.size, &image))
            << c.what;
        EXPECT_EQ(nullptr, image) << c.what;
    }
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.CreateImage(2, 2, "Mono8", m, 64, nullptr));

    // Exactly the image's size is enough; the largest 32-bit image size is accepted.
    KXIMG_HANDLE image = nullptr;
    EXPECT_EQ(KXIMG_SUCCESS, api.CreateImage(4, 4, "Mono16", m, 32, &image));
    EXPECT_EQ(KXIMG_SUCCESS, api.ReleaseImage(image));
    // 65535 * 65537 is exactly 0xFFFFFFFF, the last size that fits. Only 64 bytes really exist, so
    // this image may be created and released but never converted or measured.
    EXPECT_EQ(KXIMG_SUCCESS, api.CreateImage(65535, 65537, "Mono8", m, 0xFFFFFFFFu, &image));
    EXPECT_EQ(KXIMG_SUCCESS, api.ReleaseImage(image));
}

TEST_F(ImgImageTest, ReleaseAndHandleChecks)
{
    const std::vector<uint8_t> memory(4);
    KXIMG_HANDLE image = create(2, 2, "Mono8", memory);
    EXPECT_EQ(KXIMG_SUCCESS, api.ReleaseImage(image));
    // The handle is passed by value, so the variable still holds the old one. A second release
    // must be reported as an error.
    EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ReleaseImage(image));
    EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ReleaseImage(nullptr));

    // A released image, a null handle and the processor are no images.
    KXIMG_HANDLE processor = nullptr;
    ASSERT_EQ(KXIMG_SUCCESS, api.GetImgProcessorHandle(&processor));
    EXPECT_NE(nullptr, processor);
    // All other arguments are valid, so the handle is the only possible reason for a refusal. No
    // image is created after the release above, which keeps the stale handle from matching a new
    // one.
    for (KXIMG_HANDLE handle : {image, KXIMG_HANDLE(nullptr), processor})
    {
        uint32_t size = 0;
        uint8_t out[16];
        EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ImageSetDestinationPixelformat(handle, "Mono8"));
        EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ImageGetTransformedBufferSize(handle, &size));
        EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ImageTransformToBuffer(handle, out, 16));
        uint32_t bins[4];
        EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE,
                  api.ImageGetHistogram(handle, histRecord(4, bins, nullptr, nullptr, nullptr), 0,
                                        0, 0, 0));
    }
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.GetImgProcessorHandle(nullptr));
}

TEST_F(ImgImageTest, VersionText)
{
    uint32_t size = 0;
    // A null text pointer asks only for the size, which counts the terminating zero.
    EXPECT_EQ(KXIMG_SUCCESS, api.GetImgProcVersion(nullptr, &size));
    const std::string expected = KXIMG_TEST_VERSION;
    EXPECT_EQ(expected.size() + 1, size);

    char text[32];
    std::memset(text, 'x', sizeof text);
    // One byte short: the call reports the needed size through the same variable and leaves the
    // text alone, so a caller can allocate and try again.
    uint32_t small = size - 1;
    EXPECT_EQ(KXIMG_ERR_BUFFER_TOO_SMALL, api.GetImgProcVersion(text, &small));
    EXPECT_EQ(size, small);
    EXPECT_EQ('x', text[0]);

    // The size is both capacity and result. The local array has 32 bytes, so the version text with
    // its terminator must not outgrow that.
    uint32_t exact = size;
    EXPECT_EQ(KXIMG_SUCCESS, api.GetImgProcVersion(text, &exact));
    EXPECT_EQ(expected, std::string(text));
    EXPECT_EQ(size, exact);
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.GetImgProcVersion(text, nullptr));
}

// Users are counted; the last DeinitLib releases the images still alive.
TEST(ImgLifeCycleTest, InitAndDeinitAreCounted)
{
    // This test does its own InitLib and DeinitLib calls instead of using the fixture. It expects
    // no users at the start, so any earlier test in the same process must have given back its own.
    const ImgApi& api = imgApi();
    ASSERT_NE(nullptr, api.InitLib);
    KXIMG_HANDLE processor = nullptr;
    EXPECT_EQ(KXIMG_ERR_NOT_INITIALIZED, api.GetImgProcessorHandle(&processor));
    // A DeinitLib without a matching InitLib is an error, so the count cannot drop below zero.
    EXPECT_EQ(KXIMG_ERR_NOT_INITIALIZED, api.DeinitLib());
    const std::vector<uint8_t> memory(4);
    KXIMG_HANDLE image = nullptr;
    EXPECT_EQ(KXIMG_ERR_NOT_INITIALIZED, api.CreateImage(2, 2, "Mono8", memory.data(), 4, &image));

    ASSERT_EQ(KXIMG_SUCCESS, api.InitLib());
    ASSERT_EQ(KXIMG_SUCCESS, api.InitLib());
    ASSERT_EQ(KXIMG_SUCCESS, api.CreateImage(2, 2, "Mono8", memory.data(), 4, &image));
    // Of two users one remains, so the image must still work. The next DeinitLib is the last and
    // takes the image with it.
    EXPECT_EQ(KXIMG_SUCCESS, api.DeinitLib());
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(image, "Mono8"));
    EXPECT_EQ(KXIMG_SUCCESS, api.DeinitLib());
    // With no users left, the missing initialisation is reported rather than the stale handle.
    EXPECT_EQ(KXIMG_ERR_NOT_INITIALIZED, api.ImageSetDestinationPixelformat(image, "Mono8"));
    EXPECT_EQ(KXIMG_ERR_NOT_INITIALIZED, api.ReleaseImage(image));

    ASSERT_EQ(KXIMG_SUCCESS, api.InitLib());
    // A new InitLib does not bring old images back: the library answers again, but the handle is
    // unknown to it.
    EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ReleaseImage(image));
    EXPECT_EQ(KXIMG_SUCCESS, api.GetImgProcessorHandle(&processor));
    // Brings the count back to zero for the tests that follow.
    EXPECT_EQ(KXIMG_SUCCESS, api.DeinitLib());
}

// Threads convert, measure and release their own images while others create and release
// theirs; every result equals the single-threaded one.
TEST_F(ImgImageTest, ParallelImagesGiveTheSameResults)
{
    const uint32_t width = 64, height = 48;
    const std::vector<uint8_t> raw = imgtest::patternBytes(size_t{width} * height, 11);
    // Computed once before the threads start and then only read, as is the raw image, so neither
    // needs a lock.
    const std::vector<uint8_t> expected =
        imgtest::referenceConvert(raw, "BayerGB8", width, height, "BGRa8");
    constexpr int kThreads = 4;
    // Each thread counts in its own slot, and the slots are read only after all joins, so no
    // atomics are needed.
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The index is captured by value because the loop variable changes while the threads run;
        // everything else is shared by reference and outlives the joins below.
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 20; ++round)
                {
                    KXIMG_HANDLE image = nullptr;
                    std::vector<uint8_t> out(expected.size());
                    uint32_t bins[256];
                    // The chain stops at the first step that fails, so a round adds at most one
                    // failure and a thread at most 20. The order matters: the target must be set
                    // before the transform, and the release comes last. The histogram takes only
                    // the fourth channel, which holds raw Bayer values; with 256 bins a byte is
                    // its own bin, so the bin of the first pixel cannot be empty.
                    if (api.CreateImage(width, height, "BayerGB8", raw.data(),
                                        static_cast<uint32_t>(raw.size()), &image) != 0 ||
                        api.ImageSetDestinationPixelformat(image, "BGRa8") != 0 ||
                        api.ImageTransformToBuffer(image, out.data(),
                                                   static_cast<uint32_t>(out.size())) != 0 ||
                        out != expected ||
                        api.ImageGetHistogram(image,
                                              histRecord(256, nullptr, nullptr, nullptr, bins), 0,
                                              0, 0, 0) != 0 ||
                        bins[raw[0]] == 0 || api.ReleaseImage(image) != 0)
                        ++failures[t];
                }
            });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, failures[t]) << "thread " << t;
}

} // namespace
