/*
 * Manages one GenTL device from the handle it may get before opening, through opening and events,
 * to closing, together with the remote device object that stands for the camera's own port.
 * Opening runs through setHandle with access flags, which binds the device port, has initPort
 * create the remote device and then starts feature invalidation. Calls on the camera's nodes and
 * stacking pass through fetchFromRemote or onRemote, which refuse a device that isn't open.
 * Closing runs through shutDown, which stops events, unbinds ports, closes the handle and deletes
 * the remote device, in that order. The lock is recursive because these methods call one another
 * while holding it.
 */
#include "tlconsumer/gentl/DeviceObj.h"

#include <cstring>
#include <new>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/gentl/InterfaceObj.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;
using DIVazadeviv::Debug::TraceMaskWarning;

namespace
{

const char* const kNotOpened = "Device not opened";
const char* const kNotInitialized = "Device not initialized";

} // namespace

CDeviceObj::CDeviceObj(CInterfaceObj* parent, CKxString deviceId, ProducerHandle producer,
                       std::string vendor)
    : CGenTLModule("DevicePort", producer, std::move(vendor)), deviceHandle(nullptr),
      preOpenHandle(nullptr), handleToClose(nullptr), parent(parent), remoteDevice(nullptr),
      featureInvalidateRegistered(false), deviceId(deviceId), opened(false),
      accessStatus(DEVICE_ACCESS_STATUS_UNKNOWN), preOpenNodeMap(false), openedBefore(false)
{
    displayName = "DeviceObj";
    moduleCall("ctor").trace(TraceMaskInformation);
    // With another maker's producer, or without a parent to ask, the object stays without a handle
    // until it is opened.
    if (!isOwnProducer() || parent == nullptr)
        return;
    // The maker's producers hand out a device handle for node access before opening.
    int type = INFO_DATATYPE_PTR;
    DeviceHandle handle = nullptr;
    uint64_t size = sizeof(handle);
    GenTLError r =
        parent->getDeviceInfo(textOf(deviceId), kDeviceInfoPreOpenHandle, &type, &handle, &size);
    // The value is taken as a handle only when the producer filled exactly one pointer, 8 bytes in
    // a 64-bit process. Any other answer counts as not supported and leaves the object without a
    // handle.
    if (r == GC_ERR_SUCCESS && handle != nullptr && size == sizeof(handle))
    {
        preOpenHandle = handle;
        // This overload leaves opened false, so node access through the device port works while
        // checkOpen still refuses the calls that need an open device.
        setHandle(handle);
        // From here on the node map outlives a close: shutDown leaves it in place and the
        // destructor takes it down.
        preOpenNodeMap = true;
    }
    else
    {
        g_debugTrace.Trace(0, TraceMaskInformation, 0,
                           "%s; ctor - node access in ctor not supported by producer",
                           textOf(displayName));
    }
}

// Hook for deleting the data streams, null until other code sets it. While it is null, the
// destructor leaves the listed streams alone.
void (*CDeviceObj::deleteDataStreams)(std::vector<CDataStreamObj*>& streams) = nullptr;

CDeviceObj::~CDeviceObj()
{
    // Streams go first, while the device handle they belong to is still open.
    if (deleteDataStreams != nullptr && !dataStreams.empty())
        deleteDataStreams(dataStreams);
    // A refused close is reported; the camera and the node maps go all the same.
    shutDown(true, true);
    if (preOpenNodeMap)
        deinitializeNodeInterface();
    moduleCall("dtor").trace(TraceMaskInformation);
}

// Reports the failure itself under the caller's function name, so callers just return
// GC_ERR_NOT_INITIALIZED without tracing again.
bool CDeviceObj::checkOpen(const char* function)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (opened)
        return true;
    moduleCall(function).fail(GC_ERR_NOT_INITIALIZED, "%s", kNotOpened);
    return false;
}

