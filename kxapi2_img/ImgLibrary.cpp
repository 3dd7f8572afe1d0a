// The exported C functions: users, image registry, argument checks.
#include "kxapi2_img/kxapi2_img.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "kxapi2_img/ImgConvert.h"
#include "kxapi2_img/ImgPort.h"

using namespace kximg;

namespace
{

// The state shared by the exported functions. An image's handle is its own address, which is also
// its key in the map, so a handle can be looked up without being dereferenced.
struct Registry
{
    // Guards users and images. It is held for lookups and changes of the map, not while an image
    // is converted or counted.
    std::mutex lock;
    // InitLib calls not yet matched by DeinitLib; at zero, handles are refused.
    uint32_t users = 0;
    // The map holds one reference to an image, and a running call holds another.
    std::unordered_map<const void*, std::shared_ptr<Image>> images;
};

// In the library's own memory and never destroyed: a consumer's handlers may make images while
// the process exits. The last DeinitLib empties it, so that an unload leaves nothing behind.
Registry& registry()
{
    // Placement into static storage registers no destructor for the Registry, and the static
    // pointer makes the first construction thread-safe.
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const instance = new (storage) Registry();
    return *instance;
}

// Runs at the library's unload and at the process's exit: without users (after the last
// DeinitLib) nothing reads the descriptions any more; with users their threads still may.
__attribute__((destructor)) void endLibrary()
{
    // The registry's lock is taken before the descriptions' lock here. Calls that build or read
    // descriptions have dropped the registry's lock by then, so the two are not nested the other
    // way round.
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.users == 0)
        releaseDescriptions();
}

// The processor's handle: the address of this object.
const char kProcessor = 0;

KXIMG_HANDLE processorHandle()
{
    // The cast only fits the handle's type; nothing is written through it.
    return const_cast<char*>(&kProcessor);
}

// Runs an entry's body; exceptions become result codes at this boundary.
template <class Body> int32_t guarded(Body&& body) noexcept
{
    // The callers use a C interface and cannot receive a C++ exception, and one leaving this
    // noexcept function would end the process. Locks taken in the body are released during
    // unwinding, before the code is returned.
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return KXIMG_ERR_NO_MEMORY;
    }
    catch (...)
    {
        return KXIMG_ERR_INTERNAL;
    }
}

// What a handle names: the processor or a live image (kept alive while it is held).
struct Target
{
    // Anything but KXIMG_SUCCESS means that neither processor nor image is set.
    int32_t result = KXIMG_SUCCESS;
    bool processor = false;
    // Null for the processor and for a failed lookup.
    std::shared_ptr<Image> image;
    // Taken under the same lock as the lookup, so that a processor read need not lock the registry
    // again.
    uint32_t imageCount = 0;
};

// Checks for users first, then for the processor, then for an image. The reference is copied under
// the lock, so the caller can work without it: a ReleaseImage meanwhile removes the map entry, and
// the image goes away with its last holder.
Target findTarget(KXIMG_HANDLE handle, bool processorAllowed)
{
    Target t;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.users == 0)
    {
        t.result = KXIMG_ERR_NOT_INITIALIZED;
        return t;
    }
    t.imageCount = static_cast<uint32_t>(r.images.size());
    if (processorAllowed && handle == processorHandle())
    {
        t.processor = true;
        return t;
    }
    auto it = r.images.find(handle);
    if (it == r.images.end())
        t.result = KXIMG_ERR_INVALID_HANDLE;
    else
        t.image = it->second;
    return t;
}

// Runs body(target) for a live image (or, when processorAllowed, the processor).
template <class Body>
int32_t withObject(KXIMG_HANDLE handle, bool processorAllowed, Body&& body) noexcept
{
    // The lookup runs inside guarded too, because locking a mutex can throw.
    return guarded(
        [&]
        {
            // Lives until body has returned and so keeps the image alive for the whole call.
            const Target t = findTarget(handle, processorAllowed);
            return t.result != KXIMG_SUCCESS ? t.result : body(t);
        });
}

// Runs body(image) for a live image.
template <class Body> int32_t withImage(KXIMG_HANDLE handle, Body&& body) noexcept
{
    // With the processor refused, a successful lookup implies a non-null image, so the dereference
    // needs no check.
    return withObject(handle, false, [&](const Target& t) { return body(*t.image); });
}

