// The C functions of the image processor and its images.
#include <string>

#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/stream/ImageModule.h"

using capi::handleOf;
using capi::onHandle;

namespace
{

// Image creation: 0 with the new image's handle, -1001 with a null handle when none resulted;
// a refused parameter -1009 and any other library failure -1001, the out-pointer unwritten.
template <class Make>
int32_t createImage(const char* function, KXAPI2_Image** image,
                    std::initializer_list<const void*> required, Make&& make)
{
    // Creation runs in the plain frame, not in onHandle, because its callers have no object to
    // enter: they make the image through static functions of CImageProcessorObj. The null checks
    // are therefore done by hand, image first and then the required inputs, all before make runs.
    return capi::run(function,
                     [&]() -> int32_t
                     {
                         if (image == nullptr)
                             return capi::nullArgument(function);
                         for (const void* pointer : required)
                             if (pointer == nullptr)
                                 return capi::nullArgument(function);
                         CImageObj* made = nullptr;
                         // This inner catch narrows the library's codes to two before the outer
                         // frame sees the exception. A GC_ERR_NOT_AVAILABLE from the library, for
                         // example, leaves as -1001. Exceptions of other types are not caught here
                         // and go on to run.
                         try
                         {
                             made = make();
                         }
                         catch (KXAPI2::Exceptions::IException& e)
                         {
                             const GenTLError code = capi::libraryException(e);
                             return code == GC_ERR_INVALID_PARAMETER ? code : GC_ERR_ERROR;
                         }
                         *image = handleOf<KXAPI2_Image>(made);
                         // The handle is written before this line in both cases, so a make that
                         // returns null without throwing clears the caller's handle as well as
                         // reporting the failure.
                         return made != nullptr ? GC_ERR_SUCCESS : GC_ERR_ERROR;
                     });
}

} // namespace

int32_t kxapi2_LoadImgProcessor(KXAPI2_ImageProcessor** processor)
{
    return capi::run(__func__,
                     [&]() -> int32_t
                     {
                         if (processor == nullptr)
                             return capi::nullArgument("kxapi2_LoadImgProcessor");
                         // One shared instance is handed out, not a new object for each call. When
                         // there is none, the caller gets a null handle together with
                         // GC_ERR_NOT_AVAILABLE.
                         CImageProcessorObj* instance = CImageProcessorObj::getInstance();
                         *processor = handleOf<KXAPI2_ImageProcessor>(instance);
                         return instance != nullptr ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
                     });
}

int32_t kxapi2_UnloadImgProcessor(int32_t /*unused*/)
{
    return capi::run(__func__,
                     []() -> int32_t
                     {
                         // The instance is released without naming a handle, and the argument is
                         // ignored. Processor handles from kxapi2_LoadImgProcessor refer to that
                         // instance, so callers should treat them as ended.
                         CImageProcessorObj::releaseInstance();
                         return GC_ERR_SUCCESS;
                     });
}

int32_t KXAPI2_ImageProcessor_GetVersion(KXAPI2_ImageProcessor* processor, char* text,
                                         uint64_t* size)
{
    // The version comes from a static function, so the object goes unused. Entering through
    // onHandle still ties the call to a processor handle, which a plain run would not do.
    return onHandle(__func__, processor, {size},
                    [&](CImageProcessorObj&) -> int32_t
                    {
                        std::string version;
                        // Without a version the function leaves before the copy, and *size stays
                        // as it was.
                        if (!CImageProcessorObj::getVersion(&version))
                            return GC_ERR_NOT_AVAILABLE;
                        return capi::copyStringOut(version, text, size);
                    });
}

int32_t KXAPI2_ImageProcessor_CreateImage(KXAPI2_ImageProcessor* /*processor*/, uint32_t width,
                                          uint32_t height, const char* pixelFormat, void* buffer,
                                          uint64_t bufferSize, KXAPI2_Image** image)
{
    // The processor argument is ignored. Only pixelFormat and the out-pointer are checked for null
    // here; buffer, its size and the dimensions go to the library unchanged, which judges them and
    // whose refusal comes back through createImage as -1009 or -1001.
    return createImage(__func__, image, {pixelFormat},
                       [&] {
                           return CImageProcessorObj::CreateImage(width, height, pixelFormat,
                                                                  buffer, bufferSize);
                       });
}

int32_t KXAPI2_ImageProcessor_CreateTransformedImage(KXAPI2_ImageProcessor* /*processor*/,
                                                     KXAPI2_Image* source, const char* pixelFormat,
                                                     KXAPI2_Image** image)
{
    // source is not in the required list, so a null source is passed on to CreateTransformedImage
    // and not refused as a null argument here.
    return createImage(__func__, image, {pixelFormat},
                       [&]
                       {
                           return CImageProcessorObj::CreateTransformedImage(
                               reinterpret_cast<CImageObj*>(source), pixelFormat);
                       });
}

