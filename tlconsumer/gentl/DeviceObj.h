#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/FeatureInvalidate.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

class CInterfaceObj;
class CRemoteDeviceObj;

using DeviceAccessStatus = int32_t;

// Custom device-information command: a device handle for node access before opening.
constexpr int32_t kDeviceInfoPreOpenHandle = 1001;

// One GenTL device module: the device handle, the producer's device node map and the remote
// device (the camera behind the device's port) with the camera's node map.
class CDeviceObj : public CGenTLModule
{
public:
    CDeviceObj(CInterfaceObj* parent, CKxString deviceId, ProducerHandle producer,
               std::string vendor);
    ~CDeviceObj() override;

    // Binds a device handle: port, device node map and, once an access status is known, the
    // display name.
    void setHandle(DeviceHandle handle);
    // The open sequence after IFOpenDevice succeeded.
    void setHandle(DeviceHandle handle, DeviceAccessFlags flags);
    GenTLError close();

    void* getHandle() override { return deviceHandle; }

    GenTLError getInfo(int command, int* type, void* buffer, uint64_t* size);
    GenTLError GetPayloadSize(uint64_t* size);
    GenTLError GetCurrentEvent(void* event, uint64_t timeout);

    // The remote device, made on first use.
    GenTLError getPort(CRemoteDeviceObj** remote);
    GenTLError initPort();

    // Access to the camera's node map of an opened device.
    GenTLError GetRemoteNode(KXAPI2::String name, CGenicamNode** node);
    GenTLError GetRemoteNodeTree(NodeMap** out);
    GenTLError GetRemoteNodeMapList(NodeMap** out);
    GenTLError GetRemoteConfigurationFile(CKxString* text);
    GenTLError StartRemoteStacking();
    GenTLError WriteRemoteStack();

    virtual GenTLError RegisterDeviceEvent(int type, EventHandle* event, int tag);
    GenTLError RegisterModuleEvent(int eventType, EventHandle* out, int tag) override
    {
        return RegisterDeviceEvent(eventType, out, tag);
    }

    CKxString getTraceName() const { return displayName; }
    CKxString getDeviceID() const { return deviceId; }
    CInterfaceObj* getParent() const { return parent; }
    CRemoteDeviceObj* getRemoteDevice() const { return remoteDevice; }
    bool isOpen() const { return opened; }
    bool hasPreOpenNodeMap() const { return preOpenNodeMap; }
    DeviceAccessStatus getAccessStatus() const { return accessStatus; }
    // The port of the event features of the camera's node map (no current event).
    CGenicamEventPortCon* getEventPort() { return &eventPort; }
    // True while the worker applies the producer's feature invalidations.
    bool isFeatureInvalidationActive() const { return featureInvalidation.IsRunning(); }

    // Written and read only by the public device classes.
    int64_t registryStamp = 0;

private:
    // Check of the remote operations: -1002 reported when not open.
    bool checkOpen(const char* function);
    void readDisplayName();
    // Registers the feature-invalidate event and starts its worker on the camera's node map.
    void activateFeatureInvalidation();
    // Open check, then what fetch takes from the remote device, traced; -1001 when there is
    // nothing.
    template <typename T, typename Fetch>
    GenTLError fetchFromRemote(const char* function, const std::string& traceTail, T** out,
                               Fetch fetch);

    DeviceHandle deviceHandle;
    CInterfaceObj* parent;
    CRemoteDeviceObj* remoteDevice;
    std::recursive_mutex lock;
    CGenicamEventPortCon eventPort;
    CFeatureInvalidateControl featureInvalidation;
    // Event type 2 is registered on the device handle (from opening to closing).
    bool featureInvalidateRegistered;
    CKxString deviceId;
    // Also read without the lock (isOpen, getAccessStatus).
    std::atomic<bool> opened;
    std::atomic<DeviceAccessStatus> accessStatus;
    bool preOpenNodeMap;
};

// The camera behind a device's port; its node map is built from the camera's own description.
class CRemoteDeviceObj : public CGenTLModule
{
public:
    CRemoteDeviceObj(CDeviceObj* parent, ProducerHandle producer, std::string vendor);
    ~CRemoteDeviceObj() override;

    void setHandle(PortHandle port);
    void* getHandle() override { return portHandle; }
    CDeviceObj* getParent() const { return parent; }

private:
    PortHandle portHandle;
    CDeviceObj* parent;
};
