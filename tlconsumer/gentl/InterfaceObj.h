#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

class CProducerObj;
class CDeviceObj;

// One opened GenTL interface module of a system: the interface handle, the interface node map
// and the device objects made on it.
class CInterfaceObj : public CGenTLModule
{
public:
    CInterfaceObj(CProducerObj* parent, ProducerHandle library, CKxString ifaceId,
                  std::string vendor);
    ~CInterfaceObj() override;

    void setHandle(InterfaceHandle handle);
    // Closes the devices, then the interface handle (IFClose). -1099 when the producer refuses:
    // the interface stays open and a later close tries again.
    GenTLError close();
    // After the system was closed, which closed this interface and its devices in the producer:
    // their handles and node maps are dropped without a producer call; the objects stay.
    void closedWithSystem();
    // Adds this interface's lock and its devices' to held, so that none of their calls runs until
    // the caller lets them go.
    void lockWithDevices(std::vector<std::unique_lock<std::recursive_mutex>>& held);
    // stopEvents of every device.
    void stopDeviceEvents(bool stop);
    void* getHandle() override { return ifaceHandle; }
    std::unique_lock<std::recursive_mutex> handleLock() override
    {
        return std::unique_lock<std::recursive_mutex>(lock);
    }
    InterfaceHandle getInterfaceHandle() const { return ifaceHandle; }
    CKxString getID() const { return ifaceId; }
    CKxString getTraceName() const { return getDisplayName(); }
    CProducerObj* getParent() const { return parent; }

    // Interface information; a null buffer asks for the size.
    GenTLError getInfo(int command, int* type, void* buffer, uint64_t* size);
    GenTLError GetNumDevices(uint32_t* count);
    GenTLError GetDeviceID(uint32_t index, CKxString* id);
    // Information on a device that need not be open; a producer failure is recorded as the last
    // error only when report is set.
    GenTLError getDeviceInfo(const char* deviceId, int command, int* type, void* buffer,
                             uint64_t* size, bool report);
    GenTLError getDeviceInfo(const char* deviceId, int command, int* type, void* buffer,
                             uint64_t* size);
    GenTLError UpdateDeviceList(bool8_t* changed, uint64_t timeoutMs);
    GenTLError OpenDevice(const char* deviceId, DeviceAccessFlags flags, CDeviceObj** device);
    GenTLError CloseDevice(CDeviceObj* device);
    GenTLError CreateDevice(const char* deviceId, CDeviceObj** device);
    GenTLError DeleteDevice(CDeviceObj* device);
    size_t getNumDeviceObjects();

private:
    // Checks of a method that needs the interface handle: producer module, handle, output.
    GenTLError checkHandles(const ModuleCall& call, const void* output, const char* outputText);
    GenTLError queryInfo(const char* function, const char* deviceId, int command, int* type,
                         void* buffer, uint64_t* size, bool report);
    bool isListed(CDeviceObj* device) const;

    ProducerHandle library;
    InterfaceHandle ifaceHandle;
    CProducerObj* parent;
    std::vector<CDeviceObj*> devices;
    std::recursive_mutex lock;
    CKxString ifaceId;
};
