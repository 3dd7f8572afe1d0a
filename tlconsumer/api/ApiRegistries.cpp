// The gates and registries of the public object classes and the frame's helpers.
#include "sharedlibs/InitOrder.h"
#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/core/KxapiExceptions.h"

// Within one row: record registry, object registry, then the gate.
ObjectValidMap g_systemListRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_systemListObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_systemListUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
// Objects defined in one file are built from top to bottom and destroyed in reverse. A new class's
// row therefore belongs at the same place here as among the extern declarations, which promise
// that build order.
ObjectValidMap g_systemRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_systemObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_systemUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_interfaceListRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_interfaceListObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_interfaceListUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_interfaceRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_interfaceObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_interfaceUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_deviceListRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_deviceListObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_deviceListUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_deviceRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_deviceObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_deviceUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
// Device modules are internal objects without a public object and record pair, so this row has one
// registry and its gate instead of two registries.
ObjectValidMap g_deviceObjRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_deviceObjUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
// One row serves the general, interface and device event controls; the three class constants below
// all refer to it.
ObjectValidMap g_eventControlRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_eventControlObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_eventControlUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_pnpEventRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_pnpEventObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_pnpEventUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_deviceEventRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_deviceEventObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_deviceEventUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);

// Built in an initialization slot of its own, separate from the one the registries share.
CKxString savedGenTLPath KX_INIT_ORDER(KX_INIT_SAVED_SEARCH_PATH);

// In each of these constants the object registry comes before the record registry, the reverse of
// the definition order above. Both have the same type, so swapping them would still compile, but
// object checks would then search the records.
const PublicClass kSystemListClass{
    {g_systemListUsageGate, "SystemListMap", "Access to an invalid SystemListMap object."},
    g_systemListObjectRegistry,
    g_systemListRecordRegistry};
const PublicClass kSystemClass{
    {g_systemUsageGate, "SystemMap", "Access to an invalid SystemMap object."},
    g_systemObjectRegistry,
    g_systemRecordRegistry};
const PublicClass kInterfaceListClass{{g_interfaceListUsageGate, "InterfaceListData",
                                       "Access to an invalid InterfaceListData object."},
                                      g_interfaceListObjectRegistry,
                                      g_interfaceListRecordRegistry};
const PublicClass kInterfaceClass{
    {g_interfaceUsageGate, "InterfaceData", "Access to an invalid InterfaceData object."},
    g_interfaceObjectRegistry,
    g_interfaceRecordRegistry};
const PublicClass kDeviceListClass{
    {g_deviceListUsageGate, "DeviceListData", "Access to an invalid DeviceListData object."},
    g_deviceListObjectRegistry,
    g_deviceListRecordRegistry};
const PublicClass kDeviceClass{
    {g_deviceUsageGate, "DeviceData", "Access to an invalid DeviceData object."},
    g_deviceObjectRegistry,
    g_deviceRecordRegistry};
// This constant and the next two differ only in the class name they give. Since the registries are
// the same, a lookup cannot tell an interface's event control from a device's: either is found
// through any of the three.
const PublicClass kEventControlClass{
    {g_eventControlUsageGate, "EventControl", "Access to an invalid EventControl object."},
    g_eventControlObjectRegistry,
    g_eventControlRecordRegistry};
const PublicClass kInterfaceEventControlClass{
    {g_eventControlUsageGate, "InterfaceEventControl", "Access to an invalid EventControl object."},
    g_eventControlObjectRegistry,
    g_eventControlRecordRegistry};
const PublicClass kDeviceEventControlClass{
    {g_eventControlUsageGate, "DeviceEventControl", "Access to an invalid EventControl object."},
    g_eventControlObjectRegistry,
    g_eventControlRecordRegistry};
// Unlike the event controls, PnP events and device events have separate gates and registries, so
// an event of one kind is not found among the other's.
const PublicClass kPnPEventClass{
    {g_pnpEventUsageGate, "EventControl", "Access to an invalid EventPnP object."},
    g_pnpEventObjectRegistry,
    g_pnpEventRecordRegistry};
const PublicClass kDeviceEventClass{
    {g_deviceEventUsageGate, "DeviceEvent", "Access to an invalid EventControl object."},
    g_deviceEventObjectRegistry,
    g_deviceEventRecordRegistry};
// An ApiClass carries just the gate and the texts, no registry. The lookup in g_deviceObjRegistry
// is made separately, with the module's registryStamp.
const ApiClass kDeviceObjClass{g_deviceObjUsageGate, "CDeviceObjPtr",
                               "Access to an invalid CDeviceObj object."};

namespace PublicFrame
{

// For calls that need no trace of their own: 0 returns to the caller, and any other code, negative
// or positive, becomes the call's failure with the last error's text.
void check(const ApiCheck& call, GenTLError code)
{
    if (code != 0)
        call.failWithLastError(code);
}

// failureFormat must take two strings, first the trace name and then the error text.
void failTraced(const ApiCheck& call, GenTLError code, const char* failureFormat,
                const CKxString& traceName)
{
    // Read once into a local copy, so the trace line and the failure carry the same text whatever
    // the tracing does in between.
    const CKxString error = getLastError();
    traceError(failureFormat, text(traceName), text(error));
    call.fail(code, text(error));
}

// For failures found by this library itself. The error has to be reported first, because
// failWithLastError takes its text from the last error.
void report(const ApiCheck& call, GenTLError code, const char* objectName, const char* function,
            const char* message)
{
    // The message goes in as an argument, not as the format, so a percent sign in it, as in "50%
    // used", is printed as it stands.
    reportError(code, objectName, function, "%s", message);
    call.failWithLastError(code);
}

// Shared ending of the info getters: the caller has already made the query and passes its code and
// value. It relies on failTraced not returning; otherwise a failed query would go on to trace
// success and hand back the value.
KXAPI2::String infoResult(const ApiCheck& call, const CKxString& traceName, const InfoTexts& texts,
                          GenTLError code, const std::string& value)
{
    if (code != 0)
        failTraced(call, code, texts.failure, traceName);
    // An empty value with code 0 is still a success. Both the trace and the result stop at the
    // first null character, so a value holding "AB", a null and "C" comes back as "AB".
    traceInfo(texts.success, text(traceName), value.c_str());
    return KXAPI2::String(value.c_str());
}

} // namespace PublicFrame
