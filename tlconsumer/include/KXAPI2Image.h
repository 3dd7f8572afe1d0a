// Image conversion through the image library: the process-wide KXAPI2::ImageProcessor and the
// KXAPI2::Image objects it makes.
#pragma once

#include <cstdint>

#include "KXAPI2INode.h"
#include "KXAPI2String.h"
#include "KxExport.h"

// Private records.
struct ImageData;
struct ImageProcessorData;

// The library's access to the private parts of the public classes.
template <class Tag> struct ApiAccess;

namespace KXAPI2
{

// Histogram record of the image library, 60 bytes, passed by value: counts of red, green,
// blue and intensity go to caller arrays of binCount entries each (a null array: channel not
// wanted); a value v of depth d falls into bin (v * binCount) >> d.
#pragma pack(push, 4)
struct kx_tHistRecords
{
    uint32_t recordSize; // 60
    uint32_t binCount;   // 1 .. 65536
    uint32_t* bins[4];   // red, green, blue, intensity
    uint32_t flags;      // 1: add to the arrays instead of clearing them first
    uint32_t reserved[4];
};
#pragma pack(pop)
static_assert(sizeof(kx_tHistRecords) == 60, "histogram record size");

class Image;

// The process-wide image processor: loads the image library (libkxapi2_img.so beside this
// library, else by the loader's search) and makes images. Every method throws a
// KXAPI2::Exceptions::IException: ObjectInvalidException for a released processor, otherwise the
// class of the failure.
class KXAPI2_API ImageProcessor : public INode
{
public:
    // The instance, made (and the library loaded) on the first call; throws
    // NotAvailableException when the library cannot be loaded. Not thread-safe.
    static ImageProcessor* GetInstance();
    // Deletes the instance and unloads the library; release every image first.
    static void ReleaseInstance();

    // An image of width x height in pixelFormat ("Mono8", "BayerRG8", ...) over memory of
    // memSize bytes (null: the library's own memory). Throws InvalidParameterException for
    // values out of range (memory smaller than the image, memSize above 4 GiB).
    Image* CreateImage(unsigned int width, unsigned int height, String pixelFormat, void* memory,
                       uint64_t memSize);
    // source converted to pixelFormat, in new memory; throws InvalidParameterException for a
    // null source or a conversion the library refuses.
    Image* CreateTransformedImage(Image* source, const char* pixelFormat);
    // The image library's version text; throws NotAvailableException without one.
    String GetVersion();

private:
    template <class Tag> friend struct ::ApiAccess;
    ImageProcessor();
    virtual ~ImageProcessor();

    ImageProcessorData* record;
    static ImageProcessor* m_pInstance;
};

// An image of the image processor, ended by Release. Every method throws a
// KXAPI2::Exceptions::IException: ObjectInvalidException for a released image, otherwise the
// class of the failure.
class KXAPI2_API Image : public INode
{
public:
    void* GetBuffer();
    unsigned int GetWidth();
    unsigned int GetHeight();
    String GetPixelformat();
    // The bytes this image needs in pixelFormat; throws ErrorException for a format the
    // library cannot convert to.
    uint64_t GetTransformBufferLength(String pixelFormat);
    // This image converted to pixelFormat, as a new image in *image; throws
    // InvalidParameterException when the library refuses (*image unchanged).
    void TransformImage(String pixelFormat, Image** image);
    // This image converted into memory of memSize bytes; throws ErrorException when the
    // library refuses (memory too small, unknown format).
    void TransformImageToBuffer(String pixelFormat, void* memory, uint64_t memSize);
    // Histogram into the record's arrays of the region the image's node map sets
    // (HistogramOffsetX, HistogramOffsetY, HistogramWidth, HistogramHeight: the whole image
    // until they are changed); throws ErrorException when the library refuses the record.
    void GetHistogram(kx_tHistRecords record);
    // Histogram of the region at (offsetX, offsetY) of width x height.
    void GetHistogram(kx_tHistRecords record, unsigned int offsetX, unsigned int offsetY,
                      unsigned int width, unsigned int height);
    // Releases the image and deletes this object.
    void Release();

private:
    template <class Tag> friend struct ::ApiAccess;
    explicit Image(void* internal);
    virtual ~Image();

    ImageData* record;
};

} // namespace KXAPI2
