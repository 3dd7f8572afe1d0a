// KXAPI2::Events::EventControl: event registration on the module of the object that carries it.
#include "tlconsumer/include/KXAPI2Events.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/EventPnPObj.h"
#include "tlconsumer/gentl/GenTLModule.h"

using namespace PublicFrame;

namespace
{

// The lowest custom GenTL event type; GenTL event types are 32 bits wide.
constexpr uint64_t kFirstCustomEvent = 1000;
constexpr uint64_t kLastEventType = 0xFFFFFFFFu;
// The custom event type of PnP notifications.
constexpr int kPnPEventType = 1000;

} // namespace

template <> struct ApiAccess<KXAPI2::Events::EventControl>
{
    template <class Body>
    static decltype(auto) call(KXAPI2::Events::EventControl* control, const PublicClass& cls,
                               const char* function, Body&& body)
    {
        return publicCall(cls, function, control, &control->eventControl, std::forward<Body>(body));
    }
    static EventControlData* const* record(KXAPI2::Events::EventControl* control)
    {
        return &control->eventControl;
    }
    static EventControlData*& slot(KXAPI2::Events::EventControl* control)
    {
        return control->eventControl;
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

// The mode argument of a register operation: only 0, 1 and 2 are modes; anything else is
// reported "Invalid EventMode specified.".
void checkMode(const ApiCheck& call, int32_t mode)
{
    if (mode < KXAPI2::Events::Unregistered || mode > KXAPI2::Events::Handler)
    {
        reportError(GC_ERR_NOT_INITIALIZED, "Events", call.function(), "%s",
                    "Invalid EventMode specified.");
        traceError("%s; %s", call.function(), text(peekLastError()));
        call.failWithLastError(GC_ERR_INVALID_PARAMETER);
    }
}

// Registrations are refused while the owner closes or ends (it holds the control's ending, so
// only its own handler thread finds the flag set); -1002.
void checkNotClosing(const ApiCheck& call, const EventControlData& data)
{
    if (data.closings > 0)
        refuse(call, GC_ERR_NOT_INITIALIZED, "The corresponding CGenTLModule object is not open.");
}

// A control's waits and its handler thread share the module's event registration: a poll, or
// registering the event again (which would replace the registration the handler thread waits
// on), while a handler is registered is refused.
void checkNoHandler(const ApiCheck& call, const EventControlData& data)
{
    if (data.handlerEvent != nullptr)
        refuse(call, GC_ERR_RESOURCE_IN_USE, "An event handler is registered.");
}

// Keeps polls of the control from starting while the returned lock is held; refused (-1004)
// while one waits, since a handler thread would then wait on the module beside it.
std::unique_lock<std::mutex> excludePolls(const ApiCheck& call, const EventControlData& data)
{
    std::unique_lock<std::mutex> held(data.polls->lock);
    if (data.polls->waiting > 0)
    {
        held.unlock();
        refuse(call, GC_ERR_RESOURCE_IN_USE, "A poll is waiting for an event.");
    }
    return held;
}

// A register operation for the handler mode excludes polls; the other modes lock nothing.
std::unique_lock<std::mutex> excludePollsForMode(const ApiCheck& call, const EventControlData& data,
                                                 int32_t mode)
{
    if (mode != KXAPI2::Events::Handler)
        return {};
    return excludePolls(call, data);
}

// Check E: waits need the polling mode.
void checkPolling(const ApiCheck& call, const EventControlData& data)
{
    if (data.mode != KXAPI2::Events::Polling)
        refuse(call, GC_ERR_NOT_INITIALIZED,
               "The current Event Mode does not support this function.");
}

// What the PnP and the device-event controls do differently.
struct EventKind
{
    const PublicClass& cls;
    // Object name and short names of the open checks.
    const char* objectName;
    const char* registerName;
    const char* unregisterName;
    int eventType;
    // The text of the cancel call in polling mode.
    const char* cancelText;
    // Deletes the control's handler event (after its thread has stopped).
    void (*deleteEvent)(void* event);
    // Stops (pause true) or starts again the thread of the control's handler event, unless
    // called on that thread.
    void (*pauseEvent)(void* event, bool pause);
};

// The module of a device event control, counted in on the device modules' gate and checked
// there (check D) for as long as this lives.
class ControlDeviceModule
{
public:
    ControlDeviceModule(const ApiCheck& call, const EventControlData& data)
        : counted(g_deviceObjUsageGate)
    {
        CGenTLModule* module = data.moduleHolder.isSet() ? data.moduleHolder.module() : nullptr;
        device = checkedDeviceModule(ApiCheck(kDeviceObjClass, call.function()),
                                     static_cast<CDeviceObj*>(module));
    }
    CDeviceObj& operator*() const { return *device; }

private:
    CApiCallGuard counted;
    CDeviceObj* device = nullptr;
};

// What a handler thread calls: the caller's handler with the control's event. Made with the
// handler event and deleted with it, so the thread never reads the control's record.
struct HandlerRun
{
    void (*handler)();
    void* event;
};

// A control's handler event: its thread is stopped before the event is destroyed, so the
// handler never waits at the event's gate while the destructor holds it.
template <class Event> void deleteHandlerEvent(void* handlerEvent)
{
    auto* event = static_cast<Event*>(handlerEvent);
    ownEventObject(event).UnregisterEventHandler();
    delete event;
}

// On the handler's own thread nothing changes: a stop there would end the thread once the
// handler returns, and a start could not take it back; a successful close ends it on release.
template <class Event> void pauseHandlerEvent(void* handlerEvent, bool pause)
{
    CEventObj& object = ownEventObject(static_cast<Event*>(handlerEvent));
    if (CWorkerThread::OnThreadOf(&object))
        return;
    if (pause)
        object.Stop();
    else
        object.Start();
}

// Waits on module for the next event into the caller's event: true when one came, false at the
// time-out. The event is checked first, without being held during the wait.
template <class Event>
bool pollEvent(const ApiCheck& call, Event* event, CGenTLModule& module, uint64_t timeoutMs)
{
    if (event == nullptr)
        report(call, GC_ERR_INVALID_PARAMETER, "Events", call.function(),
               "Invalid parameter, event is NULL");
    const GenTLError code =
        checkedEventObject(event, call.function()).GetCurrentEvent(&module, timeoutMs);
    if (code == GC_ERR_TIMEOUT)
        return false;
    check(call, code);
    return true;
}

// A poll counted in on its control's polls until it ends (also after the control is gone).
class PollCount
{
public:
    PollCount() = default;
    // The caller holds the polls' lock.
    explicit PollCount(std::shared_ptr<EventPolls> counted) : polls(std::move(counted))
    {
        ++polls->waiting;
    }
    PollCount(PollCount&&) = default;
    PollCount& operator=(PollCount&&) = delete;
    ~PollCount()
    {
        if (polls == nullptr)
            return;
        const std::lock_guard<std::mutex> held(polls->lock);
        --polls->waiting;
    }

private:
    std::shared_ptr<EventPolls> polls;
};

// The module a poll waits on, kept alive without a count on the class's gate, and the poll's
// count on its control.
struct PolledModule
{
    SlotUse use;
    CGenTLModule* module;
    PollCount count;
};

// The owner's module held for a poll; -1002 while it has none or is being closed.
PolledModule polledModule(const ApiCheck& call, const EventControlData& data)
{
    SlotUse use(data.moduleHolder.address());
    if (!use)
        refuse(call, GC_ERR_NOT_INITIALIZED, "The corresponding CGenTLModule object is not open.");
    CGenTLModule& module = checkedModule(call, data);
    return {std::move(use), &module, PollCount()};
}

// The module of a poll whose checks (mode, handler, module) pass, the poll counted in: checks
// and count run under the polls' lock, so a registration that excludes polls comes before the
// checks or finds the poll.
template <class Checks> PolledModule startPoll(const EventControlData& data, Checks&& checks)
{
    const std::lock_guard<std::mutex> held(data.polls->lock);
    PolledModule polled = checks();
    return {std::move(polled.use), polled.module, PollCount(data.polls)};
}

const EventKind kPnPKind{kInterfaceEventControlClass,
                         "InterfaceEventControl",
                         "RegisterPnPEvent",
                         "UnregisterPnPEvent",
                         kPnPEventType,
                         "--; CancelGetPnPEvent; This function is currently not supported.",
                         deleteHandlerEvent<KXAPI2::Events::PnPEvent>,
                         pauseHandlerEvent<KXAPI2::Events::PnPEvent>};
const EventKind kDeviceKind{kDeviceEventControlClass,
                            "DeviceEventControl",
                            "RegisterDeviceEvent",
                            "UnregisterDeviceEvent",
                            EVENT_REMOTE_DEVICE,
                            "--; CancelGetDeviceEvent; This function is currently not supported.",
                            deleteHandlerEvent<KXAPI2::Events::DeviceEvent>,
                            pauseHandlerEvent<KXAPI2::Events::DeviceEvent>};

// A handler event taken out of its control: its thread has been asked to stop; endHandler
// waits for it outside every gate and deletes the event.
struct TakenHandler
{
    void* event = nullptr;
    HandlerRun* run = nullptr;
};

TakenHandler takeHandler(EventControlData& data)
{
    TakenHandler taken{data.handlerEvent.exchange(nullptr),
                       static_cast<HandlerRun*>(data.handlerRun)};
    data.handlerRun = nullptr;
    data.handler.clearFunction();
    return taken;
}

// Holds no gate: the handler may be waiting at one, or ending what it can reach.
void endHandler(const EventKind& kind, const TakenHandler& taken)
{
    if (taken.event != nullptr)
        kind.deleteEvent(taken.event);
    delete taken.run;
}

// The event type unregistered at the module (only a registration made here reaches the
// producer), mode 0. The handler has stopped before the registration and its buffer go.
void unregisterAt(const EventKind& kind, EventControlData& data, CGenTLModule* module)
{
    if (data.mode != KXAPI2::Events::Unregistered && data.eventHandle != nullptr &&
        module != nullptr)
        module->unregisterEvent(kind.eventType);
    data.eventHandle = nullptr;
    data.mode = KXAPI2::Events::Unregistered;
}

// The module of a release: the interface module, or the checked device module.
template <class Op>
void onReleaseModule(const EventKind& kind, const ApiCheck& call, EventControlData& data, Op&& op)
{
    if (&kind == &kDeviceKind)
    {
        const ControlDeviceModule device(call, data);
        op(&*device);
        return;
    }
    op(data.moduleHolder.isSet() ? data.moduleHolder.module() : nullptr);
}

// Calls the caller's handler of a control with its own event; runs on the event's thread.
template <class Event> void callHandler(void* owner, void* run)
{
    const HandlerRun bound = *static_cast<const HandlerRun*>(run);
    using Handler = void (*)(void*, Event*);
    reinterpret_cast<Handler>(bound.handler)(owner, static_cast<Event*>(bound.event));
}

// The operations both event kinds share, on the control's record.
struct EventKindOps
{
    using Control = KXAPI2::Events::EventControl;
    using Access = ApiAccess<Control>;
    using Ending = PublicEnding<EventControlData>;

    template <class Body>
    static decltype(auto) call(Control* control, const EventKind& kind, const char* function,
                               Body&& body)
    {
        return Access::call(control, kind.cls, function, std::forward<Body>(body));
    }

    static void cancel(Control* control, const EventKind& kind, const char* function)
    {
        // No call guard and no validity check.
        const ApiCheck call(kind.cls.frame, function);
        EventControlData* data = *Access::record(control);
        if (data == nullptr || data->mode != KXAPI2::Events::Polling)
            refuse(call, GC_ERR_NOT_INITIALIZED,
                   "The current Event Mode does not support this function.");
        traceError("%s", kind.cancelText);
        call.fail(GC_ERR_NOT_IMPLEMENTED, kind.cancelText);
    }

    // The release under the control's ending: the handler thread stopped outside every gate,
    // then the registration ended at the module.
    static void release(const Ending& ending, const EventKind& kind)
    {
        const TakenHandler taken =
            ending.step([](const ApiCall&, EventControlData& data) { return takeHandler(data); });
        endHandler(kind, taken);
        ending.step(
            [&](const ApiCall& call, EventControlData& data)
            {
                onReleaseModule(kind, call, data,
                                [&](CGenTLModule* module) { unregisterAt(kind, data, module); });
            });
    }

    static void unregister(Control* control, const EventKind& kind, const char* function)
    {
        const Ending ending(kind.cls, function, control, Access::record(control));
        const bool registered = ending.step(
            [&](const ApiCall& call, EventControlData& data)
            {
                checkOwnerOpen(call, data, kind.objectName, kind.unregisterName);
                if (data.mode == KXAPI2::Events::Unregistered && data.handlerEvent == nullptr)
                    return false;
                checkNotClosing(call, data);
                if (&kind == &kPnPKind)
                    checkedModule(call, data);
                return true;
            });
        if (registered)
            release(ending, kind);
    }

    // The release for the owner's Close and destructor; never throws (a failure stays in the
    // thread's last error and trace).
    static void releaseForOwner(Control* control, const EventKind& kind, const char* function)
    {
        try
        {
            const Ending ending(kind.cls, function, control, Access::record(control));
            if (ending.step(
                    [](const ApiCall&, EventControlData& data) {
                        return data.mode != KXAPI2::Events::Unregistered ||
                               data.handlerEvent != nullptr;
                    }))
                release(ending, kind);
        }
        catch (...)
        {
        }
    }

    // The handler thread of the control stopped (pause) or started again, its registration kept.
    static void pauseForOwner(Control* control, const EventKind& kind, const char* function,
                              bool pause)
    {
        try
        {
            const Ending ending(kind.cls, function, control, Access::record(control));
            void* event = ending.step([](const ApiCall&, EventControlData& data)
                                      { return data.handlerEvent.load(); });
            // The event lives while the control's ending is held by this thread: only a release
            // under it deletes it.
            if (event != nullptr)
                kind.pauseEvent(event, pause);
        }
        catch (...)
        {
        }
    }

    // Handler registration: an earlier handler is stopped and its event deleted first (outside
    // every gate); then the handler and its owner are stored and a new event made before the
    // module check.
    template <class Event, class Check>
    static void registerHandler(Control* control, const EventKind& kind, const char* function,
                                void* owner, void (*handler)(void*, Event*), Check&& moduleCheck)
    {
        const Ending ending(kind.cls, function, control, Access::record(control));
        const TakenHandler earlier = ending.step(
            [&](const ApiCall& call, EventControlData& data)
            {
                if (handler == nullptr)
                    call.failWithLastError(GC_ERR_INVALID_PARAMETER);
                checkNotClosing(call, data);
                return takeHandler(data);
            });
        endHandler(kind, earlier);
        ending.step(
            [&](const ApiCall& call, EventControlData& data)
            {
                checkNotClosing(call, data);
                const HandlerBinding::Pair bound{reinterpret_cast<void (*)()>(handler), owner};
                // Made before polls are excluded: a new event may wait at its class's gate.
                std::unique_ptr<Event> made(new (std::nothrow) Event);
                std::unique_ptr<HandlerRun> madeRun(new (std::nothrow)
                                                        HandlerRun{bound.function, made.get()});
                std::unique_lock<std::mutex> noPolls = excludePolls(call, data);
                data.handler.store(bound);
                if (made == nullptr || madeRun == nullptr)
                    refuse(call, GC_ERR_ERROR, "No memory available.");
                Event* event = made.release();
                HandlerRun* run = madeRun.release();
                data.handlerEvent = event;
                data.handlerRun = run;
                // A poll that starts from here finds the handler.
                noPolls.unlock();
                moduleCheck(call, data,
                            [&](CGenTLModule& module)
                            {
                                const bool device = &kind == &kDeviceKind;
                                if (ownEventObject(event).RegisterEventHandler(
                                        owner, device ? callHandler<Event> : nullptr,
                                        device ? nullptr : callHandler<Event>, &module, run) != 0)
                                    call.failWithLastError(GC_ERR_ERROR);
                            });
            });
    }
};

using Ops = EventKindOps;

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
    if (eventControl != nullptr)
        endEventControl(this);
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
    const PublicEnding<EventControlData> ending(kEventControlClass,
                                                "KXAPI2::Events::EventControl::RegisterCustomEvent",
                                                this, Access::record(this));
    ending.step(
        [&](const ApiCall& call, EventControlData& data)
        {
            checkNotClosing(call, data);
            CGenTLModule& module = customEventModule(call, data, type);
            EventHandle handle = nullptr;
            check(call, module.RegisterModuleEvent(static_cast<int>(type), &handle, data.mode));
            data.eventHandle = handle;
        });
}

void EventControl::UnregisterCustomEvent(uint64_t type)
{
    const PublicEnding<EventControlData> ending(
        kEventControlClass, "KXAPI2::Events::EventControl::UnregisterCustomEvent", this,
        Access::record(this));
    ending.step(
        [&](const ApiCall& call, EventControlData& data)
        {
            checkNotClosing(call, data);
            CGenTLModule& module = customEventModule(call, data, type);
            check(call, module.unregisterEvent(static_cast<int>(type)));
            data.eventHandle = nullptr;
            data.mode = Unregistered;
        });
}

InterfaceEventControl::InterfaceEventControl() = default;
InterfaceEventControl::~InterfaceEventControl() = default;

void InterfaceEventControl::RegisterPnPEvent(EventMode mode)
{
    const Ops::Ending ending(kPnPKind.cls,
                             "KXAPI2::Events::InterfaceEventControl::RegisterPnPEvent", this,
                             Access::record(this));
    ending.step(
        [&](const ApiCall& call, EventControlData& data)
        {
            checkOwnerOpen(call, data, kPnPKind.objectName, kPnPKind.registerName);
            checkMode(call, mode);
            if (mode == Unregistered)
                return;
            checkNotClosing(call, data);
            CGenTLModule& module = checkedModule(call, data);
            if (!module.isOwnProducer())
                report(call, GC_ERR_NOT_AVAILABLE, kPnPKind.objectName, kPnPKind.registerName,
                       "Not supported");
            checkNoHandler(call, data);
            const std::unique_lock<std::mutex> noPolls = excludePollsForMode(call, data, mode);
            EventHandle handle = nullptr;
            check(call, module.RegisterModuleEvent(kPnPKind.eventType, &handle, data.mode));
            data.mode = mode;
            data.eventHandle = handle;
        });
}

void InterfaceEventControl::RegisterPnPEventHandler(void* owner, PnPEventHandler handler)
{
    Ops::registerHandler(this, kPnPKind,
                         "KXAPI2::Events::InterfaceEventControl::RegisterPnPEventHandler", owner,
                         handler,
                         [](const ApiCall& call, EventControlData& data, auto&& start)
                         { start(checkedModule(call, data)); });
}

bool InterfaceEventControl::GetPnPEvent(PnPEvent* event, uint64_t timeoutMs)
{
    const char* function = "KXAPI2::Events::InterfaceEventControl::GetPnPEvent";
    // The wait holds only the interface's module, outside the class's gate.
    const PolledModule polled = Ops::call(this, kPnPKind, function,
                                          [&](const ApiCall& call, EventControlData& data)
                                          {
                                              return startPoll(data,
                                                               [&]
                                                               {
                                                                   checkPolling(call, data);
                                                                   PolledModule held =
                                                                       polledModule(call, data);
                                                                   checkNoHandler(call, data);
                                                                   return held;
                                                               });
                                          });
    return pollEvent(ApiCheck(kPnPKind.cls.frame, function), event, *polled.module, timeoutMs);
}

void InterfaceEventControl::CancelGetPnPEvent()
{
    Ops::cancel(this, kPnPKind, "KXAPI2::Events::InterfaceEventControl::CancelGetPnPEvent");
}

void InterfaceEventControl::UnregisterPnPEvent()
{
    Ops::unregister(this, kPnPKind, "KXAPI2::Events::InterfaceEventControl::UnregisterPnPEvent");
}

DeviceEventControl::DeviceEventControl() = default;
DeviceEventControl::~DeviceEventControl() = default;

void DeviceEventControl::RegisterDeviceEvent(EventMode mode)
{
    const Ops::Ending ending(kDeviceKind.cls,
                             "KXAPI2::Events::DeviceEventControl::RegisterDeviceEvent", this,
                             Access::record(this));
    ending.step(
        [&](const ApiCall& call, EventControlData& data)
        {
            checkOwnerOpen(call, data, kDeviceKind.objectName, kDeviceKind.registerName);
            checkMode(call, mode);
            if (mode == Unregistered)
                return;
            checkNotClosing(call, data);
            const ControlDeviceModule device(call, data);
            checkNoHandler(call, data);
            const std::unique_lock<std::mutex> noPolls = excludePollsForMode(call, data, mode);
            EventHandle handle = nullptr;
            check(call, (*device).RegisterDeviceEvent(kDeviceKind.eventType, &handle, mode));
            data.mode = mode;
            data.eventHandle = handle;
        });
}

void DeviceEventControl::RegisterDeviceEventHandler(void* owner, DeviceEventHandler handler)
{
    Ops::registerHandler(this, kDeviceKind,
                         "KXAPI2::Events::DeviceEventControl::RegisterDeviceEventHandler", owner,
                         handler,
                         [](const ApiCall& call, EventControlData& data, auto&& start)
                         {
                             const ControlDeviceModule device(call, data);
                             start(*device);
                         });
}

bool DeviceEventControl::GetDeviceEvent(DeviceEvent* event, uint64_t timeoutMs)
{
    const char* function = "KXAPI2::Events::DeviceEventControl::GetDeviceEvent";
    // The wait holds only the device's module, outside the class gates.
    const PolledModule polled = Ops::call(this, kDeviceKind, function,
                                          [&](const ApiCall& call, EventControlData& data)
                                          {
                                              const ControlDeviceModule device(call, data);
                                              return startPoll(data,
                                                               [&]
                                                               {
                                                                   checkPolling(call, data);
                                                                   checkNoHandler(call, data);
                                                                   return polledModule(call, data);
                                                               });
                                          });
    const bool received =
        pollEvent(ApiCheck(kDeviceKind.cls.frame, function), event, *polled.module, timeoutMs);
    if (!received)
        traceInfo("DeviceEventControl; GetDeviceEvent; Timeout");
    return received;
}

void DeviceEventControl::CancelGetDeviceEvent()
{
    Ops::cancel(this, kDeviceKind, "KXAPI2::Events::DeviceEventControl::CancelGetDeviceEvent");
}

void DeviceEventControl::UnregisterDeviceEvent()
{
    Ops::unregister(this, kDeviceKind, "KXAPI2::Events::DeviceEventControl::UnregisterDeviceEvent");
}

} // namespace Events
} // namespace KXAPI2

