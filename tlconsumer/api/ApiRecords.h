// Private records of the public system, interface, device and event-control objects, and the
// gates and registries of their classes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Events.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2Interface.h"
#include "tlconsumer/include/KXAPI2String.h"
#include "tlconsumer/include/KXAPI2System.h"
#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/api/NodeControlData.h"
#include "tlconsumer/api/PublicFrame.h"

class CDeviceObj;
class CEventObj;
class CGenTLModule;
class CInterfaceObj;
class CProducerObj;

// The entries of a public list, by ID in the order of KXAPI2::String.
template <class Element> using ObjectMap = std::map<KXAPI2::String, Element*, KXAPI2::StringLess>;

struct SystemListData
{
    ObjectMap<KXAPI2::System> map;
    // Held while map is read or changed (ApiLists::held).
    mutable std::mutex lock;
    int64_t creationStamp = 0;
};

struct SystemData
{
    // First field: the event control and node access read the producer through the record.
    CProducerObj* producer = nullptr;
    std::atomic<bool> isOpen{false};
    // Made by a caller from a producer path: the system list never deletes it.
    bool standAlone = false;
    int64_t creationStamp = 0;
};

template <class Element, class Owner> struct ListData
{
    ObjectMap<Element> map;
    // Held while map is read or changed (ApiLists::held).
    mutable std::mutex lock;
    Owner* owner = nullptr;
    int64_t creationStamp = 0;
};

// The elements of a list in ID order, read under its lock: each is checked again by the call
// that uses it.
template <class Element, class Owner>
std::vector<Element*> listedElements(const ListData<Element, Owner>& list)
{
    std::vector<Element*> elements;
    const std::lock_guard<std::mutex> held(list.lock);
    for (const auto& entry : list.map)
        elements.push_back(entry.second);
    return elements;
}

struct InterfaceListData : ListData<KXAPI2::Interface, KXAPI2::System>
{
};

struct DeviceListData : ListData<KXAPI2::Device, KXAPI2::Interface>
{
};

struct InterfaceData
{
    KXAPI2::System* parent = nullptr;
    // The interface module while the interface is open.
    std::atomic<CInterfaceObj*> internal{nullptr};
    std::string id;
    std::atomic<bool> isOpen{false};
    int64_t creationStamp = 0;
};

// What a close asks of a device's open data streams: their handler threads stopped with their
// registrations kept (Pause) or started again (Resume), the streams closed (Close), or marked
// closed without the producer, which closed them with the system (ClosedWithSystem).
enum class StreamWork
{
    Pause,
    Resume,
    Close,
    ClosedWithSystem
};

struct DeviceData
{
    KXAPI2::Interface* parent = nullptr;
    // The device module, from construction to the end of the device.
    CDeviceObj* internal = nullptr;
    std::string id;
    std::atomic<bool> isOpen{false};
    int64_t creationStamp = 0;
    // The data stream list, made by the first GetDataStreams; the device's end hands it to
    // endDataStreams (which deletes its streams) before the device module goes; a close of the
    // device or its system hands the device to dataStreamWork (which closes its open streams, or
    // pauses and resumes their handler threads), outside every gate.
    // All set in tlconsumer/stream/PublicDataStream.cpp, a layer above this one.
    // Its address is also the slot a stream's open counts on (SlotUse): a device's close
    // withdraws it first.
    KXAPI2::DataStreamList* dataStreams = nullptr;
    void (*endDataStreams)(KXAPI2::DataStreamList* list) = nullptr;
    std::atomic<void (*)(KXAPI2::Device* device, StreamWork work)> dataStreamWork{nullptr};
};

using GenTLModuleSlot = ModuleSlotOf<CGenTLModule>;

// The caller's handler of an event control with its user object, replaced as one pair while a
// handler thread reads it: a delivery takes one copy and calls through that.
class HandlerBinding
{
public:
    struct Pair
    {
        void (*function)() = nullptr;
        void* user = nullptr;
    };

    Pair load() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return pair;
    }
    void store(Pair next)
    {
        std::lock_guard<std::mutex> guard(lock);
        pair = next;
    }
    // Forgets the handler and keeps the user object, or the other way round, in one step.
    void clearFunction()
    {
        std::lock_guard<std::mutex> guard(lock);
        pair.function = nullptr;
    }
    void clearUser()
    {
        std::lock_guard<std::mutex> guard(lock);
        pair.user = nullptr;
    }

