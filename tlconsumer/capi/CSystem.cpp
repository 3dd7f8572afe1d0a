// The C functions of systems and interfaces.
#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/capi/CCloseOrder.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

using capi::infoText;
using capi::onHandle;

namespace
{

// A producer text of an interface's information.
int32_t interfaceInfoText(const char* function, KXAPI2_System* system, const char* interfaceId,
                          int command, const char* operation, const char* label, char* text,
                          uint64_t* size)
{
    // The braces list interfaceId and size but not text, so text reaches producerText without
    // passing through onHandle's list. The function name comes from the public caller, because
    // __func__ used here would name this helper.
    return onHandle(function, system, {interfaceId, size},
                    [&](CProducerObj& producer)
                    {
                        // The inner lambda takes its buffer and size from producerText instead of
                        // using text and size itself. producerText therefore decides what the
                        // producer writes into, and the same lambda would serve for a size query
                        // as well as for the read.
                        return capi::producerText(producer, operation, label, text, size,
                                                  [&](char* buffer, uint64_t* given)
                                                  {
                                                      // The call has to be given somewhere to put the data
                                                      // type, but the value is dropped: the commands
                                                      // passed to this helper ask for a display name or a
                                                      // TL type, and both are handled as text.
                                                      int32_t type = 0;
                                                      return producer.getInterfaceInfo(
                                                          CKxString(interfaceId), command, &type,
                                                          buffer, given);
                                                  });
                    });
}

// A producer text of a device's information, read through its interface.
int32_t deviceInfoText(const char* function, KXAPI2_Interface* iface, const char* deviceId,
                       int command, const char* operation, const char* label, char* text,
                       uint64_t* size)
{
    // Same shape as interfaceInfoText, one level lower: the handle is an interface, and the device
    // is named only by its id. No device handle is involved, so these texts can be asked for
    // without opening the device first.
    return onHandle(function, iface, {deviceId, size},
                    [&](CInterfaceObj& object)
                    {
                        return capi::producerText(object, operation, label, text, size,
                                                  [&](char* buffer, uint64_t* given)
                                                  {
                                                      // Needed only to satisfy the call. The result is
                                                      // treated as text whatever type is reported here.
                                                      int32_t type = 0;
                                                      return object.getDeviceInfo(deviceId, command,
                                                                                  &type, buffer,
                                                                                  given, true);
                                                  });
                    });
}

// Common body of the control, exclusive and read-only opens, which differ only in access. They
// pass their own __func__ so that onHandle gets the public function's name and not openDevice.
int32_t openDevice(const char* function, KXAPI2_Interface* iface, const char* deviceId,
                   DeviceAccessFlags access, KXAPI2_Device** device)
{
    return onHandle(function, iface, {deviceId, device},
                    [&](CInterfaceObj& object)
                    {
                        // OpenDevice produces a CDeviceObj pointer while the caller expects a
                        // KXAPI2_Device pointer. The lambda fills the pointer that handOut
                        // supplies, and handOut alone deals with the caller's device variable.
                        return capi::handOut(device,
                                             [&](CDeviceObj** opened) {
                                                 return object.OpenDevice(deviceId, access, opened);
                                             });
                    });
}

} // namespace

// ---- Systems ---------------------------------------------------------------------------------

int32_t KXAPI2_System_GetID(KXAPI2_System* system, char* text, uint64_t* size)
{
    // The system texts from here to GetDisplayName share one route through infoText and differ in
    // the TL_INFO command, the operation name and the label. To add another, choose these three
    // together; a command copied from a neighbour would return the wrong text under the right
    // label.
    return infoText(__func__, system, TL_INFO_ID, "GetID", "TLProducer Id", text, size);
}

int32_t KXAPI2_System_GetVendor(KXAPI2_System* system, char* text, uint64_t* size)
{
    return infoText(__func__, system, TL_INFO_VENDOR, "GetVendor", "TLProducer Vendor", text, size);
}

int32_t KXAPI2_System_GetModel(KXAPI2_System* system, char* text, uint64_t* size)
{
    return infoText(__func__, system, TL_INFO_MODEL, "GetModel", "TLProducer Model", text, size);
}

