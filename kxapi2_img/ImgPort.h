// Register maps and GenICam descriptions of the library's objects (image, processor).
#pragma once

#include <cstdint>
#include <string>

#include "kxapi2_img/ImgObjects.h"

namespace kximg
{

enum class ObjectKind
{
    Image,
    Processor
};

// Start of the description text in every object's register map.
constexpr uint64_t kDescriptionAddress = 0x10000;

// The description (XML) of the kind, built once (again after releaseDescriptions).
const std::string& description(ObjectKind kind);
// Gives the descriptions back; only while nothing reads them.
void releaseDescriptions();
// "Local:<file>;<hex address>;<hex length>?SchemaVersion=1.1.0".
std::string portUrl(ObjectKind kind);

// Port reads of size bytes; results as in kxapi2_img.h (KXIMG_ERR_INVALID_ADDRESS when the
// range leaves the registers and the description).
int32_t readImagePort(const ImageInfo& info, const ImageSettings& settings, uint64_t address,
                      void* buffer, uint32_t size);
int32_t readProcessorPort(uint32_t imageCount, uint64_t address, void* buffer, uint32_t size);

// Port write of one 4-byte register; KXIMG_ERR_INVALID_PARAMETER for a read-only or unknown
// address or a value the image refuses (settings then unchanged).
int32_t writeImagePort(const ImageInfo& info, ImageSettings& settings, uint64_t address,
                       uint32_t value);

} // namespace kximg
