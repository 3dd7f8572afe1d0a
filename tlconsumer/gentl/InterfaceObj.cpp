#include "tlconsumer/gentl/InterfaceObj.h"

#include <algorithm>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/LastError.h"

#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

using namespace DIVazadeviv::Debug;

CInterfaceObj::CInterfaceObj(CProducerObj* parent, ProducerHandle library, CKxString ifaceId,
                             std::string vendor)
    : CGenTLModule("InterfacePort", library, vendor), library(library), ifaceHandle(nullptr),
      parent(parent), ifaceId(ifaceId)
{
    displayName = "InterfaceObj";
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; ctor", displayName.GetString());
}

CInterfaceObj::~CInterfaceObj()
{
    std::vector<CDeviceObj*> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        doomed.swap(devices);
    }
    for (CDeviceObj* device : doomed)
    {
        delete device;
    }
    if (ifaceHandle != nullptr)
    {
        GenTLError result = GenTL_IFClose(library, ifaceHandle);
        if (result != GC_ERR_SUCCESS)
        {
            reportProducerFailure("~CInterfaceObj", "IFClose failed with %s - %s", result);
        }
        ifaceHandle = nullptr;
    }
    deinitializeNodeInterface();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; dtor", displayName.GetString());
}

GenTLError CInterfaceObj::reportProducerFailure(const char* function, const char* format,
                                                GenTLError result)
{
    return ::reportProducerFailure(library, displayName, function, format, result);
}

void CInterfaceObj::setHandle(InterfaceHandle handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ifaceHandle = handle;

    GenTLError result = initializePortInterface(handle);
    if (result != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; setHandle; Port interface not initialized %d. Maybe the access to "
                           "GenICam nodes not possible.",
                           displayName.GetString(), result);
    }
    if (initializeNodeInterface() != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; setHandle; Node interface not initialized",
                           displayName.GetString());
    }

    CKxString text;
    if (readDisplayName(&text) == GC_ERR_SUCCESS)
    {
        displayName = text;
    }
    else
    {
        g_debugTrace.Trace(
            0, TraceMaskWarning, 0,
            "%s; setHandle; No display name for trace output. Display name will set to "
            "'InterfaceObj'",
            displayName.GetString());
    }
}

GenTLError CInterfaceObj::readDisplayName(CKxString* text)
{
    return readModuleInfoText([&](int* type, void* buffer, uint64_t* size)
                              { return getInfo(INTERFACE_INFO_DISPLAYNAME, type, buffer, size); },
                              text);
}

void CInterfaceObj::closeHandle()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (CDeviceObj* device : devices)
    {
        device->close();
    }
    if (ifaceHandle != nullptr)
    {
        GenTLError result = GenTL_IFClose(library, ifaceHandle);
        if (result != GC_ERR_SUCCESS)
        {
            reportProducerFailure("closeHandle", "IFClose failed with %s - %s", result);
        }
    }
    ifaceHandle = nullptr;
    port.setPortHandle(nullptr);
    deinitializeNodeInterface();
}

GenTLError CInterfaceObj::checkHandles(const char* function, const void* output,
                                       const char* outputText)
{
    return checkModuleCall(library, ifaceHandle, "Interface not initialized", output, outputText,
                           displayName, function);
}

GenTLError CInterfaceObj::queryInfo(const char* function, const char* deviceId, int command,
                                    int* type, void* buffer, uint64_t* size, bool report)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkHandles(function, size, "Invalid parameter, iSize is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    if (type == nullptr)
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, displayName, function,
                             "Invalid parameter, iType is NULL");
    }

    size_t producerSize = buffer != nullptr ? static_cast<size_t>(*size) : 0;
    if (deviceId == nullptr)
    {
        result = GenTL_IFGetInfo(library, ifaceHandle, command, type, buffer, &producerSize);
        if (result != GC_ERR_SUCCESS)
        {
            return reportProducerFailure(function, "IFGetInfo failed: %s - %s", result);
        }
    }
    else
    {
        result = GenTL_IFGetDeviceInfo(library, ifaceHandle, deviceId, command, type, buffer,
                                       &producerSize);
        if (result != GC_ERR_SUCCESS)
        {
            if (!report)
            {
                return KXAPI_ERR_LOW_LEVEL;
            }
            return reportProducerFailure(function, "IFGetDeviceInfo failed: %s - %s", result);
        }
    }
    *size = producerSize;
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::getInfo(int command, int* type, void* buffer, uint64_t* size)
{
    return queryInfo("getInfo", nullptr, command, type, buffer, size, true);
}

GenTLError CInterfaceObj::getDeviceInfo(const char* deviceId, int command, int* type, void* buffer,
                                        uint64_t* size, bool report)
{
    // A device information query always names a device; an absent ID is an empty one.
    return queryInfo("getDeviceInfo", deviceId != nullptr ? deviceId : "", command, type, buffer,
                     size, report);
}

