// Images released while conversions run on other threads: the release waits for the image calls
// in progress, and a conversion that makes a new image meanwhile is not held up by it. Nodes of
// an image or of the processor read while it is released. An image's conversion target written
// through its node map during its conversions.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tlconsumer/include/KXAPI2Image.h"
#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

// The side of the square test images: their conversions last long enough for a release on another
// thread to meet them, and an image converted to RGB8 has memory that goes back to the system when
// freed, so that a read after its release faults. ThreadSanitizer makes conversions a few hundred
// times slower.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned int kSide = 1000;
#else
constexpr unsigned int kSide = 4000;
#endif

// Every pixel of BGRa8 bytes has blue, green and red 7.
bool allSevens(const uint8_t* bytes, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
        if (bytes[4 * i] != 7 || bytes[4 * i + 1] != 7 || bytes[4 * i + 2] != 7)
            return false;
    return true;
}

// A converted image's pixels are all sevens; the image is released.
bool releasedAllSevens(KXAPI2::Image* converted)
{
    const bool whole = allSevens(static_cast<const uint8_t*>(converted->GetBuffer()),
                                 size_t(converted->GetWidth()) * converted->GetHeight());
    converted->Release();
    return whole;
}

// One way to convert an image of sevens to BGRa8 (into out, of the image's size, or into a new
// image); true when every converted pixel is whole.
struct Conversion
{
    const char* name;
    bool (*convert)(KXAPI2::Image* source, std::vector<uint8_t>& out);
};

const Conversion kConversions[] = {
    {"TransformImageToBuffer",
     [](KXAPI2::Image* source, std::vector<uint8_t>& out)
     {
         source->TransformImageToBuffer("BGRa8", out.data(), out.size());
         return allSevens(out.data(), out.size() / 4);
     }},
    {"TransformImage",
     [](KXAPI2::Image* source, std::vector<uint8_t>&)
     {
         KXAPI2::Image* converted = nullptr;
         source->TransformImage("BGRa8", &converted);
         return releasedAllSevens(converted);
     }},
    {"CreateTransformedImage",
     [](KXAPI2::Image* source, std::vector<uint8_t>&)
     {
         return releasedAllSevens(
             KXAPI2::ImageProcessor::GetInstance()->CreateTransformedImage(source, "BGRa8"));
     }},
};

void PrintTo(const Conversion& conversion, std::ostream* out)
{
    *out << conversion.name;
}

class ImageReleasedDuringConversion : public StressTest,
                                      public ::testing::WithParamInterface<Conversion>
{
protected:
    void SetUp() override
    {
        StressTest::SetUp();
        processor = KXAPI2::ImageProcessor::GetInstance();
    }

    void TearDown() override
    {
        KXAPI2::ImageProcessor::ReleaseInstance();
        StressTest::TearDown();
    }

    // A side x side Mono8 image of sevens over the fixture's pixels.
    KXAPI2::Image* sevens(unsigned int side)
    {
        pixels.assign(size_t(side) * side, 7);
        return processor->CreateImage(side, side, "Mono8", pixels.data(), pixels.size());
    }

    // The conversion of source on one thread and release on another, begun delayMs after the
    // conversion; what each threw, and whether the conversion's pixels were whole.
    std::pair<Caught, Caught> convertWhileReleasing(KXAPI2::Image* source,
                                                    const std::function<void()>& release,
                                                    int delayMs, bool* whole)
    {
        std::vector<uint8_t> out(size_t(source->GetWidth()) * source->GetHeight() * 4);
        std::atomic<bool> converting{false};
        return race(
            "conversion",
            [&]
            {
                converting = true;
                *whole = GetParam().convert(source, out);
            },
            "release",
            [&]
            {
                while (!converting)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                release();
            });
    }

    KXAPI2::ImageProcessor* processor = nullptr;
    std::vector<uint8_t> pixels;
};

// The image under conversion owns its memory (made by a conversion): its release waits for the
// conversion, which ends whole. The release begins after the conversion did, so that no call
// comes after the image is gone; a conversion that was still held up is refused.
TEST_P(ImageReleasedDuringConversion, TheConvertedImageGoesAfterTheConversion)
{
    for (int delayMs : {1, 3})
    {
        SCOPED_TRACE("release after " + std::to_string(delayMs) + " ms");
        KXAPI2::Image* mono = sevens(kSide);
        KXAPI2::Image* source = nullptr;
        mono->TransformImage("RGB8", &source);
        mono->Release();
        bool whole = false;
        const auto results = convertWhileReleasing(
            source, [&] { source->Release(); }, delayMs, &whole);
        EXPECT_EQ("none", results.second.type) << results.second.description;
        if (results.first.type == "none")
            EXPECT_TRUE(whole);
        else
            EXPECT_EQ("ObjectInvalidException", results.first.type) << results.first.description;
    }
}

