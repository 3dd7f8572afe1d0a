#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sharedlibs/KxString.h"
#include "sharedlibs/WorkerThread.h"
#include "tlconsumer/gentl/EventObj.h"
#include "tlconsumer/gentl/GenTLWrappers.h"
#include "tlconsumer/gentl/WakeableWait.h"

class CGenTLModule;

// The feature-invalidate event (type 2) of a device, with a buffer of its own: each event names
// a feature whose value may have changed behind the node map's back.
class CFeatureInvalidateEvent
{
public:
    CFeatureInvalidateEvent();

    // Sizes the event buffer for event (EVENT_SIZE_MAX); -1099 for producer failures, -1001
    // for an answer that is no size_t or a size that cannot be allocated (all reported).
    GenTLError Init(CGenTLModule* module, EventHandle event);
    // One wait of timeout ms for the next event; its feature name is kept. -1011 on time-out
    // (not reported); -1001/-1002 for a module that cannot wait, -1099 for producer failures
    // (reported). failure tells whether the wait itself or the taken event failed. Given the
    // worker that waits, its stop ends the wait early as a time-out.
    GenTLError GetCurrentEvent(int32_t timeout, EventWaitFailure* failure = nullptr,
                               const CWorkerThread* worker = nullptr);
    // Ends the wait of a worker whose stop is requested.
    void wake() { wakeable.wake(); }

    std::string getFeatureName() const { return featureName; }
    EventHandle getEventHandle() const { return eventHandle; }

private:
    CGenTLModule* module;
    EventHandle eventHandle;
    CKxString displayName;
    std::vector<uint8_t> buffer;
    std::string featureName;
    CWakeableWait wakeable;
};

// The worker of an opened device that applies feature-invalidate events to the camera's node
// map: the named node's next read goes to the camera instead of the node cache.
class CFeatureInvalidateControl : public CWorkerThread
{
public:
    CFeatureInvalidateControl();
    ~CFeatureInvalidateControl() override;

    // Sets up the event for module (the remote device) and starts the worker; 0, the Init
    // result, or -1001 when the thread does not start (reported). A running worker is stopped
    // first.
    GenTLError Activate(CGenTLModule* module, EventHandle event);
    // Stops the worker and waits for it; 0.
    GenTLError Deactivate();

    CFeatureInvalidateEvent& getEvent() { return event; }

protected:
    void ThreadRoutine() override;
    void WakeForStop() override { event.wake(); }

private:
    void invalidate(const std::string& featureName);

    CFeatureInvalidateEvent event;
    CKxString displayName;
    CGenTLModule* module;
    // Name of the module's node map, taken when activated.
    std::string nodeMapName;
};