// Takes a handle for node access without marking the device open. It replaces handleToClose as
// well, so after an open shutDown closes the opened handle, while preOpenHandle keeps the earlier
// one for use after the close.
void CDeviceObj::setHandle(DeviceHandle handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    deviceHandle = handle;
    handleToClose = handle;
    bindPort(handle, "setHandle");
    buildNodeMap("setHandle");
    // During the constructor's call the status is still unknown, so the display name isn't queried
    // and stays "DeviceObj".
    if (accessStatus != DEVICE_ACCESS_STATUS_UNKNOWN)
        readDisplayName("setHandle", "DeviceObj",
                        [this](int32_t* type, void* buffer, uint64_t* size)
                        { return getInfo(DEVICE_INFO_DISPLAYNAME, type, buffer, size); });
}

// Completes an open with a handle the producer has already given out. Failures in the later steps
// are traced and not returned, so the device counts as open even without a camera port or feature
// invalidation.
void CDeviceObj::setHandle(DeviceHandle handle, DeviceAccessFlags flags)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("setHandle");
    // The status must be set before the handle, because the other setHandle reads the display name
    // only when the status is known. Control and exclusive access both become read-write; getInfo
    // later reports this stored value.
    switch (flags)
    {
    case DEVICE_ACCESS_READONLY:
        accessStatus = DEVICE_ACCESS_STATUS_READONLY;
        break;
    case DEVICE_ACCESS_CONTROL:
    case DEVICE_ACCESS_EXCLUSIVE:
        accessStatus = DEVICE_ACCESS_STATUS_READWRITE;
        break;
    default:
        accessStatus = DEVICE_ACCESS_STATUS_UNKNOWN;
        call.trace(TraceMaskInformation, "Access Status not valid. Will be set to Unknown.");
        break;
    }
    setHandle(handle);
    // A remote device made through the handle given before opening has no port of the opened
    // device: the open makes the camera's port and node map anew.
    delete remoteDevice;
    remoteDevice = nullptr;
    // initPort keeps an existing remote device, so it builds a new one here only because the old
    // one was deleted just before.
    GenTLError r = initPort();
    if (r != GC_ERR_SUCCESS)
        call.trace(TraceMaskWarning,
                   "Port interface and remote device not initialized. initPort failed with %d", r);
    opened = true;
    // Not reset by a close; GetPayloadSize uses it to tell a closed device from one that never had
    // a handle.
    openedBefore = true;
    activateFeatureInvalidation();
}

// Registers the feature invalidate event and starts the worker that serves it. Feature
// invalidation is optional: every failure is traced and the device stays open without it. Besides
// the open, stopEvents calls this to resume after a refused close.
void CDeviceObj::activateFeatureInvalidation()
{
    ModuleCall call = moduleCall("setHandle");
    EventHandle event = nullptr;
    // The worker waits with a buffer of its own: device-event waits never see this event.
    GenTLError r = registerOwnBufferEvent(EVENT_FEATURE_INVALIDATE, &event, 1);
    if (r == GC_ERR_NOT_IMPLEMENTED)
    {
        call.trace(TraceMaskInformation, "Event Feature Invalidate not implemented by producer.");
        return;
    }
    if (r != GC_ERR_SUCCESS)
    {
        call.trace(TraceMaskInformation,
                   "Event Feature Invalidate returned with %d. 'Feature Invalidate' not support.",
                   r);
        return;
    }
    // Set before the parser is checked, so that stopEvents unregisters the event even when the
    // worker was never started.
    featureInvalidateRegistered = true;
    if (remoteDevice == nullptr || remoteDevice->getParser() == nullptr)
    {
        call.trace(TraceMaskWarning,
                   "Event Feature Invalidate Thread was not activated, because the Parser object "
                   "is not available. No 'Feature Invalidate' support activated.");
        return;
    }
    // The worker is given the remote device itself, so it must be deactivated before that object
    // is deleted; shutDown keeps this order.
    r = featureInvalidation.Activate(remoteDevice, event);
    if (r != GC_ERR_SUCCESS)
        call.trace(TraceMaskWarning,
                   "Activate Event Feature Invalidate returned with error %d. No 'Feature "
                   "Invalidate' support activated.",
                   r);
    else
        call.trace(TraceMaskInformation, "Event Feature Invalidate acivated.");
}

