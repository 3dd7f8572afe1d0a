// KXAPI2::ImageProcessor and KXAPI2::Image: image conversion for callers of the public classes
// over the image library's processor and image objects.
#include "tlconsumer/include/KXAPI2Image.h"

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/stream/ImageModule.h"
#include "tlconsumer/stream/StreamRecords.h"

using namespace PublicFrame;

// Wraps the image library's processor and image objects in public ones, each with a private record
// that holds the internal pointer. Members reach that pointer through the ApiAccess helpers, which
// check the record before the body runs: image members as counted calls, processor members also
// under their class's gate lock. New internal images pass through ImageAccess::make into the Image
// constructor, which refuses null, so creation failures surface as exceptions. The processor is
// shared through m_pInstance, with GetInstance and ReleaseInstance taking turns on that pointer's
// address.
KXAPI2::ImageProcessor* KXAPI2::ImageProcessor::m_pInstance = nullptr;

template <> struct ApiAccess<KXAPI2::Image>
{
    // Reads the record with no check or count, so the caller must already know that the image is
    // alive.
    static CImageObj* internal(KXAPI2::Image* image) { return image->record->internal; }

    template <class Body>
    static decltype(auto) call(KXAPI2::Image* image, const char* function, Body&& body)
    {
        // Only the address of the record field is formed here; reading and checking it is left to
        // publicCall. The body therefore gets a reference to the internal image and needs no check
        // of its own.
        return publicCall(kImageClass, function, image, &image->record,
                          [&](const ApiCall& call, ImageData& data) -> decltype(auto)
                          { return body(call, *data.internal); });
    }

    // The public image of a new internal one; a failed creation (null) hands out none.
    static KXAPI2::Image* make(CImageObj* internal) { return new KXAPI2::Image(internal); }

    static void histogram(KXAPI2::Image* image, const KXAPI2::kx_tHistRecords& record,
                          uint32_t offsetX, uint32_t offsetY, uint32_t width, uint32_t height)
    {
        call(image, "KXAPI2::Image::GetHistogram",
             [&](const ApiCall& call, CImageObj& internal)
             {
                 // True means the histogram was delivered; the return keeps a success from
                 // reaching the error report below.
                 if (internal.getHistogram(record, offsetX, offsetY, width, height))
                     return;
                 report(call, GC_ERR_ERROR, "Image", "GetHistogram", "function failed with error");
             });
    }
};

template <> struct ApiAccess<KXAPI2::ImageProcessor>
{
    // A processor member: the class's gate lock is held for the whole call, and the call is
    // counted in, so that the processor's destruction waits for it.
    template <class Body>
    static decltype(auto) locked(KXAPI2::ImageProcessor* processor, const char* function,
                                 Body&& body)
    {
        // Declared before the call object, so it is released after it: the call is counted out
        // while the lock is still held.
        std::lock_guard<KxCriticalSection> gate(kImageProcessorClass.frame.gate.gateLock);
        const ApiCall call(kImageProcessorClass.frame, function);
        // The record itself is not used, because the bodies work through static functions of
        // CImageProcessorObj. The check is here to refuse a processor that is not registered.
        checkedRecord(call, kImageProcessorClass, processor, &processor->record);
        return body(call);
    }
};