void endEventControl(KXAPI2::Events::EventControl* control)
{
    destroyPublic(kEventControlClass, "KXAPI2::Events::EventControl::~EventControl", control,
                  ApiAccess<KXAPI2::Events::EventControl>::slot(control), NoStep(), NoStep());
}

void releasePnPEvents(KXAPI2::Events::EventControl* control)
{
    Ops::releaseForOwner(control, kPnPKind,
                         "KXAPI2::Events::InterfaceEventControl::UnregisterPnPEvent");
}

void releaseDeviceEvents(KXAPI2::Events::EventControl* control)
{
    Ops::releaseForOwner(control, kDeviceKind,
                         "KXAPI2::Events::DeviceEventControl::UnregisterDeviceEvent");
}

void pausePnPHandler(KXAPI2::Events::EventControl* control, bool pause)
{
    Ops::pauseForOwner(control, kPnPKind,
                       "KXAPI2::Events::InterfaceEventControl::UnregisterPnPEvent", pause);
}

void pauseDeviceHandler(KXAPI2::Events::EventControl* control, bool pause)
{
    Ops::pauseForOwner(control, kDeviceKind,
                       "KXAPI2::Events::DeviceEventControl::UnregisterDeviceEvent", pause);
}

EventsClosing::EventsClosing(KXAPI2::Events::EventControl* controlIn) : control(controlIn)
{
    try
    {
        ending = std::make_unique<PublicEnding<EventControlData>>(
            kEventControlClass, "KXAPI2::Events::EventControl::~EventControl", control,
            ApiAccess<KXAPI2::Events::EventControl>::record(control));
        ending->step([](const ApiCall&, EventControlData& data) { ++data.closings; });
    }
    catch (...)
    {
        // An ended control has no registrations left.
    }
}

EventsClosing::~EventsClosing()
{
    if (ending == nullptr)
        return;
    try
    {
        ending->step([](const ApiCall&, EventControlData& data) { --data.closings; });
    }
    catch (...)
    {
    }
}
