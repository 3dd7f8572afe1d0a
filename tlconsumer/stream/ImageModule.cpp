/*
 * Loads the image library at run time and wraps its processor and its images as objects whose
 * registers are read and written through ports and shown as node maps. The process-wide processor
 * comes first: getInstance loads and initialises the library, and the static creation calls give
 * null until that has succeeded. Images then call the library's functions by name, with port
 * accesses and transformations of one object serialised by its portLock. Processor and images
 * share one life per loaded library, so DeinitLib and the unload wait for the last holder, even
 * after releaseInstance.
 */
#include "tlconsumer/stream/ImageModule.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Lifetime.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/XmlLoader.h"

using DIVazadeviv::Debug::TraceMaskError;

namespace
{

// The image library's functions, looked up by these names.
using InitLibFn = int32_t();
using DeinitLibFn = int32_t();
using GetImgProcessorHandleFn = int32_t(void** processor);
using GetImgProcVersionFn = int32_t(char* buffer, uint32_t* size);
using GetPortURLFn = int32_t(void* object, char* buffer, uint32_t* size);
using ReadPortFn = int32_t(void* object, uint64_t address, void* buffer, uint32_t* size);
using WritePortFn = int32_t(void* object, uint64_t address, const void* buffer, uint32_t* size);
using CreateImageFn = int32_t(uint32_t width, uint32_t height, const char* pixelFormat,
                              const void* memory, uint32_t memorySize, void** image);
using ReleaseImageFn = int32_t(void* image);
using ImageSetDestinationPixelformatFn = int32_t(void* image, const char* pixelFormat);
using ImageGetTransformedBufferSizeFn = int32_t(void* image, uint32_t* size);
using ImageTransformToBufferFn = int32_t(void* image, void* destination, uint32_t size);
using ImageGetHistogramFn = int32_t(void* image, KXAPI2::kx_tHistRecords record, uint32_t offsetX,
                                    uint32_t offsetY, uint32_t width, uint32_t height);

// The library's refusal of a bad parameter.
constexpr int32_t kLibraryInvalidParameter = 1001;
constexpr uint64_t kLargest32 = 0xFFFFFFFFull;
const char* const kLibraryName = "libkxapi2_img.so";

std::mutex g_instanceLock;
// Replaced only under g_instanceLock; atomic because the static creation and version calls read it
// without that lock.
std::atomic<CImageProcessorObj*> g_instance{nullptr};

// The image library's file set by the caller, else empty; under g_instanceLock. Never destroyed,
// like the statics below: handlers may make images while the process exits.
std::string& libraryFile()
{
    static std::string* const file = new std::string();
    return *file;
}

// Node map texts of port codes.
const char* imagePortText(GenTLError code)
{
    switch (code)
    {
    case GC_ERR_SUCCESS:
    case GC_ERR_NOT_INITIALIZED:
    case GC_ERR_NOT_IMPLEMENTED:
    case GC_ERR_RESOURCE_IN_USE:
    case GC_ERR_ACCESS_DENIED:
    case GC_ERR_INVALID_HANDLE:
    case GC_ERR_NO_DATA:
    case GC_ERR_INVALID_PARAMETER:
    case GC_ERR_TIMEOUT:
    case GC_ERR_ABORT:
    case GC_ERR_INVALID_BUFFER:
    case GC_ERR_NOT_AVAILABLE:
        // Only the listed codes keep their own text. GC_ERR_ERROR, which portCall returns for a
        // failed library call, takes the default branch.
        return portErrorText(code);
    default:
        return "internal error";
    }
}

// The image library beside this library, else its bare name for the loader's search.
std::string libraryPath()
{
    // Needs g_instanceLock, which getInstance holds around load(). A file set by the caller wins
    // without a check that it exists, so a wrong one shows up as a load failure.
    if (!libraryFile().empty())
        return libraryFile();
    Dl_info info{};
    // The address of this very function makes dladdr name the file that contains this code,
    // whatever the process's working directory or main program is.
    if (dladdr(reinterpret_cast<void*>(&libraryPath), &info) != 0 && info.dli_fname != nullptr)
    {
        const std::string beside =
            KxPlatform::JoinPath(KxPlatform::DirectoryPart(info.dli_fname), kLibraryName);
        if (KxPlatform::FileExists(beside))
            return beside;
    }
    return kLibraryName;
}

// The library at path; a bare name by the loader's search.
KxPlatform::ModuleHandle loadLibrary(const std::string& path, int& error, std::string& text)
{
    // The slash alone decides: "./libkxapi2_img.so" is opened as a path, "libkxapi2_img.so" is
    // searched for. This holds for a file set by the caller as well.
    if (path.find('/') != std::string::npos)
        return KxPlatform::LoadModule(path.c_str(), error, text);
    return KxPlatform::LoadModuleBySearch(path.c_str(), error, text);
}

// The loaded image libraries, each while a processor or an image holds it: one holder count
// (the shared life) per library, whichever load of the processor its holders came from.
struct Libraries
{
    std::mutex lock;
    // Weak, so that the map itself never keeps a library loaded. A load that yields a handle
    // already entered here can join its life.
    std::map<KxPlatform::ModuleHandle, std::weak_ptr<void>> lives;
};

Libraries& libraries()
{
    static Libraries* const instance = new Libraries();
    return *instance;
}

// Joins an existing life and never starts one: null when the library was not entered by
// holdLibrary or its last holder is already gone.
std::shared_ptr<void> libraryLifeOf(KxPlatform::ModuleHandle library)
{
    Libraries& all = libraries();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.lives.find(library);
    return found != all.lives.end() ? found->second.lock() : nullptr;
}

// The library given back (DeinitLib) and unloaded.
void releaseLibrary(KxPlatform::ModuleHandle library)
{
    // Must run once for each load whose InitLib succeeded. A library without DeinitLib is just
    // unloaded, and DeinitLib's result does not stop the unload.
    if (auto* deinit = reinterpret_cast<DeinitLibFn*>(KxPlatform::FindSymbol(library, "DeinitLib")))
        deinit();
    KxPlatform::UnloadModule(library);
}

// The end of a library's last holder.
void endLibraryLife(void* library)
{
    {
        // The lock covers the map only; DeinitLib and the unload run after it is released.
        Libraries& all = libraries();
        std::lock_guard<std::mutex> guard(all.lock);
        // A later load may have entered a life of its own meanwhile.
        auto found = all.lives.find(library);
        if (found != all.lives.end() && found->second.expired())
            all.lives.erase(found);
    }
    releaseLibrary(library);
}

// The life of a library just loaded and initialised, given back and unloaded once its last
// holder goes. While the library is still held from an earlier load, its holders share that
// life and this load is given back at once.
std::shared_ptr<void> holdLibrary(KxPlatform::ModuleHandle library)
{
    std::shared_ptr<void> life;
    {
        Libraries& all = libraries();
        std::lock_guard<std::mutex> guard(all.lock);
        // A handle seen for the first time gets an empty entry here, and locking that gives null
        // just as an expired one does, so both start a new life below.
        std::weak_ptr<void>& entry = all.lives[library];
        life = entry.lock();
        if (life == nullptr)
        {
            // A deleter of a type of its own (a function pointer's type info would be exported).
            life = std::shared_ptr<void>(library, [](void* module) { endLibraryLife(module); });
            entry = life;
            return life;
        }
    }
    // Example: an image outlives its processor and the processor is loaded again. InitLib has then
    // run twice; DeinitLib runs once here for the second load and once more when the shared life
    // ends.
    releaseLibrary(library);
    return life;
}

} // namespace

