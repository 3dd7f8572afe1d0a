// Conversion kernels, compiled once per instruction set (ImgConvert.cpp, ImgConvertSse42.cpp,
// ImgConvertAvx2.cpp).
// Everything here has internal linkage so that the copies built with different instruction
// sets never merge at link time. Include it in exactly those files (and the kernel tests' plain
// copy).
//
// The loops are shaped for the vectoriser: size_t indices, contiguous or fixed-stride accesses,
// 4-byte pixels composed in one 32-bit word, and Bayer rows written in one pass. Bayer rows go
// through explicit vectors (GCC vector extensions) a block at a time; the plain loops serve the
// row ends, processors without SSE2 and builds that define KXIMG_PLAIN_KERNELS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) && !defined(KXIMG_PLAIN_KERNELS)
#define KXIMG_VECTOR_KERNELS
#endif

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

#ifdef KXIMG_VECTOR_KERNELS
// Vectors of one AVX2 register where the copy is built for AVX2, else of one SSE register.
// Shuffles stay inside 16-byte lanes: lane i of a block's vectors holds its pixels 16i to
// 16i + 15, and each lane's output is stored as consecutive 16-byte pieces.
#ifdef __AVX2__
constexpr size_t kVectorBytes = 32;
#else
constexpr size_t kVectorBytes = 16;
#endif
constexpr size_t kLanes = kVectorBytes / 16;
typedef uint8_t Bytes __attribute__((vector_size(kVectorBytes)));
typedef uint16_t Words __attribute__((vector_size(kVectorBytes)));
typedef uint64_t Quads __attribute__((vector_size(kVectorBytes)));

template <class To, class From> To bitsAs(From v)
{
    static_assert(sizeof(To) == sizeof(From), "vectors of one size");
    To to;
    std::memcpy(&to, &v, sizeof to);
    return to;
}