// A copy of the image's settings, taken under its lock.
ImageSettings settingsOf(Image& image)
{
    // The mutex is not recursive: a caller already holding image.lock must read image.settings
    // directly.
    std::lock_guard<std::mutex> hold(image.lock);
    return image.settings;
}

// The image's destination format (when format is given) and its size in that format; false
// when the size leaves 32 bits.
bool destinationBytes(Image& image, const PixelFormat** format, uint32_t* bytes)
{
    // Format and size come from one copy of the settings. Two separate reads could pair the size
    // of one format with another when a second thread changes the destination.
    const PixelFormat* to = settingsOf(image).destination;
    if (format != nullptr)
        *format = to;
    return imageBytes(image.info.width, image.info.height, *to, bytes);
}

// Copies text with its NUL by the rules of the text answers.
int32_t copyText(const std::string& text, char* buffer, uint32_t* size)
{
    // Once size is given, it receives the needed length in all outcomes. A text of 5 characters
    // needs 6 bytes: a null buffer gets 6 and success, a *size of 4 gets 6 and
    // KXIMG_ERR_BUFFER_TOO_SMALL with the buffer untouched.
    if (size == nullptr)
        return KXIMG_ERR_INVALID_PARAMETER;
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    if (buffer == nullptr)
    {
        *size = needed;
        return KXIMG_SUCCESS;
    }
    if (*size < needed)
    {
        *size = needed;
        return KXIMG_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return KXIMG_SUCCESS;
}

// The region of a histogram call (see ImageGetHistogram); false when it leaves the image.
bool histogramRegion(Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     Region* region)
{
    const ImageInfo& info = image.info;
    // All four zero selects the region stored in the settings, which need not be the whole image.
    if ((x | y | width | height) == 0)
    {
        *region = settingsOf(image).histogram;
        return true;
    }
    // Must come before the subtractions below, which would wrap around for an offset beyond the
    // image.
    if (x >= info.width || y >= info.height)
        return false;
    // Zero means up to the edge: in an image 640 wide, x = 600 with width 0 gives 40 columns.
    if (width == 0)
        width = info.width - x;
    if (height == 0)
        height = info.height - y;
    // Compares with the space left instead of adding x + width, which could overflow 32 bits.
    if (width > info.width - x || height > info.height - y)
        return false;
    *region = Region{x, y, width, height};
    return true;
}

// Accepts a record of the expected size with a bin count in range, no unknown flags, zeroed
// reserved fields and at least one bins pointer. Single null pointers are allowed.
bool validRecord(const kx_tHistRecords& record)
{
    if (record.recordSize != KXIMG_HIST_RECORD_SIZE || record.binCount == 0 ||
        record.binCount > KXIMG_HIST_MAX_BINS || (record.flags & ~KXIMG_HIST_ACCUMULATE) != 0)
        return false;
    for (uint32_t reserved : record.reserved)
    {
        if (reserved != 0)
            return false;
    }
    for (uint32_t* bins : record.bins)
    {
        if (bins != nullptr)
            return true;
    }
    return false;
}

// Tests the half-open ranges [a, a + aSize) and [b, b + bSize), so neighbours do not overlap: 50
// bytes at 100 and 10 bytes at 150 fail the second test, 150 < 150. Integers are compared because
// ordering pointers into unrelated objects is not defined.
bool overlaps(const void* a, size_t aSize, const void* b, size_t bSize)
{
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
    const uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + bSize && b0 < a0 + aSize;
}

} // namespace

int32_t InitLib(void)
{
    return guarded(
        []
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            // Calls are counted, so several users in one process can each pair InitLib with
            // DeinitLib.
            ++r.users;
            return KXIMG_SUCCESS;
        });
}

int32_t DeinitLib(void)
{
    return guarded(
        []
        {
            // Declared before the lock guard and therefore destroyed after it: the images are
            // freed once the registry is unlocked.
            std::unordered_map<const void*, std::shared_ptr<Image>> released;
            Registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.users == 0)
                return KXIMG_ERR_NOT_INITIALIZED;
            // Only the last user's call drops the images; a call still working on one keeps it
            // alive through its own reference.
            if (--r.users == 0)
                released.swap(r.images);
            return KXIMG_SUCCESS;
        });
}