// The processor passes a null library, because it is loaded only later by load(), which then sets
// libraryHandle; an image passes the loaded one.
CImageModule::CImageModule(KxPlatform::ModuleHandle library, const char* portName)
    : IPortIface(portName, library), CGenicamPort(portName), parser(nullptr),
      libraryHandle(library), nodeIface(portName), modulePortName(portName), objectHandle(nullptr)
{
    // The static's initialiser runs once per process, at the first module made, so both classes
    // are registered before any node map of theirs exists.
    static const bool registered = []
    {
        // The downcast holds because both classes registered with it derive from CImageModule; a
        // class that does not must not be given this accessor.
        auto accessor = [](INodeIfacePoly* object) -> INodeIface*
        { return static_cast<CImageModule*>(object)->getNodeIface(); };
        registerNodeIfaceClass(typeid(CImageObj), accessor);
        registerNodeIfaceClass(typeid(CImageProcessorObj), accessor);
        return true;
    }();
    (void)registered;
}

CImageModule::~CImageModule()
{
    // The derived destructors have done this already, while their library was still held. The
    // repeat finds a null parser and deletes nothing.
    endNodeMap();
}

void CImageModule::endNodeMap()
{
    // The interface lets go of the parser before it is deleted, else it would keep a pointer to a
    // dead object.
    nodeIface.setParser(nullptr);
    delete parser;
    parser = nullptr;
}

