#include "tlconsumer/gentl/ProducerObj.h"

#include <algorithm>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/LastError.h"

#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerTrace.h"

using namespace DIVazadeviv::Debug;

CProducerObj::CProducerObj(ProducerHandle library, CKxString filePath)
    : CGenTLModule("TLPort", library, "Unknown"), library(library), filePath(filePath),
      tlHandle(nullptr), opened(false), closing(false)
{
    displayName = "ProducerObj";
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; ctor", displayName.GetString());
}

CProducerObj::~CProducerObj()
{
    if (opened)
    {
        std::vector<CInterfaceObj*> doomed;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            doomed.swap(interfaces);
        }
        for (CInterfaceObj* iface : doomed)
        {
            delete iface;
        }
        close();
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; dtor", displayName.GetString());
    for (CInterfaceObj* iface : interfaces)
    {
        delete iface;
    }
    interfaces.clear();
}

GenTLError CProducerObj::reportProducerFailure(const char* function, const char* format,
                                               GenTLError result)
{
    return ::reportProducerFailure(library, displayName, function, format, result);
}

GenTLError CProducerObj::open()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result =
        checkModuleCall(library, nullptr, nullptr, nullptr, nullptr, displayName, "open");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    if (tlHandle != nullptr)
    {
        return reportFailure(GC_ERR_RESOURCE_IN_USE, displayName, "open", "Already initialized");
    }
    if (opened)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; open; Already opened",
                           displayName.GetString());
        return GC_ERR_SUCCESS;
    }

    TLHandle handle = nullptr;
    result = GenTL_TLOpen(library, &handle);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("open", "TLOpen failed: %s - %s", result);
    }
    tlHandle = handle;

    result = initializePortInterface(tlHandle);
    if (result != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(
            0, TraceMaskWarning, 0,
            "%s; open; Port interface not initialized %d. Maybe the access to GenICam "
            "nodes not possible.",
            displayName.GetString(), result);
    }

    result = initializeNodeInterface();
    if (result != GC_ERR_SUCCESS)
    {
        // Without a node map the system is not opened: close the transport layer again so that
        // a later open can succeed.
        reportFailure(result, displayName, "open", "Node interface not initialized %d", result);
        GenTLError closeResult = GenTL_TLClose(library, tlHandle);
        if (closeResult != GC_ERR_SUCCESS)
        {
            std::string text = getProducerErrorText(library);
            g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; open; TLClose failed: %s - %s",
                               displayName.GetString(), errorCodeName(closeResult).get(),
                               text.c_str());
        }
        port.setPortHandle(nullptr);
        deinitializeNodeInterface();
        tlHandle = nullptr;
        return result;
    }

    opened = true;

    CKxString text;
    if (readInfoText(TL_INFO_DISPLAYNAME, &text) == GC_ERR_SUCCESS)
    {
        displayName = text;
    }
    else
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; open; No display name for trace output. Display name will set to "
                           "'ProducerObj'",
                           displayName.GetString());
    }

    if (readInfoText(TL_INFO_VENDOR, &text) == GC_ERR_SUCCESS)
    {
        setVendor(text.GetString());
    }
    else
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; open; Producer doesn't support vendor information.",
                           displayName.GetString());
    }

    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; open", displayName.GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::readInfoText(int command, CKxString* text)
{
    return readModuleInfoText([&](int* type, void* buffer, uint64_t* size)
                              { return getInfo(command, type, buffer, size); },
                              text);
}

