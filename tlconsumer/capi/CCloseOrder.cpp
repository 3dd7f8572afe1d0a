#include "tlconsumer/capi/CCloseOrder.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/EventObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/stream/DataStreamObj.h"

namespace capi
{
namespace
{

// A module and its parents up to the system, taken while the module is known to live: a close
// finds what lies below it by address alone.
using Chain = std::vector<const void*>;

Chain chainOf(CGenTLModule* module)
{
    Chain chain{module};
    CDeviceObj* device = dynamic_cast<CDeviceObj*>(module);
    if (auto* stream = dynamic_cast<CDataStreamObj*>(module))
        chain.push_back(device = stream->getDevice());
    CInterfaceObj* iface = dynamic_cast<CInterfaceObj*>(module);
    if (device != nullptr)
        chain.push_back(iface = device->getParent());
    if (iface != nullptr)
        chain.push_back(iface->getParent());
    return chain;
}

// True when chain holds module with parent above it (null: module is a system).
bool isBelow(const Chain& chain, const void* module, const void* parent)
{
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i] == module)
            return (i + 1 < chain.size() ? chain[i + 1] : nullptr) == parent;
    return false;
}

struct Handler
{
    CEventObj* event;
    Chain chain;
};

struct Registration
{
    CGenTLModule* module;
    int32_t type;
    Chain chain;
};

struct Stream
{
    CDataStreamObj* stream;
    CDeviceObj* device;
    Chain chain;
};

// A handler a close is stopping: released by the caller meanwhile, it is deleted by the close.
struct Pin
{
    int count = 0;
    bool released = false;
};

struct Registry
{
    std::mutex lock; // leaf lock
    std::vector<Handler> handlers;
    std::vector<Registration> registrations;
    std::vector<Stream> streams;
    std::map<CEventObj*, Pin> pins;
};

Registry& registry()
{
    static Registry* const instance = new Registry();
    return *instance;
}

// Moves the entries that match out of list.
template <class Entry, class Match>
std::vector<Entry> takeOut(std::vector<Entry>& list, Match match)
{
    std::vector<Entry> taken;
    auto keep = std::stable_partition(list.begin(), list.end(),
                                      [&](const Entry& entry) { return !match(entry); });
    std::move(keep, list.end(), std::back_inserter(taken));
    list.erase(keep, list.end());
    return taken;
}

void stopHandler(CEventObj* event)
{
    event->UnregisterEventHandler();
    Registry& r = registry();
    bool remove = false;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        Pin& pin = r.pins[event];
        if (--pin.count > 0)
            return;
        remove = pin.released;
        r.pins.erase(event);
    }
    if (remove)
        delete event;
}

} // namespace

void noteRegistration(CGenTLModule* module, int32_t type)
{
    Registry& r = registry();
    Chain chain = chainOf(module);
    std::lock_guard<std::mutex> guard(r.lock);
    r.registrations.push_back(Registration{module, type, std::move(chain)});
}

bool forgetRegistration(CGenTLModule* module, int32_t type)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return !takeOut(r.registrations, [&](const Registration& entry)
                    { return entry.module == module && entry.type == type; })
                .empty();
}

void noteHandler(CEventObj* event, CGenTLModule* module)
{
    Registry& r = registry();
    Chain chain = module != nullptr ? chainOf(module) : Chain();
    std::lock_guard<std::mutex> guard(r.lock);
    takeOut(r.handlers, [&](const Handler& entry) { return entry.event == event; });
    if (module != nullptr)
        r.handlers.push_back(Handler{event, std::move(chain)});
}

void releaseEvent(CEventObj* event)
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        takeOut(r.handlers, [&](const Handler& entry) { return entry.event == event; });
        auto pinned = r.pins.find(event);
        if (pinned != r.pins.end())
        {
            pinned->second.released = true;
            return;
        }
    }
    delete event;
}

void noteStream(CDataStreamObj* stream, CDeviceObj* device)
{
    Registry& r = registry();
    Chain chain = chainOf(device);
    chain.insert(chain.begin(), stream);
    std::lock_guard<std::mutex> guard(r.lock);
    r.streams.push_back(Stream{stream, device, std::move(chain)});
}

void forgetStream(CDataStreamObj* stream)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    takeOut(r.streams, [&](const Stream& entry) { return entry.stream == stream; });
}

std::vector<RefusedStream> endWorkBelow(const void* module, const void* parent)
{
    Registry& r = registry();
    std::vector<Handler> handlers;
    std::vector<Registration> registrations;
    std::vector<Stream> streams;
    std::vector<RefusedStream> refused;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        handlers = takeOut(r.handlers, [&](const Handler& entry)
                           { return isBelow(entry.chain, module, parent); });
        for (const Handler& entry : handlers)
            ++r.pins[entry.event].count;
        registrations = takeOut(r.registrations, [&](const Registration& entry)
                                { return isBelow(entry.chain, module, parent); });
        // A stream that is the module itself is closed by the caller.
        streams =
            takeOut(r.streams, [&](const Stream& entry)
                    { return entry.stream != module && isBelow(entry.chain, module, parent); });
    }
    // Deepest first: a stream module (4), device (3), interface (2), system (1). The handlers
    // of a module stop before its registration ends, since their waits end through it.
    for (size_t depth = 4; depth > 0; --depth)
    {
        for (const Handler& entry : handlers)
            if (entry.chain.size() == depth)
                stopHandler(entry.event);
        for (const Registration& entry : registrations)
            if (entry.chain.size() == depth)
                entry.module->unregisterEvent(entry.type);
        // A stream gives its producer handle back; the object stays the caller's until
        // KXAPI2_Device_CloseDataStream or its device's deletion, and its calls fail from now on.
        if (depth == 4)
            for (const Stream& entry : streams)
                if (!endStream(entry.stream))
                    refused.push_back(RefusedStream{entry.stream, entry.device});
    }
    return refused;
}

bool endStream(CDataStreamObj* stream)
{
    // Waits end first, then the calls in flight leave before the producer closes the stream.
    const SlotWithdrawal calls(stream, [stream] { stream->EndWaits(); });
    return stream->close() == GC_ERR_SUCCESS;
}

void settleStreams(const std::vector<RefusedStream>& refused)
{
    for (const RefusedStream& entry : refused)
    {
        const Ending ending(entry.stream);
        if (!entry.device->holdsDataStream(entry.stream))
            continue;
        bool deviceOpen = false;
        {
            const auto held = entry.device->holdLock();
            deviceOpen = entry.device->isOpen();
        }
        if (!deviceOpen)
        {
            // Stops a handler thread that made the parent's close once its handler returns.
            entry.stream->closedWithDevice();
            continue;
        }
        entry.stream->ResumeWaits();
        noteStream(entry.stream, entry.device);
        entry.stream->resumeHandler();
    }
}

} // namespace capi
