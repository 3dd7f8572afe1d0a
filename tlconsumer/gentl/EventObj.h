#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sharedlibs/KxString.h"
#include "sharedlibs/WorkerThread.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/GenTLWrappers.h"
#include "tlconsumer/gentl/WakeableWait.h"

// Handler called on an event object's worker thread for each received event: (owner, user data).
using EventHandlerFunction = void (*)(void* owner, void* userData);

enum EventHandlerKind : uint16_t
{
    EventHandlerNone = 0,
    EventHandlerDevice = 1,
    EventHandlerPnP = 2
};

// Largest event identifier or value an event object takes from a producer.
constexpr size_t kMaxEventDataSize = 64u * 1024u * 1024u;

// Where an event wait failed: on the producer's wait itself (the event source is gone or broken)
// or after an event was taken from the producer (that one event is lost).
enum class EventWaitFailure
{
    None,
    Source,
    Data
};

// One EventGetDataInfo query in two calls (size, then data) on received event bytes. The size is
// checked against kMaxEventDataSize and the result never reaches beyond what the producer wrote.
// A size query that fails gives sizeFailed true. Reports nothing.
GenTLError queryEventDataInfo(ProducerHandle producer, EventHandle event, const void* raw,
                              size_t rawSize, int32_t command, std::vector<uint8_t>* out,
                              bool* sizeFailed);

// Text of a DATA_ID answer: up to its first NUL.
std::string eventDataText(const std::vector<uint8_t>& bytes);

// 0 for an output pointer, else -1009 reported under the object and function names.
GenTLError checkEventOutput(const void* out, const CKxString& objectName, const char* function);

// One consumer of a GenTL event that a module registered (CGenTLModule::registerEvent): waits for
// the module's next event, reads its ID and value and lets the subclass parse them. Serves polling
// (GetCurrentEvent on the caller's thread) and handler mode (its own worker thread calls the
// registered handler for every event). One wait at a time per object.
class CEventObj : public CWorkerThread
{
public:
    CEventObj();
    // Stops a running worker. Destroyed by its own handler, it lets the thread end by itself.
    ~CEventObj() override;

    // Starts the worker thread that calls the one given handler (device-event handler: kind 1,
    // PnP-event handler: kind 2) with (owner, userData) for each event of module. -1009 when
    // both or neither handler is given or both module and userData are null, -1001 when the
    // thread does not start, -1004 when called from this object's own handler or from a thread
    // that handler waits for (the running worker then runs on as it was). A running worker
    // is stopped first. The worker waits on the module's event registration as it is now (a
    // later registration on the module does not reach it). Registrations and unregistrations of
    // one object run one after the other. Reports nothing.
    GenTLError RegisterEventHandler(void* owner, EventHandlerFunction deviceEventHandler,
                                    EventHandlerFunction pnpEventHandler, CGenTLModule* module,
                                    void* userData);
    // Stops the worker (from inside its own handler: the thread ends once the handler returns)
    // and clears the registration; 0.
    GenTLError UnregisterEventHandler();

    // Waits up to timeout ms (20 ms slices, at least one) for one event of module and parses
    // it: 0, -1011 on time-out, -1001 for a module without event registration or an event the
    // object cannot parse, -1099 for producer failures (reported).
    GenTLError GetCurrentEvent(CGenTLModule* module, uint64_t timeout);

    std::string getEventId() const { return eventId; }
    // The value of the last event; null when it had none.
    uint8_t* getEventData() { return eventValue.empty() ? nullptr : eventValue.data(); }
    const uint8_t* getEventData() const { return eventValue.empty() ? nullptr : eventValue.data(); }
    uint64_t getEventDataSize() const { return eventValue.size(); }
    // "GEV" once an event's raw data began with the GigE Vision key byte 0x42, else empty.
    std::string getDataKind() const { return dataKind; }
    EventHandlerKind getHandlerKind() const { return handlerKind; }

protected:
    void ThreadRoutine() override;
    void WakeForStop() override { wakeable.wake(); }
    // Parses the value of a received event; false when it cannot be parsed.
    virtual bool initializeEvent(CGenICamParser* parser, std::string id, const void* value,
                                 uint64_t size);
    // Ends the worker before the members of a class in the hierarchy go away.
    void endWorker();

    CKxString eventObjName;

private:
    // The wait of GetCurrentEvent on a module's event registration; cancellable waits (the
    // worker's) end when a stop is requested, at the latest after the slice in which it was.
    // failure tells where a failed wait failed.
    GenTLError waitForEvent(const ModuleEvent& event, uint64_t timeout, bool cancellable,
                            EventWaitFailure* failure);
    bool onWorkerThread() const { return workerThread.load() == std::this_thread::get_id(); }

    // Cleared when the object is destroyed on its own worker thread (or on one that thread
    // waits for), which then returns without touching the object.
    struct Life
    {
        std::atomic<bool> alive{true};
    };

    EventHandlerFunction deviceEventHandler;
    EventHandlerFunction pnpEventHandler;
    EventHandlerKind handlerKind;
    void* owner;
    std::vector<uint8_t> eventValue;
    std::string eventId;
    std::string dataKind;
    void* userData;
    CGenTLModule* eventModule;
    // The worker's copy of its module's event registration, taken before it starts.
    ModuleEvent workerEvent;
    // Bytes of the raw event as EventGetData delivers them, sized to the module's EVENT_SIZE_MAX.
    std::vector<uint8_t> rawEvent;
    std::shared_ptr<Life> life;
    std::atomic<std::thread::id> workerThread;
    CWakeableWait wakeable;
};