GenTLError CProducerObj::close()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result =
        checkModuleCall(library, nullptr, nullptr, nullptr, nullptr, displayName, "close");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    if (!opened)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; close; Producer not opened",
                           displayName.GetString());
        return GC_ERR_SUCCESS;
    }

    if (!closing)
    {
        // Closing the transport layer ends its interfaces and devices too: close them first, so
        // that nothing is called later on a handle the producer has already closed.
        for (CInterfaceObj* iface : interfaces)
        {
            iface->closeHandle();
        }
        result = GenTL_TLClose(library, tlHandle);
        if (result != GC_ERR_SUCCESS)
        {
            return reportProducerFailure("close", "TLClose failed: %s - %s", result);
        }
    }
    port.setPortHandle(nullptr);
    tlHandle = nullptr;
    deinitializeNodeInterface();
    opened = false;
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::getInfo(int command, int* type, void* buffer, uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkModuleCall(library, nullptr, nullptr, size,
                                        "Invalid parameter, size is NULL", displayName, "getInfo");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    size_t producerSize = buffer != nullptr ? static_cast<size_t>(*size) : 0;
    if (tlHandle == nullptr)
    {
        result = GenTL_GCGetInfo(library, command, type, buffer, &producerSize);
        if (result != GC_ERR_SUCCESS)
        {
            return reportProducerFailure("getInfo", "GCGetInfo failed: %s - %s", result);
        }
    }
    else
    {
        result = GenTL_TLGetInfo(library, tlHandle, command, type, buffer, &producerSize);
        if (result != GC_ERR_SUCCESS)
        {
            return reportProducerFailure("getInfo", "TLGetInfo failed: %s - %s", result);
        }
    }
    *size = producerSize;
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::checkOpened(const char* function, const void* output,
                                     const char* outputText)
{
    return checkModuleCall(library, tlHandle, "Producer not initialized", output, outputText,
                           displayName, function);
}

GenTLError CProducerObj::GetNumInterfaces(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result =
        checkOpened("GetNumInterfaces", count, "Invalid parameter, iNumIfaces is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    uint32_t number = 0;
    result = GenTL_TLGetNumInterfaces(library, tlHandle, &number);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("GetNumInterfaces", "TLGetNumInterfaces failed: %s - %s",
                                     result);
    }
    *count = number;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetNumInterfaces; %d interfaces available",
                       displayName.GetString(), static_cast<int>(number));
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::getInterfaceID(uint32_t index, CKxString* id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkOpened("getInterfaceID", id, "Invalid parameter, IfaceID is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = readProducerText(
        library, displayName, "getInterfaceID", "TLGetInterfaceID (size) failed: %s - %s",
        "TLGetInterfaceID failed: %s - %s",
        [&](char* buffer, size_t* size)
        { return GenTL_TLGetInterfaceID(library, tlHandle, index, buffer, size); },
        id);
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; getInterfaceID; %s",
                       displayName.GetString(), id->GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::getInterfaceInfo(CKxString ifaceId, int command, int* type, void* buffer,
                                          uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkOpened("getInterfaceInfo", size, "Invalid parameter, iSize is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    size_t producerSize = buffer != nullptr ? static_cast<size_t>(*size) : 0;
    result = GenTL_TLGetInterfaceInfo(library, tlHandle, ifaceId.GetString(), command, type, buffer,
                                      &producerSize);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("getInterfaceInfo", "TLGetInterfaceInfo failed: %s - %s",
                                     result);
    }
    *size = producerSize;
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::UpdateInterfaceList(bool8_t* changed, uint64_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result =
        checkOpened("UpdateInterfaceList", changed, "Invalid parameter, bChanged is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = GenTL_TLUpdateInterfaceList(library, tlHandle, changed, timeoutMs);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("UpdateInterfaceList", "TLUpdateInterfaceList failed: %s - %s",
                                     result);
    }
    return finishListUpdate(
        library, displayName, "UpdateInterfaceList", "GetNumInterfaces",
        "TLGetNumInterfaces failed: %s - %s",
        [&](uint32_t* number) { return GenTL_TLGetNumInterfaces(library, tlHandle, number); },
        interfaces.size(), changed);
}

GenTLError CProducerObj::OpenInterface(CKxString ifaceId, CInterfaceObj** iface)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkOpened("OpenInterface", iface, "Invalid parameter, phIface is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    for (CInterfaceObj* listed : interfaces)
    {
        if (listed->getID() == ifaceId && listed->getInterfaceHandle() != nullptr)
        {
            return reportFailure(GC_ERR_RESOURCE_IN_USE, displayName, "OpenInterface",
                                 "Interface %s is already opened.", ifaceId.GetString());
        }
    }

    InterfaceHandle handle = nullptr;
    result = GenTL_TLOpenInterface(library, tlHandle, ifaceId.GetString(), &handle);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("OpenInterface", "TLOpenInterface failed: %s - %s", result);
    }

    CInterfaceObj* created = new CInterfaceObj(this, library, ifaceId, vendor);
    created->setHandle(handle);
    interfaces.push_back(created);
    *iface = created;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; OpenInterface; interface %s opened",
                       displayName.GetString(), ifaceId.GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CProducerObj::CloseInterface(CInterfaceObj* iface)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto found = std::find(interfaces.begin(), interfaces.end(), iface);
    if (iface == nullptr || found == interfaces.end())
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, displayName, "CloseInterface",
                             "Interface object is not in list");
    }
    interfaces.erase(std::remove(interfaces.begin(), interfaces.end(), iface), interfaces.end());
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; CloseInterface; Interface %s closed",
                       displayName.GetString(), iface->getGenTLPortName().GetString());
    delete iface;
    return GC_ERR_SUCCESS;
}

size_t CProducerObj::getNumInterfaceObjects()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return interfaces.size();
}

void CProducerObj::setLibraryHandle(ProducerHandle handle)
{
    library = handle;
    producer = handle;
    port.setProducerHandle(handle);
}

void CProducerObj::setTraceCallback(KXTL_TRACE_CALLBACK callback)
{
    if (library != nullptr)
    {
        registerProducerTraceCallback(library, callback);
    }
}

void CProducerObj::setVendor(std::string vendorText)
{
    vendor = vendorText;
}
