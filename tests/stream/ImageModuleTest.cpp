// The image library binding: the processor instance, images, conversion of a Bayer frame of the
// simulated camera against a small reference, refusals and the objects' ports and node maps.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/stream/StreamTestSupport.h"
#include "tests/stream/TestImages.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/stream/ImageModule.h"

using namespace streamtest;

namespace
{

// Holds the image processor for the length of one test, on top of the simulated stream of the base
// fixture. SetUp gets the shared instance once the base is ready, and TearDown gives it back
// before the base is taken down. The tests make images through static functions of
// CImageProcessorObj and own them in unique_ptrs whose deleter is CImageObj::release, so an image
// is gone before TearDown releases the processor.
class ImageModuleTest : public SimStreamTest
{
protected:
    void SetUp() override
    {
        SimStreamTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here before the processor is fetched.
        if (IsSkipped() || HasFatalFailure())
            return;
        processor = CImageProcessorObj::getInstance();
        ASSERT_NE(processor, nullptr) << lastErrorText();
    }
    void TearDown() override
    {
        // Runs in the reverse order of SetUp. GoogleTest calls TearDown after a failed SetUp too,
        // so this can run when no instance was obtained.
        CImageProcessorObj::releaseInstance();
        SimStreamTest::TearDown();
    }
    // The exception CreateImage throws, as type and description.
    static std::string createFailure(uint32_t width, uint32_t height, const char* format,
                                     uint64_t size, std::string* function = nullptr)
    {
        // The block stays at 64 bytes whatever size is passed on, so a case that names a larger
        // size must be one that is refused.
        std::vector<uint8_t> memory(64);
        try
        {
            // An image that is made against expectation is released at once, and the function then
            // reports "no exception".
            CImageObj::release(
                CImageProcessorObj::CreateImage(width, height, format, memory.data(), size));
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            if (function != nullptr)
                *function = e.GetFunctionName().get();
            return std::string(e.GetType().get()) + ": " + e.GetErrorDescription().get();
        }
        return "no exception";
    }

    CImageProcessorObj* processor = nullptr;
};

} // namespace

TEST_F(ImageModuleTest, ABayerFrameOfTheCameraConvertsAsTheReferenceDoes)
{
    // At one byte per pixel 64 x 48 needs 3072 bytes, the size given to the buffer below.
    sim(std::string("set ") + kCamera + " pixelFormat=BayerRG8 width=64 height=48");
    openStream();
    CBufferObj* buffer = makeBuffer(64 * 48);
    ASSERT_EQ(stream->AnnounceBuffer(buffer), GC_ERR_SUCCESS);
    ASSERT_EQ(stream->QueueBuffer(buffer), GC_ERR_SUCCESS);
    start();
    frames();
    CBufferObj* filled = nullptr;
    ASSERT_EQ(stream->GetFilledBuffer(&filled, 5000), GC_ERR_SUCCESS);
    const auto* bayer = static_cast<const uint8_t*>(filled->getMemory());
    // The reference works on the delivered bytes, so both conversions start from the same pixels.
    // Three bytes per pixel make 9216 bytes of output.
    const std::vector<uint8_t> expected = referenceBayerRG8ToRGB8(bayer, 64, 48);

    // The buffer is not queued again in this test, so no later frame can overwrite its pixels
    // while they are converted and compared.
    std::unique_ptr<CImageObj, void (*)(CImageObj*)> image(
        CImageProcessorObj::CreateImage(64, 48, "BayerRG8", filled->getMemory(), 64 * 48),
        &CImageObj::release);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 64u);
    EXPECT_EQ(image->getPixelformat(), "BayerRG8");
    EXPECT_EQ(image->getTransformBufferLength("RGB8"), 64u * 48u * 3u);

    std::unique_ptr<CImageObj, void (*)(CImageObj*)> converted(image->transformImage("RGB8"),
                                                               &CImageObj::release);
    ASSERT_NE(converted, nullptr);
    const auto* rgb = static_cast<const uint8_t*>(converted->getBuffer());
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + expected.size()), expected);

    // The same conversion by a second route; the third, further down, writes into memory of the
    // caller. All three must match the one reference.
    std::unique_ptr<CImageObj, void (*)(CImageObj*)> viaProcessor(
        CImageProcessorObj::CreateTransformedImage(image.get(), "RGB8"), &CImageObj::release);
    ASSERT_NE(viaProcessor, nullptr);
    rgb = static_cast<const uint8_t*>(viaProcessor->getBuffer());
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + expected.size()), expected);

    std::vector<uint8_t> into(expected.size());
    ASSERT_TRUE(image->transformImageToBuffer("RGB8", into.data(), into.size()));
    EXPECT_EQ(into, expected);
    // 0x100000000 is one more than 32 bits can hold and its low half is zero. The call must return
    // false, since the vector really has 9216 bytes.
    EXPECT_FALSE(image->transformImageToBuffer("RGB8", into.data(), 0x100000000ull));
    EXPECT_FALSE(image->transformImageToBuffer("RGB8", nullptr, into.size()));
}

