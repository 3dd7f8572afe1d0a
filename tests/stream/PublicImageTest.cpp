// The public image processor and images: the instance, conversions and their refusals, the
// histogram, and released images.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

#include "tlconsumer/include/KXAPI2C.h"
#include "tlconsumer/include/KXAPI2Image.h"
#include "CaughtException.h"

namespace
{

// Checks the public image processor and its images, from the processor's lifetime through
// conversion to histograms. Each test starts with the processor instance fetched in SetUp and ends
// with its release in TearDown. Images made by mono() work directly on the fixture's pixel vector,
// so that vector must keep its storage while such an image lives. Tests release their images
// themselves. Refusals arrive as exceptions, which caught() turns into a type and a description to
// compare.
class PublicImageTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = KXAPI2::ImageProcessor::GetInstance(); }
    // Also runs after a test that has already released the instance, so a release with nothing
    // left to release must be harmless.
    void TearDown() override { KXAPI2::ImageProcessor::ReleaseInstance(); }

    // A 4 x 2 Mono8 image over the test's pixels 0..7.
    KXAPI2::Image* mono()
    {
        // Gives 0, 30, 60 up to 210: all fit a byte and none repeats, which the histogram test
        // relies on. A second call writes the same values, so an earlier image over this memory
        // keeps its content.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 30);
        return processor->CreateImage(4, 2, "Mono8", pixels.data(), pixels.size());
    }

    KXAPI2::ImageProcessor* processor = nullptr;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(8);
};

} // namespace

TEST_F(PublicImageTest, OneInstanceUntilReleased)
{
    EXPECT_EQ(KXAPI2::ImageProcessor::GetInstance(), processor);
    EXPECT_STRNE(processor->GetVersion().get(), "");
    KXAPI2::ImageProcessor::ReleaseInstance();
    KXAPI2::ImageProcessor* again = KXAPI2::ImageProcessor::GetInstance();
    EXPECT_STRNE(again->GetVersion().get(), "");
    // The pointer from SetUp is stale after the release, so the fixture takes over the new one.
    processor = again;
}

// The processor is one with the C interface's: released there, the public one has no node map
// until the C interface loads it again, and then reaches the new one.
TEST_F(PublicImageTest, ReleasedThroughTheCInterfaceItsNodeMapIsGone)
{
    ASSERT_NE(nullptr, processor->GetNode("LibraryVersion"));
    kxapi2_UnloadImgProcessor(0);
    const Caught gone = caught([&] { processor->GetNode("LibraryVersion"); });
    EXPECT_EQ("NotInitializedException", gone.type) << gone.description;
    KXAPI2_ImageProcessor* loaded = nullptr;
    ASSERT_EQ(0, kxapi2_LoadImgProcessor(&loaded));
    EXPECT_NE(nullptr, processor->GetNode("LibraryVersion"));
}

// An image's node map is its own, the processor's is the processor's.
TEST_F(PublicImageTest, ImageAndProcessorEachReachTheirOwnNodeMap)
{
    KXAPI2::Image* image = mono();
    EXPECT_EQ(4, image->GetNode("Width")->GetInt());
    EXPECT_EQ(2, image->GetNode("Height")->GetInt());
    EXPECT_NE(nullptr, processor->GetNode("LibraryVersion"));
    image->Release();
}

// Every image keeps the image library loaded, also when the processor was released and
// loaded again while an image of its first load lived.
TEST_F(PublicImageTest, ImagesKeepTheLibraryThroughAReloadOfTheProcessor)
{
    KXAPI2::Image* first = mono();
    KXAPI2::ImageProcessor::ReleaseInstance();
    processor = KXAPI2::ImageProcessor::GetInstance();
    KXAPI2::Image* second = mono();
    // Releasing an image from the first load must not take the library away from the second image,
    // which converts next.
    first->Release();
    KXAPI2::Image* rgb = nullptr;
    second->TransformImage("RGB8", &rgb);
    ASSERT_NE(rgb, nullptr);
    KXAPI2::ImageProcessor::ReleaseInstance();
    second->Release();
    // The last image alone still reaches the library.
    EXPECT_EQ(rgb->GetTransformBufferLength("Mono8"), pixels.size());
    std::vector<uint8_t> mono8(pixels.size());
    // The RGB8 image holds each grey value three times, so converting back to Mono8 must give
    // exactly the original bytes.
    rgb->TransformImageToBuffer("Mono8", mono8.data(), mono8.size());
    EXPECT_EQ(mono8, pixels);
    rgb->Release();
}