GenTLError CInterfaceObj::getDeviceInfo(const char* deviceId, int command, int* type, void* buffer,
                                        uint64_t* size)
{
    return getDeviceInfo(deviceId, command, type, buffer, size, false);
}

GenTLError CInterfaceObj::GetNumDevices(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result =
        checkHandles("GetNumDevices", count, "Invalid parameter, iNumDevices is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    uint32_t number = 0;
    result = GenTL_IFGetNumDevices(library, ifaceHandle, &number);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("GetNumDevices", "IFGetNumDevices failed: %s - %s", result);
    }
    *count = number;
    if (number == 0)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "%s; GetNumDevices; No devices",
                           displayName.GetString());
    }
    else
    {
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetNumDevices; %d devices",
                           displayName.GetString(), static_cast<int>(number));
    }
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::GetDeviceID(uint32_t index, CKxString* id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkHandles("GetDeviceID", id, "Invalid parameter, sIDeviceID is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = readProducerText(
        library, displayName, "GetDeviceID", "IFGetDeviceID (size) failed: %s - %s",
        "IFGetDeviceID failed: %s - %s",
        [&](char* buffer, size_t* size)
        { return GenTL_IFGetDeviceID(library, ifaceHandle, index, buffer, size); },
        id);
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetDeviceID; %s", displayName.GetString(),
                       id->GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::UpdateDeviceList(bool8_t* changed, uint64_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result =
        checkHandles("UpdateDeviceList", changed, "Invalid parameter, bChanged is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = GenTL_IFUpdateDeviceList(library, ifaceHandle, changed, timeoutMs);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("UpdateDeviceList", "IFUpdateDeviceList failed: %s - %s",
                                     result);
    }
    return finishListUpdate(
        library, displayName, "UpdateDeviceList", "UpdateDeviceList",
        "IFGetNumDevices failed: %s - %s",
        [&](uint32_t* number) { return GenTL_IFGetNumDevices(library, ifaceHandle, number); },
        devices.size(), changed);
}

GenTLError CInterfaceObj::OpenDevice(const char* deviceId, DeviceAccessFlags flags,
                                     CDeviceObj** device)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError result = checkHandles("OpenDevice", device, "Invalid parameter, phDevice is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    CKxString id(deviceId != nullptr ? deviceId : "");

    for (CDeviceObj* listed : devices)
    {
        if (listed->getDeviceID() == id && listed->isOpen())
        {
            return reportFailure(GC_ERR_RESOURCE_IN_USE, displayName, "OpenDevice",
                                 "Device %s is already opened.", id.GetString());
        }
    }

    DeviceHandle handle = nullptr;
    result = GenTL_IFOpenDevice(library, ifaceHandle, id.GetString(), flags, &handle);
    if (result != GC_ERR_SUCCESS)
    {
        return reportProducerFailure("OpenDevice", "IFOpenDevice failed: %s - %s", result);
    }

    CDeviceObj* target = nullptr;
    for (CDeviceObj* listed : devices)
    {
        if (listed->getDeviceID() == id)
        {
            target = listed;
            break;
        }
    }
    if (target == nullptr)
    {
        target = new CDeviceObj(this, id, library, vendor);
        devices.push_back(target);
    }
    target->setHandle(handle, flags);
    *device = target;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; OpenDevice; device %s opened",
                       displayName.GetString(), id.GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::CloseDevice(CDeviceObj* device)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (device == nullptr || std::find(devices.begin(), devices.end(), device) == devices.end())
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, displayName, "CloseDevice",
                             "Device object is not in list");
    }
    GenTLError result = device->close();
    if (result != GC_ERR_SUCCESS)
    {
        return reportFailure(result, displayName, "CloseDevice", "Failed to close the device.");
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; CloseDevice; Device %s closed",
                       displayName.GetString(), device->getGenTLPortName().GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::CreateDevice(const char* deviceId, CDeviceObj** device)
{
    CDeviceObj* created =
        new CDeviceObj(this, CKxString(deviceId != nullptr ? deviceId : ""), library, vendor);
    {
        // The list is shared with the other operations, which may run on other threads.
        std::lock_guard<std::recursive_mutex> guard(lock);
        devices.push_back(created);
    }
    if (device != nullptr)
    {
        *device = created;
    }
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::DeleteDevice(CDeviceObj* device)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (device == nullptr || std::find(devices.begin(), devices.end(), device) == devices.end())
    {
        return reportFailure(GC_ERR_INVALID_PARAMETER, displayName, "DeleteDevice",
                             "Device object is not in list");
    }
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    delete device;
    return GC_ERR_SUCCESS;
}

size_t CInterfaceObj::getNumDeviceObjects()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return devices.size();
}