// Creates the remote device once and binds it to the camera port the producer returns. The steps
// build on each other: the object is made, its port fetched, and setHandle builds its node map,
// after which its parser can be asked for.
GenTLError CDeviceObj::initPort()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("initPort");
    GenTLError check = call.check(deviceHandle, kNotInitialized);
    if (check != GC_ERR_SUCCESS)
        return check;
    if (remoteDevice != nullptr)
        return GC_ERR_SUCCESS;
    // The nothrow form turns a failed allocation into a GenTL error code instead of an exception.
    remoteDevice = new (std::nothrow) CRemoteDeviceObj(this, producer, vendor);
    if (remoteDevice == nullptr)
        return call.fail(GC_ERR_ERROR, "Remote device ctor failed");
    PortHandle remotePort = nullptr;
    GenTLError r = call.producerResult(GenTL_DevGetPort(producer, deviceHandle, &remotePort),
                                       "DevGetPort failed: %s - %s");
    if (r != GC_ERR_SUCCESS)
        return r;
    remoteDevice->setHandle(remotePort);
    // Event features read through the device's event data port, which has no current event.
    if (CGenICamParser* remoteParser = remoteDevice->getParser())
        remoteParser->bindPortNodes(&eventPort);
    return GC_ERR_SUCCESS;
}

// Creates the remote device on first request. The pointer is handed out even when initPort failed,
// so callers must go by the return code and not by a non-null pointer. The object still belongs to
// this device and is deleted by shutDown, after which the pointer is no longer valid.
GenTLError CDeviceObj::getPort(CRemoteDeviceObj** remote)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("getPort");
    GenTLError check = call.check(deviceHandle, kNotInitialized, remote,
                                  "Invalid parameter, phRemoteDevice is NULL");
    if (check != GC_ERR_SUCCESS)
        return check;
    GenTLError r = GC_ERR_SUCCESS;
    if (remoteDevice == nullptr)
    {
        r = initPort();
        if (r != GC_ERR_SUCCESS)
            call.trace(TraceMaskError, "initPort failed with %d", r);
    }
    *remote = remoteDevice;
    return r;
}

// May be refused by the producer. The device then stays open and usable, and the error is returned
// so that the caller can try again.
GenTLError CDeviceObj::close()
{
    return shutDown(true);
}

// For an interface that takes its device handles with it: DevClose isn't called, and shutDown
// drops the handle given before opening too.
void CDeviceObj::closedWithInterface()
{
    shutDown(false);
}

// True stops feature invalidation; false starts it again, but only on an open device whose event
// isn't registered, so a repeated call doesn't register twice.
void CDeviceObj::stopEvents(bool stop)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!stop)
    {
        if (opened && !featureInvalidateRegistered)
            activateFeatureInvalidation();
        return;
    }
    // The worker waits on the event, so it ends before the event is unregistered.
    featureInvalidation.Deactivate();
    if (featureInvalidateRegistered)
    {
        unregisterOwnBufferEvent(EVENT_FEATURE_INVALIDATE);
        featureInvalidateRegistered = false;
    }
}

