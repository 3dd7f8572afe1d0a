// The C functions of device and PnP events.
#include <string>

#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/capi/CCloseOrder.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/EventObj.h"
#include "tlconsumer/gentl/EventPnPObj.h"
#include "tlconsumer/gentl/GenTLModule.h"

using capi::onHandle;

namespace
{

// Creation and release read these codes differently. KXAPI2_CreateEvent takes exactly these three,
// while KXAPI2_ReleaseEvent uses kPnPEvent as a lower bound: 1001 is refused when creating but
// counts as a PnP event when releasing.
constexpr int32_t kNewBufferEvent = 1;
constexpr int32_t kDeviceEvent = 4;
constexpr int32_t kPnPEvent = 1000;

// Runs body with the event object as Kind; -1009 for an event object of another kind.
template <class Kind, class Body>
int32_t onEvent(const char* function, KXAPI2_Event* event,
                std::initializer_list<const void*> required, Body&& body)
{
    // The handle is first entered as the common base CEventObj, because a KXAPI2_Event does not
    // say which kind it stands for. body runs inside that frame, so it must return a result code
    // like any other handle function.
    return onHandle(function, event, required,
                    [&](CEventObj& object) -> int32_t
                    {
                        // The cast has to be checked at run time. An event created with type 4 and
                        // passed to KXAPI2_PnPEvent_GetId gives null here and is refused, where a
                        // static cast would call members the object does not have.
                        Kind* kind = dynamic_cast<Kind*>(&object);
                        if (kind == nullptr)
                            return capi::refuse(GC_ERR_INVALID_PARAMETER, function,
                                                "the event object is of another type");
                        return body(*kind);
                    });
}

// A text of the event object (read(object, &text)), by the library text rule.
template <class Kind, class Read>
int32_t eventText(const char* function, KXAPI2_Event* event, char* text, uint64_t* size,
                  Read&& read)
{
    // size is listed as required and text is not, so a null text can ask for the length.
    return onEvent<Kind>(function, event, {size},
                         [&](Kind& object) -> int32_t
                         {
                             std::string value;
                             // Success is 0, so any other code leaves here before the copy, with
                             // text and *size as the caller set them.
                             if (const GenTLError result = read(object, &value))
                                 return result;
                             return capi::copyStringOut(value, text, size);
                         });
}

} // namespace

int32_t KXAPI2_CreateEvent(int32_t type, KXAPI2_Event** event)
{
    // No event object exists yet, so this uses the plain frame run and checks its pointer itself;
    // onHandle needs a handle to enter.
    return capi::run(__func__,
                     [&]() -> int32_t
                     {
                         if (event == nullptr)
                             return capi::nullArgument("KXAPI2_CreateEvent");
                         // The variable has the base type on purpose: the handle is made from a
                         // CEventObj pointer, and KXAPI2_ReleaseEvent casts it back to exactly
                         // that type. A handle made from a derived pointer could hold another
                         // address.
                         CEventObj* made = nullptr;
                         switch (type)
                         {
                         // A new-buffer event has no object here. The call succeeds with a null
                         // handle, which KXAPI2_ReleaseEvent accepts in turn.
                         case kNewBufferEvent:
                             break;
                         case kDeviceEvent:
                             made = new CEventDeviceEventObj();
                             break;
                         case kPnPEvent:
                             made = new CEventPnPObj();
                             break;
                         default:
                             // An unknown type returns before the handle is written, so *event
                             // keeps its old value.
                             return GC_ERR_INVALID_PARAMETER;
                         }
                         *event = capi::handleOf<KXAPI2_Event>(made);
                         return GC_ERR_SUCCESS;
                     });
}

int32_t KXAPI2_ReleaseEvent(int32_t type, KXAPI2_Event** event)
{
    return capi::run(__func__,
                     [&]() -> int32_t
                     {
                         // Types 1, 4 and everything from 1000 up pass. Type 2, for example, is
                         // neither 1 nor 4 and lies below 1000, so it is refused. The type is
                         // judged before the pointer, the reverse of KXAPI2_CreateEvent, so a bad
                         // type with a null pointer reports the type.
                         if (type != kNewBufferEvent && type != kDeviceEvent && type < kPnPEvent)
                             return GC_ERR_INVALID_PARAMETER;
                         if (event == nullptr)
                             return capi::nullArgument("KXAPI2_ReleaseEvent");
                         auto* object = reinterpret_cast<CEventObj*>(*event);
                         // This is the counterpart of the null handle from creation. With type 1
                         // nothing is deleted, whatever *event holds, and a null object of another
                         // type also counts as released.
                         if (type == kNewBufferEvent || object == nullptr)
                             return GC_ERR_SUCCESS;
                         // Deleted only as the kind the caller names.
                         const bool matches =
                             type == kDeviceEvent
                                 ? dynamic_cast<CEventDeviceEventObj*>(object) != nullptr
                                 : dynamic_cast<CEventPnPObj*>(object) != nullptr;
                         if (!matches)
                             return capi::refuse(GC_ERR_INVALID_PARAMETER, "KXAPI2_ReleaseEvent",
                                                 "the event object is of another type");
                         // Deletion goes through releaseEvent because a close may be stopping this
                         // event's handler thread at the moment; the object must outlive that
                         // stop. *event is not reset, so the caller has to drop the handle after
                         // success.
                         capi::releaseEvent(object);
                         return GC_ERR_SUCCESS;
                     });
}

