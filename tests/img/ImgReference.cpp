/*
 * Computes the expected result of an image conversion one pixel at a time, in plain integer
 * arithmetic. referenceConvert walks the image row by row, decodes a source pixel into a common
 * form and appends its encoding to the output. Bayer sources are interpolated on the way, one
 * colour channel at a time, with neighbours mirrored at the borders. The format lists and the
 * pseudo-random bytes supply the tests with their cases and input. Only constant tables persist
 * between calls, so equal arguments give equal results.
 */
#include "tests/img/ImgReference.h"

#include <map>

namespace imgtest
{

namespace
{

// One decoded pixel: a grey value of some depth, or 8-bit colour with optional alpha.
struct Pixel
{
    // Selects the valid fields: value and depth when true, the colour channels when false. Alpha
    // stays 255 for sources that have none.
    bool gray = false;
    int value = 0;
    int depth = 8;
    int r = 0, g = 0, b = 0, a = 255;
};

// Colour of the Bayer site at (x, y): 'R', 'G' or 'B'.
char bayerColour(const std::string& format, int x, int y)
{
    // The four letters are the 2x2 cell in reading order. BayerGR8 at x = 1, y = 0 gives index 1,
    // which is 'R'. Coordinates must not be negative, so neighbours are mirrored first.
    static const std::map<std::string, const char*> cells = {
        {"BayerRG8", "RGGB"}, {"BayerGR8", "GRBG"}, {"BayerGB8", "GBRG"}, {"BayerBG8", "BGGR"}};
    return cells.at(format)[(y % 2) * 2 + (x % 2)];
}

// Reflects about the border sample without repeating it: for size 6, -1 becomes 1 and 6 becomes 4.
// The parity is kept, so the mirrored site has the colour the Bayer pattern would continue with.
// The size must be at least 2, since for 1 the result lies outside.
int mirror(int i, int size)
{
    if (i < 0)
        return -i;
    if (i >= size)
        return 2 * size - 2 - i;
    return i;
}

// A colour channel at a Bayer site: the sample itself, else the rounded mean of the samples of
// that colour among the 8 mirrored neighbours.
int bayerChannel(const std::vector<uint8_t>& s, const std::string& format, int w, int h, int x,
                 int y, char colour)
{
    if (bayerColour(format, x, y) == colour)
        return s[y * w + x];
    int sum = 0, count = 0;
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int mx = mirror(x + dx, w), my = mirror(y + dy, h);
            // At a border two neighbours can mirror to the same sample, which then counts twice:
            // in column 0, left and right both read column 1.
            if ((dx != 0 || dy != 0) && bayerColour(format, mx, my) == colour)
            {
                sum += s[my * w + mx];
                ++count;
            }
        }
    }
    // Adding half the count rounds halves up: a sum of 10 over 4 samples gives 3. In an image of
    // at least 2x2 the count is 2 or 4, never zero.
    return (sum + count / 2) / count;
}

Pixel decode(const std::vector<uint8_t>& s, const std::string& format, int w, int h, int x, int y)
{
    Pixel p;
    const size_t i = static_cast<size_t>(y) * w + x;
    static const std::map<std::string, int> depths = {
        {"Mono8", 8}, {"Mono10", 10}, {"Mono12", 12}, {"Mono16", 16}};
    // Offsets of R, G, B, A (-1: none) of the interleaved formats.
    static const std::map<std::string, std::vector<int>> layouts = {{"RGB8", {0, 1, 2, -1}},
                                                                    {"BGR8", {2, 1, 0, -1}},
                                                                    {"RGBa8", {0, 1, 2, 3}},
                                                                    {"BGRa8", {2, 1, 0, 3}}};
    const size_t pixelBytes = bytesPerPixel(format);
    if (depths.count(format) != 0)
    {
        p.gray = true;
        p.depth = depths.at(format);
        // Low byte first, with the bits above the depth dropped: the bytes 34 F2 read as Mono12
        // give 0x234.
        p.value = p.depth == 8 ? s[i] : (s[2 * i] + 256 * s[2 * i + 1]) % (1 << p.depth);
    }
    else if (layouts.count(format) != 0)
    {
        const std::vector<int>& o = layouts.at(format);
        const size_t base = i * pixelBytes;
        p.r = s[base + o[0]];
        p.g = s[base + o[1]];
        p.b = s[base + o[2]];
        p.a = o[3] < 0 ? 255 : s[base + o[3]];
    }
    else
    {
        p.r = bayerChannel(s, format, w, h, x, y, 'R');
        p.g = bayerChannel(s, format, w, h, x, y, 'G');
        p.b = bayerChannel(s, format, w, h, x, y, 'B');
    }
    return p;
}