// Common path of close, closedWithInterface and the destructor. closeHandle says whether DevClose
// is called; final says that a refusal must not stop the teardown. If DevClose fails on an open
// device, close() rebinds both ports, restarts the events and returns the error with opened still
// true, whereas the destructor goes on to delete the remote device. A second call after a
// successful close finds handleToClose null and doesn't close again.
GenTLError CDeviceObj::shutDown(bool closeHandle, bool final)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The invalidation worker uses the camera's node map and the event: both end before the
    // handle is closed.
    stopEvents(true);
    // The ports let their handles go before the close, so nothing reaches the producer through
    // them any more.
    port.setPortHandle(nullptr);
    if (remoteDevice != nullptr)
        remoteDevice->bindPortHandle(false);
    // A device never opened still closes the handle it was given before opening; a failure is
    // only traced.
    if (closeHandle && !opened && handleToClose != nullptr && producer != nullptr)
    {
        const GenTLError r = GenTL_DevClose(producer, handleToClose);
        if (r != GC_ERR_SUCCESS)
            g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; DevClose returned with: %s - %s",
                               textOf(displayName), errorCodeName(r).get(),
                               getProducerErrorText(producer).c_str());
    }
    // This block and the one above exclude each other through opened, so a single shutDown calls
    // DevClose at most once.
    if (closeHandle && opened && handleToClose != nullptr && producer != nullptr)
    {
        GenTLError r = moduleCall("close").producerResult(GenTL_DevClose(producer, handleToClose),
                                                          "DevClose failed: %s - %s");
        if (r != GC_ERR_SUCCESS && !final)
        {
            // The producer keeps the device open, and so does this object: a later close
            // tries again.
            port.setPortHandle(deviceHandle);
            if (remoteDevice != nullptr)
                remoteDevice->bindPortHandle(true);
            stopEvents(false);
            return r;
        }
    }
    // Reached when the handle was closed, didn't need closing, or its refusal is being ignored.
    // Pointers handed out by getPort end here.
    delete remoteDevice;
    remoteDevice = nullptr;
    handleToClose = nullptr;
    opened = false;
    // A node map made before opening goes on through the handle it was made with, which lives
    // as long as the interface.
    if (!closeHandle)
        preOpenHandle = nullptr;
    // The device falls back to the state before opening: with a handle from the constructor, calls
    // that only need deviceHandle, such as getInfo, still pass their check; otherwise the handle
    // is null and they fail as not initialized.
    deviceHandle = preOpenHandle;
    port.setPortHandle(preOpenHandle);
    if (!preOpenNodeMap)
        deinitializeNodeInterface();
    moduleCall("close").trace(TraceMaskInformation);
    return GC_ERR_SUCCESS;
}

// Hands the query to the producer, except for the access status, which is answered from the value
// stored at opening. It needs a handle but not an open device, and type must not be null even for
// a size query.
GenTLError CDeviceObj::getInfo(int command, int* type, void* buffer, uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("getInfo");
    GenTLError check =
        call.check(deviceHandle, kNotInitialized, size, "Invalid parameter, iSize is NULL");
    if (check != GC_ERR_SUCCESS)
        return check;
    if (type == nullptr)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, iType is NULL");
    if (command == DEVICE_INFO_ACCESS_STATUS)
    {
        // A null buffer asks for the size alone, the usual first step of a two-call query.
        if (buffer == nullptr)
        {
            *size = sizeof(int32_t);
            return GC_ERR_SUCCESS;
        }
        // Four bytes are needed; a buffer of 2 is refused, not partly filled.
        if (*size < sizeof(int32_t))
            return call.fail(GC_ERR_INVALID_PARAMETER,
                             "DevGetInfo for INFO_ACCESS_STATUS  failed: unexpected buffer size %d",
                             static_cast<int>(*size));
        // The enum goes through a fixed 32-bit variable so that exactly the size announced above
        // is copied, and memcpy puts up with an unaligned caller buffer.
        int32_t status = accessStatus;
        memcpy(buffer, &status, sizeof(status));
        return GC_ERR_SUCCESS;
    }
    // No data is handed back with its size, unreported.
    return call.queryInfo(
        buffer, size, "DevGetInfo failed: %s - %s",
        [&](size_t* given)
        { return GenTL_DevGetInfo(producer, deviceHandle, command, type, buffer, given); },
        GC_ERR_NO_DATA);
}