int32_t KXAPI2_System_GetVersion(KXAPI2_System* system, char* text, uint64_t* size)
{
    return infoText(__func__, system, TL_INFO_VERSION, "GetVersion", "TLProducer Version", text,
                    size);
}

int32_t KXAPI2_System_GetTLType(KXAPI2_System* system, char* text, uint64_t* size)
{
    return infoText(__func__, system, TL_INFO_TLTYPE, "GetTLType", "TLProducer TLType", text, size);
}

int32_t KXAPI2_System_GetFileName(KXAPI2_System* system, char* text, uint64_t* size)
{
    // The file name is read with TL_INFO_NAME, while GetPathName uses TL_INFO_PATHNAME and
    // GetDisplayName uses TL_INFO_DISPLAYNAME. The three commands are easy to mix up, since the
    // public names do not all match them.
    return infoText(__func__, system, TL_INFO_NAME, "GetFileName", "TLProducer Name", text, size);
}

int32_t KXAPI2_System_GetPathName(KXAPI2_System* system, char* text, uint64_t* size)
{
    return infoText(__func__, system, TL_INFO_PATHNAME, "GetPathName", "TLProducer PathName", text,
                    size);
}

int32_t KXAPI2_System_GetDisplayName(KXAPI2_System* system, char* text, uint64_t* size)
{
    return infoText(__func__, system, TL_INFO_DISPLAYNAME, "GetDisplayName",
                    "TLProducer DisplayName", text, size);
}

int32_t KXAPI2_System_GetInterfaceDisplayName(KXAPI2_System* system, const char* interfaceId,
                                              char* text, uint64_t* size)
{
    // Asks the system about an interface given by id, so no interface handle is needed.
    // KXAPI2_Interface_GetDisplayName sends the same command through an interface handle instead.
    return interfaceInfoText(__func__, system, interfaceId, INTERFACE_INFO_DISPLAYNAME,
                             "GetInterfaceDisplayName", "TLProducer InterfaceDisplayName", text,
                             size);
}

int32_t KXAPI2_System_GetInterfaceTLType(KXAPI2_System* system, const char* interfaceId, char* text,
                                         uint64_t* size)
{
    return interfaceInfoText(__func__, system, interfaceId, INTERFACE_INFO_TLTYPE,
                             "GetInterfaceTLType", "TLProducer TLType", text, size);
}

int32_t KXAPI2_System_Open(KXAPI2_System* system)
{
    // Opening works on the handle the caller already has and returns only a status, so there is no
    // out pointer to list and no handOut, unlike the opening of an interface or device.
    return onHandle(__func__, system, {}, [](CProducerObj& producer) { return producer.open(); });
}

int32_t KXAPI2_System_Close(KXAPI2_System* system)
{
    return onHandle(__func__, system, {},
                    [](CProducerObj& producer)
                    {
                        // Built before the close starts and destroyed when this lambda returns, so
                        // it spans the whole of closeWithWorkBelow, including the evaluation of
                        // its result. Moving it into the inner lambda would shorten that span.
                        const Ending ending(&producer);
                        // The second argument is the object above the one being closed. A system
                        // passes nullptr, an interface passes its producer and a device passes its
                        // interface. The callback's settle argument is left unnamed because
                        // producer.close() takes none.
                        return capi::closeWithWorkBelow(&producer, nullptr,
                                                        [&](const std::function<void()>&)
                                                        { return producer.close(); });
                    });
}

int32_t KXAPI2_System_GetNumInterfaces(KXAPI2_System* system, uint32_t* count)
{
    // count is handed straight to the producer object with no local copy in between, so what it
    // holds after a failure is decided by GetNumInterfaces.
    return onHandle(__func__, system, {count},
                    [&](CProducerObj& producer) { return producer.GetNumInterfaces(count); });
}

int32_t KXAPI2_System_GetInterfaceID(KXAPI2_System* system, uint32_t index, char* text,
                                     uint64_t* size)
{
    // The id comes from the library as a CKxString chosen by index, not from a producer info
    // command, so libraryText is used in place of infoText and carries the string over to text and
    // size. The index is passed on unchecked here; getInterfaceID decides what an index past the
    // end returns.
    return capi::libraryText<KXAPI2_System, CKxString>(
        __func__, system, text, size,
        [&](CProducerObj& producer, CKxString* id) { return producer.getInterfaceID(index, id); });
}