// Another image released during a conversion that makes a new image: both end, the conversion
// whole.
TEST_P(ImageReleasedDuringConversion, AnotherImageGoesDuringTheConversion)
{
    std::vector<uint8_t> small(16, 7);
    KXAPI2::Image* other = processor->CreateImage(4, 4, "Mono8", small.data(), small.size());
    KXAPI2::Image* source = sevens(kSide);
    bool whole = false;
    const auto results = convertWhileReleasing(
        source, [&] { other->Release(); }, 5, &whole);
    EXPECT_EQ("none", results.first.type) << results.first.description;
    EXPECT_EQ("none", results.second.type) << results.second.description;
    EXPECT_TRUE(whole);
    source->Release();
}

INSTANTIATE_TEST_SUITE_P(Ways, ImageReleasedDuringConversion, ::testing::ValuesIn(kConversions),
                         paramName<Conversion>);

// The image's DestinationPixelFormat node written on another thread while it is converted: each
// conversion keeps the target it was asked for, or fails.
using TargetWrittenDuringConversion = ImageReleasedDuringConversion;

// Conversions per test, enough to meet the writes without the lock; the sanitizers make each
// one's new node map far slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kTargetRounds = 150;
#else
constexpr int kTargetRounds = 1500;
#endif

TEST_P(TargetWrittenDuringConversion, EachConversionKeepsItsTarget)
{
    KXAPI2::Image* source = sevens(64);
    KXAPI2::Node* target = source->GetNode("DestinationPixelFormat");
    std::vector<uint8_t> out(64 * 64 * 4);
    std::atomic<bool> converted{false};
    Watchdog::Worker& writer = dog.worker("target writes");
    Caught written;
    std::thread writes(
        [&]
        {
            written = caught(
                [&]
                {
                    for (; !converted; writer.beat())
                        target->SetValue("Mono8");
                });
            writer.done();
        });
    int broken = 0;
    for (int i = 0; i < kTargetRounds; ++i)
    {
        self->beat();
        std::fill(out.begin(), out.end(), 0);
        bool whole = false;
        if (caught([&] { whole = GetParam().convert(source, out); }).type != "none" || !whole)
            ++broken;
    }
    converted = true;
    writes.join();
    EXPECT_EQ("none", written.type) << written.description;
    EXPECT_EQ(0, broken) << "conversions refused or not to BGRa8";
    source->Release();
}

INSTANTIATE_TEST_SUITE_P(Ways, TargetWrittenDuringConversion, ::testing::ValuesIn(kConversions),
                         paramName<Conversion>);

// A node of an image or of the processor, read through the library at every call (a feature the
// library changes), and the release of its object; each object is the library's last holder, so
// its release unloads the library.
struct NodeOwner
{
    const char* name;
    int64_t value;
    // Makes the object; gives the node and how to release the object.
    KXAPI2::Node* (*make)(std::vector<uint8_t>& pixels, std::function<void()>* release);
};

const NodeOwner kNodeOwners[] = {
    {"Image", 3 * 64 * 32,
     [](std::vector<uint8_t>& pixels, std::function<void()>* release)
     {
         KXAPI2::Image* image = KXAPI2::ImageProcessor::GetInstance()->CreateImage(
             64, 32, "Mono8", pixels.data(), pixels.size());
         KXAPI2::ImageProcessor::ReleaseInstance();
         *release = [image] { image->Release(); };
         return image->GetNode("DestinationPayloadSize");
     }},
    {"ImageProcessor", 0,
     [](std::vector<uint8_t>&, std::function<void()>* release)
     {
         *release = [] { KXAPI2::ImageProcessor::ReleaseInstance(); };
         return KXAPI2::ImageProcessor::GetInstance()->GetNode("ImageCount");
     }},
};

void PrintTo(const NodeOwner& owner, std::ostream* out)
{
    *out << owner.name;
}

class NodeReadDuringRelease : public StressTest, public ::testing::WithParamInterface<NodeOwner>
{
};

// Every read gives the value or fails as one on an ended node; none reaches the library after
// its object (or the library) is gone.
TEST_P(NodeReadDuringRelease, ReadsEndAsInvalid)
{
    std::vector<uint8_t> pixels(64 * 32, 7);
    for (int round = 0; round < 100 && !HasFailure(); ++round)
    {
        SCOPED_TRACE(round);
        std::function<void()> release;
        KXAPI2::Node* node = GetParam().make(pixels, &release);
        // The first read that gave neither (the reader's alone until it is stopped).
        std::string other;
        readWhileEnding(
            [&]
            {
                int64_t value = -1;
                const Caught c = caught([&] { value = node->GetInt(); });
                const bool expected = c.type == "none" ? value == GetParam().value
                                                       : c.type == "ObjectInvalidException";
                if (!expected && other.empty())
                    other =
                        c.type + ": " + c.description + " (value " + std::to_string(value) + ")";
            },
            release);
        EXPECT_EQ("", other);
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, NodeReadDuringRelease, ::testing::ValuesIn(kNodeOwners),
                         paramName<NodeOwner>);

} // namespace
} // namespace stress
