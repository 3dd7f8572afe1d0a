// KXAPI2::Device: one camera of an interface, over its device module, which lives as long as
// the device and is opened and closed in place.
#include "tlconsumer/include/KXAPI2Device.h"

#include "tlconsumer/include/KXAPI2Interface.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"

using namespace PublicFrame;

namespace
{

// A text of the device, read from the open device module or through the interface.
struct DeviceInfo
{
    // Qualified name of the public getter; Access::info passes it to the call, so one constant
    // carries the name, the command and the texts of a getter together.
    const char* function;
    // The same command is asked on both paths. deviceInfo also tests it, to single out the serial
    // number.
    int command;
    InfoTexts fromDevice;
    InfoTexts fromInterface;
};

const DeviceInfo kGetVendor{
    "KXAPI2::Device::GetVendor",
    DEVICE_INFO_VENDOR,
    {"%s; GetVendor; %s", "%s; GetVendor; Device Vendor: %s"},
    {"%s; GetDeviceVendor; %s", "%s; GetDeviceVendor; Interface DeviceVendor: %s"}};
const DeviceInfo kGetModel{
    "KXAPI2::Device::GetModel",
    DEVICE_INFO_MODEL,
    {"%s; GetModel; %s", "%s; GetModel; Device Model: %s"},
    {"%s; GetDeviceModel; %s", "%s; GetDeviceModel; Interface DeviceModel: %s"}};
const DeviceInfo kGetTLType{
    "KXAPI2::Device::GetTLType",
    DEVICE_INFO_TLTYPE,
    {"%s; GetTLType; %s", "%s; GetTLType; Device TLType: %s"},
    {"%s; GetDeviceTLType; %s", "%s; GetDeviceTLType; Interface DeviceTLType: %s"}};
const DeviceInfo kGetDisplayName{
    "KXAPI2::Device::GetDisplayName",
    DEVICE_INFO_DISPLAYNAME,
    {"%s; GetDisplayName; %s", "%s; GetDisplayName; Device DisplayName: %s"},
    {"%s; GetDeviceDisplayName; %s", "%s; GetDeviceDisplayName; Interface DeviceDisplayName: %s"}};
const DeviceInfo kGetSerialNumber{
    "KXAPI2::Device::GetSerialNumber",
    DEVICE_INFO_SERIAL_NUMBER,
    {"%s; GetSerialNumber; %s", "%s; GetSerialNumber; Serial Number: %s"},
    {"%s; GetSerialNumber; %s", "%s; GetSerialNumber; Interface SerialNumber: %s"}};
// The device texts are null because deviceInfo is reached with this item only off the device path:
// GetID answers for an open device from the stored ID.
const DeviceInfo kGetID{"KXAPI2::Device::GetID",
                        DEVICE_INFO_ID,
                        {nullptr, nullptr},
                        {"%s; GetDeviceID; %s", "%s; GetDeviceID; Interface DeviceID: %s"}};

// The device module of a device, counted in on its registry's gate and checked there for as
// long as this lives.
class DeviceModuleCall
{
public:
    // The count on the gate is taken before the module is checked. In the other order
    // unregisterModule could withdraw the module between the check and its use.
    DeviceModuleCall(const ApiCheck& call, const DeviceData& data) : counted(g_deviceObjUsageGate)
    {
        // The check runs under the device module class but with the caller's function name, so a
        // failure still names the public method that was called.
        module = checkedDeviceModule(ApiCheck(kDeviceObjClass, call.function()), data.internal);
    }
    CDeviceObj* operator->() const { return module; }
    CDeviceObj& operator*() const { return *module; }

private:
    CApiCallGuard counted;
    CDeviceObj* module = nullptr;
};

// Reads on the device path while the device module is open, else through the interface.
bool onDevicePath(const DeviceData& data)
{
    // The pointer alone does not mean open, since the constructor already creates the module. It
    // can also be null, after DeviceList's vanished check has dropped it, so it is tested before
    // isOpen is called.
    return data.internal != nullptr && data.internal->isOpen();
}

// The parent interface's module, kept alive (counted on the interface's module slot) while
// this lives.
struct ParentModule
{
    // Moved in by parentModule, so the count taken there goes on after the return. The module
    // pointer is good only as long as this member lives.
    SlotUse use;
    CInterfaceObj* module;