int32_t GetImgProcessorHandle(KXIMG_HANDLE* processor)
{
    return guarded(
        [&]
        {
            if (processor == nullptr)
                return KXIMG_ERR_INVALID_PARAMETER;
            Registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            // The address is constant, but it is handed out only while the library has users.
            if (r.users == 0)
                return KXIMG_ERR_NOT_INITIALIZED;
            *processor = processorHandle();
            return KXIMG_SUCCESS;
        });
}

int32_t GetImgProcVersion(char* buffer, uint32_t* size)
{
    // Needs no user count, so the version can be asked before InitLib.
    return guarded([&] { return copyText(KXIMG_VERSION, buffer, size); });
}

int32_t GetPortURL(KXIMG_HANDLE object, char* buffer, uint32_t* size)
{
    return withObject(object, true,
                      [&](const Target& t)
                      {
                          return copyText(
                              portUrl(t.processor ? ObjectKind::Processor : ObjectKind::Image),
                              buffer, size);
                      });
}

int32_t ReadPort(KXIMG_HANDLE object, uint64_t address, void* buffer, uint32_t* size)
{
    // Arguments are checked before the handle, so bad arguments win over an invalid handle or a
    // library without users.
    if (buffer == nullptr || size == nullptr || *size == 0)
        return KXIMG_ERR_INVALID_PARAMETER;
    return withObject(object, true,
                      [&](const Target& t)
                      {
                          if (t.processor)
                              return readProcessorPort(t.imageCount, address, buffer, *size);
                          // Works on a copy of the settings, so one read sees a consistent region
                          // and destination even while another thread writes.
                          return readImagePort(t.image->info, settingsOf(*t.image), address, buffer,
                                               *size);
                      });
}

int32_t WritePort(KXIMG_HANDLE object, uint64_t address, const void* buffer, uint32_t* size)
{
    if (buffer == nullptr || size == nullptr)
        return KXIMG_ERR_INVALID_PARAMETER;
    return withObject(object, true,
                      [&](const Target& t)
                      {
                          // The processor has no writable registers, and an image register is
                          // written as a whole, 4 bytes at a time.
                          if (t.processor || *size != 4)
                              return KXIMG_ERR_INVALID_PARAMETER;
                          const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
                          // Assembled byte by byte, which is independent of the host's byte order
                          // and of the buffer's alignment: 80 02 00 00 gives 0x280, which is 640.
                          const uint32_t value = bytes[0] | (uint32_t{bytes[1]} << 8) |
                                                 (uint32_t{bytes[2]} << 16) |
                                                 (uint32_t{bytes[3]} << 24);
                          Image& image = *t.image;
                          // Held across check and store, because the new region is tested against
                          // the other stored region values.
                          std::lock_guard<std::mutex> hold(image.lock);
                          return writeImagePort(image.info, image.settings, address, value);
                      });
}

int32_t CreateImage(uint32_t width, uint32_t height, const char* pixelFormat, const void* memory,
                    uint32_t memorySize, KXIMG_HANDLE* image)
{
    return guarded(
        [&]
        {
            // The handle is nulled right after this check, so later failures leave the caller with
            // a null handle.
            if (image == nullptr)
                return KXIMG_ERR_INVALID_PARAMETER;
            *image = nullptr;
            const PixelFormat* format = findFormat(pixelFormat);
            uint32_t bytes = 0;
            // The order matters: format is tested for null before it is dereferenced, and
            // imageBytes fills bytes before memorySize is compared with it. A Bayer image must
            // hold at least one 2 x 2 cell of its colour pattern.
            if (memory == nullptr || width == 0 || height == 0 || format == nullptr ||
                !imageBytes(width, height, *format, &bytes) || memorySize < bytes ||
                (format->layout == Layout::Bayer && (width < 2 || height < 2)))
                return KXIMG_ERR_INVALID_PARAMETER;
            // Keeps the caller's pointer and copies no pixels, so the memory must stay valid until
            // the image is released and calls using it have returned.
            const ImageInfo info{
                static_cast<const uint8_t*>(memory), memorySize, width, height, format, bytes};
            // Allocated before the registry is locked, so other calls do not wait for it.
            auto created = std::make_shared<Image>(info, defaultSettings(info));
            Registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.users == 0)
                return KXIMG_ERR_NOT_INITIALIZED;
            // If the insertion throws, created frees the image and the caller's handle stays null.
            r.images.emplace(created.get(), created);
            *image = created.get();
            return KXIMG_SUCCESS;
        });
}

