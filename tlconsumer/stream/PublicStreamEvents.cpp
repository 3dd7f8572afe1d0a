// KXAPI2::Events::DataStreamEventControl: new-buffer events of a data stream for the caller of
// the public classes (polling and handler), the handler bridge and the image callback.
#include "tlconsumer/include/KXAPI2DataStream.h"

#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/StreamRecords.h"

using namespace PublicFrame;

namespace
{

using Control = KXAPI2::Events::DataStreamEventControl;

// A refusal of the control: reported under "Events" with the qualified name, traced
// "<qualified name>; <text>" and thrown as code (thrownAs: the exception's code).
[[noreturn]] void refuse(const ApiCheck& call, GenTLError code, const char* message,
                         GenTLError thrownAs)
{
    reportError(code, "Events", call.function(), "%s", message);
    traceError("%s; %s", call.function(), text(peekLastError()));
    call.failWithLastError(thrownAs);
}

// The stream module the control's data stream holds now; refused while the stream is closed.
// The pointer is only read here: it is checked in the registry before it is used.
CDataStreamObj* openModule(const ApiCheck& call, const EventControlData& data)
{
    CDataStreamObj* module =
        dataStreamRecord(static_cast<KXAPI2::DataStream*>(data.owner)).internal.load();
    if (module == nullptr)
        refuse(call, GC_ERR_NOT_INITIALIZED, "The corresponding CGenTLModule object is not open.",
               GC_ERR_NOT_INITIALIZED);
    return module;
}

// The polling members need polling mode.
void requirePolling(const ApiCheck& call, const EventControlData& data)
{
    if (data.mode != KXAPI2::Events::Polling)
        refuse(call, GC_ERR_NOT_INITIALIZED,
               "The current Event Mode does not support this function.", GC_ERR_NOT_INITIALIZED);
}

// A result of the stream module: a time-out counts as success.
void checkEvent(const ApiCheck& call, GenTLError code)
{
    if (code != GC_ERR_SUCCESS && code != GC_ERR_TIMEOUT)
        call.failWithLastError(code);
}

// The listed buffer of a delivered module, in the list of the control's data stream.
KXAPI2::Buffer* publicBuffer(const EventControlData& data, const CBufferObj* module)
{
    auto* stream = static_cast<KXAPI2::DataStream*>(data.owner);
    return listedBuffer(bufferListRecord(stream), module);
}

using PublicHandler = KXAPI2::Events::DataStreamEventControl::NewBufferHandler;

// The buffer handler of the public classes, on the stream's handler thread: the image callback,
// then the caller's handler with the listed buffer (null when none holds the delivered one). An
// image callback that ended the stream (its record too, when it erased the stream) ends the
// delivery.
void newBufferEventCallback(void* control, CBufferObj* module)
{
    if (control == nullptr || module == nullptr)
        return;
    const EventControlData& data =
        *static_cast<const EventControlData*>(static_cast<Control*>(control)->GetBase());
    KXAPI2::Buffer* buffer = publicBuffer(data, module);
    if (buffer != nullptr)
        if (CDataStreamObj* stream =
                dataStreamRecord(static_cast<KXAPI2::DataStream*>(data.owner)).internal.load())
            if (!stream->CallImageCallback(buffer))
                return;
    // A registration on another thread meanwhile replaces the pair for later deliveries.
    const HandlerBinding::Pair bound = data.handler.load();
    if (auto handler = reinterpret_cast<PublicHandler>(bound.function))
        handler(bound.user, buffer);
}

} // namespace

template <> struct ApiAccess<Control>
{
    // A member in the control's frame; body(const ApiCall&, EventControlData&).
    template <class Body>
    static decltype(auto) call(Control* control, const char* function, Body&& body)
    {
        return publicCall(kStreamEventControlClass, function, control, &control->eventControl,
                          std::forward<Body>(body));
    }

    // The registration of the control in its own class, on the record of its base.
    static void enter(Control* control)
    {
        std::lock_guard<KxCriticalSection> gate(kStreamEventControlClass.frame.gate.gateLock);
        objectRegister(control, &kStreamEventControlClass.objects);
        objectRegisterStamp(control->eventControl, control->eventControl->creationStamp,
                            &kStreamEventControlClass.records);
    }

    static EventControlData* const* slot(Control* control) { return &control->eventControl; }

    static void leave(Control* control) noexcept
    {
        // After the control's registrations that are under way.
        const Ending ending(control);
        // Its data stream may have withdrawn it already.
        if (!kStreamEventControlClass.objects.Contains(control))
            return;
        try
        {
            std::lock_guard<KxCriticalSection> gate(kStreamEventControlClass.frame.gate.gateLock);
            checkedRecord(
                ApiCheck(kStreamEventControlClass.frame,
                         "KXAPI2::Events::DataStreamEventControl::~DataStreamEventControl"),
                kStreamEventControlClass, control, &control->eventControl);
        }
        catch (...)
        {
            return;
        }
        const UnusedGuard unused = waitUntilUnused(
            kStreamEventControlClass.frame.gate,
            [&]
            {
                objectUnregister(control, &kStreamEventControlClass.objects);
                objectUnregisterStamp(control->eventControl, control->eventControl->creationStamp,
                                      &kStreamEventControlClass.records);
            });
    }
};

