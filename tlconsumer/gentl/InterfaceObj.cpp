/*
 * Operates one GenTL interface for the library and owns the device objects made on it. A typical
 * operation takes the recursive lock, checks the producer module, the handle and the output
 * pointer through ModuleCall, calls the producer and reports a failure. setHandle has to come
 * before the producer calls, which are refused while the handle is null. Closing a device or the
 * interface keeps the device objects in the list for a later open; DeleteDevice and the destructor
 * destroy them, which ends the life of the pointers given out by OpenDevice and CreateDevice.
 */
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
    moduleCall("ctor").trace(TraceMaskInformation);
}

CInterfaceObj::~CInterfaceObj()
{
    // A refused close is reported; the devices and the node map go all the same.
    close();
    // The list is emptied under the lock but the objects are deleted after it is released, so no
    // device destructor runs while this thread holds the lock here, and a lookup in the meantime
    // finds no half-destroyed device.
    std::vector<CDeviceObj*> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        doomed.swap(devices);
    }
    for (CDeviceObj* device : doomed)
    {
        delete device;
    }
    deinitializeNodeInterface();
    moduleCall("dtor").trace(TraceMaskInformation);
}

// Closing twice does no harm: without a handle the call succeeds at once and never reaches the
// producer.
GenTLError CInterfaceObj::close()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ifaceHandle == nullptr)
    {
        return GC_ERR_SUCCESS;
    }
    // The devices close first; one the producer refuses to close goes with the interface.
    for (CDeviceObj* device : devices)
    {
        // The result is ignored on purpose, since IFClose below also ends a device that refused.
        device->close();
    }
    // The port gives up the handle before the producer closes it, so it never carries a handle
    // that is already gone. A refusal puts it back below.
    port.setPortHandle(nullptr);
    // A failure is recorded under the name ~CInterfaceObj even when close is called directly.
    GenTLError result =
        moduleCall("~CInterfaceObj")
            .producerResult(GenTL_IFClose(library, ifaceHandle), "IFClose failed with %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        // The producer keeps the interface open, and so does this object.
        port.setPortHandle(ifaceHandle);
        return result;
    }
    // The producer has closed whatever was left on the interface, so the same cleanup applies as
    // after closing the system. It takes the lock again, which the recursive mutex allows.
    closedWithSystem();
    return GC_ERR_SUCCESS;
}

// Brings the object to life with a handle the producer has just opened. The order counts: the port
// is bound before the node map is set up, and ifaceHandle is stored before the display name is
// read, because getInfo refuses a null handle.
void CInterfaceObj::setHandle(InterfaceHandle handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ifaceHandle = handle;
    bindPort(handle, "setHandle");
    // Without a node map the interface still works for listing and opening devices, so the failure
    // only leaves a warning and the handle stays.
    if (initializeNodeInterface() != GC_ERR_SUCCESS)
    {
        moduleCall("setHandle").trace(TraceMaskWarning, "Node interface not initialized");
    }
    readDisplayName("setHandle", "InterfaceObj",
                    [this](int32_t* type, void* buffer, uint64_t* size)
                    { return getInfo(INTERFACE_INFO_DISPLAYNAME, type, buffer, size); });
}

// The interface's own lock comes first, because it guards the device list walked next. The locks
// stay held after the return, for as long as the caller keeps the entries in held.
void CInterfaceObj::lockWithDevices(std::vector<std::unique_lock<std::recursive_mutex>>& held)
{
    held.emplace_back(lock);
    for (CDeviceObj* device : devices)
    {
        held.push_back(device->holdLock());
    }
}

void CInterfaceObj::stopDeviceEvents(bool stop)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (CDeviceObj* device : devices)
    {
        device->stopEvents(stop);
    }
}

void CInterfaceObj::closedWithSystem()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (CDeviceObj* device : devices)
    {
        device->closedWithInterface();
    }
    // With the handle null, a later close returns success without a producer call, and other
    // operations answer that the interface is not initialized.
    ifaceHandle = nullptr;
    port.setPortHandle(nullptr);
    deinitializeNodeInterface();
}

GenTLError CInterfaceObj::checkHandles(const ModuleCall& call, const void* output,
                                       const char* outputText)
{
    return call.check(ifaceHandle, "Interface not initialized", output, outputText);
}

