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
      parent(parent), remoteDevice(nullptr), featureInvalidateRegistered(false), deviceId(deviceId),
      opened(false), accessStatus(DEVICE_ACCESS_STATUS_UNKNOWN), preOpenNodeMap(false)
{
    displayName = "DeviceObj";
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; ctor", textOf(displayName));
    if (!isOwnProducer() || parent == nullptr)
        return;
    // The maker's producers hand out a device handle for node access before opening.
    int type = INFO_DATATYPE_PTR;
    DeviceHandle handle = nullptr;
    uint64_t size = sizeof(handle);
    GenTLError r =
        parent->getDeviceInfo(textOf(deviceId), kDeviceInfoPreOpenHandle, &type, &handle, &size);
    if (r == GC_ERR_SUCCESS && handle != nullptr && size == sizeof(handle))
    {
        setHandle(handle);
        preOpenNodeMap = true;
    }
    else
    {
        g_debugTrace.Trace(0, TraceMaskInformation, 0,
                           "%s; ctor - node access in ctor not supported by producer",
                           textOf(displayName));
    }
}

CDeviceObj::~CDeviceObj()
{
    close();
    if (preOpenNodeMap)
        deinitializeNodeInterface();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; dtor", textOf(displayName));
}

bool CDeviceObj::checkOpen(const char* function)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (opened)
        return true;
    reportError(GC_ERR_NOT_INITIALIZED, displayName, function, "%s", kNotOpened);
    return false;
}

void CDeviceObj::setHandle(DeviceHandle handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    deviceHandle = handle;
    bindPort(handle);
    GenTLError r = initializeNodeInterface();
    if (r != GC_ERR_SUCCESS)
        g_debugTrace.Trace(
            0, TraceMaskWarning, 0,
            "%s; setHandle; Node interface not initialized. initializeNodeInterface failed with %d",
            textOf(displayName), r);
    if (accessStatus != DEVICE_ACCESS_STATUS_UNKNOWN)
        readDisplayName();
}

void CDeviceObj::readDisplayName()
{
    int type = INFO_DATATYPE_STRING;
    uint64_t size = 0;
    if (getInfo(DEVICE_INFO_DISPLAYNAME, &type, nullptr, &size) != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(
            0, TraceMaskWarning, 0,
            "%s; setHandle; No display name for trace output. Display name will set to 'DeviceObj'",
            textOf(displayName));
        return;
    }
    displayName = readSizedText(size, [&](char* buffer, uint64_t* given)
                                { return getInfo(DEVICE_INFO_DISPLAYNAME, &type, buffer, given); });
}

void CDeviceObj::setHandle(DeviceHandle handle, DeviceAccessFlags flags)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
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
        g_debugTrace.Trace(0, TraceMaskInformation, 0,
                           "%s; setHandle; Access Status not valid. Will be set to Unknown.",
                           textOf(displayName));
        break;
    }
    setHandle(handle);
    GenTLError r = initPort();
    if (r != GC_ERR_SUCCESS)
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; setHandle; Port interface and remote device not initialized. "
                           "initPort failed with %d",
                           textOf(displayName), r);
    opened = true;
    activateFeatureInvalidation();
}

void CDeviceObj::activateFeatureInvalidation()
{
    EventHandle event = nullptr;
    GenTLError r = RegisterDeviceEvent(EVENT_FEATURE_INVALIDATE, &event, 1);
    if (r == GC_ERR_NOT_IMPLEMENTED)
    {
        g_debugTrace.Trace(0, TraceMaskInformation, 0,
                           "%s; setHandle; Event Feature Invalidate not implemented by producer.",
                           textOf(displayName));
        return;
    }
    if (r != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(
            0, TraceMaskInformation, 0,
            "%s; setHandle; Event Feature Invalidate returned with %d. 'Feature Invalidate' not "
            "support.",
            textOf(displayName), r);
        return;
    }
    featureInvalidateRegistered = true;
    if (remoteDevice == nullptr || remoteDevice->getParser() == nullptr)
    {
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; setHandle; Event Feature Invalidate Thread was not activated, "
                           "because the Parser object is not available. No 'Feature Invalidate' "
                           "support activated.",
                           textOf(displayName));
        return;
    }
    r = featureInvalidation.Activate(remoteDevice, event);
    if (r != GC_ERR_SUCCESS)
        g_debugTrace.Trace(0, TraceMaskWarning, 0,
                           "%s; setHandle; Activate Event Feature Invalidate returned with error "
                           "%d. No 'Feature Invalidate' support activated.",
                           textOf(displayName), r);
    else
        g_debugTrace.Trace(0, TraceMaskInformation, 0,
                           "%s; setHandle; Event Feature Invalidate acivated.",
                           textOf(displayName));
}