    CInterfaceObj* operator->() const { return module; }
};

// The parent interface's module; without one (a closed or closing interface) the thread's
// pending error is thrown as -1002.
ParentModule parentModule(const ApiCheck& call, const DeviceData& data)
{
    InterfaceData& parent = interfaceRecord(data.parent);
    // The use is taken before the pointer is loaded: a withdrawal of the slot either waits for
    // this use or refuses it, so a module loaded under it cannot go away meanwhile.
    SlotUse use(&parent.internal);
    CInterfaceObj* module = use ? parent.internal.load() : nullptr;
    // A refused use and an empty slot both arrive here as null, so callers never see a
    // ParentModule without a module.
    if (module == nullptr)
        call.failWithLastError(GC_ERR_NOT_INITIALIZED);
    return {std::move(use), module};
}

// Enters a device module in the registry with a new stamp.
void registerModule(CDeviceObj* module)
{
    const CApiCallGuard counted(g_deviceObjUsageGate);
    // The stamp has to be in the module before it is registered, because checkedDeviceModule reads
    // it back from the live object when it checks the entry.
    module->registryStamp = objectStampNow();
    objectRegisterStamp(module, module->registryStamp, &g_deviceObjRegistry);
}

// Withdraws a device module from the registry once no call uses it; throws when it is not
// registered.
void unregisterModule(CDeviceObj* module, const char* function)
{
    {
        // The gate's lock covers only this check. Its block ends before the wait below, which
        // works on the same gate.
        std::lock_guard<KxCriticalSection> gate(g_deviceObjUsageGate.gateLock);
        checkedDeviceModule(ApiCheck(kDeviceObjClass, function), module);
    }
    // The entry is removed as a step of the wait and not ahead of it, since a call still counted
    // in may be using the module. The step reads the stamp from the module, so the module must not
    // be deleted before this returns.
    const UnusedGuard unused = waitUntilUnused(
        g_deviceObjUsageGate,
        [&] { objectUnregisterStamp(module, module->registryStamp, &g_deviceObjRegistry); });
}

// Picks the path once and uses the texts that belong to it. For example, GetVendor on a closed
// device asks the parent interface for DEVICE_INFO_VENDOR by the device's ID and uses
// fromInterface; on an open one it asks the device module and uses fromDevice.
KXAPI2::String deviceInfo(const ApiCall& call, const DeviceData& data, const DeviceInfo& item)
{
    if (!onDevicePath(data))
    {
        // Named, not a temporary, so that the interface module stays held for every query the
        // lambda makes.
        const ParentModule parent = parentModule(call, data);
        return infoText(call, parent->getTraceName(), item.fromInterface,
                        [&](int* type, void* buffer, uint64_t* size) {
                            return parent->getDeviceInfo(data.id.c_str(), item.command, type,
                                                         buffer, size, true);
                        });
    }
    const DeviceModuleCall module(call, data);
    std::string value;
    TextStep failed = TextStep::Size;
    // Reading is kept apart from infoResult here so that the status can be changed in between. The
    // interface path needs no such step and leaves its status, -1008 included, to infoText.
    GenTLError code = readInfoText([&](int* type, void* buffer, uint64_t* size)
                                   { return module->getInfo(item.command, type, buffer, size); },
                                   &value, &failed);
    // A device without a serial number answers its size query with -1008.
    if (code == GC_ERR_NO_DATA && failed == TextStep::Size &&
        item.command == DEVICE_INFO_SERIAL_NUMBER)
    {
        traceWarning("%s; GetSerialNumber; %s", text(module->getTraceName()),
                     "The device has no serial number.");
        // Only the serial number's size query is excused. The same -1008 for another command, or
        // at a later step of the reading, goes on to infoResult unchanged.
        code = 0;
    }
    return infoResult(call, module->getTraceName(), item.fromDevice, code, value);
}

// The access status texts of the two paths; null for a value that path does not accept.
const char* accessText(int32_t status, bool devicePath)
{
    static const char* const kInterfacePath[] = {"Unknown", "RW", "RO", "NA"};
    // An open device can only be RW or RO, so 0 and 3, which the interface path shows as "Unknown"
    // and "NA", give null here.
    if (devicePath)
        return status == 1 ? "RW" : status == 2 ? "RO" : nullptr;
    // The status is signed and comes from outside, so both ends are tested before it is used as an
    // index: 3 gives "NA", while -1 and 4 give null.
    return status >= 0 && status <= 3 ? kInterfacePath[status] : nullptr;
}

} // namespace

