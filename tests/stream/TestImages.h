// Images the simulated camera sends and what the image library makes of them: the test
// pattern, and a small independent BayerRG8 to RGB8 conversion by the library's rules (bilinear,
// missing colours averaged over the 8 neighbours of that colour, rounded half up, borders
// mirrored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamtest
{

inline std::vector<uint8_t> referenceBayerRG8ToRGB8(const uint8_t* bayer, int width, int height)
{
    auto colour = [](int x, int y)
    { return (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2); };
    auto mirror = [](int v, int size) { return v < 0 ? 1 : (v >= size ? size - 2 : v); };
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                uint8_t& out = rgb[(size_t(y) * width + x) * 3 + c];
                if (colour(x, y) == c)
                {
                    out = bayer[size_t(y) * width + x];
                    continue;
                }
                int sum = 0;
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int nx = mirror(x + dx, width);
                        const int ny = mirror(y + dy, height);
                        if ((dx != 0 || dy != 0) && colour(x + dx, y + dy) == c)
                        {
                            sum += bayer[size_t(ny) * width + nx];
                            ++count;
                        }
                    }
                out = uint8_t((sum + count / 2) / count);
            }
    return rgb;
}

// True when every pixel of a Mono8 frame holds the simulator's test pattern (x + y + frame ID).
inline bool holdsTestImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t frameId)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (pixels[size_t(y) * width + x] != uint8_t(x + y + frameId))
                return false;
    return true;
}

} // namespace streamtest
