// Binding of the image library libkxapi2_img.so: the processor (which loads the library), its
// images, and the GenICam port and node map each library object offers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sharedlibs/Platform.h"
#include "tlconsumer/genicam/GenicamPort.h"
#include "tlconsumer/genicam/NodeIface.h"
#include "tlconsumer/gentl/PortIface.h"
#include "tlconsumer/include/KXAPI2Image.h"

class CGenICamParser;

// The port and node map of one library object (processor or image). Every library function is
// looked up by name at each call.
class CImageModule : public INodeIfacePoly,
                     public IPortIface,
                     public CGenicamPort,
                     public CGenicamConfig
{
public:
    CImageModule(KxPlatform::ModuleHandle library, const char* portName);
    ~CImageModule() override;
    CImageModule(const CImageModule&) = delete;
    CImageModule& operator=(const CImageModule&) = delete;

    // The library's handle of the object this module stands for.
    GenTLError setHandle(void* object);
    // Builds the node map once from the object's description. -1014 without library, without a
    // URL or when the description cannot be loaded.
    GenTLError initializeNodeInterface();

    INodeIface* getNodeIface() { return &nodeIface; }
    IPortIface* getPortIface() { return this; }

    // Register access of the object: -1001 without library, -1002 without object handle, -1009
    // for null arguments or a size above 32 bits, -1014 when the library lacks the function, -1001
    // when it refuses (-1009 for a refused write of a bad value).
    GenTLError ReadPort(uint64_t address, void* buffer, uint64_t* size) override;
    GenTLError WritePort(uint64_t address, const void* buffer, uint64_t* size) override;
    // The node map's port: null or the text of the code.
    const char* Read(void* buffer, int64_t address, int64_t length) override;
    const char* Write(const void* buffer, int64_t address, int64_t length) override;
    // Writes are never stacked; messages are dropped.
    bool isNotStacking() override { return true; }
    void logMessage(int, std::string) override {}

protected:
    // Ends the node map once the node calls under way have left; later ones fail. The derived
    // destructors call it before their library object goes.
    void endNodeMap();

    // A library function by name, or null.
    template <class Function> Function* function(const char* name) const
    {
        if (libraryHandle == nullptr)
            return nullptr;
        return reinterpret_cast<Function*>(KxPlatform::FindSymbol(libraryHandle, name));
    }

    // A port call of the library (ReadPort or WritePort; a refused write of a bad value is
    // -1009).
    template <class Function, class Buffer>
    GenTLError portCall(const char* name, uint64_t address, Buffer* buffer, uint64_t* size);

    CGenICamParser* parser;
    KxPlatform::ModuleHandle libraryHandle;
    INodeIface nodeIface;
    std::string modulePortName;
    void* objectHandle;
    // Serialises the port calls and, on an image, each conversion's three library calls (set the
    // target format, read the size, convert): the target is one setting of the library image,
    // also written through the port.
    std::mutex portLock;
};

// One image of the library over memory of its own or of the caller.
class CImageObj : public CImageModule
{
public:
    // Creates the library image; the result is in getStatus (0, -1002 without CreateImage or
    // memory, -1009 for parameters the library refuses, -1001 for other refusals). Without
    // memory the image allocates memorySize bytes itself.
    CImageObj(KxPlatform::ModuleHandle library, uint32_t width, uint32_t height,
              const char* pixelFormat, void* memory, uint32_t memorySize);
    // Frees its own memory and releases the library image.
    ~CImageObj() override;

    // Deletes an image; null is ignored.
    static void release(CImageObj* image);

    GenTLError getStatus() const { return status; }
    void* getImageHandle() const { return imageHandle; }
    void* getBuffer() const { return buffer; }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    std::string getPixelformat() const { return pixelFormat; }

    // A new image holding this one converted to pixelFormat; null when the library refuses.
    CImageObj* transformImage(const char* pixelFormat);
    // Bytes of this image converted to pixelFormat; 0 on any failure.
    uint32_t getTransformBufferLength(const char* pixelFormat);
    // Converts into the caller's memory; false when refused (a size above 32 bits included).
    bool transformImageToBuffer(const char* pixelFormat, void* destination, uint64_t size);
    // ImageGetHistogram over a region (four zeros: the image's own region); false when refused.
    bool getHistogram(const KXAPI2::kx_tHistRecords& record, uint32_t offsetX, uint32_t offsetY,
                      uint32_t regionWidth, uint32_t regionHeight);

private:
    KxPlatform::ModuleHandle libraryModule;
    // Keeps the library loaded while the image lives.
    std::shared_ptr<void> libraryLife;
    void* imageHandle;
    uint32_t width;
    uint32_t height;
    std::string pixelFormat;
    void* buffer;
    uint32_t bufferSize;
    bool ownsBuffer;
    GenTLError status;
};

// The process-wide image processor: loads and initialises the library while it exists.
class CImageProcessorObj : public CImageModule
{
public:
    // The instance, made on first use; null when the library cannot be loaded or initialised
    // (the next call tries again; the reason is the thread's last error).
    static CImageProcessorObj* getInstance();
    // Deletes the instance, which unloads the library; nothing when there is none.
    static void releaseInstance();
    // Where the instance is found (null while there is none): the node access of the public
    // processor follows it, so that a release on either side ends it for both.
    static const std::atomic<CImageProcessorObj*>* instanceSlot();
    // A new image of the library. Null without instance; throws InvalidParameterException for
    // a zero width or height, a name shorter than 2 characters, a memory size of 0 or above 32
    // bits, and the exception of the status when the library refuses the image.
    static CImageObj* CreateImage(uint32_t width, uint32_t height, const char* pixelFormat,
                                  void* memory, uint64_t memorySize);
    // A new image holding source converted; null without instance, for a null source or when the
    // library refuses.
    static CImageObj* CreateTransformedImage(CImageObj* source, const char* pixelFormat);
    // The library's version; false without instance or when the library gives none.
    static bool getVersion(std::string* text);

    // The library file the processor loads; empty: libkxapi2_img.so beside this library, else
    // by the loader's search.
    static void setLibraryFile(const std::string& path);

private:
    CImageProcessorObj();
    ~CImageProcessorObj() override;
    // Calls InitLib and GetImgProcessorHandle; false (library unloaded) when either fails.
    bool load();

    KxPlatform::ModuleHandle libraryModule;
    // The library, initialised and loaded until the processor and its last image are gone.
    std::shared_ptr<void> libraryLife;
    void* processorHandle;
};
