// The library's image object.
#pragma once

#include <cstdint>
#include <mutex>

#include "kxapi2_img/ImgFormats.h"
#include "kxapi2_img/ImgHistogram.h"

namespace kximg
{

// Fixed at creation.
struct ImageInfo
{
    const uint8_t* memory;
    uint32_t memorySize;
    uint32_t width;
    uint32_t height;
    const PixelFormat* format;
    uint32_t bytes; // of the image in its own format
};

// Changed by the image functions and the port.
struct ImageSettings
{
    const PixelFormat* destination;
    Region histogram;
};

struct Image
{
    Image(const ImageInfo& info, const ImageSettings& settings) : info(info), settings(settings) {}

    const ImageInfo info;
    std::mutex lock; // guards settings
    ImageSettings settings;
};

// Settings of a new image: destination RGB8, histogram region the whole image.
ImageSettings defaultSettings(const ImageInfo& info);

// True when to is a target format whose conversion of the image fits 32-bit sizes.
bool acceptsDestination(const ImageInfo& info, const PixelFormat& to);

} // namespace kximg