// Reads the camera's PayloadSize node through the remote device instead of asking the producer.
// Callers must expect two kinds of failure: error codes for a closed device, a null argument or a
// failed read, and Kxapi_NotAvailableException when the node access throws.
GenTLError CDeviceObj::GetPayloadSize(uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("GetPayloadSize");
    GenTLError check = call.check(nullptr, nullptr);
    if (check != GC_ERR_SUCCESS)
        return check;
    // A device that was open is closed now, not uninitialised.
    if (deviceHandle == nullptr && !openedBefore)
        return call.fail(GC_ERR_NOT_INITIALIZED, "%s", kNotInitialized);
    if (!checkOpen("GetPayloadSize"))
        return GC_ERR_NOT_INITIALIZED;
    if (size == nullptr)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, iPayloadSize is NULL");
    if (remoteDevice == nullptr)
        return GC_ERR_ERROR;
    try
    {
        CGenicamNode* node = remoteDevice->GetNode(KXAPI2::String("PayloadSize"));
        int64_t value = 0;
        // getValueInt returns null on success and an error text otherwise, so a missing node can
        // be reported the same way with a text of its own.
        const char* error = node != nullptr ? node->getValueInt(&value) : "node not available";
        if (error != nullptr)
            return call.fail(GC_ERR_ERROR, "getValueInt failed '%s'", error);
        *size = static_cast<uint64_t>(value);
        call.trace(TraceMaskInformation, "%llu", static_cast<unsigned long long>(*size));
        return GC_ERR_SUCCESS;
    }
    catch (...)
    {
        // The failure is reported first, and the exception then takes its text from getLastError.
        call.fail(GC_ERR_NOT_AVAILABLE, "Not supported.");
        CKxString text = getLastError(nullptr);
        throw Kxapi_NotAvailableException("deviceobj", __LINE__, "CDeviceObj::getPayloadSize",
                                          textOf(text));
    }
}

GenTLError CDeviceObj::GetCurrentEvent(void*, uint64_t)
{
    return GC_ERR_NOT_IMPLEMENTED;
}

// Common frame for the calls that return a pointer from the remote device. A null result is still
// written to out but returned as GC_ERR_ERROR; when the device is closed, out isn't touched. The
// lock is held while fetch runs.
template <typename T, typename Fetch>
GenTLError CDeviceObj::fetchFromRemote(const char* function, const std::string& traceText, T** out,
                                       Fetch fetch)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!checkOpen(function))
        return GC_ERR_NOT_INITIALIZED;
    if (remoteDevice == nullptr || out == nullptr)
        return GC_ERR_ERROR;
    *out = fetch(remoteDevice);
    moduleCall(function).trace(TraceMaskInformation, "%s", traceText.c_str());
    return *out != nullptr ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}

// Common frame for calls whose result code comes from the remote device. Two names are passed
// because the message for a closed device and the call trace can differ: StartRemoteStacking is
// traced as "StartStacking".
template <typename Operation>
GenTLError CDeviceObj::onRemote(const char* function, const char* traceFunction,
                                Operation operation)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!checkOpen(function))
        return GC_ERR_NOT_INITIALIZED;
    moduleCall(traceFunction).trace(TraceMaskInformation, "call");
    if (remoteDevice == nullptr)
        return GC_ERR_ERROR;
    return operation(remoteDevice);
}

GenTLError CDeviceObj::GetRemoteNode(KXAPI2::String name, CGenicamNode** node)
{
    // The lambda can capture name by reference because fetchFromRemote runs it before returning.
    return fetchFromRemote("GetRemoteNode", std::string("'") + name.get() + "'", node,
                           [&](CRemoteDeviceObj* remote)
                           { return remote->GetNode(KXAPI2::String(name)); });
}

GenTLError CDeviceObj::GetRemoteNodeTree(NodeMap** out)
{
    return fetchFromRemote("GetRemoteNodeTree", "call", out,
                           [](CRemoteDeviceObj* remote) { return remote->GetNodeMap(); });
}

GenTLError CDeviceObj::GetRemoteNodeMapList(NodeMap** out)
{
    return fetchFromRemote("GetRemoteNodeMapList", "call", out,
                           [](CRemoteDeviceObj* remote) { return remote->GetNodeMapFlat(); });
}

GenTLError CDeviceObj::GetRemoteConfigurationFile(CKxString* text)
{
    return onRemote("GetRemoteConfigurationFile", "GetRemoteConfigurationFile",
                    [&](CRemoteDeviceObj* remote) { return remote->GetConfigurationFile(text); });
}

GenTLError CDeviceObj::StartRemoteStacking()
{
    return onRemote("StartRemoteStacking", "StartStacking",
                    [](CRemoteDeviceObj* remote) { return remote->startStacking(); });
}

