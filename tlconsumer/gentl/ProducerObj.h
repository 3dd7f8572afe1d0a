#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

class CInterfaceObj;

// One GenTL producer file and, once opened, its system (TL) module: the loaded producer module,
// the file path that identifies it in the registry, the TL handle, the system node map and the
// interfaces opened on it.
class CProducerObj : public CGenTLModule
{
public:
    CProducerObj(ProducerHandle library, CKxString filePath);
    ~CProducerObj() override;

    GenTLError open();
    GenTLError close();

    // TL information: GCGetInfo before open, TLGetInfo after. A null buffer asks for the size.
    GenTLError getInfo(int command, int* type, void* buffer, uint64_t* size);
    GenTLError GetNumInterfaces(uint32_t* count);
    GenTLError getInterfaceID(uint32_t index, CKxString* id);
    GenTLError getInterfaceInfo(CKxString ifaceId, int command, int* type, void* buffer,
                                uint64_t* size);
    // The producer's update; *changed also becomes true when the producer's interface count
    // differs from the number of interfaces open here.
    GenTLError UpdateInterfaceList(bool8_t* changed, uint64_t timeoutMs);
    // Opens ifaceId into the object that was closed with the system for it, else into a new one;
    // -1004 while an object of that ID is open.
    GenTLError OpenInterface(CKxString ifaceId, CInterfaceObj** iface);
    // Closes iface and deletes its object; closed, when given, runs once the producer closed it,
    // before the object goes. -1009 not listed; a refused close keeps it listed and open.
    GenTLError CloseInterface(CInterfaceObj* iface, const std::function<void()>& closed = {});

    void* getHandle() override { return tlHandle; }
    std::unique_lock<std::recursive_mutex> handleLock() override
    {
        return std::unique_lock<std::recursive_mutex>(lock);
    }
    CKxString getTraceName() const { return getDisplayName(); }
    bool isOpen() const { return opened; }
    size_t getNumInterfaceObjects();

    // Registry support: no checks, no lock.
    void setLibraryHandle(ProducerHandle library);
    ProducerHandle getLibraryHandle() const { return library; }
    bool isLoaded() const { return library != nullptr; }
    CKxString getFileName() const { return filePath; }
    void setTraceCallback(KXTL_TRACE_CALLBACK callback);
    void setVendor(std::string vendorText);
    // Set at library unload: close then skips TLClose.
    void setClosing(bool on) { closing = on; }

private:
    // getInfo of one TL information command.
    InfoQuery infoQuery(int command);

    ProducerHandle library;
    CKxString filePath;
    TLHandle tlHandle;
    std::vector<CInterfaceObj*> interfaces;
    std::recursive_mutex lock;
    std::atomic<bool> opened; // also read without the lock (isOpen)
    bool closing;
};
