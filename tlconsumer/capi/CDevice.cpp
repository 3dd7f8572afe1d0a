// The C functions of devices.
#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/gentl/DeviceObj.h"

using capi::infoText;
using capi::onHandle;

namespace
{

// A remote node-map operation of the device, operation(device, &object), whose object is
// written out as a handle on success.
template <class Handle, class Operation>
int32_t remote(const char* function, KXAPI2_Device* device, const void* input, Handle** out,
               Operation&& operation)
{
    // Both pointers go into the required list next to the handle. handOut gives the operation a
    // typed result pointer of its own, so the lambdas below work with CGenicamNode or NodeMap and
    // never touch the caller's opaque Handle. Operations without an input pass out a second time
    // in the input's place, which leaves the list with two entries and adds no further condition.
    return onHandle(
        function, device, {input, out},
        [&](CDeviceObj& object)
        { return capi::handOut(out, [&](auto* result) { return operation(object, result); }); });
}

} // namespace

// The text getters from here to the serial number differ only in the info command and in the two
// labels, the operation name and the readable item name. A new one needs a DEVICE_INFO command
// that yields text; a numeric item needs a conversion of its own, as in
// KXAPI2_Device_GetAccessStatus.
int32_t KXAPI2_Device_GetID(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return infoText(__func__, device, DEVICE_INFO_ID, "GetID", "Device ID", text, size);
}

int32_t KXAPI2_Device_GetVendor(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return infoText(__func__, device, DEVICE_INFO_VENDOR, "GetVendor", "Device Vendor", text, size);
}

int32_t KXAPI2_Device_GetModel(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return infoText(__func__, device, DEVICE_INFO_MODEL, "GetModel", "Device Model", text, size);
}

int32_t KXAPI2_Device_GetTLType(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return infoText(__func__, device, DEVICE_INFO_TLTYPE, "GetTLType", "Device TLType", text, size);
}

int32_t KXAPI2_Device_GetDisplayName(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return infoText(__func__, device, DEVICE_INFO_DISPLAYNAME, "GetDisplayName",
                    "Device DisplayName", text, size);
}

int32_t KXAPI2_Device_GetSerialNumber(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return infoText(__func__, device, DEVICE_INFO_SERIAL_NUMBER, "GetSerialNumber",
                    "Device Serial Number", text, size);
}

int32_t KXAPI2_Device_GetAccessStatus(KXAPI2_Device* device, char* text, uint64_t* size)
{
    // Only size is listed as required. text may be null, which makes the call a size query.
    return onHandle(__func__, device, {size},
                    [&](CDeviceObj& object)
                    {
                        // The status is a number at the producer but text for the caller, so
                        // infoText does not fit. accessStatus does the conversion and gets the
                        // numeric read as a callback.
                        return capi::accessStatus(
                            object, "GetAccessStatus", "Device AccessStatus", text, size,
                            [&](uint64_t* status)
                            {
                                int32_t type = 0;
                                // getInfo takes the capacity through the same argument as the
                                // resulting size, so it must hold the size of the target before
                                // the call: 8 bytes for the uint64_t status. Left at 0, it would
                                // offer no room for the value.
                                uint64_t given = sizeof *status;
                                return object.getInfo(DEVICE_INFO_ACCESS_STATUS, &type, status,
                                                      &given);
                            });
                    });
}

// The file is fetched into a local string before anything is copied, so a failed fetch leaves the
// caller's buffer alone. The usual pair of calls, one with a null text for the size and one with a
// buffer, runs the fetch twice.
int32_t KXAPI2_Device_GetRemoteConfigurationFile(KXAPI2_Device* device, char* text, uint64_t* size)
{
    return onHandle(__func__, device, {size},
                    [&](CDeviceObj& object)
                    {
                        CKxString xml;
                        GenTLError result = object.GetRemoteConfigurationFile(&xml);
                        if (result == GC_ERR_SUCCESS)
                            result = capi::copyStringOut(xml, text, size);
                        // A failed fetch and a refused copy, for instance into too small a buffer,
                        // end in the same failure trace. The OK line is written only when text was
                        // handed out, so a size query that succeeds leaves no trace. tracing() is
                        // asked before the trace call, which saves building its arguments while
                        // tracing is off.
                        if (result != GC_ERR_SUCCESS)
                            capi::traceFailure(object.getTraceName(), "GetRemoteConfigurationFile");
                        else if (text != nullptr && capi::tracing())
                            g_debugTrace.Trace(0, DIVazadeviv::Debug::TraceMaskInformation, 0,
                                               "%s; GetRemoteConfigurationFile; OK",
                                               object.getTraceName().GetString());
                        return result;
                    });
}