private:
    mutable std::mutex lock;
    Pair pair;
};

// The polls that wait on a control's module, and the lock under which a poll counts itself in
// and a registration that would add a second wait looks for them. Shared with the polls: one
// that outlives its control counts itself out here.
struct EventPolls
{
    std::mutex lock;
    int32_t waiting = 0;
};

struct EventControlData
{
    // The owner's slot of its module object; empty while the owner has no module.
    GenTLModuleSlot moduleHolder;
    void* owner = nullptr;
    EventHandle eventHandle = nullptr;
    std::atomic<int32_t> mode{KXAPI2::Events::Polling};
    // The owner's open flag.
    const std::atomic<bool>* openFlag = nullptr;
    int64_t creationStamp = 0;
    HandlerBinding handler;
    // The handler's event while a handler is registered; a poll reads it during a release.
    std::atomic<void*> handlerEvent{nullptr};
    // What the handler thread calls (the handler and its event), made with the handler event.
    void* handlerRun = nullptr;
    // Closes or ends of the owner under way (EventsClosing): registrations are refused (-1002).
    int32_t closings = 0;
    const std::shared_ptr<EventPolls> polls = std::make_shared<EventPolls>();
};

// Gates and registries, in the order they are built.
extern ObjectValidMap g_systemListRecordRegistry;
extern ObjectValidMap g_systemListObjectRegistry;
extern UsageGate g_systemListUsageGate;
extern ObjectValidMap g_systemRecordRegistry;
extern ObjectValidMap g_systemObjectRegistry;
extern UsageGate g_systemUsageGate;
extern ObjectValidMap g_interfaceListRecordRegistry;
extern ObjectValidMap g_interfaceListObjectRegistry;
extern UsageGate g_interfaceListUsageGate;
extern ObjectValidMap g_interfaceRecordRegistry;
extern ObjectValidMap g_interfaceObjectRegistry;
extern UsageGate g_interfaceUsageGate;
extern ObjectValidMap g_deviceListRecordRegistry;
extern ObjectValidMap g_deviceListObjectRegistry;
extern UsageGate g_deviceListUsageGate;
extern ObjectValidMap g_deviceRecordRegistry;
extern ObjectValidMap g_deviceObjectRegistry;
extern UsageGate g_deviceUsageGate;
// Device modules (CDeviceObj) of live devices, with their registryStamp.
extern ObjectValidMap g_deviceObjRegistry;
extern UsageGate g_deviceObjUsageGate;
extern ObjectValidMap g_eventControlRecordRegistry;
extern ObjectValidMap g_eventControlObjectRegistry;
extern UsageGate g_eventControlUsageGate;
extern ObjectValidMap g_pnpEventRecordRegistry;
extern ObjectValidMap g_pnpEventObjectRegistry;
extern UsageGate g_pnpEventUsageGate;
extern ObjectValidMap g_deviceEventRecordRegistry;
extern ObjectValidMap g_deviceEventObjectRegistry;
extern UsageGate g_deviceEventUsageGate;

extern const PublicClass kSystemListClass;
extern const PublicClass kSystemClass;
extern const PublicClass kInterfaceListClass;
extern const PublicClass kInterfaceClass;
extern const PublicClass kDeviceListClass;
extern const PublicClass kDeviceClass;
// The event controls share one gate and registries; each class names itself in its checks.
extern const PublicClass kEventControlClass;
extern const PublicClass kInterfaceEventControlClass;
extern const PublicClass kDeviceEventControlClass;
extern const PublicClass kPnPEventClass;
extern const PublicClass kDeviceEventClass;
// Checks of a device's module in g_deviceObjRegistry.
extern const ApiClass kDeviceObjClass;

// A device module checked in g_deviceObjRegistry (with its registryStamp); throws the -1098
// failure of the check.
CDeviceObj* checkedDeviceModule(const ApiCheck& check, CDeviceObj* module);

// The event object of an event checked in its class's registries (a failed check throws its
// -1098 failure under function); the event is not held after the check.
CEventObj& checkedEventObject(KXAPI2::Events::PnPEvent* event, const char* function);
CEventObj& checkedEventObject(KXAPI2::Events::DeviceEvent* event, const char* function);
// The event object of an event that only its owner uses (an event control's handler event).
CEventObj& ownEventObject(KXAPI2::Events::PnPEvent* event);
CEventObj& ownEventObject(KXAPI2::Events::DeviceEvent* event);

