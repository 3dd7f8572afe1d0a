// Test support: libkxapi2_img.so loaded with dlopen and every function looked up by name, as
// kxapi2_genicam's binding does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kxapi2_img/kxapi2_img.h"

struct ImgApi
{
#define KXIMG_TEST_FUNCTIONS(X)                                                                    \
    X(InitLib)                                                                                     \
    X(DeinitLib)                                                                                   \
    X(GetImgProcessorHandle)                                                                       \
    X(GetImgProcVersion)                                                                           \
    X(GetPortURL)                                                                                  \
    X(ReadPort)                                                                                    \
    X(WritePort)                                                                                   \
    X(CreateImage)                                                                                 \
    X(ReleaseImage)                                                                                \
    X(ImageSetDestinationPixelformat)                                                              \
    X(ImageGetTransformedBufferSize)                                                               \
    X(ImageTransformToBuffer)                                                                      \
    X(ImageGetHistogram)
#define KXIMG_TEST_POINTER(name) decltype(&::name) name = nullptr;
    KXIMG_TEST_FUNCTIONS(KXIMG_TEST_POINTER)
#undef KXIMG_TEST_POINTER
};

// The library, loaded once for the test program; fails the test when it does not load.
const ImgApi& imgApi();

// A test with the library initialised around each test.
class ImgTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new image over memory (kept alive by the caller); fails the test when refused.
    KXIMG_HANDLE create(uint32_t width, uint32_t height, const char* format,
                        const std::vector<uint8_t>& memory);
    // The image converted to format through the public calls; fails the test on refusal.
    std::vector<uint8_t> convert(KXIMG_HANDLE image, const char* format);

    const ImgApi& api = imgApi();
};

// A histogram record over the given arrays (null: channel not wanted).
kx_tHistRecords histRecord(uint32_t binCount, uint32_t* red, uint32_t* green, uint32_t* blue,
                           uint32_t* intensity);