GenTLError CDeviceObj::initPort()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkModuleCall(producer, deviceHandle, kNotInitialized, nullptr, nullptr,
                                       displayName, "initPort");
    if (check != GC_ERR_SUCCESS)
        return check;
    if (remoteDevice != nullptr)
        return GC_ERR_SUCCESS;
    remoteDevice = new (std::nothrow) CRemoteDeviceObj(this, producer, vendor);
    if (remoteDevice == nullptr)
    {
        reportError(GC_ERR_ERROR, displayName, "initPort", "Remote device ctor failed");
        return GC_ERR_ERROR;
    }
    PortHandle remotePort = nullptr;
    GenTLError r = GenTL_DevGetPort(producer, deviceHandle, &remotePort);
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, displayName, "initPort",
                                     "DevGetPort failed: %s - %s", r);
    remoteDevice->setHandle(remotePort);
    // Event features read through the device's event data port, which has no current event.
    if (CGenICamParser* remoteParser = remoteDevice->getParser())
        remoteParser->bindPortNodes(&eventPort);
    return GC_ERR_SUCCESS;
}

GenTLError CDeviceObj::getPort(CRemoteDeviceObj** remote)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check =
        checkModuleCall(producer, deviceHandle, kNotInitialized, remote,
                        "Invalid parameter, phRemoteDevice is NULL", displayName, "getPort");
    if (check != GC_ERR_SUCCESS)
        return check;
    GenTLError r = GC_ERR_SUCCESS;
    if (remoteDevice == nullptr)
    {
        r = initPort();
        if (r != GC_ERR_SUCCESS)
            g_debugTrace.Trace(0, TraceMaskError, 0, "%s; getPort; initPort failed with %d",
                               textOf(displayName), r);
    }
    *remote = remoteDevice;
    return r;
}

GenTLError CDeviceObj::close()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The invalidation worker uses the camera's node map: it ends before that goes.
    featureInvalidation.Deactivate();
    if (featureInvalidateRegistered)
    {
        unregisterEvent(EVENT_FEATURE_INVALIDATE);
        featureInvalidateRegistered = false;
    }
    delete remoteDevice;
    remoteDevice = nullptr;
    // The handle is closed once and then forgotten, so nothing reaches the producer through it
    // again.
    if (deviceHandle != nullptr && producer != nullptr)
    {
        GenTLError r = GenTL_DevClose(producer, deviceHandle);
        if (r != GC_ERR_SUCCESS)
            g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; DevClose returned with: %s - %s",
                               textOf(displayName), errorCodeName(r).get(),
                               getProducerErrorText(producer).c_str());
    }
    deviceHandle = nullptr;
    port.setPortHandle(nullptr);
    opened = false;
    if (!preOpenNodeMap)
        deinitializeNodeInterface();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; close", textOf(displayName));
    return GC_ERR_SUCCESS;
}

GenTLError CDeviceObj::getInfo(int command, int* type, void* buffer, uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkModuleCall(producer, deviceHandle, kNotInitialized, size,
                                       "Invalid parameter, iSize is NULL", displayName, "getInfo");
    if (check != GC_ERR_SUCCESS)
        return check;
    if (type == nullptr)
        return reportFailure(GC_ERR_INVALID_PARAMETER, displayName, "getInfo",
                             "Invalid parameter, iType is NULL");
    if (command == DEVICE_INFO_ACCESS_STATUS)
    {
        if (buffer == nullptr)
        {
            *size = sizeof(int32_t);
            return GC_ERR_SUCCESS;
        }
        if (*size < sizeof(int32_t))
        {
            reportError(GC_ERR_INVALID_PARAMETER, displayName, "getInfo",
                        "DevGetInfo for INFO_ACCESS_STATUS  failed: unexpected buffer size %d",
                        static_cast<int>(*size));
            return GC_ERR_INVALID_PARAMETER;
        }
        int32_t status = accessStatus;
        memcpy(buffer, &status, sizeof(status));
        return GC_ERR_SUCCESS;
    }
    size_t producerSize = static_cast<size_t>(*size);
    GenTLError r = GenTL_DevGetInfo(producer, deviceHandle, command, type, buffer, &producerSize);
    if (r == GC_ERR_NO_DATA)
    {
        *size = producerSize;
        return r;
    }
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, displayName, "getInfo", "DevGetInfo failed: %s - %s",
                                     r);
    *size = producerSize;
    return GC_ERR_SUCCESS;
}