int32_t KXAPI2_System_UpdateInterfaceList(KXAPI2_System* system, uint8_t* changed,
                                          uint64_t timeoutMs)
{
    return onHandle(__func__, system, {changed},
                    [&](CProducerObj& producer)
                    {
                        // The caller's flag is a uint8_t and the library's is a bool8_t. The
                        // lambda writes to the flag listUpdate gives it, and listUpdate passes the
                        // outcome on to changed. The timeout goes through unaltered.
                        return capi::listUpdate(
                            changed, [&](bool8_t* flag)
                            { return producer.UpdateInterfaceList(flag, timeoutMs); });
                    });
}

int32_t KXAPI2_System_OpenInterface(KXAPI2_System* system, const char* interfaceId,
                                    KXAPI2_Interface** iface)
{
    return onHandle(__func__, system, {interfaceId, iface},
                    [&](CProducerObj& producer)
                    {
                        // The CKxString built from interfaceId is a temporary that lives until
                        // OpenInterface has returned, so a callee that needs the id for longer has
                        // to keep its own copy. As in openDevice, the new pointer reaches the
                        // caller through handOut.
                        return capi::handOut(
                            iface, [&](CInterfaceObj** opened)
                            { return producer.OpenInterface(CKxString(interfaceId), opened); });
                    });
}

int32_t KXAPI2_System_CloseInterface(KXAPI2_System* system, KXAPI2_Interface* iface)
{
    return onHandle(__func__, system, {},
                    [&](CProducerObj& producer)
                    {
                        // Covers the interface for the whole close, from before closeWithWorkBelow
                        // is entered until its result has been worked out. It is created outside
                        // the callback, so it also encloses the SlotWithdrawal made in there.
                        const Ending ending(iface);
                        // This is the one close here whose callback uses settle: CloseInterface
                        // receives it and can run it at a point of its own choosing, whereas the
                        // system and device closes have no such parameter to pass it to.
                        return capi::closeWithWorkBelow(
                            iface, &producer,
                            [&](const std::function<void()>& settle)
                            {
                                // The interface's calls in flight leave before it goes.
                                SlotWithdrawal calls(iface);
                                // The cast takes the public handle to be the address of the
                                // CInterfaceObj itself. If handles ever became something else,
                                // such as an index, this line and the matching cast in CloseDevice
                                // would have to change with them.
                                const GenTLError r = producer.CloseInterface(
                                    reinterpret_cast<CInterfaceObj*>(iface), settle);
                                // Only a successful close keeps the withdrawal. After any other
                                // result the guard is destroyed without keep, and the error is
                                // returned to closeWithWorkBelow unchanged.
                                if (r == GC_ERR_SUCCESS)
                                    calls.keep();
                                return r;
                            });
                    });
}

int32_t KXAPI2_System_GetNode(KXAPI2_System* system, const char* name, KXAPI2_Node** node)
{
    // Systems and interfaces share moduleNode and moduleNodeMap; the type of the handle passed in
    // tells the helper which kind of module it serves.
    return capi::moduleNode(__func__, system, name, node);
}

int32_t KXAPI2_System_GetNodeMap(KXAPI2_System* system, KXAPI2_NodeMap** nodeMap)
{
    // The third argument picks the form of the map: false here, true in GetNodeMapFlat. It is the
    // only difference between the two calls.
    return capi::moduleNodeMap(__func__, system, false, nodeMap);
}

int32_t KXAPI2_System_GetNodeMapFlat(KXAPI2_System* system, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, system, true, nodeMap);
}

// ---- Interfaces ------------------------------------------------------------------------------

int32_t KXAPI2_Interface_GetID(KXAPI2_Interface* iface, char* text, uint64_t* size)
{
    // The interface handle identifies the module, so unlike the GetInterface functions of a system
    // this takes no id. The INTERFACE_INFO commands belong with this handle type, just as the
    // TL_INFO commands belong with a system.
    return infoText(__func__, iface, INTERFACE_INFO_ID, "GetID", "TLInterface ID", text, size);
}