inline Words loadWords(const uint8_t* p)
{
    Words v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Element indices for __builtin_shuffle, one per element of V.
template <class V, class Index, size_t... I> V shuffleMask(Index index, std::index_sequence<I...>)
{
    using Element = std::remove_reference_t<decltype(std::declval<V>()[0])>;
    return V{static_cast<Element>(index(I))...};
}

template <class V> constexpr size_t elementsOf()
{
    return sizeof(V) / sizeof(std::declval<V>()[0]);
}

// The low (High false) or high halves of each lane of a and b, element by element in turn.
template <bool High, class V> V interleave(V a, V b)
{
    constexpr size_t n = elementsOf<V>(), perLane = n / kLanes;
    auto index = [](size_t i)
    {
        const size_t j = i % perLane;
        return i - j + (High ? perLane / 2 : 0) + j / 2 + (j % 2 == 1 ? n : 0);
    };
    return __builtin_shuffle(a, b, shuffleMask<V>(index, std::make_index_sequence<n>{}));
}

// Four byte planes to 4-byte pixels, plane i at byte i of each pixel.
inline void interleave4(const Bytes (&c)[4], Bytes (&out)[4])
{
    const Words low01 = bitsAs<Words>(interleave<false>(c[0], c[1]));
    const Words high01 = bitsAs<Words>(interleave<true>(c[0], c[1]));
    const Words low23 = bitsAs<Words>(interleave<false>(c[2], c[3]));
    const Words high23 = bitsAs<Words>(interleave<true>(c[2], c[3]));
    out[0] = bitsAs<Bytes>(interleave<false>(low01, low23));
    out[1] = bitsAs<Bytes>(interleave<true>(low01, low23));
    out[2] = bitsAs<Bytes>(interleave<false>(high01, high23));
    out[3] = bitsAs<Bytes>(interleave<true>(high01, high23));
}

// Lane by lane, the 16-byte pieces of each lane of out one after the other from d on.
template <size_t K, size_t... P>
void storeLanes(uint8_t* d, const Bytes (&out)[K], std::index_sequence<P...>)
{
    // Piece P is lane P / K of out[P % K].
    (std::memcpy(d + 16 * P, reinterpret_cast<const uint8_t*>(&out[P % K]) + 16 * (P / K), 16),
     ...);
}

template <size_t K> void storeLanes(uint8_t* d, const Bytes (&out)[K])
{
    storeLanes(d, out, std::make_index_sequence<K * kLanes>{});
}

#ifdef __SSSE3__
typedef int8_t Signs __attribute__((vector_size(kVectorBytes)));

// Byte j of each lane of plane P moved to where piece (P - j) mod 3 of the interleaved lane wants
// plane P at j, so that every piece takes byte j from one of the three moved planes.
template <size_t P> Bytes planeForPieces(Bytes plane)
{
    auto index = [](size_t i)
    {
        const size_t j = i % 16, piece = (P + 3 - j % 3) % 3;
        return 16 * (i / 16) + (16 * piece + j) / 3;
    };
    return __builtin_shuffle(plane,
                             shuffleMask<Bytes>(index, std::make_index_sequence<kVectorBytes>{}));
}

// Piece K (0 to 2) of each interleaved lane from the moved planes.
template <size_t K> Bytes interleave3Piece(const Bytes (&moved)[3])
{
    constexpr auto all = std::make_index_sequence<kVectorBytes>{};
    auto fromPlane = [](size_t p)
    { return [p](size_t i) { return (16 * K + i % 16) % 3 == p ? -1 : 0; }; };
    return shuffleMask<Signs>(fromPlane(0), all)   ? moved[0]
           : shuffleMask<Signs>(fromPlane(1), all) ? moved[1]
                                                   : moved[2];
}
#endif

// Three byte planes to 3-byte pixels, plane i at byte i of each pixel.
inline void interleave3(const Bytes (&c)[3], uint8_t* d)
{
#ifdef __SSSE3__
    const Bytes moved[3] = {planeForPieces<0>(c[0]), planeForPieces<1>(c[1]),
                            planeForPieces<2>(c[2])};
    const Bytes out[3] = {interleave3Piece<0>(moved), interleave3Piece<1>(moved),
                          interleave3Piece<2>(moved)};
    storeLanes(d, out);
#else
    // Without byte shuffles: 4-byte pixels with a zero fourth byte, two per 64-bit element,
    // moved together to six bytes and stored as 8; the two extra bytes of the last store fall
    // on the next pixel, which the caller writes afterwards.
    static_assert(kVectorBytes == 16, "processors with wider vectors have byte shuffles");
    Bytes words[4];
    interleave4({c[0], c[1], c[2], Bytes{}}, words);
    auto put = [&](size_t w)
    {
        Quads q = bitsAs<Quads>(words[w]);
        q = (q & 0xFFFFFFu) | ((q >> 8) & 0xFFFFFF000000u);
        const uint64_t low = q[0], high = q[1];
        std::memcpy(d + 12 * w, &low, 8);
        std::memcpy(d + 12 * w + 6, &high, 8);
    };
    put(0);
    put(1);
    put(2);
    put(3);
#endif
}

// Sixteen pixels per lane in 16-bit elements: the even vectors hold pixels 0, 2, 4, ... of the
// block, the odd vectors pixels 1, 3, 5, ...; every value fits 8 bits.
struct PixelBlock
{
    Words redEven, greenEven, blueEven, redOdd, greenOdd, blueOdd;
};

// Even and odd elements of 8-bit values to bytes in pixel order.
inline Bytes bytesOf(Words even, Words odd)
{
    return bitsAs<Bytes>(even | odd << 8);
}

inline Words lumaOf(Words r, Words g, Words b)
{
    return r * 77 + g * 150 + b * 29;
}

// A block of pixels written as target T; the targets differ in their pixel sizes.
template <class T> void putBlock(uint8_t* d, const PixelBlock& p)
{
    if constexpr (T::kBytes <= 2)
    {
        const Words even = lumaOf(p.redEven, p.greenEven, p.blueEven);
        const Words odd = lumaOf(p.redOdd, p.greenOdd, p.blueOdd);
        if constexpr (T::kBytes == 1)
        {
            const Bytes out[1] = {bytesOf((even + 128) >> 8, (odd + 128) >> 8)};
            storeLanes(d, out);
        }
        else
        {
            const Bytes out[2] = {bitsAs<Bytes>(interleave<false>(even, odd)),
                                  bitsAs<Bytes>(interleave<true>(even, odd))};
            storeLanes(d, out);
        }
    }
    else
    {
        Bytes c[4];
        c[T::kRed] = bytesOf(p.redEven, p.redOdd);
        c[T::kGreen] = bytesOf(p.greenEven, p.greenOdd);
        c[T::kBlue] = bytesOf(p.blueEven, p.blueOdd);
        if constexpr (T::kBytes == 3)
        {
            interleave3({c[0], c[1], c[2]}, d);
        }
        else
        {
            c[3] = Bytes{} + 255;
            Bytes out[4];
            interleave4(c, out);
            storeLanes(d, out);
        }
    }
}
#endif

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

#ifdef KXIMG_VECTOR_KERNELS
    // The pairs from the own site at x to x + kVectorBytes - 1, as pairs() computes them. The
    // helpers are all inlined so that the vectors stay in registers.
    [[gnu::flatten]] static void block(const uint8_t* u, const uint8_t* r, const uint8_t* d,
                                       uint8_t* out, size_t x)
    {
        // Element k of a row loaded at x holds column x + 2k low and x + 2k + 1 high.
        const Words r0 = loadWords(r + x), rLeft = loadWords(r + x - 1);
        const Words rRight = loadWords(r + x + 1);
        const Words u0 = loadWords(u + x), uLeft = loadWords(u + x - 1);
        const Words d0 = loadWords(d + x), dLeft = loadWords(d + x - 1);
        const Words ownEven = r0 & 0xFF, greenOdd = r0 >> 8;
        const Words greenEven = ((rLeft & 0xFF) + greenOdd + (u0 & 0xFF) + (d0 & 0xFF) + 2) >> 2;
        const Words otherEven = ((uLeft & 0xFF) + (u0 >> 8) + (dLeft & 0xFF) + (d0 >> 8) + 2) >> 2;
        const Words ownOdd = (ownEven + (rRight >> 8) + 1) >> 1;
        const Words otherOdd = ((u0 >> 8) + (d0 >> 8) + 1) >> 1;
        uint8_t* target = out + x * T::kBytes;
        if constexpr (OwnRed)
            putBlock<T>(target, {ownEven, greenEven, otherEven, ownOdd, greenOdd, otherOdd});
        else
            putBlock<T>(target, {otherEven, greenEven, ownEven, otherOdd, greenOdd, ownOdd});
    }
#endif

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
        size_t start = first, left = count;
#ifdef KXIMG_VECTOR_KERNELS
        for (; left >= kVectorBytes / 2; left -= kVectorBytes / 2, start += kVectorBytes)
            block(up, row, down, d, start);
#endif
        pairs(up, row, down, d, start, left);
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