int32_t KXAPI2_RegisterEvent(void* module, int32_t type, void** eventHandle, int32_t mode)
{
    return onHandle(__func__, module, {eventHandle},
                    [&](CGenTLModule& object)
                    {
                        const GenTLError r = object.RegisterModuleEvent(
                            type, reinterpret_cast<EventHandle*>(eventHandle), mode);
                        // Only a registration that took place is noted. A note for a refused one
                        // would make a later close end something that was never started.
                        if (r == GC_ERR_SUCCESS)
                            capi::noteRegistration(&object, type);
                        return r;
                    });
}

int32_t KXAPI2_UnregisterEvent(void* module, int32_t type)
{
    return onHandle(__func__, module, {},
                    [&](CGenTLModule& object) -> int32_t
                    {
                        // A closed module has no handle left, and the module skips the
                        // producer then.
                        capi::forgetRegistration(&object, type);
                        // The record is dropped first and its result ignored: the module is asked
                        // even when nothing was noted, and its answer is what the caller gets. If
                        // the module refuses, the record stays dropped.
                        return object.unregisterEvent(type);
                    });
}

int32_t KXAPI2_GetCurrentEvent(void* module, KXAPI2_Event* event, uint64_t timeoutMs)
{
    // The frame is entered on the module, the source of the event, while the event object is an
    // argument that receives the data. The call can stay inside this frame for as long as
    // timeoutMs allows.
    return onHandle(
        __func__, module, {event},
        [&](CGenTLModule& object)
        { return reinterpret_cast<CEventObj*>(event)->GetCurrentEvent(&object, timeoutMs); });
}

int32_t KXAPI2_RegisterNewEventHandler(KXAPI2_Event* event, void* module, void* owner,
                                       KXAPI2_EventHandler deviceEventHandler,
                                       KXAPI2_EventHandler pnpEventHandler, int32_t /*unused*/,
                                       void* userData)
{
    // The required list is empty, so a null module, owner or handler reaches RegisterEventHandler,
    // which decides about it. The record follows the outcome: success notes the new target, a
    // failure with no thread running notes null in place of the earlier module, and a failure with
    // the old thread still running changes nothing.
    return onHandle(__func__, event, {},
                    [&](CEventObj& object)
                    {
                        auto* target = static_cast<CGenTLModule*>(module);
                        const GenTLError r = object.RegisterEventHandler(
                            owner, deviceEventHandler, pnpEventHandler, target, userData);
                        // A registration refused before it replaced the running handler
                        // leaves that one's record, which a close below it stops.
                        if (r == GC_ERR_SUCCESS)
                            capi::noteHandler(&object, target);
                        else if (!object.IsRunning())
                            capi::noteHandler(&object, nullptr);
                        return r;
                    });
}

int32_t KXAPI2_PnPEvent_GetPnPType(KXAPI2_Event* event, int64_t* type)
{
    return onEvent<CEventPnPObj>(__func__, event, {type},
                                 [&](CEventPnPObj& object)
                                 {
                                     // The object gives an int and the caller's variable is an
                                     // int64_t, so the value passes through a local of the right
                                     // width. *type is written only on success.
                                     int value = 0;
                                     const GenTLError result = object.getPnPType(&value);
                                     if (result == GC_ERR_SUCCESS)
                                         *type = value;
                                     return result;
                                 });
}

int32_t KXAPI2_PnPEvent_GetId(KXAPI2_Event* event, char* text, uint64_t* size)
{
    // The PnP and device texts share eventText; the template argument decides which kind of event
    // is accepted, and the lambda which text is read.
    return eventText<CEventPnPObj>(__func__, event, text, size,
                                   [](CEventPnPObj& object, std::string* id)
                                   { return object.getId(id); });
}

int32_t KXAPI2_PnPEvent_GetSerialNumber(KXAPI2_Event* event, char* text, uint64_t* size)
{
    return eventText<CEventPnPObj>(__func__, event, text, size,
                                   [](CEventPnPObj& object, std::string* serial)
                                   { return object.getSerialNumber(serial); });
}

int32_t KXAPI2_DeviceEvent_GetId(KXAPI2_Event* event, char* text, uint64_t* size)
{
    return eventText<CEventDeviceEventObj>(__func__, event, text, size,
                                           [](CEventDeviceEventObj& object, std::string* id)
                                           { return object.GetId(id); });
}

int32_t KXAPI2_DeviceEvent_GetName(KXAPI2_Event* event, char* text, uint64_t* size)
{
    return eventText<CEventDeviceEventObj>(__func__, event, text, size,
                                           [](CEventDeviceEventObj& object, std::string* name)
                                           { return object.GetName(name); });
}

int32_t KXAPI2_DeviceEvent_GetTimeStamp(KXAPI2_Event* event, uint64_t* timeStamp)
{
    // The types match here, so the caller's pointer goes straight to the object and no local is
    // needed, unlike in KXAPI2_PnPEvent_GetPnPType.
    return onEvent<CEventDeviceEventObj>(__func__, event, {timeStamp},
                                         [&](CEventDeviceEventObj& object)
                                         { return object.GetTimeStamp(timeStamp); });
}