// Call it with g_deviceObjUsageGate held, by a count as in DeviceModuleCall or by its lock as in
// unregisterModule; otherwise the module could be withdrawn right after it passed.
CDeviceObj* checkedDeviceModule(const ApiCheck& check, CDeviceObj* module)
{
    return check.valid(module, g_deviceObjRegistry,
                       [](const CDeviceObj& live) { return live.registryStamp; });
}

template <> struct ApiAccess<KXAPI2::Device>
{
    // Dereferences the record without a check, so the device must be fully constructed and not yet
    // ended.
    static DeviceData& record(KXAPI2::Device* device) { return *device->record; }

    // Gives the event and node controls the addresses of the record's fields, not their values.
    // They therefore follow the module as it is created, replaced or cleared, and the record must
    // outlast their use of it.
    static void wire(KXAPI2::Device* device, DeviceData& data)
    {
        device->eventControl->moduleHolder = GenTLModuleSlot(&data.internal);
        device->eventControl->owner = device;
        // The event control reads this flag through the pointer at each register and unregister,
        // so an Open or Close takes effect there without any notice.
        device->eventControl->openFlag = &data.isOpen;
        device->nodeControl->moduleSlot = ModuleSlot(&data.internal);
        // A new record may lie where an ended owner left its slots withdrawn.
        SlotWithdrawal::reopen(&data.internal);
        SlotWithdrawal::reopen(&data.dataStreams);
    }

    template <class Body>
    static decltype(auto) call(KXAPI2::Device* device, const char* function, Body&& body)
    {
        return publicCall(kDeviceClass, function, device, &device->record,
                          std::forward<Body>(body));
    }

    // A device module operation: op(CDeviceObj&) gives a status; the call's result is what
    // result gives after it succeeded.
    template <class Op> static void onModule(KXAPI2::Device* device, const char* function, Op&& op)
    {
        call(device, function,
             [&](const ApiCall& call, DeviceData& data)
             {
                 // data.isOpen is not consulted: a closed device still has its module, and the
                 // status op returns decides whether the call is served.
                 const DeviceModuleCall module(call, data);
                 check(call, op(*module));
             });
    }

    // Under the device's ending: a close marks the device closed only at its end.
    static void open(KXAPI2::Device* device, const char* function, DeviceAccessFlags access)
    {
        const PublicEnding<DeviceData> ending(kDeviceClass, function, device, &device->record);
        ending.step(
            [&](const ApiCall& call, DeviceData& data)
            {
                CDeviceObj* module = nullptr;
                // The temporary ParentModule lives to the end of this statement, which holds the
                // interface module for the whole of OpenDevice.
                check(call, parentModule(call, data)->OpenDevice(data.id.c_str(), access, &module));
                // The constructor already obtained a module for this ID and the controls are wired
                // to its slot, so opening must give the same one back. The comparison comes before
                // the record is changed.
                if (data.internal != nullptr && data.internal != module)
                    call.fail(GC_ERR_ERROR, "Internal Device pointer is inconsistent!");
                // The slot is empty after DeviceList's vanished check has dropped an unregistered
                // module. The new one must be registered, or checkedDeviceModule would refuse it;
                // a module kept from the constructor is registered already.
                if (data.internal == nullptr)
                {
                    data.internal = module;
                    registerModule(module);
                }
                // Set last, so a failure in any step above leaves the flag as it was.
                data.isOpen = true;
            });
    }

    static KXAPI2::String info(KXAPI2::Device* device, const DeviceInfo& item)
    {
        return call(device, item.function,
                    [&](const ApiCall& call, DeviceData& data)
                    { return deviceInfo(call, data, item); });
    }

    // The open device's data streams closed (the hook of the stream layer), then its event
    // handler stopped and its registration ended, under the device's ending and outside every
    // gate. A closed device has neither.
    static void closeWork(KXAPI2::Device* device, const char* function, StreamWork streamWork)
    {
        const PublicEnding<DeviceData> ending(kDeviceClass, function, device, &device->record);
        // The step only fetches the hook. The hook is called later, outside the step, because it
        // may have to wait for stream threads that are themselves inside calls.
        const auto streams =
            ending.step([](const ApiCall&, DeviceData& data)
                        { return data.isOpen ? data.dataStreamWork.load() : nullptr; });
        // Asked separately because a null hook does not mean closed: an open device may have no
        // hook set, and its events must still be released.
        if (!ending.step([](const ApiCall&, DeviceData& data) -> bool { return data.isOpen; }))
            return;
        if (streams != nullptr)
            streams(device, streamWork);
        releaseDeviceEvents(device);
    }

    // The handler threads of the open device's data streams and events stopped (pause) or started
    // again, their registrations kept.
    static void pauseWork(KXAPI2::Device* device, const char* function, bool pause)
    {
        const PublicEnding<DeviceData> ending(kDeviceClass, function, device, &device->record);
        const auto streams =
            ending.step([](const ApiCall&, DeviceData& data)
                        { return data.isOpen ? data.dataStreamWork.load() : nullptr; });
        if (streams != nullptr)
            streams(device, pause ? StreamWork::Pause : StreamWork::Resume);
        // Reached for a closed device too, where it finds no handler event and does nothing.
        pauseDeviceHandler(device, pause);
    }
};

