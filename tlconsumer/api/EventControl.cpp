// KXAPI2::Events::EventControl: event registration on the module of the object that carries it.
#include "tlconsumer/include/KXAPI2Events.h"

#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/gentl/GenTLModule.h"

using namespace PublicFrame;

namespace
{

// The lowest custom GenTL event type; GenTL event types are 32 bits wide.
constexpr uint64_t kFirstCustomEvent = 1000;
constexpr uint64_t kLastEventType = 0xFFFFFFFFu;

} // namespace

template <> struct ApiAccess<KXAPI2::Events::EventControl>
{
    template <class Body>
    static decltype(auto) call(KXAPI2::Events::EventControl* control, const PublicClass& cls,
                               const char* function, Body&& body)
    {
        return publicCall(cls, function, control, &control->eventControl, std::forward<Body>(body));
    }
};

namespace
{

// Checks of every register and unregister operation, in this order: the owner's open flag is
// known (-1001), the owner is open (-1002); reports name the operation's class and short name.
void checkOwnerOpen(const ApiCheck& call, const EventControlData& data, const char* objectName,
                    const char* operation)
{
    if (data.openFlag == nullptr)
        report(call, GC_ERR_ERROR, objectName, operation,
               "Unexpected Error. An internal pointer is not valid");
    if (!*data.openFlag)
        report(call, GC_ERR_NOT_INITIALIZED, objectName, operation,
               "Event interface is not inizialized. Open the object first");
}

// A refusal of the event controls: reported under "Events" with the qualified name, traced
// "<qualified name>; <text>" and thrown.
[[noreturn]] void refuse(const ApiCheck& call, GenTLError code, const char* message)
{
    reportError(code, "Events", call.function(), "%s", message);
    traceError("%s; %s", call.function(), text(peekLastError()));
    call.failWithLastError(code);
}

// The owner's module; -1002 while it has none.
CGenTLModule& checkedModule(const ApiCheck& call, const EventControlData& data)
{
    CGenTLModule* module = data.moduleHolder.isSet() ? data.moduleHolder.module() : nullptr;
    if (module == nullptr)
        refuse(call, GC_ERR_NOT_INITIALIZED, "The corresponding CGenTLModule object is not open.");
    return *module;
}

// The checks of a custom event operation, up to its module: a type outside the custom range
// (1000 to 0xFFFFFFFF) is refused with the thread's pending error text.
CGenTLModule& customEventModule(const ApiCheck& call, const EventControlData& data, uint64_t type)
{
    checkOwnerOpen(call, data, "EventControl", call.method());
    if (type < kFirstCustomEvent || type > kLastEventType)
        call.failWithLastError(GC_ERR_INVALID_PARAMETER);
    return checkedModule(call, data);
}

} // namespace

namespace KXAPI2
{
namespace Events
{

using Access = ApiAccess<EventControl>;

EventControl::EventControl() : eventControl(nullptr)
{
    constructPublic(kEventControlClass, this, eventControl, NoStep());
}

EventControl::~EventControl()
{
    destroyPublic(kEventControlClass, "KXAPI2::Events::EventControl::~EventControl", this,
                  eventControl, NoStep(), NoStep());
}

void* EventControl::GetBase()
{
    return Access::call(this, kEventControlClass, "KXAPI2::Events::EventControl::GetBase",
                        [](const ApiCall&, EventControlData& data) -> void* { return &data; });
}

EventMode EventControl::GetEventMode()
{
    return Access::call(this, kEventControlClass, "KXAPI2::Events::EventControl::GetEventMode",
                        [](const ApiCall&, EventControlData& data)
                        { return static_cast<EventMode>(data.mode.load()); });
}

void EventControl::RegisterCustomEvent(uint64_t type)
{
    Access::call(this, kEventControlClass, "KXAPI2::Events::EventControl::RegisterCustomEvent",
                 [&](const ApiCall& call, EventControlData& data)
                 {
                     CGenTLModule& module = customEventModule(call, data, type);
                     EventHandle handle = nullptr;
                     check(call,
                           module.RegisterModuleEvent(static_cast<int>(type), &handle, data.mode));
                     data.eventHandle = handle;
                 });
}

void EventControl::UnregisterCustomEvent(uint64_t type)
{
    Access::call(this, kEventControlClass, "KXAPI2::Events::EventControl::UnregisterCustomEvent",
                 [&](const ApiCall& call, EventControlData& data)
                 {
                     CGenTLModule& module = customEventModule(call, data, type);
                     check(call, module.unregisterEvent(static_cast<int>(type)));
                     data.eventHandle = nullptr;
                     data.mode = Unregistered;
                 });
}

InterfaceEventControl::InterfaceEventControl() = default;
InterfaceEventControl::~InterfaceEventControl() = default;

DeviceEventControl::DeviceEventControl() = default;
DeviceEventControl::~DeviceEventControl() = default;

} // namespace Events
} // namespace KXAPI2