GenTLError CDeviceObj::WriteRemoteStack()
{
    return onRemote("WriteRemoteStack", "WriteStack",
                    [](CRemoteDeviceObj* remote) { return remote->WriteStack(); });
}

// Registers an event and selects the parser for its data. It asks for an open device, not just a
// handle, so a handle given before opening isn't enough.
GenTLError CDeviceObj::RegisterDeviceEvent(int type, EventHandle* event, int tag)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!opened)
        return moduleCall("RegisterDeviceEvent")
            .fail(GC_ERR_NOT_INITIALIZED,
                  "The event interface is not inizialized. Possibly the object is not opened");
    GenTLError r = registerEvent(type, event, tag);
    CGenICamParser* events = parser;
    // Events of the remote device use the camera's parser, other types the device module's own.
    // Without a remote device the own parser is used for both.
    if (type == EVENT_REMOTE_DEVICE && remoteDevice != nullptr)
        events = remoteDevice->getParser();
    setEventParser(events);
    return r;
}

// Starts without a port; initPort supplies it through setHandle once the producer has returned
// one.
CRemoteDeviceObj::CRemoteDeviceObj(CDeviceObj* parent, ProducerHandle producer, std::string vendor)
    : CGenTLModule("Device", producer, std::move(vendor)), portHandle(nullptr), parent(parent)
{
    displayName = "RemoteDeviceObj";
    moduleCall("ctor").trace(TraceMaskInformation);
}

CRemoteDeviceObj::~CRemoteDeviceObj()
{
    deinitializeNodeInterface();
}

// Unbinding leaves portHandle as it is, which lets shutDown bind the same port again when the
// producer refuses the close.
void CRemoteDeviceObj::bindPortHandle(bool bound)
{
    port.setPortHandle(bound ? portHandle : nullptr);
}

// The parameter hides the member named port, so both uses here mean the handle. A failure to build
// the node map is reported but not returned, which is why callers check getParser for null.
void CRemoteDeviceObj::setHandle(PortHandle port)
{
    portHandle = port;
    bindPort(port, "setHandle");
    GenTLError r = initializeNodeInterface();
    if (r != GC_ERR_SUCCESS)
        moduleCall("setHandle").fail(r, "Node interface not initialized %d", r);
}

// Asks the producer each time and keeps no count of its own. Having no streams is a success,
// traced as a warning.
GenTLError CDeviceObj::GetNumDataStreams(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("GetNumDataStreams");
    GenTLError r = call.check(deviceHandle, kNotInitialized, count,
                              "Invalid parameter, iNumDataStreams is NULL");
    if (r != GC_ERR_SUCCESS)
        return r;
    r = call.producerResult(GenTL_DevGetNumDataStreams(producer, deviceHandle, count),
                            "DevGetNumDataStreams failed: %s - %s");
    if (r != GC_ERR_SUCCESS)
        return r;
    if (*count == 0)
        call.trace(TraceMaskWarning, "No data streams");
    else
        call.trace(TraceMaskInformation, "%d data streams", int(*count));
    return GC_ERR_SUCCESS;
}

GenTLError CDeviceObj::GetDataStreamID(uint32_t index, CKxString* id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("GetDataStreamID");
    GenTLError r =
        call.check(deviceHandle, kNotInitialized, id, "Invalid parameter, sDataStreamID is NULL");
    if (r != GC_ERR_SUCCESS)
        return r;
    // The lambda serves both steps of readText, first for the size and then for the text, which is
    // why there are two failure messages. The index isn't checked here; the producer has to reject
    // one out of range.
    r = call.readText(
        "DevGetDataStreamID (size) failed: %s - %s", "DevGetDataStreamID failed: %s - %s",
        [&](char* buffer, size_t* size)
        { return GenTL_DevGetDataStreamID(producer, deviceHandle, index, buffer, size); },
        id);
    if (r == GC_ERR_SUCCESS)
        call.trace(TraceMaskInformation, "%s", textOf(*id));
    return r;
}