using Access = ApiAccess<KXAPI2::Device>;

DeviceData& deviceRecord(KXAPI2::Device* device)
{
    return Access::record(device);
}

void closeDeviceWork(KXAPI2::Device* device, const char* function, HeldClosings& held,
                     StreamWork streams)
{
    // Must come before the work: from here on new event registrations are refused, so none can
    // slip in after the release. The entry belongs to the caller's list and keeps refusing them
    // until the caller lets it go.
    held.emplace_back(device);
    reportedOnly([&] { Access::closeWork(device, function, streams); });
}

void pauseDeviceWork(KXAPI2::Device* device, const char* function, HeldClosings& held)
{
    // The caller's list keeps registrations refused beyond this call, so no new handler thread
    // starts while the device is paused.
    held.emplace_back(device);
    reportedOnly([&] { Access::pauseWork(device, function, true); });
}

void resumeDeviceWork(KXAPI2::Device* device, const char* function)
{
    // Takes no list: the refusal of registrations begun by pauseDeviceWork ends with the caller's
    // entry, not here.
    reportedOnly([&] { Access::pauseWork(device, function, false); });
}

namespace KXAPI2
{

Device::Device(String id, void* parent) : record(nullptr)
{
    constructPublic(kDeviceClass, this, record,
                    [&](DeviceData& data)
                    {
                        const ApiCheck frame(kDeviceClass.frame, "KXAPI2::Device::Device");
                        // The ID and the parent are stored first because parentModule and
                        // CreateDevice below read them from the record.
                        data.id = id.get();
                        // The argument must have been an Interface* before it became void*, as
                        // DeviceList's make passes it; a pointer to another base or derived type
                        // would not convert back correctly.
                        data.parent = static_cast<Interface*>(parent);
                        Access::wire(this, data);
                        // The interface module stays until the new device module is registered.
                        const ParentModule parent = parentModule(frame, data);
                        // The module is written straight into the slot that wire has just
                        // connected. Creating does not open: isOpen is left for Open to set.
                        check(frame, parent->CreateDevice(data.id.c_str(), &data.internal));
                        registerModule(data.internal);
                    });
}

Device::~Device()
{
    // The device's ending covers its events, its streams and its module.
    const Ending ending(this);
    // Held across the next two calls, so that a handler still running cannot register again
    // between the release and the end of the control.
    const EventsClosing registrations(this);
    // Comes while the module still exists, since ending the registration calls into it.
    releaseDeviceEvents(this);
    // Ended here and not left to the base destructor, which runs after the record is gone, while
    // the control still points at the record's module slot and open flag.
    endEventControl(this);
    destroyPublic(kDeviceClass, "KXAPI2::Device::~Device", this, record, NoStep(),
                  [](DeviceData& data)
                  {
                      // Set in tlconsumer/stream/PublicDataStream.cpp, a layer above.
                      if (data.endDataStreams != nullptr)
                          data.endDataStreams(data.dataStreams);
                      // Kept aside because the slot is cleared next, while the registry and the
                      // interface still need the pointer.
                      CDeviceObj* module = data.internal;
                      {
                          // Node calls under way end before the module goes; later ones find
                          // none.
                          const SlotWithdrawal withdrawn(&data.internal);
                          // Cleared while the slot is withdrawn, so whoever uses the slot once the
                          // withdrawal ends finds null and not the old module.
                          data.internal = nullptr;
                      }
                      if (module == nullptr)
                          return;
                      // Comes before the deletion, so that no call can pass the registry check
                      // with a module that is being deleted.
                      unregisterModule(module, "KXAPI2::Device::~Device");
                      const ApiCheck frame(kDeviceClass.frame, "KXAPI2::Device::~Device");
                      InterfaceData& parent = interfaceRecord(data.parent);
                      // The slot is read directly because parentModule would throw for a closed
                      // interface. Here that case only means that there is no interface module to
                      // hand the device module to.
                      const SlotUse use(&parent.internal);
                      if (CInterfaceObj* parentModule = use ? parent.internal.load() : nullptr)
                          parentModule->DeleteDevice(module);
                  });
}

void Device::Open()
{
    Access::open(this, "KXAPI2::Device::Open", DEVICE_ACCESS_CONTROL);
}

void Device::OpenReadOnly()
{
    Access::open(this, "KXAPI2::Device::OpenReadOnly", DEVICE_ACCESS_READONLY);
}

void Device::OpenExclusive()
{
    Access::open(this, "KXAPI2::Device::OpenExclusive", DEVICE_ACCESS_EXCLUSIVE);
}

// Works downwards: stream opens are shut out, then event registrations, then streams and events
// are closed, then node calls are shut out, and only then is the module closed. A device already
// closed is not answered early; the status of CloseDevice decides.
void Device::Close()
{
    const char* function = "KXAPI2::Device::Close";
    const PublicEnding<DeviceData> ending(kDeviceClass, function, this, &record);
    // Declared outside the block so that the status outlives the withdrawals and is checked only
    // after slots and registrations are usable again.
    GenTLError code = GC_ERR_SUCCESS;
    {
        // Stream opens under way end first and later ones fail until the module is closed, so
        // that no stream opens after the streams are closed.
        const SlotWithdrawal opens(
            ending.step([](const ApiCall&, DeviceData& data)
                        { return static_cast<const void*>(&data.dataStreams); }));
        // Event registrations under way end next; later ones fail until the module is closed.
        HeldClosings registrations;
        closeDeviceWork(this, function, registrations, StreamWork::Close);
        // Node calls under way end before the module closes (polls ended with the events).
        const SlotWithdrawal withdrawn(
            ending.step([](const ApiCall&, DeviceData& data)
                        { return static_cast<const void*>(&data.internal); }));
        CDeviceObj* module = ending.step(
            [](const ApiCall& call, DeviceData& data)
            {
                // The lock covers the check alone. A DeviceModuleCall would instead stay counted
                // in on the gate during the whole of CloseDevice.
                std::lock_guard<KxCriticalSection> gate(g_deviceObjUsageGate.gateLock);
                return checkedDeviceModule(ApiCheck(kDeviceObjClass, call.function()),
                                           data.internal);
            });
        // The returned ParentModule carries its slot use out of the step, which holds the
        // interface module until the block ends.
        const ParentModule parent = ending.step([](const ApiCall& call, DeviceData& data)
                                                { return parentModule(call, data); });
        code = parent->CloseDevice(module);
    }
    ending.step(
        [&](const ApiCall& call, DeviceData& data)
        {
            // A failed close throws here, so isOpen stays true and the device still counts as
            // open.
            check(call, code);
            data.isOpen = false;
        });
}

// Reads the record's flag and not the module's own isOpen, which is what onDevicePath goes by.
bool Device::IsOpen()
{
    return Access::call(this, "KXAPI2::Device::IsOpen",
                        [](const ApiCall&, DeviceData& data) -> bool { return data.isOpen; });
}

String Device::GetAccessStatus()
{
    return Access::call(
        this, "KXAPI2::Device::GetAccessStatus",
        [](const ApiCall& call, DeviceData& data)
        {
            int32_t status = 0;
            int32_t type = 0;
            // Tells the query how large the buffer is: 4 bytes for the 32-bit status.
            uint64_t size = sizeof(status);
            // Decided once, so that the query, the accepted values and the trace texts below all
            // belong to the same path.
            const bool devicePath = onDevicePath(data);
            // Outlives both branches, because the guards that hold the modules end with them and
            // the traces below still need the name.
            CKxString name;
            if (devicePath)
            {
                const DeviceModuleCall module(call, data);
                name = module->getTraceName();
                if (const GenTLError code =
                        module->getInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size))
                    failTraced(call, code, "%s; GetAccessStatus; %s", name);
            }
            else
            {
                const ParentModule parent = parentModule(call, data);
                name = parent->getTraceName();
                if (const GenTLError code = parent->getDeviceInfo(
                        data.id.c_str(), DEVICE_INFO_ACCESS_STATUS, &type, &status, &size, true))
                    failTraced(call, code, "%s; GetDeviceAccessStatus; %s", name);
            }
            const char* shown = accessText(status, devicePath);
            if (shown == nullptr)
            {
                traceError(devicePath ? "%s; GetDeviceAccessStatus; Device returns an unexpected "
                                        "access status %d. For open devices only 'RW' and 'RO' "
                                        "is possible."
                                      : "%s; GetDeviceAccessStatus; Interface The GenTL producer "
                                        "returns an unexpected access status %d.",
                           text(name), static_cast<int>(status));
                // Reached for example when an open device answers 3: accessText gives null, the
                // number is traced, and the caller gets an exception instead of a text.
                call.failWithLastError(GC_ERR_NOT_AVAILABLE);
            }
            traceInfo(devicePath ? "%s; GetAccessStatus; Device AccessStatus: %s"
                                 : "%s; GetDeviceAccessStatus; Interface DeviceAccessStatus: %s",
                      text(name), shown);
            return String(shown);
        });
}