// Shared path of getInfo and getDeviceInfo. size and type must not be null, while a null buffer is
// allowed and asks for the size only.
GenTLError CInterfaceObj::queryInfo(const char* function, const char* deviceId, int command,
                                    int* type, void* buffer, uint64_t* size, bool report)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall(function);
    GenTLError result = checkHandles(call, size, "Invalid parameter, iSize is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    if (type == nullptr)
    {
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, iType is NULL");
    }

    // A null ID selects the information of the interface itself. That is why getDeviceInfo
    // replaces a null ID with an empty string before it comes here.
    if (deviceId == nullptr)
    {
        return call.queryInfo(
            buffer, size, "IFGetInfo failed: %s - %s",
            [&](size_t* given)
            { return GenTL_IFGetInfo(library, ifaceHandle, command, type, buffer, given); });
    }
    // A null format tells ModuleCall::queryInfo to return KXAPI_ERR_LOW_LEVEL without recording
    // it. The checks above record their failures whatever report says.
    return call.queryInfo(buffer, size, report ? "IFGetDeviceInfo failed: %s - %s" : nullptr,
                          [&](size_t* given) {
                              return GenTL_IFGetDeviceInfo(library, ifaceHandle, deviceId, command,
                                                           type, buffer, given);
                          });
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

// Queries quietly: a producer failure reaches the caller only as the return value and leaves the
// last error as it was.
GenTLError CInterfaceObj::getDeviceInfo(const char* deviceId, int command, int* type, void* buffer,
                                        uint64_t* size)
{
    return getDeviceInfo(deviceId, command, type, buffer, size, false);
}

GenTLError CInterfaceObj::GetNumDevices(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("GetNumDevices");
    GenTLError result = checkHandles(call, count, "Invalid parameter, iNumDevices is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    // The producer writes to a local variable, so the caller's count keeps its value when the call
    // fails.
    uint32_t number = 0;
    result = call.producerResult(GenTL_IFGetNumDevices(library, ifaceHandle, &number),
                                 "IFGetNumDevices failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    *count = number;
    if (number == 0)
    {
        call.trace(TraceMaskWarning, "No devices");
    }
    else
    {
        call.trace(TraceMaskInformation, "%d devices", static_cast<int>(number));
    }
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::GetDeviceID(uint32_t index, CKxString* id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("GetDeviceID");
    GenTLError result = checkHandles(call, id, "Invalid parameter, sIDeviceID is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    // The range of index is left to the producer to check. On failure id stays unchanged, because
    // readTwoStepText assigns the text only after both steps succeed.
    result = call.readText(
        "IFGetDeviceID (size) failed: %s - %s", "IFGetDeviceID failed: %s - %s",
        [&](char* buffer, size_t* size)
        { return GenTL_IFGetDeviceID(library, ifaceHandle, index, buffer, size); },
        id);
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    call.trace(TraceMaskInformation, "%s", id->GetString());
    return GC_ERR_SUCCESS;
}

GenTLError CInterfaceObj::UpdateDeviceList(bool8_t* changed, uint64_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("UpdateDeviceList");
    GenTLError result = checkHandles(call, changed, "Invalid parameter, bChanged is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = call.producerResult(GenTL_IFUpdateDeviceList(library, ifaceHandle, changed, timeoutMs),
                                 "IFUpdateDeviceList failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    // When the producer reports no change, its device count is compared with the number of device
    // objects here, closed ones included. With two objects and three devices counted, changed
    // becomes true.
    return call.finishListUpdate(
        "UpdateDeviceList", "IFGetNumDevices failed: %s - %s",
        [&](uint32_t* number) { return GenTL_IFGetNumDevices(library, ifaceHandle, number); },
        devices.size(), changed);
}

GenTLError CInterfaceObj::OpenDevice(const char* deviceId, DeviceAccessFlags flags,
                                     CDeviceObj** device)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("OpenDevice");
    GenTLError result = checkHandles(call, device, "Invalid parameter, phDevice is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    CKxString id(deviceId != nullptr ? deviceId : "");

    // Refuses a second open of the same ID before the producer is asked. A closed object of that
    // ID does not stand in the way.
    for (CDeviceObj* listed : devices)
    {
        if (listed->getDeviceID() == id && listed->isOpen())
        {
            return call.fail(GC_ERR_RESOURCE_IN_USE, "Device %s is already opened.",
                             id.GetString());
        }
    }

    // The producer opens the device before any object is made, so a refusal leaves the list as it
    // was.
    DeviceHandle handle = nullptr;
    result = call.producerResult(
        GenTL_IFOpenDevice(library, ifaceHandle, id.GetString(), flags, &handle),
        "IFOpenDevice failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    // The first object with this ID is used again, so pointers from an earlier open stay valid. If
    // object A was opened as "cam" and closed, opening "cam" again gives A with a new handle.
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
    // The object gets its handle before the caller sees the pointer.
    target->setHandle(handle, flags);
    *device = target;
    call.trace(TraceMaskInformation, "device %s opened", id.GetString());
    return GC_ERR_SUCCESS;
}

// Closes the device but keeps its object listed, ready for OpenDevice; DeleteDevice is what
// removes it.
GenTLError CInterfaceObj::CloseDevice(CDeviceObj* device)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("CloseDevice");
    if (!isListed(device))
    {
        return call.fail(GC_ERR_INVALID_PARAMETER, "Device object is not in list");
    }
    // A device object never opened holds the camera's handle, through which another object of
    // the same ID may have the camera open: that one keeps it.
    if (!device->isOpen() && std::any_of(devices.begin(), devices.end(),
                                         [&](CDeviceObj* other) {
                                             return other != device && other->isOpen() &&
                                                    other->getDeviceID() == device->getDeviceID();
                                         }))
    {
        return GC_ERR_SUCCESS;
    }
    // A refusal is reported with the producer's text.
    GenTLError result = device->close();
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    call.trace(TraceMaskInformation, "Device %s closed", device->getGenTLPortName().GetString());
    return GC_ERR_SUCCESS;
}

// Makes an object without opening anything in the producer. Each call adds a new one, even for an
// ID already listed, and the list owns it even when device is null and the caller gets no pointer.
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
    // The lookup comes before any use of the pointer, so null or an object no longer listed is
    // refused without being touched.
    if (!isListed(device))
    {
        return moduleCall("DeleteDevice")
            .fail(GC_ERR_INVALID_PARAMETER, "Device object is not in list");
    }
    // The entry leaves the list before the object is destroyed, so the list never holds a pointer
    // to a deleted device.
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    delete device;
    return GC_ERR_SUCCESS;
}

// Compares addresses only and does not look into the object. It takes no lock itself; the caller
// must hold it.
bool CInterfaceObj::isListed(CDeviceObj* device) const
{
    return device != nullptr && std::find(devices.begin(), devices.end(), device) != devices.end();
}

// Counts the objects made here, open or closed, which can differ from the producer's count in
// GetNumDevices.
size_t CInterfaceObj::getNumDeviceObjects()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return devices.size();
}