namespace KXAPI2
{
namespace Events
{

using Access = ApiAccess<DataStreamEventControl>;

DataStreamEventControl::DataStreamEventControl()
{
    Access::enter(this);
}

DataStreamEventControl::~DataStreamEventControl()
{
    Access::leave(this);
}

void DataStreamEventControl::RegisterNewBufferEvent(EventMode mode)
{
    const PublicEnding<EventControlData> ending(
        kStreamEventControlClass, "KXAPI2::Events::DataStreamEventControl::RegisterNewBufferEvent",
        this, Access::slot(this));
    ending.step(
        [&](const ApiCall& call, EventControlData& data)
        {
            const HeldStream module(call.function(), openModule(call, data));
            if (mode < Unregistered || mode > Handler)
                refuse(call, GC_ERR_NOT_INITIALIZED, "Invalid EventMode specified.",
                       GC_ERR_INVALID_PARAMETER);
            data.mode = mode;
            checkEvent(call, module->RegisterNewBufferEvent(mode));
        });
}

void DataStreamEventControl::RegisterNewBufferEventHandler(void* userObj, NewBufferHandler handler)
{
    const PublicEnding<EventControlData> ending(
        kStreamEventControlClass,
        "KXAPI2::Events::DataStreamEventControl::RegisterNewBufferEventHandler", this,
        Access::slot(this));
    ending.step(
        [&](const ApiCall& call, EventControlData& data)
        {
            if (handler == nullptr)
                call.failWithLastError(GC_ERR_INVALID_PARAMETER);
            CDataStreamObj* const open = openModule(call, data);
            data.handler.store({reinterpret_cast<void (*)()>(handler), userObj});
            const HeldStream module(call.function(), open);
            checkEvent(call,
                       module->RegisterNewCBufferObjEventHandler(this, &newBufferEventCallback));
        });
}

Buffer* DataStreamEventControl::GetFilledBuffer(uint64_t timeoutMs)
{
    const char* function = "KXAPI2::Events::DataStreamEventControl::GetFilledBuffer";
    Buffer* buffer = nullptr;
    std::shared_ptr<CDataStreamObj::ImageCallbackState> callbacks;
    {
        // The wait holds only its stream module, outside the class's gate.
        const HeldStream module = Access::call(this, function,
                                               [&](const ApiCall& call, EventControlData& data)
                                               {
                                                   CDataStreamObj* const open =
                                                       openModule(call, data);
                                                   requirePolling(call, data);
                                                   return HeldStream(call.function(), open);
                                               });
        CBufferObj* filled = nullptr;
        const GenTLError code = module->GetFilledBuffer(&filled, timeoutMs);
        callbacks = module->imageCallbacks();
        buffer = Access::call(this, function,
                              [&](const ApiCall& call, EventControlData& data) -> Buffer*
                              {
                                  checkEvent(call, code);
                                  if (code != GC_ERR_SUCCESS || filled == nullptr)
                                      return nullptr;
                                  Buffer* listed = publicBuffer(data, filled);
                                  if (listed == nullptr)
                                      call.fail(GC_ERR_INVALID_BUFFER,
                                                "The filled buffer is in no buffer of the data "
                                                "stream's list.");
                                  return listed;
                              });
    }
    // The outside module's callback runs outside the class's gate and with the stream let go: it
    // may end this stream, or another whose callback ends this one.
    callbacks->run(buffer);
    return buffer;
}

void DataStreamEventControl::CancelGetFilledBuffer()
{
    Access::call(this, "KXAPI2::Events::DataStreamEventControl::CancelGetFilledBuffer",
                 [](const ApiCall& call, EventControlData& data)
                 {
                     CDataStreamObj* const open = openModule(call, data);
                     requirePolling(call, data);
                     const HeldStream module(call.function(), open);
                     module->CancelGetFilledBuffer();
                 });
}

void DataStreamEventControl::UnregisterNewBufferEvent()
{
    const PublicEnding<EventControlData> ending(
        kStreamEventControlClass,
        "KXAPI2::Events::DataStreamEventControl::UnregisterNewBufferEvent", this,
        Access::slot(this));
    // The handler thread is asked to stop in a counted step and awaited outside every gate (the
    // handler may end what it can reach); refused on the handler's own thread before anything
    // changes.
    const CWorkerThread::RunEnd end = ending.step(
        [](const ApiCall& call, EventControlData& data)
        {
            const HeldStream module(call.function(), openModule(call, data));
            if (module->onHandlerThread())
                checkEvent(call, module->UnregisterNewCBufferObjEventHandler());
            return module->StopSoon();
        });
    end.Wait();
    ending.step(
        [](const ApiCall& call, EventControlData& data)
        {
            const HeldStream module(call.function(), openModule(call, data));
            checkEvent(call, module->UnregisterNewCBufferObjEventHandler());
            data.mode = Unregistered;
            data.handler.clearUser();
            checkEvent(call, module->UnregisterNewBufferEvent());
        });
}

} // namespace Events
} // namespace KXAPI2

void withdrawStreamEvents(KXAPI2::Events::DataStreamEventControl* control)
{
    ApiAccess<Control>::leave(control);
}

bool CDataStreamObj::CallImageCallback(KXAPI2::Buffer* buffer)
{
    // Only the shared state is touched after the callback, which may destroy this stream.
    const std::shared_ptr<ImageCallbackState> state = imageCallbackState;
    return state->run(buffer);
}

bool CDataStreamObj::ImageCallbackState::run(KXAPI2::Buffer* buffer)
{
    if (buffer == nullptr)
        return true;
    const Call call = enter();
    if (call.callback == nullptr)
        return !call.ended;
    try
    {
        if (!buffer->GetIsIncomplete())
            call.callback(buffer, call.user);
    }
    catch (...)
    {
        // The callback's failure ends its call only.
    }
    return leave();
}