int32_t KXAPI2_Device_IsOpen(KXAPI2_Device* device, uint8_t* open)
{
    // The answer is in *open, as exactly 1 or 0. The return code tells only whether the question
    // could be asked, so success must not be read as "open".
    return onHandle(__func__, device, {open},
                    [&](CDeviceObj& object)
                    {
                        *open = object.isOpen() ? 1 : 0;
                        return GC_ERR_SUCCESS;
                    });
}

int32_t KXAPI2_Device_GetRemoteNode(KXAPI2_Device* device, const char* name, KXAPI2_Node** node)
{
    // name is the input here, so it sits in the required list before KXAPI2::String is built from
    // it inside the frame.
    return remote(__func__, device, name, node,
                  [&](CDeviceObj& object, CGenicamNode** result)
                  { return object.GetRemoteNode(KXAPI2::String(name), result); });
}

int32_t KXAPI2_Device_GetRemoteNodeMap(KXAPI2_Device* device, KXAPI2_NodeMap** nodeMap)
{
    // There is no input, so nodeMap fills both places. This one hands out the tree form of the
    // remote map; the Flat function below differs only in asking for the list form.
    return remote(__func__, device, nodeMap, nodeMap,
                  [](CDeviceObj& object, NodeMap** result)
                  { return object.GetRemoteNodeTree(result); });
}

int32_t KXAPI2_Device_GetRemoteNodeMapFlat(KXAPI2_Device* device, KXAPI2_NodeMap** nodeMap)
{
    return remote(__func__, device, nodeMap, nodeMap,
                  [](CDeviceObj& object, NodeMap** result)
                  { return object.GetRemoteNodeMapList(result); });
}

int32_t KXAPI2_Device_StartStacking(KXAPI2_Device* device)
{
    // Nothing is passed in or handed out, so the required list is empty and the device object's
    // own result is the return code. KXAPI2_Device_WriteStack works the same way.
    return onHandle(__func__, device, {},
                    [](CDeviceObj& object) { return object.StartRemoteStacking(); });
}

int32_t KXAPI2_Device_WriteStack(KXAPI2_Device* device)
{
    return onHandle(__func__, device, {},
                    [](CDeviceObj& object) { return object.WriteRemoteStack(); });
}

int32_t KXAPI2_Device_GetNode(KXAPI2_Device* device, const char* name, KXAPI2_Node** node)
{
    // This looks the name up in the device module's own node map, not in the remote one that
    // KXAPI2_Device_GetRemoteNode uses. The same name may exist in one and be absent from the
    // other.
    return capi::moduleNode(__func__, device, name, node);
}

int32_t KXAPI2_Device_GetNodeMap(KXAPI2_Device* device, KXAPI2_NodeMap** nodeMap)
{
    // The bool picks the form of the map: false for the tree, true for the flat list.
    return capi::moduleNodeMap(__func__, device, false, nodeMap);
}

int32_t KXAPI2_Device_GetNodeMapFlat(KXAPI2_Device* device, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, device, true, nodeMap);
}

int32_t KXAPI2_Device_GetCurrentEvent(KXAPI2_Device* /*device*/, KXAPI2_Event* /*event*/,
                                      uint64_t /*timeoutMs*/)
{
    // The arguments are not looked at, so even a null device gets this code and the event object
    // stays as it was.
    return GC_ERR_NOT_IMPLEMENTED;
}

int32_t KXAPI2_Device_CancelGetDeviceEvent(KXAPI2_Device* /*device*/)
{
    return GC_ERR_NOT_IMPLEMENTED;
}
