/*
 * Keeps cached feature values in step with the device by dropping the cached value of each feature
 * that an event names. Activate sizes the event buffer through Init and starts the worker, whose
 * loop waits in short steps and passes each received name to invalidate. The failure value that
 * GetCurrentEvent sets decides whether the loop goes on after an error or ends. Activate stops a
 * running worker before it changes the event, the module pointer or the node map name, because the
 * worker reads them without a lock.
 */
#include "tlconsumer/gentl/FeatureInvalidate.h"

#include <algorithm>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/gentl/GenTLModule.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

// One wait of the worker; without EventKill it sees a stop request within this time.
constexpr int32_t kInvalidateWaitMs = 50;

} // namespace

CFeatureInvalidateEvent::CFeatureInvalidateEvent()
    : module(nullptr), eventHandle(nullptr), displayName("FeatureInvalidateEvent")
{
}

// Has to succeed before GetCurrentEvent can wait, since that refuses an empty buffer. Buffer and
// handle are replaced only after both size queries have succeeded.
GenTLError CFeatureInvalidateEvent::Init(CGenTLModule* newModule, EventHandle event)
{
    static const char* const kFunction = "Init";
    module = newModule;
    ProducerHandle producer = module != nullptr ? module->getProducerHandle() : nullptr;
    int32_t type = 0;
    size_t size = 0;
    // The call without a buffer only asks for the type and length of the answer. The type is
    // checked before the second call, which writes the answer into a size_t.
    GenTLError r = GenTL_EventGetInfo(producer, event, EVENT_SIZE_MAX, &type, nullptr, &size);
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, displayName, kFunction,
                                     "EventGetInfo EVENT_SIZE_MAX (size) failed: %s - %s", r);
    if (type != INFO_DATATYPE_SIZET)
        return reportFailure(GC_ERR_ERROR, displayName, kFunction,
                             "EventGetInfo EVENT_SIZE_MAX unexpected error data type %d", type);
    size_t maxSize = 0;
    size = sizeof(maxSize);
    r = GenTL_EventGetInfo(producer, event, EVENT_SIZE_MAX, &type, &maxSize, &size);
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, displayName, kFunction,
                                     "EventGetInfo EVENT_SIZE_MAX failed: %s - '%s'", r);
    // The size comes from the producer, so it is bounded before memory is taken: 67108864 bytes
    // pass, one more is refused. A size of 0 passes here and is reported by GetCurrentEvent.
    if (maxSize > kMaxEventDataSize)
        return reportFailure(GC_ERR_ERROR, displayName, kFunction,
                             "allocate event buffer - no memory");
    buffer.assign(maxSize, 0);
    eventHandle = event;
    return GC_ERR_SUCCESS;
}

GenTLError CFeatureInvalidateEvent::GetCurrentEvent(int32_t timeout, EventWaitFailure* failure,
                                                    const CWorkerThread* worker)
{
    static const char* const kFunction = "GetCurrentEvent";
    EventWaitFailure ignored = EventWaitFailure::None;
    // The failure place follows the progress of the call: Source until the wait has delivered,
    // Data while the event is being read, None at the end. A time-out also leaves Source behind,
    // so callers look at the return code first.
    EventWaitFailure& where = failure != nullptr ? *failure : ignored;
    where = EventWaitFailure::Source;
    ProducerHandle producer = module != nullptr ? module->getProducerHandle() : nullptr;
    if (producer == nullptr)
        return reportFailure(GC_ERR_ERROR, displayName, kFunction, "Producer handle not valid");
    if (module->getHandle() == nullptr)
        return reportFailure(GC_ERR_NOT_INITIALIZED, displayName, kFunction,
                             "GenTL Module not initialized");
    if (buffer.empty())
        return reportFailure(GC_ERR_ERROR, displayName, kFunction, "Event buffer size is 0");
    size_t received = buffer.size();
    // A negative timeout is sign-extended: -1 reaches the wait as 0xFFFFFFFFFFFFFFFF, the GenTL
    // value for an endless wait.
    GenTLError r = wakeable.wait(worker, producer, eventHandle, buffer.data(), &received,
                                 static_cast<uint64_t>(static_cast<int64_t>(timeout)));
    if (r == GC_ERR_TIMEOUT)
        return r;
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, displayName, kFunction,
                                     "EventGetData failed: %s - %s", r);
    where = EventWaitFailure::Data;
    // The reported length is cut to the buffer: if a producer claims 300 bytes for a 256-byte
    // buffer, the query below still sees 256.
    received = std::min(received, buffer.size());
    std::vector<uint8_t> name;
    bool sizeFailed = false;
    r = queryEventDataInfo(producer, eventHandle, buffer.data(), received, EVENT_DATA_ID, &name,
                           &sizeFailed);
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, displayName, kFunction,
                                     sizeFailed ? "EventGetDataInfo DATA_ID (size) failed: %s - %s"
                                                : "EventGetDataInfo DATA_ID failed: %s - %s",
                                     r);
    featureName = eventDataText(name);
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetCurrentEvent; %s", textOf(displayName),
                       featureName.c_str());
    where = EventWaitFailure::None;
    return GC_ERR_SUCCESS;
}

