// What the C functions start on a module (event handler threads, event registrations, data
// streams) and end before the producer closes that module or one above it.
#pragma once

#include <cstdint>

#include "tlconsumer/gentldecl/KxGenTL.h"

class CDataStreamObj;
class CDeviceObj;
class CEventObj;
class CGenTLModule;

namespace capi
{

// Notes a registration of type on module (KXAPI2_RegisterEvent) / ends it.
void noteRegistration(CGenTLModule* module, int32_t type);
// True when the registration was noted, which it no longer is.
bool forgetRegistration(CGenTLModule* module, int32_t type);
// Notes the handler thread of event on module; replaces an earlier one of event.
void noteHandler(CEventObj* event, CGenTLModule* module);
// Deletes event; while a close stops its thread, the close deletes it once it has stopped.
void releaseEvent(CEventObj* event);
// Notes a data stream a device opened / closed.
void noteStream(CDataStreamObj* stream, CDeviceObj* device);
void forgetStream(CDataStreamObj* stream);

// Ends the C work on module (a child of parent; null for a system) and below it, children before
// parents: handler threads stopped before their module's registration ends, data streams closed
// with the producer before their device's work (endStream). Only addresses are compared; no lock
// is held while it waits.
void endWorkBelow(const void* module, const void* parent);
// Ends a data stream's waits, waits for its calls in flight and closes it with the producer; the
// object stays (its later calls fail: its handle is closed).
void endStream(CDataStreamObj* stream);

} // namespace capi
