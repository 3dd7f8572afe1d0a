// Events of the public classes: the event control every system, interface and device carries,
// PnP notifications of interfaces and the events cameras send.
#pragma once

#include "KXAPI2INode.h"
#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

// Private records.
struct EventControlData;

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

// PnP notifications of an interface: only producers of the library's maker send them.
class KXAPI2_API InterfaceEventControl : public EventControl
{
protected:
    InterfaceEventControl();
    virtual ~InterfaceEventControl();
};

// Events of the camera behind a device (GenTL event type 4), with every producer.
class KXAPI2_API DeviceEventControl : public EventControl
{
protected:
    DeviceEventControl();
    virtual ~DeviceEventControl();
};

} // namespace Events
} // namespace KXAPI2