GenTLError CDeviceObj::GetPayloadSize(uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkModuleCall(producer, deviceHandle, kNotInitialized, nullptr, nullptr,
                                       displayName, "GetPayloadSize");
    if (check != GC_ERR_SUCCESS)
        return check;
    if (!checkOpen("GetPayloadSize"))
        return GC_ERR_NOT_INITIALIZED;
    if (size == nullptr)
    {
        reportError(GC_ERR_INVALID_PARAMETER, displayName, "GetPayloadSize",
                    "Invalid parameter, iPayloadSize is NULL");
        return GC_ERR_INVALID_PARAMETER;
    }
    if (remoteDevice == nullptr)
        return GC_ERR_ERROR;
    try
    {
        CGenicamNode* node = remoteDevice->GetNode(KXAPI2::String("PayloadSize"));
        int64_t value = 0;
        const char* error = node != nullptr ? node->getValueInt(&value) : "node not available";
        if (error != nullptr)
        {
            reportError(GC_ERR_ERROR, displayName, "GetPayloadSize", "getValueInt failed '%s'",
                        error);
            return GC_ERR_ERROR;
        }
        *size = static_cast<uint64_t>(value);
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetPayloadSize; %llu",
                           textOf(displayName), static_cast<unsigned long long>(*size));
        return GC_ERR_SUCCESS;
    }
    catch (...)
    {
        reportError(GC_ERR_NOT_AVAILABLE, displayName, "GetPayloadSize", "Not supported.");
        CKxString text = getLastError(nullptr);
        throw Kxapi_NotAvailableException("deviceobj", __LINE__, "CDeviceObj::getPayloadSize",
                                          textOf(text));
    }
}

GenTLError CDeviceObj::GetCurrentEvent(void*, uint64_t)
{
    return GC_ERR_NOT_IMPLEMENTED;
}

template <typename T, typename Fetch>
GenTLError CDeviceObj::fetchFromRemote(const char* function, const std::string& traceTail, T** out,
                                       Fetch fetch)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!checkOpen(function))
        return GC_ERR_NOT_INITIALIZED;
    if (remoteDevice == nullptr || out == nullptr)
        return GC_ERR_ERROR;
    *out = fetch(remoteDevice);
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s", textOf(displayName),
                       traceTail.c_str());
    return *out != nullptr ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}

GenTLError CDeviceObj::GetRemoteNode(KXAPI2::String name, CGenicamNode** node)
{
    return fetchFromRemote(
        "GetRemoteNode", std::string("GetRemoteNode; '") + name.get() + "'", node,
        [&](CRemoteDeviceObj* remote) { return remote->GetNode(KXAPI2::String(name)); });
}

GenTLError CDeviceObj::GetRemoteNodeTree(NodeMap** out)
{
    return fetchFromRemote("GetRemoteNodeTree", "GetRemoteNodeTree; call", out,
                           [](CRemoteDeviceObj* remote) { return remote->GetNodeMap(); });
}

GenTLError CDeviceObj::GetRemoteNodeMapList(NodeMap** out)
{
    return fetchFromRemote("GetRemoteNodeMapList", "GetRemoteNodeMapList; call", out,
                           [](CRemoteDeviceObj* remote) { return remote->GetNodeMapFlat(); });
}

GenTLError CDeviceObj::GetRemoteConfigurationFile(CKxString* text)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!checkOpen("GetRemoteConfigurationFile"))
        return GC_ERR_NOT_INITIALIZED;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetRemoteConfigurationFile; call",
                       textOf(displayName));
    if (remoteDevice == nullptr)
        return GC_ERR_ERROR;
    return remoteDevice->GetConfigurationFile(text);
}

GenTLError CDeviceObj::StartRemoteStacking()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!checkOpen("StartRemoteStacking"))
        return GC_ERR_NOT_INITIALIZED;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; StartStacking; call", textOf(displayName));
    if (remoteDevice == nullptr)
        return GC_ERR_ERROR;
    return remoteDevice->startStacking();
}

GenTLError CDeviceObj::WriteRemoteStack()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!checkOpen("WriteRemoteStack"))
        return GC_ERR_NOT_INITIALIZED;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; WriteStack; call", textOf(displayName));
    if (remoteDevice == nullptr)
        return GC_ERR_ERROR;
    return remoteDevice->WriteStack();
}

GenTLError CDeviceObj::RegisterDeviceEvent(int type, EventHandle* event, int tag)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!opened)
    {
        reportError(GC_ERR_NOT_INITIALIZED, displayName, "RegisterDeviceEvent",
                    "The event interface is not inizialized. Possibly the object is not opened");
        return GC_ERR_NOT_INITIALIZED;
    }
    GenTLError r = registerEvent(type, event, tag);
    if (type == EVENT_REMOTE_DEVICE)
        eventParser = remoteDevice != nullptr ? remoteDevice->getParser() : parser;
    else
        eventParser = parser;
    return r;
}

CRemoteDeviceObj::CRemoteDeviceObj(CDeviceObj* parent, ProducerHandle producer, std::string vendor)
    : CGenTLModule("Device", producer, std::move(vendor)), portHandle(nullptr), parent(parent)
{
    displayName = "RemoteDeviceObj";
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; ctor", textOf(displayName));
}

CRemoteDeviceObj::~CRemoteDeviceObj()
{
    deinitializeNodeInterface();
}

void CRemoteDeviceObj::setHandle(PortHandle port)
{
    portHandle = port;
    bindPort(port);
    GenTLError r = initializeNodeInterface();
    if (r != GC_ERR_SUCCESS)
        reportError(r, displayName, "setHandle", "Node interface not initialized %d", r);
}