TEST_F(ImageModuleTest, ConversionsOfOneImageFromTwoThreadsEachGetTheirFormat)
{
    // 128 pixels whose values wrap at 256: pixel 36 is 252 and pixel 37 is 3.
    std::vector<uint8_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    std::unique_ptr<CImageObj, void (*)(CImageObj*)> image(
        CImageProcessorObj::CreateImage(16, 8, "Mono8", pixels.data(), pixels.size()),
        &CImageObj::release);
    ASSERT_NE(image, nullptr);
    // The converted bytes of each format, made one at a time.
    auto convertedTo = [&](const char* format)
    {
        std::vector<uint8_t> out(image->getTransformBufferLength(format));
        EXPECT_TRUE(image->transformImageToBuffer(format, out.data(), out.size()));
        return out;
    };
    const std::vector<uint8_t> mono = convertedTo("Mono8");
    const std::vector<uint8_t> bgra = convertedTo("BGRa8");
    // The lengths are 128 and 512 bytes. They have to differ, because the larger one serves below
    // as room for both formats.
    ASSERT_NE(mono.size(), bgra.size());
    // Both threads add to this count, and it is judged only after the join.
    std::atomic<int> wrong{0};
    auto convertMany = [&](const char* format, const std::vector<uint8_t>& expected)
    {
        for (int i = 0; i < 500; ++i)
        {
            // Room for either format: a conversion to the other thread's format would fit.
            std::vector<uint8_t> out(bgra.size());
            // Only the first expected.size() bytes are compared: for Mono8 that is 128 of the 512,
            // and the rest of the vector is left out.
            if (!image->transformImageToBuffer(format, out.data(), out.size()) ||
                !std::equal(expected.begin(), expected.end(), out.begin()))
                ++wrong;
            std::unique_ptr<CImageObj, void (*)(CImageObj*)> made(image->transformImage(format),
                                                                  &CImageObj::release);
            // The order of the checks matters: null is ruled out before the image is used, and the
            // format before its bytes are read. Comparing 512 expected bytes with a Mono8 image
            // would read past its 128.
            if (made == nullptr || made->getPixelformat() != format ||
                !std::equal(expected.begin(), expected.end(),
                            static_cast<const uint8_t*>(made->getBuffer())))
                ++wrong;
        }
    };
    // std::thread copies its arguments, so std::cref passes the vector by reference; mono outlives
    // the thread because of the join. This thread converts to the other format meanwhile.
    std::thread other(convertMany, "Mono8", std::cref(mono));
    convertMany("BGRa8", bgra);
    other.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(ImageModuleTest, RefusedParametersAndConversions)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        const char* format;
        uint64_t size;
        const char* failure;
    };
    // Values out of range share this text. An unknown format name and a size too small for the
    // picture get past that check and fail with the other text.
    const char* const outOfRange = "InvalidParameterException: Could not create an image object "
                                   "because one or more parameter are out of range.";
    // 0x100000040 is 2^32 + 64. Cut to 32 bits it would be 64, just right for 8 x 8 Mono8, so the
    // case passes only if all 64 bits are checked. The last case needs 256 bytes and offers 64.
    const Case cases[] = {
        {0, 8, "Mono8", 64, outOfRange},
        {8, 0, "Mono8", 64, outOfRange},
        {8, 8, "M", 64, outOfRange},
        {8, 8, "Mono8", 0, outOfRange},
        {8, 8, "Mono8", 0x100000040ull, outOfRange},
        {8, 8, "Foo8", 64, "InvalidParameterException: Error creating internal image object."},
        {16, 16, "Mono8", 64, "InvalidParameterException: Error creating internal image object."},
    };
    for (const Case& c : cases)
    {
        std::string function;
        EXPECT_EQ(createFailure(c.width, c.height, c.format, c.size, &function), c.failure)
            << c.width << "x" << c.height << " " << c.format << " " << c.size;
        EXPECT_EQ(function, "CImageProcessorObj::CreateImage");
    }

    // Without memory the image allocates its own.
    std::unique_ptr<CImageObj, void (*)(CImageObj*)> image(
        CImageProcessorObj::CreateImage(8, 8, "Mono8", nullptr, 64), &CImageObj::release);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->getBuffer(), nullptr);
    // On an existing image a format it cannot convert to gives null or a length of 0, where
    // CreateImage throws. Callers have to check the result.
    EXPECT_EQ(image->transformImage("Bayer"), nullptr);
    EXPECT_EQ(image->getTransformBufferLength("RGB16"), 0u);
    EXPECT_EQ(CImageProcessorObj::CreateTransformedImage(nullptr, "RGB8"), nullptr);
}

