// Pixel formats the library reads and writes, and image sizes in bytes.
#pragma once

#include <cstdint>

namespace kximg
{

enum class Layout : uint8_t
{
    Gray,  // one value per pixel, 8 or 16-bit little-endian container
    Color, // interleaved 8-bit channels
    Bayer  // one 8-bit sample per pixel behind a 2x2 colour filter
};

constexpr uint8_t kNoChannel = 0xFF;

enum class FormatId : uint8_t
{
    Mono8,
    Mono10,
    Mono12,
    Mono16,
    BayerRG8,
    BayerGR8,
    BayerGB8,
    BayerBG8,
    RGB8,
    BGR8,
    RGBa8,
    BGRa8
};

struct PixelFormat
{
    FormatId id;
    const char* name;
    uint32_t code; // GenICam PFNC value
    uint8_t bytesPerPixel;
    Layout layout;
    uint8_t bits; // significant bits of a value
    // Color: byte offsets of red, green, blue and alpha (kNoChannel: none).
    uint8_t red, green, blue, alpha;
    // Bayer: column and row parity of the red site; blue sits diagonally opposite.
    uint8_t redX, redY;
    bool target; // a conversion may produce it
};

// Every format, sources first in the order of the public header.
const PixelFormat* formatsBegin();
const PixelFormat* formatsEnd();

// Exact, case-sensitive name match; null for an unknown or null name.
const PixelFormat* findFormat(const char* name);
// Null for an unknown code.
const PixelFormat* findFormatByCode(uint32_t code);

// width x height x bytes per pixel; false when the product exceeds 32 bits.
bool imageBytes(uint32_t width, uint32_t height, const PixelFormat& format, uint32_t* bytes);

} // namespace kximg
