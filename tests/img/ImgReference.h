// Reference conversions for the image library tests, written pixel by pixel from the rules in
// kxapi2_img.h and independent of the library's kernels.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace imgtest
{

struct FormatCase
{
    const char* name;
    uint32_t bytesPerPixel;
};

// The source and target formats of the library.
const std::vector<FormatCase>& sourceFormats();
const std::vector<FormatCase>& targetFormats();
void PrintTo(const FormatCase& format, std::ostream* out);
uint32_t bytesPerPixel(const std::string& format);

// Deterministic bytes: seed-dependent, covering every byte value.
std::vector<uint8_t> patternBytes(size_t count, uint32_t seed);

// The image converted by the rules; empty for a target the rules do not know.
std::vector<uint8_t> referenceConvert(const std::vector<uint8_t>& source, const std::string& from,
                                      uint32_t width, uint32_t height, const std::string& to);

} // namespace imgtest