TEST_F(PublicImageTest, ConversionsAndTheirRefusals)
{
    KXAPI2::Image* image = mono();
    EXPECT_EQ(image->GetWidth(), 4u);
    EXPECT_EQ(image->GetHeight(), 2u);
    EXPECT_EQ(image->GetBuffer(), pixels.data());
    EXPECT_STREQ(image->GetPixelformat().get(), "Mono8");
    // 4 x 2 pixels at 3 bytes each.
    EXPECT_EQ(image->GetTransformBufferLength("RGB8"), 24u);

    KXAPI2::Image* rgb = processor->CreateTransformedImage(image, "RGB8");
    const auto* bytes = static_cast<const uint8_t*>(rgb->GetBuffer());
    // Pixel i fills bytes 3i to 3i + 2 with its grey value; pixel 2, for example, puts 60 into
    // bytes 6, 7 and 8.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bytes[i * 3 + c], pixels[i]);
    rgb->Release();

    struct Refusal
    {
        // A null type or description below means that this part is not compared; the call must
        // still throw.
        std::function<void()> call;
        const char* type;
        const char* description;
    };
    KXAPI2::Image* untouched = image;
    // Starts as a valid pointer rather than null, so the check after the loop shows that a refused
    // TransformImage leaves the caller's pointer alone.
    KXAPI2::Image* out = untouched;
    // One byte less than the 24 that RGB8 needs.
    std::vector<uint8_t> small(23);
    // The 4 x 4 case fails on size: it needs 16 bytes and only 8 are passed.
    for (const Refusal& refusal :
         std::vector<Refusal>{
             {[&] { processor->CreateImage(4, 0, "Mono8", pixels.data(), pixels.size()); },
              "InvalidParameterException",
              "Could not create an image object because one or more parameter are out of "
              "range."},
             {[&] { processor->CreateImage(4, 4, "Mono8", pixels.data(), pixels.size()); }, nullptr,
              nullptr},
             {[&] { processor->CreateTransformedImage(nullptr, "RGB8"); },
              "InvalidParameterException",
              "ImageProcessor; CreateTransformedImage; invalid input Image object"},
             {[&] { image->TransformImage("Bogus8", &out); }, "InvalidParameterException",
              "Image; ctor; invalid input pointer passed"},
             {[&] { image->TransformImageToBuffer("RGB8", small.data(), small.size()); },
              "ErrorException", "The image was not transformed."},
             {[&] { image->GetTransformBufferLength("Bogus8"); }, "ErrorException", nullptr}})
    {
        const Caught c = caught(refusal.call);
        EXPECT_NE(c.type, "none");
        if (refusal.type != nullptr)
        {
            EXPECT_EQ(c.type, refusal.type);
        }
        if (refusal.description != nullptr)
        {
            EXPECT_EQ(c.description, refusal.description);
        }
    }
    EXPECT_EQ(out, untouched);
    image->Release();
}

TEST_F(PublicImageTest, HistogramOfTheImageAndOfARegion)
{
    KXAPI2::Image* image = mono();
    // One counter for each possible Mono8 value, matching binCount.
    std::vector<uint32_t> intensity(256);
    KXAPI2::kx_tHistRecords record{};
    record.recordSize = sizeof(record);
    record.binCount = 256;
    // Only this slot gets memory; the others stay null from the record's initialisation.
    record.bins[3] = intensity.data();
    image->GetHistogram(record);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(intensity[pixels[i]], 1u) << i;
    // The region starts at column 1, row 1 and is 2 wide and 1 high, so it covers pixels 5 and 6
    // (values 150 and 180). Pixel 5 has index 1 * 4 + 1.
    image->GetHistogram(record, 1, 1, 2, 1);
    EXPECT_EQ(intensity[pixels[5]], 1u);
    // This bin held 1 after the full image, so 0 shows that a new call replaces the old counts
    // instead of adding to them.
    EXPECT_EQ(intensity[pixels[0]], 0u);
    record.binCount = 0;
    const Caught c = caught([&] { image->GetHistogram(record); });
    EXPECT_EQ(c.type, "ErrorException");
    EXPECT_EQ(c.description, "function failed with error");
    image->Release();
}

TEST_F(PublicImageTest, AnUnregisteredImageIsRefused)
{
    // A copy shares the image's record but was never registered: every member refuses it.
    KXAPI2::Image* image = mono();
    // The copy is built in raw storage and never destroyed, so no destructor runs on a second
    // object sharing the original's record.
    alignas(KXAPI2::Image) unsigned char storage[sizeof(KXAPI2::Image)];
    KXAPI2::Image* copy = new (storage) KXAPI2::Image(*image);
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { copy->GetWidth(); }, [&] { copy->Release(); }})
    {
        const Caught c = caught(call);
        EXPECT_EQ(c.type, "ObjectInvalidException");
        EXPECT_EQ(c.description, "Access to an invalid Image object.");
    }
    // The refused Release on the copy must leave the original usable.
    EXPECT_EQ(image->GetWidth(), 4u);
    image->Release();
}