// The release of an owner's event registration before it closes or goes: the handler thread
// stopped and its event deleted, the event type unregistered at the module (a refusal is only
// traced), mode 0. Nothing to do while the mode is 0 without a handler. Never throws.
void releasePnPEvents(KXAPI2::Events::EventControl* control);
void releaseDeviceEvents(KXAPI2::Events::EventControl* control);
// The event control of an owner that closes or ends: its ending is held and its registrations
// are refused (-1002) for as long as this lives, so a registration either ends before the
// release or fails. Null for an ended control.
class EventsClosing
{
public:
    explicit EventsClosing(KXAPI2::Events::EventControl* control);
    ~EventsClosing();
    EventsClosing(const EventsClosing&) = delete;
    EventsClosing& operator=(const EventsClosing&) = delete;

private:
    KXAPI2::Events::EventControl* control;
    std::unique_ptr<PublicEnding<EventControlData>> ending;
};
using HeldClosings = std::deque<EventsClosing>;
// The handler thread of an owner's event control stopped (pause) or started again, its
// registration kept: a refused close starts it again. Called from that handler itself, they
// leave its thread running. Never throws.
void pausePnPHandler(KXAPI2::Events::EventControl* control, bool pause);
void pauseDeviceHandler(KXAPI2::Events::EventControl* control, bool pause);
// Before the producer closes a device, an interface or a system with it, nothing may work on
// them any more: closeDeviceWork stops the device's event handler and ends its registration
// after closing its open data streams; closeInterfaceWork does that for every listed device,
// then for the interface's PnP handler; streams says what happens to the open data streams
// (Close, or ClosedWithSystem once the producer has closed them). Each first holds the event
// controls of what it closes closing in held, which the caller keeps until the producer has
// closed the module. A system's close first only pauses the handlers of its subtree
// (pauseInterfaceWork), so that a refused close starts them again (resumeInterfaceWork). Afterwards
// closedWithSystem marks the interface and its devices closed. function names the call in reports.
// Never throw: failures stay in their reports. None may run inside a counted call.
void closeDeviceWork(KXAPI2::Device* device, const char* function, HeldClosings& held,
                     StreamWork streams);
void closeInterfaceWork(KXAPI2::Interface* iface, const char* function, HeldClosings& held,
                        StreamWork streams);
void pauseDeviceWork(KXAPI2::Device* device, const char* function, HeldClosings& held);
void resumeDeviceWork(KXAPI2::Device* device, const char* function);
void pauseInterfaceWork(KXAPI2::Interface* iface, const char* function, HeldClosings& held);
void resumeInterfaceWork(KXAPI2::Interface* iface, const char* function);
void closedWithSystem(KXAPI2::Interface* iface, const char* function);
// Runs op, a step of a close that goes on whatever happens to it: a failure stays in its report.
template <class Op> void reportedOnly(Op&& op) noexcept
{
    try
    {
        std::forward<Op>(op)();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
}

// Ends an owner's event control before the owner's record goes (its calls read the owner's module
// slot there); its own destructor then has nothing left to do.
void endEventControl(KXAPI2::Events::EventControl* control);

// The records of live objects, read without a call of their own (the caller knows the object
// lives: it owns it, or it is the object's parent).
InterfaceData& interfaceRecord(KXAPI2::Interface* iface);
DeviceData& deviceRecord(KXAPI2::Device* device);

// The producer of a system, for its interfaces: a system unloads its producer only after its
// interfaces are gone, each once its calls have ended.
CProducerObj& interfaceProducer(KXAPI2::System* system);

// Runs op(CProducerObj&) on the producer of a system, counted in on the system class meanwhile
// (so the system is not unloaded under it). Throws the system's validity failure.
template <class Op> decltype(auto) withProducer(KXAPI2::System* system, Op&& op)
{
    const CApiCallGuard counted(g_systemUsageGate);
    auto* data = static_cast<SystemData*>(system->GetReserved());
    return std::forward<Op>(op)(*data->producer);
}

// Takes a stand-alone system that is being destroyed out of the system list, once its calls (an
// Add among them) have ended and before its record goes. Never throws.
void leaveSystemList(KXAPI2::System* system);

// The producer search path's value when the current system list was made.
extern CKxString savedGenTLPath;