int32_t KXAPI2_Interface_GetDisplayName(KXAPI2_Interface* iface, char* text, uint64_t* size)
{
    return infoText(__func__, iface, INTERFACE_INFO_DISPLAYNAME, "GetDisplayName",
                    "TLInterface DisplayName", text, size);
}

int32_t KXAPI2_Interface_GetTLType(KXAPI2_Interface* iface, char* text, uint64_t* size)
{
    return infoText(__func__, iface, INTERFACE_INFO_TLTYPE, "GetTLType", "TLInterface TLType", text,
                    size);
}

int32_t KXAPI2_Interface_GetNumDevices(KXAPI2_Interface* iface, uint32_t* count)
{
    // Counterpart of KXAPI2_System_GetNumInterfaces, one level down.
    return onHandle(__func__, iface, {count},
                    [&](CInterfaceObj& object) { return object.GetNumDevices(count); });
}

int32_t KXAPI2_Interface_GetDeviceID(KXAPI2_Interface* iface, uint32_t index, char* text,
                                     uint64_t* size)
{
    // Works as KXAPI2_System_GetInterfaceID does: the id is fetched by index as a library string
    // and libraryText delivers it. The id obtained this way is the form the device functions below
    // take as deviceId.
    return capi::libraryText<KXAPI2_Interface, CKxString>(
        __func__, iface, text, size,
        [&](CInterfaceObj& object, CKxString* id) { return object.GetDeviceID(index, id); });
}

int32_t KXAPI2_Interface_GetDeviceVendor(KXAPI2_Interface* iface, const char* deviceId, char* text,
                                         uint64_t* size)
{
    // The device texts from here to the serial number all go through deviceInfoText and vary only
    // in command, operation name and label.
    return deviceInfoText(__func__, iface, deviceId, DEVICE_INFO_VENDOR, "GetDeviceVendor",
                          "TLInterface DeviceVendor", text, size);
}

int32_t KXAPI2_Interface_GetDeviceModel(KXAPI2_Interface* iface, const char* deviceId, char* text,
                                        uint64_t* size)
{
    return deviceInfoText(__func__, iface, deviceId, DEVICE_INFO_MODEL, "GetDeviceModel",
                          "TLInterface DeviceModel", text, size);
}

int32_t KXAPI2_Interface_GetDeviceTLType(KXAPI2_Interface* iface, const char* deviceId, char* text,
                                         uint64_t* size)
{
    return deviceInfoText(__func__, iface, deviceId, DEVICE_INFO_TLTYPE, "GetDeviceTLType",
                          "TLInterface DeviceTLType", text, size);
}

int32_t KXAPI2_Interface_GetDeviceDisplayName(KXAPI2_Interface* iface, const char* deviceId,
                                              char* text, uint64_t* size)
{
    return deviceInfoText(__func__, iface, deviceId, DEVICE_INFO_DISPLAYNAME,
                          "GetDeviceDisplayName", "TLInterface DeviceDisplayName", text, size);
}

int32_t KXAPI2_Interface_GetDeviceSerialNumber(KXAPI2_Interface* iface, const char* deviceId,
                                               char* text, uint64_t* size)
{
    return deviceInfoText(__func__, iface, deviceId, DEVICE_INFO_SERIAL_NUMBER,
                          "GetDeviceSerialNumber", "TLInterface Device Serial Number", text, size);
}

int32_t KXAPI2_Interface_GetDeviceAccessStatus(KXAPI2_Interface* iface, const char* deviceId,
                                               char* text, uint64_t* size)
{
    return onHandle(__func__, iface, {deviceId, size},
                    [&](CInterfaceObj& object)
                    {
                        // The access status is a number at its source but text for the caller. The
                        // lambda fetches only the number; accessStatus turns it into text and
                        // handles the caller's text and size, which is why producerText is not
                        // used here.
                        return capi::accessStatus(object, "GetDeviceAccessStatus",
                                                  "TLInterface DeviceAccessStatus", text, size,
                                                  [&](uint64_t* status)
                                                  {
                                                      int32_t type = 0;
                                                      // The size passed down is that of the number, 8
                                                      // bytes for a uint64_t, and has nothing to do with
                                                      // the caller's size, which describes the text
                                                      // buffer. Passing the caller's size instead would
                                                      // misstate the room behind status.
                                                      uint64_t given = sizeof *status;
                                                      return object.getDeviceInfo(
                                                          deviceId, DEVICE_INFO_ACCESS_STATUS,
                                                          &type, status, &given, true);
                                                  });
                    });
}