int32_t ReleaseImage(KXIMG_HANDLE image)
{
    return guarded(
        [&]
        {
            // Outlives the lock guard below, so an image whose last reference this is gets
            // destroyed without the registry's lock.
            std::shared_ptr<Image> released;
            Registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.users == 0)
                return KXIMG_ERR_NOT_INITIALIZED;
            auto it = r.images.find(image);
            if (it == r.images.end())
                return KXIMG_ERR_INVALID_HANDLE;
            // Moved out before the erase, which would otherwise drop the reference under the lock.
            released = std::move(it->second);
            r.images.erase(it);
            return KXIMG_SUCCESS;
        });
}

int32_t ImageSetDestinationPixelformat(KXIMG_HANDLE image, const char* pixelFormat)
{
    return withImage(image,
                     [&](Image& i)
                     {
                         const PixelFormat* to = findFormat(pixelFormat);
                         // Needs no lock, as info does not change after creation.
                         if (to == nullptr || !acceptsDestination(i.info, *to))
                             return KXIMG_ERR_INVALID_PARAMETER;
                         std::lock_guard<std::mutex> hold(i.lock);
                         i.settings.destination = to;
                         return KXIMG_SUCCESS;
                     });
}

int32_t ImageGetTransformedBufferSize(KXIMG_HANDLE image, uint32_t* size)
{
    return withImage(image,
                     [&](Image& i)
                     {
                         uint32_t bytes = 0;
                         if (size == nullptr || !destinationBytes(i, nullptr, &bytes))
                             return KXIMG_ERR_INVALID_PARAMETER;
                         *size = bytes;
                         return KXIMG_SUCCESS;
                     });
}

int32_t ImageTransformToBuffer(KXIMG_HANDLE image, void* destination, uint32_t size)
{
    return withImage(image,
                     [&](Image& i)
                     {
                         const PixelFormat* to = nullptr;
                         uint32_t needed = 0;
                         if (destination == nullptr || !destinationBytes(i, &to, &needed))
                             return KXIMG_ERR_INVALID_PARAMETER;
                         // Size is passed by value, so the needed size is not reported here;
                         // ImageGetTransformedBufferSize gives it.
                         if (size < needed)
                             return KXIMG_ERR_BUFFER_TOO_SMALL;
                         // Only the needed bytes count, so a larger buffer may reach into the
                         // source beyond them.
                         if (overlaps(destination, needed, i.info.memory, i.info.bytes))
                             return KXIMG_ERR_INVALID_PARAMETER;
                         // Runs without the image's lock, on the fixed info and the format
                         // captured above. A destination set meanwhile takes effect at the next
                         // call.
                         convertImage(i.info.memory, *i.info.format, i.info.width, i.info.height,
                                      static_cast<uint8_t*>(destination), *to);
                         return KXIMG_SUCCESS;
                     });
}

int32_t ImageGetHistogram(KXIMG_HANDLE image, kx_tHistRecords record, uint32_t offsetX,
                          uint32_t offsetY, uint32_t width, uint32_t height)
{
    return withImage(image,
                     [&](Image& i)
                     {
                         Region region{};
                         // The record arrives by value, so what is checked here cannot change
                         // before the counting. The region is filled only when histogramRegion
                         // succeeds.
                         if (!validRecord(record) ||
                             !histogramRegion(i, offsetX, offsetY, width, height, &region))
                             return KXIMG_ERR_INVALID_PARAMETER;
                         uint32_t* const bins[kChannels] = {record.bins[0], record.bins[1],
                                                            record.bins[2], record.bins[3]};
                         countHistogram(i.info.memory, *i.info.format, i.info.width, region,
                                        record.binCount, bins,
                                        (record.flags & KXIMG_HIST_ACCUMULATE) != 0);
                         return KXIMG_SUCCESS;
                     });
}
