/*
 * Fetches events from a GenTL producer, either for a caller that waits itself or on a worker
 * thread that calls a registered handler. Both ways run through waitForEvent, which waits in short
 * slices, queries the event's ID and value, stores them and lets the virtual initializeEvent
 * prepare the subclass's data. Raw buffer, ID and value are shared and not locked there, so
 * GetCurrentEvent refuses other threads while the worker runs. RegisterEventHandler sets the
 * handler fields only between stopping one worker and starting the next. The failure kind that
 * waitForEvent passes back decides whether the worker goes on.
 */
#include "tlconsumer/gentl/EventObj.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Lifetime.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/GenTLModule.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;
using DIVazadeviv::Debug::TraceMaskWarning;

namespace
{

constexpr uint64_t kEventSliceMs = 20;
// The worker's wait: 2^32 - 1 ms, that is without end in practice.
constexpr uint64_t kWorkerWaitMs = 0xFFFFFFFFull;
constexpr uint8_t kGevKeyByte = 0x42;

} // namespace

// Asks twice, as GenTL info queries do: first without a buffer for the size, then for the bytes.
// out is empty on every failure, and sizeFailed tells the caller which of the two steps failed.
GenTLError queryEventDataInfo(ProducerHandle producer, EventHandle event, const void* raw,
                              size_t rawSize, int32_t command, std::vector<uint8_t>* out,
                              bool* sizeFailed)
{
    out->clear();
    *sizeFailed = true;
    int32_t type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    GenTLError r =
        GenTL_EventGetDataInfo(producer, event, raw, rawSize, command, &type, nullptr, &size);
    if (r != GC_ERR_SUCCESS)
        return r;
    // Refused before any memory is taken for it; sizeFailed is still true, so the caller reports
    // it as a size failure.
    if (size > kMaxEventDataSize)
        return GC_ERR_INVALID_BUFFER;
    *sizeFailed = false;
    if (size == 0)
        return GC_ERR_SUCCESS;
    std::vector<uint8_t> bytes(size);
    size_t given = size;
    r = GenTL_EventGetDataInfo(producer, event, raw, rawSize, command, &type, bytes.data(), &given);
    if (r != GC_ERR_SUCCESS)
        return r;
    // given may come back smaller, which shortens the result; the minimum keeps a larger figure
    // from growing the vector with bytes the producer never wrote.
    bytes.resize(std::min(given, size));
    *out = std::move(bytes);
    return GC_ERR_SUCCESS;
}

std::string eventDataText(const std::vector<uint8_t>& bytes)
{
    // An empty answer has no storage to read.
    if (bytes.empty())
        return std::string();
    const char* text = reinterpret_cast<const char*>(bytes.data());
    // Stops at the first zero byte or at the end of the data, so a terminator is not required: 39
    // 30 30 31 00 00 gives "9001".
    return std::string(text, strnlen(text, bytes.size()));
}

GenTLError checkEventOutput(const void* out, const CKxString& objectName, const char* function)
{
    if (out != nullptr)
        return GC_ERR_SUCCESS;
    return reportFailure(GC_ERR_INVALID_PARAMETER, objectName, function,
                         "Invalid parameter, output is NULL");
}

CEventObj::CEventObj()
    : eventObjName("Event"), deviceEventHandler(nullptr), pnpEventHandler(nullptr),
      handlerKind(EventHandlerNone), owner(nullptr), userData(nullptr), eventModule(nullptr),
      life(std::make_shared<Life>()), workerThread(std::thread::id())
{
    JoinLibraryWorkers();
}

CEventObj::~CEventObj()
{
    LeaveLibraryWorkers();
    endWorker();
}

void CEventObj::endWorker()
{
    if (onWorkerThread() || !Stop())
    {
        // Destroyed by its own handler, or by a thread its handler waits for: the thread
        // cannot be joined here and must not touch the object again.
        life->alive.store(false);
        RequestStop();
    }
}

