#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/FeatureInvalidate.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

class CDataStreamObj;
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
    // Closes the bound handle once; a node map made before opening stays, bound to its own
    // handle again. -1099 when the producer refuses DevClose: the device stays open.
    GenTLError close();
    // After the interface was closed, which closed this device in the producer: close without a
    // producer call; the handle made before opening is gone too.
    void closedWithInterface();
    // Stops the feature-invalidation worker and unregisters its event (before the system
    // closes), or, with stop false, sets them up again on an open device.
    void stopEvents(bool stop);
    // The device's lock, taken: none of its calls runs while the caller holds it.
    std::unique_lock<std::recursive_mutex> holdLock()
    {
        return std::unique_lock<std::recursive_mutex>(lock);
    }

    void* getHandle() override { return deviceHandle; }
    std::unique_lock<std::recursive_mutex> handleLock() override { return holdLock(); }

    GenTLError getInfo(int command, int* type, void* buffer, uint64_t* size);
    GenTLError GetPayloadSize(uint64_t* size);
    GenTLError GetCurrentEvent(void* event, uint64_t timeout);

    // The producer's data streams of this device: their number and the ID at an index.
    GenTLError GetNumDataStreams(uint32_t* count);
    GenTLError GetDataStreamID(uint32_t index, CKxString* id);
    // Opens a data stream by ID (DevOpenDataStream) into a new stream object of this device.
    // -1004 when the device has that stream open or is closing it, -1009 for a null out, -1099
    // when the producer refuses.
    // Both defined in tlconsumer/stream/DeviceDataStreams.cpp, beside the stream object.
    GenTLError OpenDataStream(CKxString id, CDataStreamObj** stream);
    // Closes a stream of this device and deletes its object; -1009 for one it does not hold.
    // -1099 when the producer refuses DSClose: the stream stays open unless keepRefused is
    // false, when its object goes all the same.
    GenTLError CloseDataStream(CDataStreamObj* stream, bool keepRefused = true);
    // True when stream is a data stream object of this device.
    bool holdsDataStream(const CDataStreamObj* stream);
    // Deletes the stream objects a device still holds when it is deleted (a stream object is
    // freed by its close or by its device's deletion); set by the stream layer.
    static void (*deleteDataStreams)(std::vector<CDataStreamObj*>& streams);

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

    CKxString getTraceName() const { return getDisplayName(); }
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
    // close, with DevClose on the handle when closeHandle is set; final (the destructor's) goes
    // on past a refused DevClose.
    GenTLError shutDown(bool closeHandle, bool final = false);
    // Check of the remote operations: -1002 reported when not open.
    bool checkOpen(const char* function);
    // Registers the feature-invalidate event and starts its worker on the camera's node map.
    void activateFeatureInvalidation();
    // Open check, then what fetch takes from the remote device, traced with traceText; -1001
    // when there is nothing.
    template <typename T, typename Fetch>
    GenTLError fetchFromRemote(const char* function, const std::string& traceText, T** out,
                               Fetch fetch);
    // Open check, the trace line "call" under traceFunction, then operation on the remote device;
    // -1001 without one.
    template <typename Operation>
    GenTLError onRemote(const char* function, const char* traceFunction, Operation operation);

    // The handle bound now; the handle made for node access before opening (kept until the
    // interface closes); the handle that close still has to close.
    DeviceHandle deviceHandle;
    DeviceHandle preOpenHandle;
    DeviceHandle handleToClose;
    CInterfaceObj* parent;
    // Opened here, in opening order; owned until CloseDataStream.
    std::vector<CDataStreamObj*> dataStreams;
    // Taken out of dataStreams by a CloseDataStream still closing them at the producer: their
    // streams are still open there.
    std::vector<CDataStreamObj*> closingStreams;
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
    bool openedBefore;
};

// The camera behind a device's port; its node map is built from the camera's own description.
class CRemoteDeviceObj : public CGenTLModule
{
public:
    CRemoteDeviceObj(CDeviceObj* parent, ProducerHandle producer, std::string vendor);
    ~CRemoteDeviceObj() override;

    void setHandle(PortHandle port);
    // Binds the port to the handle again, or lets it go (no producer call reaches it).
    void bindPortHandle(bool bound);
    void* getHandle() override { return portHandle; }
    CDeviceObj* getParent() const { return parent; }

private:
    PortHandle portHandle;
    CDeviceObj* parent;
};
