// Helpers of the event tests: waiting for what worker threads do, and a PnP handler that
// records what it was called with.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"
#include "tlconsumer/gentl/EventPnPObj.h"

namespace gentltest
{

using ::eventually;

// Registered as PnP handler with itself as owner and the event object as user data.
struct PnPSeen
{
    std::mutex lock;
    // "<device ID>/<serial number>" of each call.
    std::vector<std::string> ids;
    std::vector<int> types;
    std::vector<void*> owners;
    std::atomic<int> calls{0};
    // Counts the calls that have finished with this object (then included).
    std::atomic<int> returned{0};
    // Runs at the end of each call.
    std::function<void(CEventPnPObj*)> then;

    static void handler(void* owner, void* userData)
    {
        CEventPnPObj* event = static_cast<CEventPnPObj*>(userData);
        PnPSeen* self = static_cast<PnPSeen*>(owner);
        std::string id;
        std::string serial;
        int type = -1;
        event->getId(&id);
        event->getSerialNumber(&serial);
        event->getPnPType(&type);
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->ids.push_back(id + "/" + serial);
            self->types.push_back(type);
            self->owners.push_back(owner);
        }
        ++self->calls;
        if (self->then)
            self->then(event);
        ++self->returned;
    }
};

} // namespace gentltest
