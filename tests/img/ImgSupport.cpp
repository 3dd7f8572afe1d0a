/*
 * Opens the image library at run time, fills a table of function pointers from it, and wraps the
 * calls that tests repeat: initialising, creating an image, converting it. Load and lookup
 * problems are recorded as test failures and leave null pointers behind, so SetUp checks the table
 * before calling through it.
 */
#include "tests/img/ImgSupport.h"

#include <dlfcn.h>

namespace
{

ImgApi loadApi()
{
    ImgApi api;
    // The handle is not closed, so the pointers looked up from it stay valid until the program
    // ends.
    void* module = dlopen(KX_BIN_DIR "/libkxapi2_img.so", RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        ADD_FAILURE() << "libkxapi2_img.so not loaded: " << dlerror();
        return api;
    }
#define KXIMG_TEST_LOOKUP(name)                                                                    \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(module, #name));                         \
    if (api.name == nullptr)                                                                       \
        ADD_FAILURE() << "missing " #name;
    KXIMG_TEST_FUNCTIONS(KXIMG_TEST_LOOKUP)
#undef KXIMG_TEST_LOOKUP
    return api;
}

} // namespace

const ImgApi& imgApi()
{
    static const ImgApi api = loadApi();
    return api;
}

void ImgTest::SetUp()
{
    ASSERT_NE(nullptr, api.DeinitLib);
    ASSERT_EQ(KXIMG_SUCCESS, api.InitLib());
}

void ImgTest::TearDown()
{
    // GoogleTest runs TearDown even when an assertion in SetUp failed, so the pointer may still be
    // null here.
    if (api.DeinitLib != nullptr)
    {
        EXPECT_EQ(KXIMG_SUCCESS, api.DeinitLib());
    }
}

KXIMG_HANDLE ImgTest::create(uint32_t width, uint32_t height, const char* format,
                             const std::vector<uint8_t>& memory)
{
    KXIMG_HANDLE image = nullptr;
    EXPECT_EQ(KXIMG_SUCCESS, api.CreateImage(width, height, format, memory.data(),
                                             static_cast<uint32_t>(memory.size()), &image))
        << format << " " << width << "x" << height;
    return image;
}

std::vector<uint8_t> ImgTest::convert(KXIMG_HANDLE image, const char* format)
{
    uint32_t size = 0;
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(image, format)) << format;
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageGetTransformedBufferSize(image, &size)) << format;
    // The size depends on the format set just before, so the three library calls must keep this
    // order.
    std::vector<uint8_t> out(size);
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageTransformToBuffer(image, out.data(), size)) << format;
    return out;
}

kx_tHistRecords histRecord(uint32_t binCount, uint32_t* red, uint32_t* green, uint32_t* blue,
                           uint32_t* intensity)
{
    kx_tHistRecords record{};
    record.recordSize = KXIMG_HIST_RECORD_SIZE;
    record.binCount = binCount;
    record.bins[0] = red;
    record.bins[1] = green;
    record.bins[2] = blue;
    record.bins[3] = intensity;
    return record;
}