// The object is passed first in each library port call. It must be set before
// initializeNodeInterface, which asks the library for this object's URL; while it is null,
// portCall answers GC_ERR_NOT_INITIALIZED.
GenTLError CImageModule::setHandle(void* object)
{
    objectHandle = object;
    return GC_ERR_SUCCESS;
}

// The common body of ReadPort and WritePort. Buffer is deduced as void for a read and const void
// for a write, and that constness later tells the two apart when an error code is chosen.
template <class Function, class Buffer>
GenTLError CImageModule::portCall(const char* name, uint64_t address, Buffer* buffer,
                                  uint64_t* size)
{
    if (libraryHandle == nullptr)
        return GC_ERR_ERROR;
    if (objectHandle == nullptr)
        return GC_ERR_NOT_INITIALIZED;
    // The library takes 32-bit sizes: a larger one is refused, never cut.
    if (buffer == nullptr || size == nullptr || *size > kLargest32)
        return GC_ERR_INVALID_PARAMETER;
    // Held across the library call, so a register access cannot fall between the format selection
    // and the transformation of the same image.
    std::lock_guard<std::mutex> guard(portLock);
    Function* call = function<Function>(name);
    if (call == nullptr)
        return GC_ERR_NOT_AVAILABLE;
    // Goes in as the requested length and comes back as the library's; the caller's size is
    // changed only on success.
    uint32_t length = uint32_t(*size);
    const int32_t r = call(objectHandle, address, buffer, &length);
    // The library's 1001 becomes GC_ERR_INVALID_PARAMETER for a write but GC_ERR_ERROR for a read;
    // every other nonzero result is GC_ERR_ERROR for both.
    if (r != 0)
        return r == kLibraryInvalidParameter && std::is_const<Buffer>::value
                   ? GC_ERR_INVALID_PARAMETER
                   : GC_ERR_ERROR;
    *size = length;
    return GC_ERR_SUCCESS;
}

GenTLError CImageModule::ReadPort(uint64_t address, void* buffer, uint64_t* size)
{
    return portCall<ReadPortFn>("ReadPort", address, buffer, size);
}

GenTLError CImageModule::WritePort(uint64_t address, const void* buffer, uint64_t* size)
{
    return portCall<WritePortFn>("WritePort", address, buffer, size);
}

const char* CImageModule::Read(void* buffer, int64_t address, int64_t length)
{
    // A negative length turns into a huge unsigned one: -1 becomes 18446744073709551615, which
    // portCall refuses as larger than 32 bits.
    uint64_t size = uint64_t(length);
    return imagePortText(ReadPort(uint64_t(address), buffer, &size));
}

const char* CImageModule::Write(const void* buffer, int64_t address, int64_t length)
{
    uint64_t size = uint64_t(length);
    return imagePortText(WritePort(uint64_t(address), buffer, &size));
}

GenTLError CImageModule::initializeNodeInterface()
{
    if (libraryHandle == nullptr)
        return GC_ERR_NOT_AVAILABLE;
    // A node map once built is kept, so a repeated call succeeds without loading the description
    // again.
    if (parser != nullptr)
        return GC_ERR_SUCCESS;
    GetPortURLFn* getUrl = function<GetPortURLFn>("GetPortURL");
    // First call with a null buffer to learn the URL's size, second call to fetch it. A size of
    // zero or above kMaxProducerDataSize ends the attempt before anything is allocated.
    uint32_t size = 0;
    if (getUrl == nullptr || getUrl(objectHandle, nullptr, &size) != 0 || size == 0 ||
        size > kMaxProducerDataSize)
        return GC_ERR_NOT_AVAILABLE;
    // One zeroed byte more than the library asked for, so the text is terminated even if the
    // library fills all of size.
    std::unique_ptr<char[]> url(new char[size + 1]());
    if (getUrl(objectHandle, url.get(), &size) != 0 || url[0] == '\0')
        return GC_ERR_NOT_AVAILABLE;
    CXmlLoader loader;
    if (!loader.loadFromUrl(CKxString(url.get()), this))
        return GC_ERR_NOT_AVAILABLE;
    // Owned by this module until endNodeMap. It is made only after the XML has loaded, so any
    // earlier failure leaves parser null and a later call can try again.
    parser = new CGenICamParser(std::string(loader.getXml()), this, this);
    nodeIface.setNodeMapName(modulePortName.c_str());
    nodeIface.setParser(parser);
    return GC_ERR_SUCCESS;
}