GenTLError CEventObj::RegisterEventHandler(void* newOwner, EventHandlerFunction deviceHandler,
                                           EventHandlerFunction pnpHandler, CGenTLModule* module,
                                           void* newUserData)
{
    // True when both handlers are given or neither is: exactly one must be set, and it fixes
    // handlerKind below.
    if ((deviceHandler == nullptr) == (pnpHandler == nullptr))
        return GC_ERR_INVALID_PARAMETER;
    if (module == nullptr && newUserData == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    if (onWorkerThread())
        return GC_ERR_RESOURCE_IN_USE;
    // Registrations and unregistrations of the object run one after the other.
    const Ending ending(this);
    // One worker per object: a running one is replaced (not one that waits for this thread,
    // which keeps running as it was).
    if (!Stop())
    {
        Start();
        return GC_ERR_RESOURCE_IN_USE;
    }
    // No worker runs here, so these fields can be written without a lock; Start comes last because
    // ThreadRoutine reads them at once.
    owner = newOwner;
    eventModule = module;
    deviceEventHandler = deviceHandler;
    pnpEventHandler = pnpHandler;
    handlerKind = deviceHandler != nullptr ? EventHandlerDevice : EventHandlerPnP;
    userData = newUserData;
    workerEvent = module != nullptr ? module->currentEvent() : ModuleEvent();
    return Start() ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}

GenTLError CEventObj::UnregisterEventHandler()
{
    // On the worker itself this only requests the stop: the thread ends once its handler
    // has returned.
    const Ending ending(this);
    Stop();
    owner = nullptr;
    userData = nullptr;
    eventModule = nullptr;
    deviceEventHandler = nullptr;
    pnpEventHandler = nullptr;
    // An event that still reaches a worker on its way out finds no handler for this kind and is
    // passed over.
    handlerKind = EventHandlerNone;
    return GC_ERR_SUCCESS;
}

GenTLError CEventObj::GetCurrentEvent(CGenTLModule* module, uint64_t timeout)
{
    // A handler may call this: it runs on the worker thread, so nothing else is in waitForEvent at
    // that moment. An event received this way replaces the one being handled.
    if (IsRunning() && !onWorkerThread())
        return reportFailure(GC_ERR_RESOURCE_IN_USE, eventObjName, "GetCurrentEvent",
                             "Event handler thread is running");
    EventWaitFailure failure = EventWaitFailure::None;
    return waitForEvent(module != nullptr ? module->currentEvent() : ModuleEvent(), timeout, false,
                        &failure);
}

GenTLError CEventObj::waitForEvent(const ModuleEvent& registration, uint64_t timeout,
                                   bool cancellable, EventWaitFailure* failure)
{
    static const char* const kFunction = "GetCurrentEvent";
    *failure = EventWaitFailure::Source;
    const ProducerHandle producer = registration.producer;
    if (producer == nullptr)
        return reportFailure(GC_ERR_ERROR, eventObjName, kFunction, "Producer handle not valid");
    const size_t bufferSize = registration.bufferSize;
    if (bufferSize == 0)
        return reportFailure(GC_ERR_ERROR, eventObjName, kFunction, "Event buffer size is 0");
    if (!registration.bufferAllocated)
        return reportFailure(GC_ERR_ERROR, eventObjName, kFunction, "Event buffer not allocated");
    const EventHandle event = registration.handle;
    if (rawEvent.size() != bufferSize)
        rawEvent.assign(bufferSize, 0);

    // Whole slices of 20 ms that fit in the time-out, at least one; a time-out below 20 ms is
    // one slice of its own length.
    const uint64_t slices = timeout / kEventSliceMs;
    // A time-out of 50 ms gives 50 / 20 = 2 slices, so the wait lasts 40 ms; 10 ms gives 0 slices
    // and one wait of 10 ms, since the count is tested only after a wait.
    const uint64_t sliceLength = timeout >= kEventSliceMs ? kEventSliceMs : timeout;
    size_t received = 0;
    for (uint64_t made = 1;; ++made)
    {
        received = bufferSize;
        GenTLError r = wakeable.wait(cancellable ? this : nullptr, producer, event, rawEvent.data(),
                                     &received, sliceLength);
        if (r == GC_ERR_SUCCESS)
            break;
        const bool stopping = cancellable && IsStopRequested();
        if (r == GC_ERR_TIMEOUT)
        {
            // Running out of time and being asked to stop both count as a plain time-out here,
            // with no error reported.
            if (made >= slices || stopping)
                return GC_ERR_TIMEOUT;
            continue;
        }
        if (stopping)
            return KXAPI_ERR_LOW_LEVEL;
        if (r == GC_ERR_INVALID_HANDLE)
        {
            g_debugTrace.Trace(0, TraceMaskWarning, 0,
                               "Wrn; GetCurrentEvent; EventGetData GC_ERR_INVALID_HANDLE; "
                               "consider to re-initialize Event transfer");
            return KXAPI_ERR_LOW_LEVEL;
        }
        return reportProducerFailure(producer, eventObjName, kFunction,
                                     "EventGetData failed: %s - %s", r);
    }

    // The event is taken from the producer; a failure from here on loses this one event.
    *failure = EventWaitFailure::Data;
    received = std::min(received, bufferSize);
    // Set before initializeEvent runs, since the device event chooses the layout of the time stamp
    // by it.
    if (received != 0 && rawEvent[0] == kGevKeyByte)
        dataKind = "GEV";
    std::vector<uint8_t> id;
    bool sizeFailed = false;
    GenTLError r = queryEventDataInfo(producer, event, rawEvent.data(), received, EVENT_DATA_ID,
                                      &id, &sizeFailed);
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, eventObjName, kFunction,
                                     sizeFailed ? "EventGetDataInfo DATA_ID (size) failed: %s - %s"
                                                : "EventGetDataInfo DATA_ID failed: %s - %s",
                                     r);
    // Until here a failed ID query leaves the previous event as it was; from here a failure leaves
    // no value.
    eventValue.clear();
    std::vector<uint8_t> value;
    r = queryEventDataInfo(producer, event, rawEvent.data(), received, EVENT_DATA_VALUE, &value,
                           &sizeFailed);
    if (r != GC_ERR_SUCCESS)
        return reportProducerFailure(producer, eventObjName, kFunction,
                                     sizeFailed
                                         ? "EventGetDataInfo DATA_VALUE (size) failed: %s - '%s'"
                                         : "EventGetDataInfo DATA_VALUE failed: %s - %s",
                                     r);
    eventId = eventDataText(id);
    eventValue = std::move(value);

    // ID and value are stored first, because an override may read them back from the object while
    // it prepares the event.
    if (!initializeEvent(registration.parser, eventId, getEventData(), eventValue.size()))
    {
        g_debugTrace.Trace(0, TraceMaskError, 0,
                           "%s; GetCurrentEvent; initializeEvent failed with false",
                           textOf(eventObjName));
        eventValue.clear();
        return GC_ERR_ERROR;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetCurrentEvent; %s", textOf(eventObjName),
                       eventId.c_str());
    *failure = EventWaitFailure::None;
    return GC_ERR_SUCCESS;
}

