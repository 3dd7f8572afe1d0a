/*
 * Holds the one table of pixel formats and looks entries up by name or code. The lookups return
 * pointers into the constant table, so results stay valid for the whole run and nobody frees them.
 * The size calculation works from an entry's bytes per pixel.
 */
#include "kxapi2_img/ImgFormats.h"

#include <cstring>
#include <iterator>

namespace kximg
{

namespace
{

constexpr PixelFormat gray(FormatId id, const char* name, uint32_t code, uint8_t bytes,
                           uint8_t bits, bool target)
{
    return {id,         name,       code, bytes, Layout::Gray, bits, kNoChannel, kNoChannel,
            kNoChannel, kNoChannel, 0,    0,     target};
}

// redX and redY give the parity of the red site: BayerGR8 passes 1, 0 because its red samples lie
// in odd columns of even rows.
constexpr PixelFormat bayer(FormatId id, const char* name, uint32_t code, uint8_t redX,
                            uint8_t redY)
{
    return {id,         name,       code,       1,    Layout::Bayer, 8,    kNoChannel,
            kNoChannel, kNoChannel, kNoChannel, redX, redY,          false};
}

// The channel arguments are byte offsets within a pixel, so BGR8 passes 2, 1, 0: red is its third
// byte.
constexpr PixelFormat color(FormatId id, const char* name, uint32_t code, uint8_t bytes,
                            uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, bool target)
{
    return {id, name, code, bytes, Layout::Color, 8, red, green, blue, alpha, 0, 0, target};
}

// Each format has a single entry, and convertWithKernels compares entry addresses to spot a plain
// copy; a duplicated or copied entry would miss that path.
constexpr PixelFormat kFormats[] = {
    gray(FormatId::Mono8, "Mono8", 0x01080001u, 1, 8, true),
    gray(FormatId::Mono10, "Mono10", 0x01100003u, 2, 10, false),
    gray(FormatId::Mono12, "Mono12", 0x01100005u, 2, 12, false),
    gray(FormatId::Mono16, "Mono16", 0x01100007u, 2, 16, true),
    bayer(FormatId::BayerRG8, "BayerRG8", 0x01080009u, 0, 0),
    bayer(FormatId::BayerGR8, "BayerGR8", 0x01080008u, 1, 0),
    bayer(FormatId::BayerGB8, "BayerGB8", 0x0108000Au, 0, 1),
    bayer(FormatId::BayerBG8, "BayerBG8", 0x0108000Bu, 1, 1),
    color(FormatId::RGB8, "RGB8", 0x02180014u, 3, 0, 1, 2, kNoChannel, true),
    color(FormatId::BGR8, "BGR8", 0x02180015u, 3, 2, 1, 0, kNoChannel, true),
    color(FormatId::RGBa8, "RGBa8", 0x02200016u, 4, 0, 1, 2, 3, false),
    color(FormatId::BGRa8, "BGRa8", 0x02200017u, 4, 2, 1, 0, 3, true),
};

} // namespace

const PixelFormat* formatsBegin()
{
    return std::begin(kFormats);
}

const PixelFormat* formatsEnd()
{
    return std::end(kFormats);
}

const PixelFormat* findFormat(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const PixelFormat& f : kFormats)
    {
        if (std::strcmp(f.name, name) == 0)
            return &f;
    }
    return nullptr;
}

const PixelFormat* findFormatByCode(uint32_t code)
{
    for (const PixelFormat& f : kFormats)
    {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

bool imageBytes(uint32_t width, uint32_t height, const PixelFormat& format, uint32_t* bytes)
{
    // Widening one factor first makes the multiplication 64-bit.
    const uint64_t pixels = uint64_t{width} * height; // below 2^64
    if (pixels > UINT32_MAX)
        return false;
    // The test above bounds pixels to 32 bits, so this product cannot wrap. 40000 x 40000 RGB8
    // passes that test with 1.6e9 pixels but fails the next with 4.8e9 bytes. On failure *bytes is
    // left unwritten.
    const uint64_t total = pixels * format.bytesPerPixel;
    if (total > UINT32_MAX)
        return false;
    *bytes = static_cast<uint32_t>(total);
    return true;
}

} // namespace kximg