Interface* Device::GetParent()
{
    return Access::call(this, "KXAPI2::Device::GetParent",
                        [](const ApiCall& call, DeviceData& data)
                        {
                            // The module serves only the trace, but its check still applies: an
                            // open module that is not registered makes the call fail. The answer
                            // is the pointer given to the constructor, open or closed.
                            if (onDevicePath(data))
                            {
                                const DeviceModuleCall module(call, data);
                                traceInfo("%s; GetParent; Interface* 0x%s",
                                          text(module->getTraceName()),
                                          KxPlatform::PointerText(data.parent).c_str());
                            }
                            return data.parent;
                        });
}

String Device::GetID()
{
    return Access::call(this, kGetID.function,
                        [](const ApiCall& call, DeviceData& data)
                        {
                            // Only a device off the device path asks the interface for its ID; an
                            // open one returns the stored ID and uses the module just for the
                            // trace name.
                            if (!onDevicePath(data))
                                return deviceInfo(call, data, kGetID);
                            const DeviceModuleCall module(call, data);
                            traceInfo("%s; GetID; Device Id: %s", text(module->getTraceName()),
                                      data.id.c_str());
                            return String(data.id.c_str());
                        });
}

String Device::GetVendor()
{
    return Access::info(this, kGetVendor);
}