CFeatureInvalidateControl::CFeatureInvalidateControl()
    : displayName("FeatureInvalidateControl"), module(nullptr)
{
    JoinLibraryWorkers();
}

CFeatureInvalidateControl::~CFeatureInvalidateControl()
{
    LeaveLibraryWorkers();
    // Stopped while event and the overrides of this class still exist, because the worker runs
    // ThreadRoutine and stopping it calls WakeForStop.
    Stop();
}

GenTLError CFeatureInvalidateControl::Activate(CGenTLModule* newModule, EventHandle handle)
{
    // The event is the worker's: a running worker ends before it is set up anew.
    Stop();
    module = newModule;
    // When Init fails, the worker stays stopped, even if one was running before the call.
    GenTLError r = event.Init(newModule, handle);
    if (r != GC_ERR_SUCCESS)
    {
        reportError(r, displayName, "Init", "Event Init failed with %d", r);
        return r;
    }
    // The worker uses this copy; a later change of the module's port name takes effect with the
    // next Activate.
    nodeMapName = module != nullptr ? textOf(module->getGenTLPortName()) : "";
    if (!Start())
        return reportFailure(GC_ERR_ERROR, displayName, "Activate",
                             "Feature Invalidate Event not initialized. Event thread not started.");
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; Feature Invalidate Event initialized",
                       textOf(displayName));
    return GC_ERR_SUCCESS;
}

GenTLError CFeatureInvalidateControl::Deactivate()
{
    // Only the worker ends here; the registration at the producer is left as it is.
    Stop();
    return GC_ERR_SUCCESS;
}

void CFeatureInvalidateControl::ThreadRoutine()
{
    while (!IsStopRequested())
    {
        EventWaitFailure failure = EventWaitFailure::None;
        GenTLError r = event.GetCurrentEvent(kInvalidateWaitMs, &failure, this);
        if (r == GC_ERR_SUCCESS)
        {
            // The next wait follows at once, so events that have queued up are handled without a
            // pause.
            invalidate(event.getFeatureName());
            continue;
        }
        // Has to come before the source failure below: a time-out is the normal result of a quiet
        // 50 ms and would otherwise end the worker. Going round the loop also checks for a stop
        // request.
        if (r == GC_ERR_TIMEOUT)
            continue;
        if (failure == EventWaitFailure::Data)
        {
            // This event is lost; the producer still delivers the next ones.
            g_debugTrace.Trace(0, TraceMaskError, 0,
                               "%s; ThreadRoutine; event not readable (%d), waiting for the next",
                               textOf(displayName), r);
            continue;
        }
        // A failed source would most likely fail again at once and keep the loop spinning, so the
        // worker ends. Events are then no longer applied until the next Activate.
        reportError(r, displayName, "ThreadRoutine", "GetCurrentEvent failed, thread will closed");
        return;
    }
}

void CFeatureInvalidateControl::invalidate(const std::string& featureName)
{
    // Callers read and write the same nodes under this lock.
    std::lock_guard<std::recursive_mutex> nodes(g_nodeValueLock);
    // Looked up for each event, since the module can gain or lose its node map after Activate.
    // Without a node map the event has no effect.
    CGenICamParser* parser = module != nullptr ? module->getParser() : nullptr;
    if (parser == nullptr)
        return;
    CGenicamNode* node = parser->getNodeMapFlat(nodeMapName)->nodeOf(featureName);
    // A name that the node map does not know is ignored. Nothing is read here; the value is
    // fetched when somebody next asks for it.
    if (node != nullptr)
        node->invalidate();
}