void encode(const Pixel& p, const std::string& to, std::vector<uint8_t>& out)
{
    // The weights add up to 256, so white gives 255 * 256 = 65280, which fits 16 bits. Mono16
    // takes this value as it is, and Mono8 takes it rounded.
    const int luma16 = 77 * p.r + 150 * p.g + 29 * p.b;
    const int luma8 = (luma16 + 128) / 256;
    // Grey is cut, not rounded: a Mono12 value of 4095 becomes 255 and 15 becomes 0.
    const int gray8 = p.value >> (p.depth - 8);
    if (to == "Mono8")
    {
        out.push_back(static_cast<uint8_t>(p.gray ? gray8 : luma8));
    }
    else if (to == "Mono16")
    {
        // Shifted, not stretched to the full range: the Mono10 maximum 1023 becomes 65472.
        const int v = p.gray ? p.value << (16 - p.depth) : luma16;
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    else
    {
        const int r = p.gray ? gray8 : p.r, g = p.gray ? gray8 : p.g, b = p.gray ? gray8 : p.b;
        const int channels[3] = {r, g, b};
        const bool bgr = to != "RGB8";
        for (int c = 0; c < 3; ++c)
            out.push_back(static_cast<uint8_t>(channels[bgr ? 2 - c : c]));
        if (to == "BGRa8")
            out.push_back(static_cast<uint8_t>(p.gray ? 255 : p.a));
    }
}

} // namespace

const std::vector<FormatCase>& sourceFormats()
{
    static const std::vector<FormatCase> formats = {
        {"Mono8", 1},    {"Mono10", 2},   {"Mono12", 2},   {"Mono16", 2},
        {"BayerRG8", 1}, {"BayerGR8", 1}, {"BayerGB8", 1}, {"BayerBG8", 1},
        {"RGB8", 3},     {"BGR8", 3},     {"RGBa8", 4},    {"BGRa8", 4}};
    return formats;
}

// The order is the last index of the checksum table in ImgKernelTest.cpp, so entries must not move
// without it.
const std::vector<FormatCase>& targetFormats()
{
    static const std::vector<FormatCase> formats = {
        {"Mono8", 1}, {"Mono16", 2}, {"RGB8", 3}, {"BGR8", 3}, {"BGRa8", 4}};
    return formats;
}

// GoogleTest finds this function through the argument's namespace and uses it to print a format by
// name.
void PrintTo(const FormatCase& format, std::ostream* out)
{
    *out << format.name;
}

// Searching the source formats is enough, as the target formats are a subset of them. An unknown
// name gives 0.
uint32_t bytesPerPixel(const std::string& format)
{
    for (const FormatCase& f : sourceFormats())
    {
        if (format == f.name)
            return f.bytesPerPixel;
    }
    return 0;
}

// A linear congruential generator that wraps at 32 bits, so a seed gives the same bytes on any
// platform. The top byte is taken because the low bits of such a generator repeat after short
// periods.
std::vector<uint8_t> patternBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < count; ++i)
    {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<uint8_t> referenceConvert(const std::vector<uint8_t>& source, const std::string& from,
                                      uint32_t width, uint32_t height, const std::string& to)
{
    std::vector<uint8_t> out;
    // Signed, because the Bayer neighbours of row or column 0 have coordinate -1 before mirroring.
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            encode(decode(source, from, w, h, x, y), to, out);
    }
    return out;
}

} // namespace imgtest
