// Events of the public classes: the event control every system, interface and device carries,
// PnP notifications of interfaces and the events cameras send.
#pragma once

#include "KXAPI2INode.h"
#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

// Private records.
struct EventControlData;
class CEventPnPObj;
class CEventDeviceEventObj;

// The library's access to the private parts of the public classes.
template <class Tag> struct ApiAccess;

namespace KXAPI2
{
namespace Events
{

// How events reach the caller. Any 32-bit value can be passed; only these three are accepted.
enum EventMode : int32_t
{
    Unregistered = 0,
    Polling = 1,
    Handler = 2
};

// What a PnP notification tells: any value other than DeviceAdd means removed.
enum PnPType : int32_t
{
    DeviceRemoved = 0,
    DeviceAdd = 1
};

// One PnP notification of an interface: a camera added or removed. A caller makes one to poll
// with InterfaceEventControl::GetPnPEvent; a handler receives the control's own, whose values
// the next notification replaces. Every method throws a KXAPI2::Exceptions::IException:
// ObjectInvalidException for a destroyed event, otherwise the class of the failure.
class KXAPI2_API PnPEvent
{
public:
    // Type DeviceAdd, no ID and no serial number until a notification arrives.
    PnPEvent();
    ~PnPEvent();

    // The camera's device ID; NotAvailableException when the notification has none.
    String GetId();
    // The notification's type as the producer sent it; never throws but for a destroyed event.
    PnPType GetPnPType();
    // The camera's serial number; NotAvailableException when the notification has none.
    String GetSerialNumber();

private:
    template <class Tag> friend struct ::ApiAccess;

    CEventPnPObj* internal;
};

// One event the camera sent: its ID, name, time stamp and, through the node access of INode,
// the event's data features as the camera's description defines them. A caller makes one to
// poll with DeviceEventControl::GetDeviceEvent; a handler receives the control's own, whose
// values the next event replaces. Features that refer to the camera's own features end with the
// camera's close (their calls throw ObjectInvalidException); the others stay readable. Every
// method throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed event,
// otherwise the class of the failure.
class KXAPI2_API DeviceEvent : public INode
{
public:
    DeviceEvent();
    virtual ~DeviceEvent();

    // The event ID as the producer sent it; NoDataException before the first event.
    String GetId();
    // The camera's name of the event; NotAvailableException when its description has none.
    String GetName();
    // The event's time stamp; 0 when it has none (the thread's last error then tells why).
    uint64_t GetTimeStamp();

private:
    template <class Tag> friend struct ::ApiAccess;

    CEventDeviceEventObj* internal;
};

// Handlers run on a library thread of their registration, one call after the other, with the
// owner pointer given at registration and the control's own event. A handler must not
// unregister the events of its own object nor close or destroy that object.
using PnPEventHandler = void (*)(void* owner, PnPEvent* event);
using DeviceEventHandler = void (*)(void* owner, DeviceEvent* event);

// Registration of GenTL events on the module of the object that carries the control. Every
// method throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed
// object, otherwise the class of the failure.
class KXAPI2_API EventControl
{
public:
    // The private record (for the library's own callbacks).
    void* GetBase();
    // 1 (polling) until something is registered or unregistered.
    EventMode GetEventMode();
    // Registers a custom GenTL event type (1000 to 0xFFFFFFFF) on the module; the owner must be
    // open. Throws InvalidParameterException for another type.
    void RegisterCustomEvent(uint64_t type);
    // Unregisters a custom event type; the mode becomes 0. Throws as RegisterCustomEvent.
    void UnregisterCustomEvent(uint64_t type);

protected:
    EventControl();
    virtual ~EventControl();

    EventControlData* eventControl;

private:
    template <class Tag> friend struct ::ApiAccess;
};

// PnP notifications of an interface: only producers of the library's maker send them. Every
// method throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed
// interface, NotInitializedException while it is not open, otherwise the class of the failure.
class KXAPI2_API InterfaceEventControl : public EventControl
{
public:
    // Registers PnP notifications for polling (1) or a handler (2); 0 changes nothing. Throws
    // InvalidParameterException for another mode, NotAvailableException ("Not supported") for
    // a producer of another maker, ResourceInUseException while a handler is registered
    // (unregister first) or, for mode 2, while a poll waits, NotInitializedException while the
    // interface closes.
    void RegisterPnPEvent(EventMode mode);
    // Starts a library thread that calls handler(owner, event) for each notification,
    // replacing an earlier handler. Throws InvalidParameterException for a null handler,
    // ResourceInUseException while a poll waits.
    void RegisterPnPEventHandler(void* owner, PnPEventHandler handler);
    // Waits up to timeoutMs for the next notification into event: true when one came, false
    // when the time ran out. Throws NotInitializedException unless the mode is polling,
    // InvalidParameterException for a null event, ResourceInUseException while a handler is
    // registered.
    bool GetPnPEvent(PnPEvent* event, uint64_t timeoutMs);
    // A waiting poll cannot be cancelled: always throws (NotImplementedException in polling
    // mode, NotInitializedException otherwise).
    void CancelGetPnPEvent();
    // Stops the handler and ends the registration; the mode becomes 0. Throws
    // NotInitializedException while the interface is not open.
    void UnregisterPnPEvent();

protected:
    InterfaceEventControl();
    virtual ~InterfaceEventControl();
};

// Events of the camera behind a device (GenTL event type 4), with every producer. Every method
// throws a KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed device,
// NotInitializedException while it is not open, otherwise the class of the failure.
class KXAPI2_API DeviceEventControl : public EventControl
{
public:
    // Registers the camera's events for polling (1) or a handler (2); 0 changes nothing. The
    // mode changes only on success, and a registration that fails is not kept. Throws
    // InvalidParameterException for another mode, ResourceInUseException while a handler is
    // registered (unregister first) or, for mode 2, while a poll waits, NotInitializedException
    // while the device closes.
    void RegisterDeviceEvent(EventMode mode);
    // Starts a library thread that calls handler(owner, event) for each event, replacing an
    // earlier handler; without RegisterDeviceEvent the thread ends at once, uncalled. Throws
    // InvalidParameterException for a null handler, ResourceInUseException while a poll waits.
    void RegisterDeviceEventHandler(void* owner, DeviceEventHandler handler);
    // Waits up to timeoutMs for the next event into event: true when one came, false when the
    // time ran out. Throws as GetPnPEvent; ErrorException without RegisterDeviceEvent.
    bool GetDeviceEvent(DeviceEvent* event, uint64_t timeoutMs);
    // A waiting poll cannot be cancelled: always throws (NotImplementedException in polling
    // mode, NotInitializedException otherwise).
    void CancelGetDeviceEvent();
    // Stops the handler and ends the registration; the mode becomes 0. Throws
    // NotInitializedException while the device is not open.
    void UnregisterDeviceEvent();

protected:
    DeviceEventControl();
    virtual ~DeviceEventControl();
};

} // namespace Events
} // namespace KXAPI2