int32_t KXAPI2_Interface_UpdateDeviceList(KXAPI2_Interface* iface, uint8_t* changed,
                                          uint64_t timeoutMs)
{
    return onHandle(__func__, iface, {changed},
                    [&](CInterfaceObj& object)
                    {
                        // Same flag handling as KXAPI2_System_UpdateInterfaceList, applied to the
                        // devices of this interface.
                        return capi::listUpdate(changed,
                                                [&](bool8_t* flag) {
                                                    return object.UpdateDeviceList(flag, timeoutMs);
                                                });
                    });
}

int32_t KXAPI2_Interface_OpenDevice(KXAPI2_Interface* iface, const char* deviceId,
                                    KXAPI2_Device** device)
{
    // The plain open asks for control access, not exclusive access; a caller who wants either of
    // the other modes has to use the function named for it.
    return openDevice(__func__, iface, deviceId, DEVICE_ACCESS_CONTROL, device);
}

int32_t KXAPI2_Interface_OpenDeviceExclusive(KXAPI2_Interface* iface, const char* deviceId,
                                             KXAPI2_Device** device)
{
    return openDevice(__func__, iface, deviceId, DEVICE_ACCESS_EXCLUSIVE, device);
}

int32_t KXAPI2_Interface_OpenDeviceReadOnly(KXAPI2_Interface* iface, const char* deviceId,
                                            KXAPI2_Device** device)
{
    return openDevice(__func__, iface, deviceId, DEVICE_ACCESS_READONLY, device);
}

int32_t KXAPI2_Interface_CreateDevice(KXAPI2_Interface* iface, const char* deviceId,
                                      KXAPI2_Device** device)
{
    // Follows the same path as openDevice but calls CreateDevice, which takes no access flag. That
    // is why this function does not go through the shared helper.
    return onHandle(__func__, iface, {deviceId, device},
                    [&](CInterfaceObj& object)
                    {
                        return capi::handOut(device, [&](CDeviceObj** made)
                                             { return object.CreateDevice(deviceId, made); });
                    });
}

int32_t KXAPI2_Interface_CloseDevice(KXAPI2_Interface* iface, KXAPI2_Device* device)
{
    return onHandle(__func__, iface, {},
                    [&](CInterfaceObj& object)
                    {
                        // Spans the whole device close, as in the closing of a system or
                        // interface.
                        const Ending ending(device);
                        // The device's parent is the interface object found from iface. The settle
                        // argument is unnamed since CloseDevice takes only the device, and no
                        // SlotWithdrawal is made in this callback.
                        return capi::closeWithWorkBelow(
                            device, &object,
                            [&](const std::function<void()>&)
                            { return object.CloseDevice(reinterpret_cast<CDeviceObj*>(device)); });
                    });
}

int32_t KXAPI2_Interface_CancelGetPnPEvent(KXAPI2_Interface* /*iface*/)
{
    // Returns the fixed code without passing through onHandle, so the handle is not looked at: a
    // null pointer gets the same answer as an open interface.
    return GC_ERR_NOT_IMPLEMENTED;
}

int32_t KXAPI2_Interface_GetNode(KXAPI2_Interface* iface, const char* name, KXAPI2_Node** node)
{
    return capi::moduleNode(__func__, iface, name, node);
}

int32_t KXAPI2_Interface_GetNodeMap(KXAPI2_Interface* iface, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, iface, false, nodeMap);
}

int32_t KXAPI2_Interface_GetNodeMapFlat(KXAPI2_Interface* iface, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, iface, true, nodeMap);
}
