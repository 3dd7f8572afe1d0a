// KXAPI2::Events::PnPEvent and DeviceEvent: one notification or camera event each, over the
// library's event objects, which are their private records.
#include "tlconsumer/include/KXAPI2Events.h"

#include "tlconsumer/api/ApiRecords.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/EventPnPObj.h"

using namespace PublicFrame;

// Gives the two public event classes their behaviour by forwarding to the library record each
// holds in its internal pointer. A getter passes a lambda to the class's ApiAccess specialization,
// which hands it to publicCall with the class tag, the qualified function name and the address of
// internal; the lambda then queries the record. Text results go through eventText, which turns a
// failing code into an exception, while the numeric getters return a value without calling check.
// The recordStamp overloads return references, so a caller can write a record's stamp as well as
// read it.
int64_t& recordStamp(CEventPnPObj& record)
{
    return record.registryStamp;
}

int64_t& recordStamp(CEventDeviceEventObj& record)
{
    return record.registryStamp;
}

template <> struct ApiAccess<KXAPI2::Events::PnPEvent>
{
    using Event = KXAPI2::Events::PnPEvent;

    template <class Body>
    static decltype(auto) call(Event* event, const char* function, Body&& body)
    {
        // The address of internal is passed, not its value, so the pointer is read inside
        // publicCall rather than here. decltype(auto) keeps a reference result a reference, which
        // checked relies on.
        return publicCall(kPnPEventClass, function, event, &event->internal,
                          std::forward<Body>(body));
    }
    // Dereferences internal directly, without publicCall, so the record must already exist; a null
    // pointer here is undefined behaviour.
    static CEventObj& own(Event* event) { return *event->internal; }
    static CEventObj& checked(Event* event, const char* function)
    {
        // The explicit CEventObj& return type matters: a plain lambda would deduce a value and
        // copy the record instead of referring to it.
        return call(event, function,
                    [](const ApiCall&, CEventPnPObj& record) -> CEventObj& { return record; });
    }
};

template <> struct ApiAccess<KXAPI2::Events::DeviceEvent>
{
    using Event = KXAPI2::Events::DeviceEvent;

    template <class Body>
    static decltype(auto) call(Event* event, const char* function, Body&& body)
    {
        return publicCall(kDeviceEventClass, function, event, &event->internal,
                          std::forward<Body>(body));
    }
    static CEventObj& own(Event* event) { return *event->internal; }
    static CEventObj& checked(Event* event, const char* function)
    {
        return call(event, function,
                    [](const ApiCall&, CEventDeviceEventObj& record) -> CEventObj&
                    { return record; });
    }
    // The node access of the base reads the event object of this event.
    static void wire(Event* event, CEventDeviceEventObj* const* slot)
    {
        // Stores the address of the event's internal pointer, so a later read through the slot
        // sees the pointer's current value. The slot is tied to this very object and is valid only
        // while the event lives. nodeControl must be set before this runs.
        event->nodeControl->fixedModuleSlot = ModuleSlot(slot);
    }
};

using PnPAccess = ApiAccess<KXAPI2::Events::PnPEvent>;
using DeviceEventAccess = ApiAccess<KXAPI2::Events::DeviceEvent>;

CEventObj& checkedEventObject(KXAPI2::Events::PnPEvent* event, const char* function)
{
    return PnPAccess::checked(event, function);
}

CEventObj& checkedEventObject(KXAPI2::Events::DeviceEvent* event, const char* function)
{
    return DeviceEventAccess::checked(event, function);
}

CEventObj& ownEventObject(KXAPI2::Events::PnPEvent* event)
{
    return PnPAccess::own(event);
}

CEventObj& ownEventObject(KXAPI2::Events::DeviceEvent* event)
{
    return DeviceEventAccess::own(event);
}

namespace
{

// A text getter of an event object: the text, or the exception of its code (no trace line).
template <class Get> KXAPI2::String eventText(const ApiCall& call, Get&& get)
{
    // The code is checked before value is used, so a failed getter never yields partial text.
    // Conversion through c_str() ends at the first zero byte: a value holding "ab", a zero byte
    // and "cd" comes back as "ab".
    std::string value;
    check(call, get(&value));
    return KXAPI2::String(value.c_str());
}

} // namespace

namespace KXAPI2
{
namespace Events
{

PnPEvent::PnPEvent() : internal(nullptr)
{
    constructPublic(kPnPEventClass, this, internal, NoStep());
}

PnPEvent::~PnPEvent()
{
    destroyPublic(kPnPEventClass, "KXAPI2::Events::PnPEvent::~PnPEvent", this, internal, NoStep(),
                  NoStep());
}

String PnPEvent::GetId()
{
    return PnPAccess::call(
        this, "KXAPI2::Events::PnPEvent::GetId",
        [](const ApiCall& call, CEventPnPObj& record)
        { return eventText(call, [&](std::string* out) { return record.getId(out); }); });
}

PnPType PnPEvent::GetPnPType()
{
    return PnPAccess::call(this, "KXAPI2::Events::PnPEvent::GetPnPType",
                           [](const ApiCall&, CEventPnPObj& record)
                           {
                               // Starting value, returned as is if the getter does not write to
                               // type.
                               int type = DeviceAdd;
                               record.getPnPType(&type);
                               return static_cast<PnPType>(type);
                           });
}

String PnPEvent::GetSerialNumber()
{
    return PnPAccess::call(
        this, "KXAPI2::Events::PnPEvent::GetSerialNumber",
        [](const ApiCall& call, CEventPnPObj& record)
        { return eventText(call, [&](std::string* out) { return record.getSerialNumber(out); }); });
}

DeviceEvent::DeviceEvent() : internal(nullptr)
{
    constructPublic(kDeviceEventClass, this, internal, NoStep());
    // Runs after constructPublic because wire dereferences nodeControl.
    DeviceEventAccess::wire(this, &internal);
}

DeviceEvent::~DeviceEvent()
{
    destroyPublic(kDeviceEventClass, "KXAPI2::Events::DeviceEvent::~DeviceEvent", this, internal,
                  NoStep(), NoStep());
}

String DeviceEvent::GetId()
{
    return DeviceEventAccess::call(
        this, "KXAPI2::Events::DeviceEvent::GetId",
        [](const ApiCall& call, CEventDeviceEventObj& record)
        { return eventText(call, [&](std::string* out) { return record.GetId(out); }); });
}

String DeviceEvent::GetName()
{
    return DeviceEventAccess::call(
        this, "KXAPI2::Events::DeviceEvent::GetName",
        [](const ApiCall& call, CEventDeviceEventObj& record)
        { return eventText(call, [&](std::string* out) { return record.GetName(out); }); });
}

uint64_t DeviceEvent::GetTimeStamp()
{
    return DeviceEventAccess::call(this, "KXAPI2::Events::DeviceEvent::GetTimeStamp",
                                   [](const ApiCall&, CEventDeviceEventObj& record)
                                   {
                                       uint64_t stamp = 0;
                                       // A nonzero code gives 0 instead of an exception, so
                                       // callers cannot tell a failed read from a real stamp of 0.
                                       if (record.GetTimeStamp(&stamp) != 0)
                                           return uint64_t(0);
                                       return stamp;
                                   });
}

} // namespace Events
} // namespace KXAPI2
