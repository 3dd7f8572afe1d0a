// What the C functions start on a module (event handler threads, event registrations, data
// streams) and end before the producer closes that module or one above it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tlconsumer/core/LastError.h"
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

// A data stream whose close the producer refused while the work below its parent ended.
struct RefusedStream
{
    CDataStreamObj* stream;
    CDeviceObj* device;
};

// Ends the C work on module (a child of parent; null for a system) and below it, children before
// parents: handler threads stopped before their module's registration ends, data streams closed
// with the producer before their device's work (endStream). Only addresses are compared; no lock
// is held while it waits. Gives the streams the producer kept open, for settleStreams.
std::vector<RefusedStream> endWorkBelow(const void* module, const void* parent);
// Ends a data stream's waits, waits for its calls in flight and closes it with the producer; the
// object stays (its later calls fail: its handle is closed). False when the producer refused.
bool endStream(CDataStreamObj* stream);
// After the parent's close: a refused stream whose device is closed now was closed with it by the
// producer, and forgets its handle; one whose device is still open is served again, and the next
// close above it ends it. Streams the caller closed meanwhile are skipped.
void settleStreams(const std::vector<RefusedStream>& refused);

// endWorkBelow, then close (the producer's close of module), then settleStreams. close is given
// the settling: a close that deletes the objects below module runs it once the producer closed
// module, before they go, so that no refused stream reaches its dead handle; else it runs after.
template <class Close>
GenTLError closeWithWorkBelow(const void* module, const void* parent, Close&& close)
{
    const std::vector<RefusedStream> refused = endWorkBelow(module, parent);
    bool settled = false;
    const std::function<void()> settle = [&]
    {
        if (!settled)
            settleStreams(refused);
        settled = true;
    };
    const GenTLError r = close(settle);
    settle();
    return r;
}

} // namespace capi