void CEventObj::ThreadRoutine()
{
    // A local share of the alive flag, which outlasts the object if the handler deletes it.
    const std::shared_ptr<Life> keep = life;
    workerThread.store(std::this_thread::get_id());
    // Without a handler there is nothing to wait for.
    const bool handlerGiven = deviceEventHandler != nullptr || pnpEventHandler != nullptr;
    while (handlerGiven && !IsStopRequested())
    {
        EventWaitFailure failure = EventWaitFailure::None;
        // The longest wait is 4294967295 / 20 = 214748364 slices, about 49 days, after which the
        // loop simply begins another.
        GenTLError r = waitForEvent(workerEvent, kWorkerWaitMs, true, &failure);
        if (r == GC_ERR_SUCCESS)
        {
            EventHandlerFunction handler = handlerKind == EventHandlerDevice ? deviceEventHandler
                                           : handlerKind == EventHandlerPnP  ? pnpEventHandler
                                                                             : nullptr;
            if (handler == nullptr)
                continue;
            try
            {
                // An exception leaving a thread's function would end the process, so whatever the
                // handler throws is caught and traced.
                handler(owner, userData);
            }
            catch (const std::exception& e)
            {
                g_debugTrace.Trace(0, TraceMaskError, 0, "%s; ThreadRoutine; handler exception: %s",
                                   textOf(eventObjName), e.what());
            }
            catch (...)
            {
                g_debugTrace.Trace(0, TraceMaskError, 0, "%s; ThreadRoutine; handler exception",
                                   textOf(eventObjName));
            }
            // The handler may have destroyed this object.
            if (!keep->alive.load())
                return;
            continue;
        }
        if (r == GC_ERR_TIMEOUT)
            continue;
        if (failure == EventWaitFailure::Data && !IsStopRequested())
        {
            // One event was lost; the source still delivers.
            g_debugTrace.Trace(0, TraceMaskError, 0,
                               "%s; ThreadRoutine; event not delivered (%d), waiting for the next",
                               textOf(eventObjName), r);
            continue;
        }
        // A failure of the source, such as an invalid handle, or a stop ends the worker; nothing
        // calls the handler until a worker is started anew.
        break;
    }
    // Thread IDs can be reused, so a stale one could make a later thread look like the worker.
    workerThread.store(std::thread::id());
}

// Without an override each event fails: waitForEvent turns the false into GC_ERR_ERROR, and the
// worker counts that one event as lost and waits for the next.
bool CEventObj::initializeEvent(CGenICamParser*, std::string, const void*, uint64_t)
{
    return false;
}