// Null memory makes the image allocate and own memorySize bytes; otherwise the caller keeps
// ownership and must keep the memory alive. The constructor does not throw for a library failure:
// callers must check getStatus(). It stays GC_ERR_NOT_INITIALIZED when CreateImage is not found or
// the allocation fails.
CImageObj::CImageObj(KxPlatform::ModuleHandle library, uint32_t width, uint32_t height,
                     const char* pixelFormat, void* memory, uint32_t memorySize)
    : CImageModule(library, "ImagePort"), libraryModule(library),
      libraryLife(libraryLifeOf(library)), imageHandle(nullptr), width(width), height(height),
      pixelFormat(pixelFormat != nullptr ? pixelFormat : ""), buffer(memory),
      bufferSize(memorySize), ownsBuffer(memory == nullptr), status(GC_ERR_NOT_INITIALIZED)
{
    CreateImageFn* create = function<CreateImageFn>("CreateImage");
    if (create == nullptr)
        return;
    if (ownsBuffer)
    {
        buffer = new (std::nothrow) uint8_t[bufferSize == 0 ? 1 : bufferSize];
        if (buffer == nullptr)
            return;
    }
    // Uses the member, not the parameter of the same name: the parameter may be null, the member
    // is then an empty string.
    const int32_t r =
        create(width, height, this->pixelFormat.c_str(), buffer, bufferSize, &imageHandle);
    status = r == 0 ? GC_ERR_SUCCESS
                    : (r == kLibraryInvalidParameter ? GC_ERR_INVALID_PARAMETER : GC_ERR_ERROR);
    // An owned buffer is of no use without an image. The null keeps the destructor from freeing it
    // a second time; a caller's memory is left alone.
    if (status != GC_ERR_SUCCESS && ownsBuffer)
    {
        delete[] static_cast<uint8_t*>(buffer);
        buffer = nullptr;
    }
    setHandle(imageHandle);
    // The result is dropped on purpose of use: an image without a node map keeps its status and
    // can still be transformed.
    initializeNodeInterface();
}

CImageObj::~CImageObj()
{
    // Node reads reach the library image: they end first.
    endNodeMap();
    if (ownsBuffer)
        delete[] static_cast<uint8_t*>(buffer);
    // The library is still loaded here: libraryLife is a member and goes only after this body, so
    // a last holder's DeinitLib and unload follow ReleaseImage.
    if (imageHandle != nullptr)
        if (ReleaseImageFn* releaseImage = function<ReleaseImageFn>("ReleaseImage"))
            releaseImage(imageHandle);
}

void CImageObj::release(CImageObj* image)
{
    delete image;
}

// Asks for the size, makes an image that owns a buffer of that size, then has the library write
// into it. The caller owns the result; null stands for any refusal on the way, a null format
// included.
CImageObj* CImageObj::transformImage(const char* format)
{
    // The new image is made between the two locked steps: building its node map takes the node
    // values' lock, under which node writes take portLock.
    const uint32_t size = getTransformBufferLength(format);
    if (size == 0)
        return nullptr;
    std::unique_ptr<CImageObj> image(
        new CImageObj(libraryModule, width, height, format, nullptr, size));
    // A failed creation gives no image to write into.
    if (image->getStatus() != GC_ERR_SUCCESS ||
        !transformImageToBuffer(format, image->getBuffer(), size))
        return nullptr;
    return image.release();
}