String Device::GetModel()
{
    return Access::info(this, kGetModel);
}

String Device::GetSerialNumber()
{
    return Access::info(this, kGetSerialNumber);
}

String Device::GetTLType()
{
    return Access::info(this, kGetTLType);
}

String Device::GetDisplayName()
{
    return Access::info(this, kGetDisplayName);
}

uint64_t Device::GetPayloadSize()
{
    // A failed status throws inside onModule, so this 0 is never returned in place of an error.
    uint64_t size = 0;
    Access::onModule(this, "KXAPI2::Device::GetPayloadSize",
                     [&](CDeviceObj& module) { return module.GetPayloadSize(&size); });
    return size;
}

void* Device::GetReserved()
{
    // Returns the address of the device's own record, which stays owned by the device and is good
    // only while the device lives.
    return Access::call(this, "KXAPI2::Device::GetReserved",
                        [](const ApiCall&, DeviceData& data) -> void* { return &data; });
}

Node* Device::GetRemoteNode(String name)
{
    CGenicamNode* node = nullptr;
    Access::onModule(this, "KXAPI2::Device::GetRemoteNode",
                     [&](CDeviceObj& module) { return module.GetRemoteNode(name, &node); });
    // CGenicamNode converts to Node here by the language's pointer conversion, which keeps a null
    // pointer null.
    return node;
}

