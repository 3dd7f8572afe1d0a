// Conversion kernels, compiled once per instruction set (ImgConvert.cpp, ImgConvertSse42.cpp,
// ImgConvertAvx2.cpp).
// Everything here has internal linkage so that the copies built with different instruction
// sets never merge at link time. Include it in exactly those files.
//
// The loops are shaped for the vectoriser: size_t indices, contiguous or fixed-stride accesses,
// 4-byte pixels composed in one 32-bit word, and Bayer rows written in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kxapi2_img/ImgFormats.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are composed little-endian");

namespace kximg
{
namespace
{

// 16-bit scaled luma; (luma + 128) >> 8 is the rounded 8-bit luma. Both fit 16 bits, which
// lets the loops use 16-bit vector lanes.
inline uint16_t luma(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(77u * r + 150u * g + 29u * b);
}

inline uint8_t luma8(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>(static_cast<uint16_t>(luma(r, g, b) + 128u) >> 8);
}

inline void store16(uint8_t* d, uint32_t v)
{
    const uint16_t word = static_cast<uint16_t>(v);
    std::memcpy(d, &word, 2);
}

inline uint32_t load16(const uint8_t* s)
{
    uint16_t word;
    std::memcpy(&word, s, 2);
    return word;
}

// Targets: how one pixel is written from an 8-bit grey value, a 16-bit grey value or 8-bit
// colour channels.
struct ToMono8
{
    static constexpr size_t kBytes = 1;
    static void gray8(uint8_t* d, uint32_t v) { d[0] = static_cast<uint8_t>(v); }
    static void gray16(uint8_t* d, uint32_t v) { d[0] = static_cast<uint8_t>(v >> 8); }
    static void color(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t)
    {
        d[0] = luma8(r, g, b);
    }
};

struct ToMono16
{
    static constexpr size_t kBytes = 2;
    static void gray8(uint8_t* d, uint32_t v) { store16(d, v << 8); }
    static void gray16(uint8_t* d, uint32_t v) { store16(d, v); }
    static void color(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t)
    {
        store16(d, luma(r, g, b));
    }
};

// Interleaved 8-bit colour targets: byte offsets of the channels; alpha last when Bytes is 4.
template <size_t Bytes, size_t R, size_t G, size_t B> struct ToColor
{
    static constexpr size_t kBytes = Bytes;
    static constexpr size_t kRed = R, kGreen = G, kBlue = B;
    static void gray8(uint8_t* d, uint32_t v) { color(d, v, v, v, 255u); }
    static void gray16(uint8_t* d, uint32_t v) { gray8(d, v >> 8); }
    static void color(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
    {
        if constexpr (Bytes == 4)
        {
            const uint32_t word = (r << (8 * R)) | (g << (8 * G)) | (b << (8 * B)) | (a << 24);
            std::memcpy(d, &word, 4);
        }
        else
        {
            d[R] = static_cast<uint8_t>(r);
            d[G] = static_cast<uint8_t>(g);
            d[B] = static_cast<uint8_t>(b);
        }
    }
};

using ToRGB8 = ToColor<3, 0, 1, 2>;
using ToBGR8 = ToColor<3, 2, 1, 0>;
using ToBGRa8 = ToColor<4, 2, 1, 0>;

// Two neighbouring opaque pixels. Two 3-byte pixels go out as three 16-bit words, a store group
// the vectoriser handles (six single bytes it does not).
template <class T>
void colorPair(uint8_t* d, uint32_t r0, uint32_t g0, uint32_t b0, uint32_t r1, uint32_t g1,
               uint32_t b1)
{
    if constexpr (T::kBytes == 3)
    {
        uint32_t c[6] = {};
        c[T::kRed] = r0;
        c[T::kGreen] = g0;
        c[T::kBlue] = b0;
        c[3 + T::kRed] = r1;
        c[3 + T::kGreen] = g1;
        c[3 + T::kBlue] = b1;
        store16(d, c[0] | c[1] << 8);
        store16(d + 2, c[2] | c[3] << 8);
        store16(d + 4, c[4] | c[5] << 8);
    }
    else
    {
        T::color(d, r0, g0, b0, 255u);
        T::color(d + T::kBytes, r1, g1, b1, 255u);
    }
}

// Rows of one-plane sources.
template <class T> void monoRow8(const uint8_t* s, uint8_t* d, uint32_t width)
{
    for (size_t x = 0; x < width; ++x)
        T::gray8(d + x * T::kBytes, s[x]);
}

template <class T, unsigned Bits> void monoRow16(const uint8_t* s, uint8_t* d, uint32_t width)
{
    constexpr uint32_t mask = (1u << Bits) - 1u;
    for (size_t x = 0; x < width; ++x)
        T::gray16(d + x * T::kBytes, (load16(s + 2 * x) & mask) << (16 - Bits));
}

template <class T, size_t Bytes, size_t R, size_t G, size_t B, size_t A>
void colorRow(const uint8_t* s, uint8_t* d, uint32_t width)
{
    for (size_t x = 0; x < width; ++x)
    {
        const uint8_t* p = s + x * Bytes;
        uint32_t a = 255u;
        if constexpr (A != kNoChannel)
            a = p[A];
        T::color(d + x * T::kBytes, p[R], p[G], p[B], a);
    }
}

using RowFunction = void (*)(const uint8_t*, uint8_t*, uint32_t);

template <class T> RowFunction planeRowFunction(const PixelFormat& from)
{
    switch (from.id)
    {
    case FormatId::Mono8:
        return monoRow8<T>;
    case FormatId::Mono10:
        return monoRow16<T, 10>;
    case FormatId::Mono12:
        return monoRow16<T, 12>;
    case FormatId::Mono16:
        return monoRow16<T, 16>;
    case FormatId::RGB8:
        return colorRow<T, 3, 0, 1, 2, kNoChannel>;
    case FormatId::BGR8:
        return colorRow<T, 3, 2, 1, 0, kNoChannel>;
    case FormatId::RGBa8:
        return colorRow<T, 4, 0, 1, 2, 3>;
    case FormatId::BGRa8:
        return colorRow<T, 4, 2, 1, 0, 3>;
    default:
        return nullptr;
    }
}

// One Bayer row written straight into the target row. up, row and down are the rows above, at
// and below (mirrored at the image's top and bottom). The row holds "own" sites (red when OwnRed,
// else blue) at the columns of parity ownParity and green sites between them; "other" is the
// remaining colour.
template <class T, bool OwnRed> struct BayerRow
{
    static void put(uint8_t* d, size_t x, uint32_t own, uint32_t green, uint32_t other)
    {
        if constexpr (OwnRed)
            T::color(d + x * T::kBytes, own, green, other, 255u);
        else
            T::color(d + x * T::kBytes, other, green, own, 255u);
    }

    // Column x with its neighbour columns given (mirrored at the left and right edges).
    static void pixel(const uint8_t* up, const uint8_t* row, const uint8_t* down, uint8_t* d,
                      size_t left, size_t x, size_t right, bool ownSite)
    {
        if (ownSite)
            put(d, x, row[x], (row[left] + row[right] + up[x] + down[x] + 2u) >> 2,
                (up[left] + up[right] + down[left] + down[right] + 2u) >> 2);
        else
            put(d, x, (row[left] + row[right] + 1u) >> 1, row[x], (up[x] + down[x] + 1u) >> 1);
    }

    // Pairs of an own site at x and a green site at x + 1, all neighbours inside the row. The
    // parameters are restrict so that the loop vectorises.
    static void pairs(const uint8_t* __restrict u, const uint8_t* __restrict r,
                      const uint8_t* __restrict d, uint8_t* __restrict out, size_t first,
                      size_t count)
    {
        for (size_t k = 0; k < count; ++k)
        {
            const size_t x = first + 2 * k;
            const uint32_t own0 = r[x];
            const uint32_t green0 = (r[x - 1] + r[x + 1] + u[x] + d[x] + 2u) >> 2;
            const uint32_t other0 = (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1] + 2u) >> 2;
            const uint32_t own1 = (r[x] + r[x + 2] + 1u) >> 1;
            const uint32_t green1 = r[x + 1];
            const uint32_t other1 = (u[x + 1] + d[x + 1] + 1u) >> 1;
            if constexpr (OwnRed)
                colorPair<T>(out + x * T::kBytes, own0, green0, other0, own1, green1, other1);
            else
                colorPair<T>(out + x * T::kBytes, other0, green0, own0, other1, green1, own1);
        }
    }

    static void run(const uint8_t* up, const uint8_t* row, const uint8_t* down, uint8_t* d,
                    size_t width, size_t ownParity)
    {
        const size_t last = width - 1;
        auto column = [&](size_t x)
        {
            const size_t left = x == 0 ? 1 : x - 1;
            const size_t right = x == last ? last - 1 : x + 1;
            pixel(up, row, down, d, left, x, right, ((x ^ ownParity) & 1u) == 0);
        };
        // The pairs start at the first own site right of column 0 and end before the last
        // column whose right neighbour lies outside.
        const size_t first = ownParity == 1 ? 1 : 2;
        const size_t count = last > first ? (last - first) / 2 : 0;
        for (size_t x = 0; x < first && x < width; ++x)
            column(x);
        pairs(up, row, down, d, first, count);
        for (size_t x = first + 2 * count; x < width; ++x)
            column(x);
    }
};

template <class T>
void bayerImage(const uint8_t* s, const PixelFormat& from, uint32_t width, uint32_t height,
                uint8_t* d)
{
    const size_t outStride = size_t{width} * T::kBytes;
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint32_t above = y == 0 ? 1 : y - 1;
        const uint32_t below = y + 1 == height ? height - 2 : y + 1;
        const uint8_t* up = s + size_t{above} * width;
        const uint8_t* row = s + size_t{y} * width;
        const uint8_t* down = s + size_t{below} * width;
        uint8_t* out = d + y * outStride;
        if (((y ^ from.redY) & 1u) == 0)
            BayerRow<T, true>::run(up, row, down, out, width, from.redX);
        else
            BayerRow<T, false>::run(up, row, down, out, width, from.redX ^ 1u);
    }
}

template <class T>
void convertTo(const uint8_t* s, const PixelFormat& from, uint32_t width, uint32_t height,
               uint8_t* d)
{
    if (from.layout == Layout::Bayer)
    {
        bayerImage<T>(s, from, width, height, d);
        return;
    }
    const RowFunction rowFunction = planeRowFunction<T>(from);
    if (rowFunction == nullptr)
        return;
    const size_t inStride = size_t{width} * from.bytesPerPixel;
    const size_t outStride = size_t{width} * T::kBytes;
    for (uint32_t y = 0; y < height; ++y)
        rowFunction(s + y * inStride, d + y * outStride, width);
}

// The whole conversion (see convertImage).
void convertWithKernels(const uint8_t* source, const PixelFormat& from, uint32_t width,
                        uint32_t height, uint8_t* destination, const PixelFormat& to)
{
    if (&from == &to)
    {
        std::memcpy(destination, source, size_t{width} * height * from.bytesPerPixel);
        return;
    }
    switch (to.id)
    {
    case FormatId::Mono8:
        convertTo<ToMono8>(source, from, width, height, destination);
        break;
    case FormatId::Mono16:
        convertTo<ToMono16>(source, from, width, height, destination);
        break;
    case FormatId::RGB8:
        convertTo<ToRGB8>(source, from, width, height, destination);
        break;
    case FormatId::BGR8:
        convertTo<ToBGR8>(source, from, width, height, destination);
        break;
    case FormatId::BGRa8:
        convertTo<ToBGRa8>(source, from, width, height, destination);
        break;
    default:
        break;
    }
}

} // namespace
} // namespace kximg