namespace KXAPI2
{

using ImageAccess = ApiAccess<Image>;
using ProcessorAccess = ApiAccess<ImageProcessor>;

ImageProcessor::ImageProcessor() : record(nullptr)
{
    constructPublic(kImageProcessorClass, this, record,
                    [&](ImageProcessorData& data)
                    {
                        data.internal = CImageProcessorObj::getInstance();
                        // The failure leaves the constructor as an exception, so the destructor
                        // does not run and releaseInstance is not called for an instance that was
                        // never obtained.
                        if (data.internal == nullptr)
                            ApiCheck(kImageProcessorClass.frame,
                                     "KXAPI2::ImageProcessor::ImageProcessor")
                                .failWithLastError(GC_ERR_NOT_AVAILABLE);
                        // The node control gets the library's own instance slot, not the copy in
                        // this record, unlike Image, which hands out the address of its record's
                        // field.
                        nodeControl->moduleSlot = ModuleSlot(CImageProcessorObj::instanceSlot());
                    });
}

ImageProcessor::~ImageProcessor()
{
    // releaseInstance is the counterpart of getInstance in the constructor, so each constructed
    // processor gives back what it took.
    destroyPublic(kImageProcessorClass, "KXAPI2::ImageProcessor::~ImageProcessor", this, record,
                  NoStep(), [](ImageProcessorData&) { CImageProcessorObj::releaseInstance(); });
}

ImageProcessor* ImageProcessor::GetInstance()
{
    // Uses the same key as ReleaseInstance, so two first callers cannot both create a processor
    // and a release cannot fall between the test and the return. If the constructor throws, the
    // pointer stays null and the next call tries again.
    const Ending instance(&m_pInstance);
    if (m_pInstance == nullptr)
        m_pInstance = new ImageProcessor();
    return m_pInstance;
}

void ImageProcessor::ReleaseInstance()
{
    // One release at a time; the instance is taken before it goes.
    const Ending instance(&m_pInstance);
    ImageProcessor* released = m_pInstance;
    m_pInstance = nullptr;
    // Deleting null does nothing, so a release without an instance, or a second one in a row, is
    // harmless. A later GetInstance builds a new processor.
    delete released;
}

Image* ImageProcessor::CreateImage(unsigned int width, unsigned int height, String pixelFormat,
                                   void* memory, uint64_t memSize)
{
    return ProcessorAccess::locked(this, "KXAPI2::ImageProcessor::CreateImage",
                                   [&](const ApiCheck&)
                                   {
                                       // A null result from the library is refused by the Image
                                       // constructor, so the caller sees GC_ERR_INVALID_PARAMETER
                                       // with the constructor's text. On success the caller owns
                                       // the image.
                                       return ImageAccess::make(CImageProcessorObj::CreateImage(
                                           width, height, pixelFormat.get(), memory, memSize));
                                   });
}

Image* ImageProcessor::CreateTransformedImage(Image* source, const char* pixelFormat)
{
    const char* const function = "KXAPI2::ImageProcessor::CreateTransformedImage";
    // Must come before the nested image call, which forms the address of a field of source.
    if (source == nullptr)
        ApiCheck(kImageProcessorClass.frame, function)
            .fail(GC_ERR_INVALID_PARAMETER,
                  "ImageProcessor; CreateTransformedImage; invalid input Image object");
    return ProcessorAccess::locked(
        this, function,
        [&](const ApiCheck&)
        {
            // The source is counted in as an image call of its own, inside the processor's lock,
            // so its destruction waits until the transformation is done.
            return ImageAccess::call(
                source, function,
                [&](const ApiCall&, CImageObj& internal) {
                    return ImageAccess::make(
                        CImageProcessorObj::CreateTransformedImage(&internal, pixelFormat));
                });
        });
}

String ImageProcessor::GetVersion()
{
    return ProcessorAccess::locked(this, "KXAPI2::ImageProcessor::GetVersion",
                                   [](const ApiCheck& call)
                                   {
                                       std::string version;
                                       if (!CImageProcessorObj::getVersion(&version))
                                           call.failWithLastError(GC_ERR_NOT_AVAILABLE);
                                       return String(version.c_str());
                                   });
}

// The pointer must really be a CImageObj, since the cast from void* cannot verify it. The new
// object takes it over and its destructor releases it.
Image::Image(void* internal) : record(nullptr)
{
    if (internal == nullptr)
        ApiCheck(kImageDataClass.frame, "KXAPI2::Image::Image")
            .fail(GC_ERR_INVALID_PARAMETER, "Image; ctor; invalid input pointer passed");
    constructPublic(kImageDataClass, this, record,
                    [&](ImageData& data)
                    {
                        data.internal = static_cast<CImageObj*>(internal);
                        nodeControl->moduleSlot = ModuleSlot(&data.internal);
                        // The destructor leaves its slot's address withdrawn for good. A new
                        // record may be allocated at that same address, and without this its node
                        // calls would find the slot closed.
                        SlotWithdrawal::reopen(&data.internal);
                    });
}

Image::~Image()
{
    destroyPublic(kImageDataClass, "KXAPI2::Image::~Image", this, record, NoStep(),
                  [](ImageData& data)
                  {
                      // Node calls under way end before the image goes; the slot stays
                      // withdrawn.
                      SlotWithdrawal withdrawn(&data.internal);
                      withdrawn.keep();
                      // Must follow the withdrawal, otherwise a node call could still be using the
                      // image being released.
                      CImageObj::release(data.internal);
                      data.internal = nullptr;
                  });
}

void* Image::GetBuffer()
{
    // The call is counted only until this returns, so the caller must keep the image alive for as
    // long as it uses the pointer.
    return ImageAccess::call(this, "KXAPI2::Image::GetBuffer",
                             [](const ApiCall&, CImageObj& image) { return image.getBuffer(); });
}

unsigned int Image::GetWidth()
{
    return ImageAccess::call(this, "KXAPI2::Image::GetWidth",
                             [](const ApiCall&, CImageObj& image) { return image.getWidth(); });
}

unsigned int Image::GetHeight()
{
    return ImageAccess::call(this, "KXAPI2::Image::GetHeight",
                             [](const ApiCall&, CImageObj& image) { return image.getHeight(); });
}

String Image::GetPixelformat()
{
    return ImageAccess::call(this, "KXAPI2::Image::GetPixelformat",
                             [](const ApiCall&, CImageObj& image)
                             { return String(image.getPixelformat().c_str()); });
}

uint64_t Image::GetTransformBufferLength(String pixelFormat)
{
    return ImageAccess::call(this, "KXAPI2::Image::GetTransformBufferLength",
                             [&](const ApiCall& call, CImageObj& image) -> uint64_t
                             {
                                 const uint32_t length =
                                     image.getTransformBufferLength(pixelFormat.get());
                                 // Zero is the library's sign of failure, so it is thrown and not
                                 // returned: a length of 640 comes back as 640, a length of 0
                                 // raises GC_ERR_ERROR.
                                 if (length == 0)
                                     call.failWithLastError(GC_ERR_ERROR);
                                 return length;
                             });
}

void Image::TransformImage(String pixelFormat, Image** image)
{
    // The caller's pointer is written only after the new image exists; if the transformation
    // fails, make throws and *image keeps its old value.
    ImageAccess::call(this, "KXAPI2::Image::TransformImage",
                      [&](const ApiCall& call, CImageObj& internal)
                      {
                          if (image == nullptr)
                              call.fail(GC_ERR_INVALID_PARAMETER,
                                        "Invalid parameter, the image pointer is NULL");
                          *image = ImageAccess::make(internal.transformImage(pixelFormat.get()));
                      });
}

void Image::TransformImageToBuffer(String pixelFormat, void* memory, uint64_t memSize)
{
    ImageAccess::call(this, "KXAPI2::Image::TransformImageToBuffer",
                      [&](const ApiCall& call, CImageObj& image)
                      {
                          if (image.transformImageToBuffer(pixelFormat.get(), memory, memSize))
                              return;
                          // Reported first, because the throw below works from the last error. The
                          // report carries GC_ERR_INVALID_PARAMETER, while the exception's code is
                          // GC_ERR_ERROR.
                          reportError(GC_ERR_INVALID_PARAMETER, "TransformImageToBuffer",
                                      call.function(), "%s", "The image was not transformed.");
                          call.failWithLastError(GC_ERR_ERROR);
                      });
}

void Image::GetHistogram(kx_tHistRecords record)
{
    // Offsets and sizes of 0 go to the internal getHistogram unchanged, by the same path as the
    // overload with a region.
    ImageAccess::histogram(this, record, 0, 0, 0, 0);
}

void Image::GetHistogram(kx_tHistRecords record, unsigned int offsetX, unsigned int offsetY,
                         unsigned int width, unsigned int height)
{
    ImageAccess::histogram(this, record, offsetX, offsetY, width, height);
}

// Ends in delete this, so the image must have been made with new, as ImageAccess::make does, and
// the caller's pointer is dead afterwards.
void Image::Release()
{
    // A second release waits for this one and then finds the image gone.
    const Ending ending(this);
    {
        std::lock_guard<KxCriticalSection> gate(kImageClass.frame.gate.gateLock);
        const ApiCheck call(kImageClass.frame, "KXAPI2::Image::Release");
        // Has to precede the record check: a release that waited behind another one now holds a
        // pointer to a destroyed object.
        if (ending.gone())
            call.failGone();
        // An unregistered image is refused here by an exception, before the delete has begun to
        // take anything apart.
        checkedRecord(call, kImageClass, this, &record);
    }
    // Outside the gate lock: the destructor waits for the image calls in progress, which may
    // make new images; the internal image goes after them.
    delete this;
}

} // namespace KXAPI2