int32_t KXAPI2_ImageProcessor_GetNodeMap(KXAPI2_ImageProcessor* processor, KXAPI2_NodeMap** nodeMap)
{
    // The processor uses the same node-map helper as devices and images; false asks for the tree
    // and true, in the function below, for the flat list.
    return capi::moduleNodeMap(__func__, processor, false, nodeMap);
}

int32_t KXAPI2_ImageProcessor_GetNodeMapFlat(KXAPI2_ImageProcessor* processor,
                                             KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, processor, true, nodeMap);
}

int32_t KXAPI2_Image_GetWidth(KXAPI2_Image* image, uint32_t* width)
{
    return onHandle(__func__, image, {width},
                    [&](CImageObj& object)
                    {
                        *width = object.getWidth();
                        return GC_ERR_SUCCESS;
                    });
}

int32_t KXAPI2_Image_GetHeight(KXAPI2_Image* image, uint32_t* height)
{
    return onHandle(__func__, image, {height},
                    [&](CImageObj& object)
                    {
                        *height = object.getHeight();
                        return GC_ERR_SUCCESS;
                    });
}

int32_t KXAPI2_Image_GetPixelformat(KXAPI2_Image* image, char* text, uint64_t* size)
{
    // The name of the format follows the library text rule: text may be null to ask for the
    // length, and only size is required.
    return onHandle(__func__, image, {size},
                    [&](CImageObj& object)
                    { return capi::copyStringOut(object.getPixelformat(), text, size); });
}

int32_t KXAPI2_Image_GetBuffer(KXAPI2_Image* image, void** buffer)
{
    return onHandle(__func__, image, {buffer},
                    [&](CImageObj& object)
                    {
                        *buffer = object.getBuffer();
                        // The pointer is stored before it is tested, so on failure the caller's
                        // variable holds null and not an old address. No pixel data is copied; the
                        // caller gets the address the image object reports.
                        return *buffer != nullptr ? GC_ERR_SUCCESS : GC_ERR_ERROR;
                    });
}

int32_t KXAPI2_Image_GetTransformBufferLength(KXAPI2_Image* image, const char* pixelFormat,
                                              uint32_t* length)
{
    return onHandle(__func__, image, {pixelFormat, length},
                    [&](CImageObj& object)
                    {
                        const uint32_t needed = object.getTransformBufferLength(pixelFormat);
                        // A length of 0 is the object's sign that it has no answer for this
                        // format. It becomes an error and *length is left unwritten, so a caller
                        // cannot take 0 for a valid buffer size.
                        if (needed == 0)
                            return GC_ERR_ERROR;
                        *length = needed;
                        return GC_ERR_SUCCESS;
                    });
}

int32_t KXAPI2_Image_TransformImage(KXAPI2_Image* image, const char* pixelFormat,
                                    KXAPI2_Image** converted)
{
    // Unlike KXAPI2_ImageProcessor_CreateTransformedImage, this enters the source image as the
    // handle and does not pass through createImage. Its catch, which folds library codes into
    // -1009 and -1001, therefore does not apply here.
    return onHandle(__func__, image, {pixelFormat, converted},
                    [&](CImageObj& object)
                    {
                        CImageObj* made = object.transformImage(pixelFormat);
                        *converted = handleOf<KXAPI2_Image>(made);
                        // A null result has already been written to *converted at this point, so
                        // the error comes with a null handle.
                        return made != nullptr ? GC_ERR_SUCCESS : GC_ERR_ERROR;
                    });
}

int32_t KXAPI2_Image_TransformImageToBuffer(KXAPI2_Image* image, const char* pixelFormat,
                                            void* buffer, uint64_t bufferSize)
{
    // buffer is required here because the result goes into the caller's memory and no image handle
    // is made. KXAPI2_Image_GetTransformBufferLength, asked with the same pixelFormat, gives the
    // length to provide.
    return onHandle(__func__, image, {pixelFormat, buffer},
                    [&](CImageObj& object)
                    {
                        // The object reports only true or false, so every failure it returns this
                        // way, whatever the cause, reaches the caller as GC_ERR_ERROR.
                        return object.transformImageToBuffer(pixelFormat, buffer, bufferSize)
                                   ? GC_ERR_SUCCESS
                                   : GC_ERR_ERROR;
                    });
}

int32_t KXAPI2_Image_Release(KXAPI2_Image* image)
{
    // The plain frame is used, not onHandle, so the object is not entered while it is being
    // released. A null image is not refused here but handed to CImageObj::release, and the call
    // reports success whenever that returns without throwing.
    return capi::run(__func__,
                     [&]() -> int32_t
                     {
                         CImageObj::release(reinterpret_cast<CImageObj*>(image));
                         return GC_ERR_SUCCESS;
                     });
}

int32_t KXAPI2_Image_GetNodeMap(KXAPI2_Image* image, KXAPI2_NodeMap** nodeMap)
{
    // An image has a node map of its own, reached with the same helper and the same tree or flat
    // flag as that of the processor.
    return capi::moduleNodeMap(__func__, image, false, nodeMap);
}

int32_t KXAPI2_Image_GetNodeMapFlat(KXAPI2_Image* image, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, image, true, nodeMap);
}