// Zero means failure. Selecting the format and asking for the size share one hold of portLock, so
// the size belongs to this format and not to one selected by another thread.
uint32_t CImageObj::getTransformBufferLength(const char* format)
{
    if (libraryModule == nullptr || format == nullptr)
        return 0;
    auto* setTarget = function<ImageSetDestinationPixelformatFn>("ImageSetDestinationPixelformat");
    auto* getSize = function<ImageGetTransformedBufferSizeFn>("ImageGetTransformedBufferSize");
    std::lock_guard<std::mutex> hold(portLock);
    uint32_t size = 0;
    if (setTarget == nullptr || setTarget(imageHandle, format) != 0 || getSize == nullptr ||
        getSize(imageHandle, &size) != 0)
        return 0;
    return size;
}

bool CImageObj::transformImageToBuffer(const char* format, void* destination, uint64_t size)
{
    // The library takes a 32-bit size: 4294967296 would be cut to 0, so it is refused here.
    if (destination == nullptr || format == nullptr || size > kLargest32 ||
        libraryModule == nullptr)
        return false;
    auto* setTarget = function<ImageSetDestinationPixelformatFn>("ImageSetDestinationPixelformat");
    auto* transform = function<ImageTransformToBufferFn>("ImageTransformToBuffer");
    std::lock_guard<std::mutex> hold(portLock);
    // The format is selected again although the length query did so, because portLock was free in
    // between and another call may have selected a different one.
    return setTarget != nullptr && setTarget(imageHandle, format) == 0 && transform != nullptr &&
           transform(imageHandle, destination, uint32_t(size)) == 0;
}

// False both when the library lacks the function and when it refuses. The region is passed on as
// given; no bounds are checked here.
bool CImageObj::getHistogram(const KXAPI2::kx_tHistRecords& record, uint32_t offsetX,
                             uint32_t offsetY, uint32_t regionWidth, uint32_t regionHeight)
{
    auto* histogram = function<ImageGetHistogramFn>("ImageGetHistogram");
    return histogram != nullptr &&
           histogram(imageHandle, record, offsetX, offsetY, regionWidth, regionHeight) == 0;
}

CImageProcessorObj::CImageProcessorObj()
    : CImageModule(nullptr, "ImageProcessorPort"), libraryModule(nullptr), processorHandle(nullptr)
{
}

CImageProcessorObj::~CImageProcessorObj()
{
    // Node reads call into the library, so the node map ends before the life that keeps it loaded.
    endNodeMap();
    // Unloaded now, or with the last image.
    libraryLife.reset();
    libraryModule = nullptr;
}

// Runs once on a new object, under g_instanceLock. Each failure is reported and undoes just the
// steps taken so far; getInstance then deletes the object.
bool CImageProcessorObj::load()
{
    const std::string path = libraryPath();
    int error = 0;
    std::string text;
    libraryModule = loadLibrary(path, error, text);
    if (libraryModule == nullptr)
    {
        reportError(GC_ERR_NOT_AVAILABLE, "ImageProcessor", "load",
                    "The image library %s could not be loaded (%d): %s", path.c_str(), error,
                    text.c_str());
        return false;
    }
    auto* init = reinterpret_cast<InitLibFn*>(KxPlatform::FindSymbol(libraryModule, "InitLib"));
    if (init == nullptr || init() != 0)
    {
        reportError(GC_ERR_NOT_AVAILABLE, "ImageProcessor", "load",
                    "The image library %s could not be initialised.", path.c_str());
        // InitLib did not succeed, so the library is unloaded without DeinitLib.
        KxPlatform::UnloadModule(libraryModule);
        libraryModule = nullptr;
        return false;
    }
    auto* getHandle = reinterpret_cast<GetImgProcessorHandleFn*>(
        KxPlatform::FindSymbol(libraryModule, "GetImgProcessorHandle"));
    if (getHandle == nullptr || getHandle(&processorHandle) != 0)
    {
        reportError(GC_ERR_NOT_AVAILABLE, "ImageProcessor", "load",
                    "The image library %s gives no processor.", path.c_str());
        // Initialised: the library is given back before it is unloaded.
        releaseLibrary(libraryModule);
        libraryModule = nullptr;
        return false;
    }
    // From here on the shared life alone gives the library back; unloading the raw handle directly
    // would pull it from under the images.
    libraryLife = holdLibrary(libraryModule);
    // Library and object handles are set before the node map is built, since that already calls
    // the library with them. A failed node map does not fail the load.
    libraryHandle = libraryModule;
    setProducerHandle(libraryModule);
    setHandle(processorHandle);
    initializeNodeInterface();
    return true;
}