TEST_F(ImageModuleTest, HistogramVersionAndNodeMaps)
{
    // The 64 pixels hold 0, 4, 8 up to 252, so each quarter of the value range (0 to 63, 64 to 127
    // and so on) gets 16 of them.
    std::vector<uint8_t> pixels(16 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 4);
    std::unique_ptr<CImageObj, void (*)(CImageObj*)> image(
        CImageProcessorObj::CreateImage(16, 4, "Mono8", pixels.data(), pixels.size()),
        &CImageObj::release);
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> bins(4);
    KXAPI2::kx_tHistRecords record{};
    record.recordSize = sizeof(record);
    record.binCount = 4;
    // Slot 3 is the one that receives the counts of this Mono8 image; the other slots stay null
    // from the value initialisation.
    record.bins[3] = bins.data();
    ASSERT_TRUE(image->getHistogram(record, 0, 0, 0, 0));
    EXPECT_EQ(bins, std::vector<uint32_t>({16, 16, 16, 16}));
    // Four zeros above covered the whole image, as the bins add up to 64. Here 17 is one more than
    // the image's width of 16.
    EXPECT_FALSE(image->getHistogram(record, 0, 0, 17, 1));

    std::string version;
    ASSERT_TRUE(CImageProcessorObj::getVersion(&version));
    EXPECT_FALSE(version.empty());

    // The image's parameters as GenICam nodes, read through its port.
    int64_t width = 0;
    // These node calls return null on success and an error object otherwise, so the attempt to set
    // Width below must give a non-null result.
    ASSERT_EQ(image->GetNode("Width")->getValueInt(&width), nullptr);
    EXPECT_EQ(width, 16);
    int64_t value = 1;
    EXPECT_NE(image->GetNode("Width")->setValueInt(value), nullptr);
    EXPECT_NE(processor->GetNodeMapFlat(), nullptr);
    uint32_t word = 0;
    uint64_t size = sizeof(word);
    EXPECT_EQ(image->WritePort(0, &word, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(image->ReadPort(0, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    size = 0x100000000ull;
    EXPECT_EQ(image->ReadPort(0, &word, &size), GC_ERR_INVALID_PARAMETER);
}

TEST_F(ImageModuleTest, ARefusedImageHasNoNodeAccessThroughAHandle)
{
    // Built directly instead of through CreateImage, with null as its first argument. The
    // constructor does not throw; the failure shows in getStatus and in each later call, even with
    // valid arguments.
    CImageObj broken(nullptr, 8, 8, "Mono8", nullptr, 64);
    EXPECT_EQ(broken.getStatus(), GC_ERR_NOT_INITIALIZED);
    uint32_t word = 0;
    uint64_t size = sizeof(word);
    EXPECT_EQ(broken.ReadPort(0, &word, &size), GC_ERR_ERROR);
    EXPECT_EQ(broken.initializeNodeInterface(), GC_ERR_NOT_AVAILABLE);
}

TEST_F(ImageModuleTest, WithoutTheLibraryThereIsNoProcessor)
{
    // The instance from SetUp has to go first, so that the next getInstance loads again, now from
    // the path set below. The processor field must not be used until it is filled again.
    CImageProcessorObj::releaseInstance();
    CImageProcessorObj::setLibraryFile("/nonexistent/libkxapi2_img.so");
    EXPECT_EQ(CImageProcessorObj::getInstance(), nullptr);
    EXPECT_NE(lastErrorText().find("/nonexistent/libkxapi2_img.so"), std::string::npos);
    EXPECT_EQ(CImageProcessorObj::getInstance(), nullptr);
    std::string version;
    EXPECT_FALSE(CImageProcessorObj::getVersion(&version));
    // With no processor CreateImage returns null, unlike the refused parameters, which throw.
    EXPECT_EQ(CImageProcessorObj::CreateImage(8, 8, "Mono8", nullptr, 64), nullptr);
    CImageProcessorObj::setLibraryFile("");
    // The earlier failures do not stick: loading works again, and repeated calls return the same
    // object. TearDown then finds an instance to release, as after any other test.
    processor = CImageProcessorObj::getInstance();
    EXPECT_NE(processor, nullptr);
    EXPECT_EQ(CImageProcessorObj::getInstance(), processor);
}