NodeMap* Device::GetRemoteNodeList()
{
    ::NodeMap* map = nullptr;
    // The module works with the global NodeMap, while the unqualified name in this namespace is
    // the API's; the return converts one to the other.
    Access::onModule(this, "KXAPI2::Device::GetRemoteNodeList",
                     [&](CDeviceObj& module) { return module.GetRemoteNodeMapList(&map); });
    return map;
}

NodeMap* Device::GetRemoteNodeTree()
{
    ::NodeMap* map = nullptr;
    // Differs from GetRemoteNodeList only in the module call, so a change to one usually concerns
    // the other.
    Access::onModule(this, "KXAPI2::Device::GetRemoteNodeTree",
                     [&](CDeviceObj& module) { return module.GetRemoteNodeTree(&map); });
    return map;
}

String Device::GetRemoteConfigurationFile()
{
    CKxString description;
    Access::onModule(this, "KXAPI2::Device::GetRemoteConfigurationFile",
                     [&](CDeviceObj& module)
                     { return module.GetRemoteConfigurationFile(&description); });
    // The String is built from the local text before that is destroyed.
    return String(text(description));
}

void Device::StartStacking()
{
    // Nothing about stacking is kept in the record; its state lies with the module.
    Access::onModule(this, "KXAPI2::Device::StartStacking",
                     [](CDeviceObj& module) { return module.StartRemoteStacking(); });
}

void Device::WriteStack()
{
    // No order with StartStacking is tested here; the status of WriteRemoteStack alone tells
    // whether the call was accepted.
    Access::onModule(this, "KXAPI2::Device::WriteStack",
                     [](CDeviceObj& module) { return module.WriteRemoteStack(); });
}

} // namespace KXAPI2