CImageProcessorObj* CImageProcessorObj::getInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // A failed load leaves the slot empty, so this call returns null and the next one tries again,
    // for instance after setLibraryFile.
    if (g_instance == nullptr)
    {
        CImageProcessorObj* made = new CImageProcessorObj();
        if (made->load())
            g_instance = made;
        else
            delete made;
    }
    return g_instance;
}

void CImageProcessorObj::releaseInstance()
{
    // Node calls through the instance's slot end first; later ones find no instance.
    const SlotWithdrawal calls(&g_instance);
    // Locals end in reverse order: the lock is released first, and the withdrawal lasts until the
    // instance is deleted.
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // The slot is emptied before the deletion, so it never holds a pointer to a deleted processor.
    delete g_instance.exchange(nullptr);
}

// Gives the slot and not the instance, so its user sees null after a release and the new processor
// after a later load.
const std::atomic<CImageProcessorObj*>* CImageProcessorObj::instanceSlot()
{
    return &g_instance;
}

// Takes effect at the next load; a processor already loaded stays as it is. An empty path brings
// back the default search.
void CImageProcessorObj::setLibraryFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    libraryFile() = path;
}

CImageObj* CImageProcessorObj::CreateImage(uint32_t width, uint32_t height, const char* pixelFormat,
                                           void* memory, uint64_t memorySize)
{
    // Does not load anything: without an earlier successful getInstance the result is null, not an
    // exception.
    CImageProcessorObj* processor = g_instance;
    if (processor == nullptr || processor->libraryModule == nullptr)
        return nullptr;
    // The casts also refuse sizes above 2147483647: a width of 2147483648 becomes negative. A
    // format needs at least two characters, and its second is looked at only when the first is not
    // the terminator.
    if (int32_t(width) < 1 || int32_t(height) < 1 || pixelFormat == nullptr ||
        pixelFormat[0] == '\0' || pixelFormat[1] == '\0' || memorySize == 0 ||
        memorySize > kLargest32)
        KX_THROW(GC_ERR_INVALID_PARAMETER, "CImageProcessorObj::CreateImage",
                 "Could not create an image object because one or more parameter are out of "
                 "range.");
    std::unique_ptr<CImageObj> image(new CImageObj(processor->libraryModule, width, height,
                                                   pixelFormat, memory, uint32_t(memorySize)));
    if (image->getStatus() != GC_ERR_SUCCESS)
    {
        // Copied first, because the image that holds the status is destroyed before the throw.
        const GenTLError status = image->getStatus();
        image.reset();
        KX_THROW(status == GC_ERR_NOT_INITIALIZED || status == GC_ERR_INVALID_PARAMETER
                     ? status
                     : GC_ERR_ERROR,
                 "CImageProcessorObj::CreateImage", "Error creating internal image object.");
    }
    return image.release();
}

CImageObj* CImageProcessorObj::CreateTransformedImage(CImageObj* source, const char* pixelFormat)
{
    CImageProcessorObj* processor = g_instance;
    if (processor == nullptr || processor->libraryModule == nullptr || source == nullptr)
        return nullptr;
    // The processor is only checked for being loaded; the source image does the work with its own
    // library handle.
    return source->transformImage(pixelFormat);
}

bool CImageProcessorObj::getVersion(std::string* text)
{
    CImageProcessorObj* processor = g_instance;
    if (processor == nullptr || processor->libraryModule == nullptr || text == nullptr)
        return false;
    auto* version = processor->function<GetImgProcVersionFn>("GetImgProcVersion");
    // Size query first, then the text. Sizes of zero or above 4096 are refused, and the caller's
    // text is written only after both calls succeeded.
    uint32_t size = 0;
    if (version == nullptr || version(nullptr, &size) != 0 || size == 0 || size > 4096)
        return false;
    std::unique_ptr<char[]> buffer(new char[size + 1]());
    if (version(buffer.get(), &size) != 0)
        return false;
    *text = buffer.get();
    return true;
}
