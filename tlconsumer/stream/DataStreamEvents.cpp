// New-buffer events of a data stream: registration, the sliced wait for filled buffers, cancel,
// the handler thread, and the calls of the image callback.
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "sharedlibs/Lifetime.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/DataStreamObj.h"
#include "tlconsumer/stream/StreamText.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

const char* const kStreamNotInitialized = "Data stream not initialized";

// Length of slice index (0-based) of a wait of timeoutMs cut into count slices: 20 ms each, the
// last one with the remainder, so that they add up to the time-out.
uint64_t sliceLength(uint64_t timeoutMs, uint64_t index, uint64_t count)
{
    // A time-out of 0 or 19 is one slice of its own length; 0 makes it a single poll.
    if (timeoutMs < kWaitSliceMs)
        return timeoutMs;
    // For 50 ms, count is 2 and the slices are 20 and 20 + 10 = 30; for 60 ms they are three of
    // 20.
    return index + 1 == count ? kWaitSliceMs + timeoutMs % kWaitSliceMs : kWaitSliceMs;
}

} // namespace

GenTLError CDataStreamObj::RegisterNewBufferEvent(int32_t mode)
{
    ModuleCall call = moduleCall("RegisterNewBufferEvent");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized);
    if (r != GC_ERR_SUCCESS)
        return r;
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    EventHandle event = nullptr;
    r = GenTL_GCRegisterEvent(producer, streamHandle, EVENT_NEW_BUFFER, &event);
    // The same mode again keeps the existing registration and its handle, and the caller gets
    // GC_ERR_RESOURCE_IN_USE back.
    if (r == GC_ERR_RESOURCE_IN_USE && mode != registeredTag)
    {
        // Another mode: the registration is made anew.
        r = call.producerResult(GenTL_GCUnregisterEvent(producer, streamHandle, EVENT_NEW_BUFFER),
                                "GCUnregisterEvent failed: %s - %s");
        if (r == GC_ERR_SUCCESS)
        {
            // The old handle ended with its registration; cleared here, it cannot be used by a
            // later wait if the second registration fails.
            newBufferEventHandle = nullptr;
            r = call.producerResult(
                GenTL_GCRegisterEvent(producer, streamHandle, EVENT_NEW_BUFFER, &event),
                "GCRegisterEvent failed: %s - %s");
        }
    }
    else if (r != GC_ERR_SUCCESS && r != GC_ERR_RESOURCE_IN_USE)
        r = call.producerResult(r, "GCRegisterEvent failed: %s - %s");
    if (r == GC_ERR_SUCCESS)
    {
        newBufferEventHandle = event;
        registeredTag = mode;
    }
    eventRegistered = true;
    return r;
}

GenTLError CDataStreamObj::UnregisterNewBufferEvent()
{
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    if (!eventRegistered)
        return GC_ERR_SUCCESS;
    GenTLError r = GC_ERR_SUCCESS;
    if (producer != nullptr && streamHandle != nullptr)
        r = moduleCall("UnregisterNewBufferEvent")
                .producerResult(GenTL_GCUnregisterEvent(producer, streamHandle, EVENT_NEW_BUFFER),
                                "GCUnregisterEvent failed: %s - %s");
    eventRegistered = false;
    // The producer's event handle ends with its registration; a refused unregistration keeps
    // both, and waits go on through it.
    if (r == GC_ERR_SUCCESS)
        newBufferEventHandle = nullptr;
    return r;
}

GenTLError CDataStreamObj::GetFilledBuffer(CBufferObj** buffer, uint64_t timeoutMs)
{
    return waitFilledBuffer(buffer, timeoutMs, false);
}

// Takes the event handle, waits for it in slices and passes the first filled buffer to deliver. A
// cancel, a close, the handler's stop request and a spent time-out all return GC_ERR_TIMEOUT, so
// the code does not tell them apart.
GenTLError CDataStreamObj::waitFilledBuffer(CBufferObj** buffer, uint64_t timeoutMs,
                                            bool handlerWait)
{
    ModuleCall call = moduleCall("GetFilledBuffer");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized);
    if (r != GC_ERR_SUCCESS)
        return r;
    EventHandle event = nullptr;
    {
        // Only the copy is made under the lock; holding it through the wait would block every
        // other thread that needs streamLock.
        std::lock_guard<std::recursive_mutex> guard(streamLock);
        event = newBufferEventHandle;
    }
    if (event == nullptr)
        return call.fail(GC_ERR_NOT_INITIALIZED, "Buffer event not initialized");
    if (buffer == nullptr)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, phBuffer is NULL");
    {
        // A cancel made before the wait starts is dropped.
        std::lock_guard<std::mutex> guard(cancelLock);
        cancelRequested = false;
    }
    const uint64_t slices = timeoutMs < kWaitSliceMs ? 1 : timeoutMs / kWaitSliceMs;
    for (uint64_t slice = 0; slice < slices; ++slice)
    {
        // closing and the cancel flag are looked at between slices, so a request made during a
        // slice takes effect at the latest when that slice is over; the last one can be 39 ms
        // long.
        if (closing)
            return GC_ERR_TIMEOUT;
        if (cancelRequested.load())
        {
            std::lock_guard<std::mutex> guard(cancelLock);
            cancelRequested = false;
            return GC_ERR_TIMEOUT;
        }
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof(data);
        r = wakeable.wait(handlerWait ? this : nullptr, producer, event, &data, &size,
                          sliceLength(timeoutMs, slice, slices));
        if (r == GC_ERR_TIMEOUT)
        {
            // The handler thread's own wait also ends on its stop request.
            if (handlerWait && IsStopRequested())
                return GC_ERR_TIMEOUT;
            continue;
        }
        if (r != GC_ERR_SUCCESS)
            return call.producerResult(r, "EventGetData failed: %s - %s");
        return deliver(data.BufferHandle, buffer);
    }
    return GC_ERR_TIMEOUT;
}

// The producer's event carries only its handle, so bufferHandles gives back the object. Its chunk
// data is brought up to date before the hand-out, because offsets can differ from one delivery to
// the next; the caller's pointer is written only on success.
GenTLError CDataStreamObj::deliver(BufferHandle handle, CBufferObj** buffer)
{
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    ModuleCall call = moduleCall("GetFilledBuffer");
    auto found = bufferHandles.find(handle);
    if (found == bufferHandles.end())
        return call.fail(GC_ERR_ERROR,
                         "critical buffer management error - unknown buffer handle 0x%s",
                         HexPointer(handle).text);
    CBufferObj* delivered = found->second;
    GenTLError r = delivered->createNewChunkLayoutIfNeeded();
    if (r != GC_ERR_SUCCESS)
    {
        call.trace(TraceMaskError,
                   "buffer management warning - creating new chunk layout failed for buffer handle "
                   "0x%s. Chunk not available for this buffer.",
                   HexPointer(handle).text);
        // The caller never sees this buffer, so it has to go back to the producer here or it would
        // be missing from the acquisition. The layout's code is returned even when queueing fails
        // too.
        if (QueueBuffer(delivered) != GC_ERR_SUCCESS)
            call.trace(
                TraceMaskError,
                "buffer management error - the buffer (handle 0x%s) could not be queued into "
                "the free buffer list of the producer. Please restart the acquisition of "
                "data stream.",
                HexPointer(handle).text);
        return r;
    }
    *buffer = delivered;
    if (tracing(TraceMaskInformation))
        call.trace(TraceMaskInformation, "buffer object 0x%s", HexPointer(handle).text);
    return GC_ERR_SUCCESS;
}

void CDataStreamObj::CancelGetFilledBuffer()
{
    std::lock_guard<std::mutex> guard(cancelLock);
    cancelRequested = true;
}

GenTLError CDataStreamObj::RegisterNewCBufferObjEventHandler(void* control, BufferHandler handler)
{
    if (handler == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    if (!bound)
        return GC_ERR_NOT_INITIALIZED;
    if (control == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    {
        // Handler and control change together under the lock, so that ThreadRoutine never pairs a
        // new handler with an old control.
        std::lock_guard<std::mutex> guard(handlerLock);
        bufferHandler = handler;
        handlerControl = control;
    }
    // Start comes after the pair is stored, because ThreadRoutine returns at once when it finds no
    // handler.
    return Start() ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}

bool CDataStreamObj::onHandlerThread() const
{
    return IsRunning() && GetThreadId() == KxPlatform::CurrentThreadId();
}

GenTLError CDataStreamObj::UnregisterNewCBufferObjEventHandler()
{
    // The handler cannot wait for its own thread to end.
    if (onHandlerThread())
        return moduleCall("UnregisterNewCBufferObjEventHandler")
            .fail(GC_ERR_RESOURCE_IN_USE,
                  "The new-buffer handler of a data stream cannot unregister itself.");
    // handlerLock is not held here: the thread takes it on every turn, so waiting for its end with
    // the lock held could hang.
    Stop();
    FlushQueue(ACQ_QUEUE_ALL_DISCARD);
    std::lock_guard<std::mutex> guard(handlerLock);
    bufferHandler = nullptr;
    return GC_ERR_SUCCESS;
}

void CDataStreamObj::resumeHandler()
{
    imageCallbackState->reopen();
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        if (bufferHandler == nullptr || handlerControl == nullptr)
            return;
    }
    Start();
}

void CDataStreamObj::ThreadRoutine()
{
    // The handler may destroy this object, so the flag is held through a shared pointer of the
    // thread's own and can still be read after that.
    const std::shared_ptr<std::atomic<bool>> keep = alive;
    while (!IsStopRequested())
    {
        BufferHandler handler = nullptr;
        void* control = nullptr;
        {
            std::lock_guard<std::mutex> guard(handlerLock);
            handler = bufferHandler;
            control = handlerControl;
        }
        if (handler == nullptr || control == nullptr)
            return;
        CBufferObj* buffer = nullptr;
        const GenTLError r = waitFilledBuffer(&buffer, kHandlerWaitMs, true);
        if (r == GC_ERR_TIMEOUT)
            continue;
        // Any other code ends the thread; Start, called on registration and by resumeHandler, is
        // what runs it again.
        if (r != GC_ERR_SUCCESS)
            return;
        {
            // A handler registered meanwhile gets this buffer.
            std::lock_guard<std::mutex> guard(handlerLock);
            handler = bufferHandler;
            control = handlerControl;
        }
        if (handler == nullptr)
            return;
        // The text is only collected in the catch blocks. Tracing it uses this object, so that
        // waits until keep shows that the stream still exists.
        std::string raised;
        try
        {
            handler(control, buffer);
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            raised = std::string(e.GetType().get()) + ": " + e.GetErrorDescription().get();
        }
        catch (const std::exception& e)
        {
            raised = std::string("an exception: ") + e.what();
        }
        catch (...)
        {
            raised = "an unknown exception";
        }
        // The handler may have closed or destroyed this stream.
        if (!keep->load())
            return;
        if (!raised.empty())
            moduleCall("ThreadRoutine")
                .trace(TraceMaskError, "the new-buffer handler raised %s", raised.c_str());
    }
}

// Returns with held locked, once no other thread is inside the callback. A thread already inside
// passes at once, so a callback may use these methods itself. False means that the other thread is
// in turn waiting for this one, where waiting would never end.
bool CDataStreamObj::ImageCallbackState::awaitIdle(std::unique_lock<std::mutex>& held)
{
    while (depth > 0 && runner != std::this_thread::get_id())
    {
        const std::thread::id other = runner;
        const Joining waiting(other);
        if (waiting.circular())
            return false;
        // A change of runner also ends the wait, because waiting was made for one particular
        // thread; the loop then checks the new one for a circle.
        idle.wait(held, [&] { return depth == 0 || runner != other; });
    }
    return true;
}

bool CDataStreamObj::ImageCallbackState::set(ImageCallback newCallback, int32_t newUser)
{
    std::unique_lock<std::mutex> held(lock);
    // A call that waits for this thread runs on with the callback it took.
    awaitIdle(held);
    // Tested after the wait, which gives the lock up and lets end() run in between.
    if (ended)
        return false;
    callback = newCallback;
    user = newUser;
    return true;
}

void CDataStreamObj::ImageCallbackState::end()
{
    std::unique_lock<std::mutex> held(lock);
    // Set before the wait, so that enter refuses newcomers while the running call finishes.
    ended = true;
    awaitIdle(held);
}

void CDataStreamObj::ImageCallbackState::close()
{
    std::unique_lock<std::mutex> held(lock);
    ++closings;
    awaitIdle(held);
}

void CDataStreamObj::ImageCallbackState::reopen()
{
    std::lock_guard<std::mutex> guard(lock);
    // resumeHandler reopens without asking whether a close came before; the test keeps the count
    // from falling below 0.
    if (closings > 0)
        --closings;
}

// Lets one thread at a time in, with nested calls from that thread counted in depth. A call with a
// callback must be matched by one leave; a refused one, with a null callback, raises no depth and
// needs none.
CDataStreamObj::ImageCallbackState::Call CDataStreamObj::ImageCallbackState::enter()
{
    std::unique_lock<std::mutex> held(lock);
    if (!awaitIdle(held) || ended || closings > 0 || callback == nullptr)
        return Call{nullptr, 0, ended};
    runner = std::this_thread::get_id();
    ++depth;
    return Call{callback, user, false};
}

bool CDataStreamObj::ImageCallbackState::leave()
{
    std::lock_guard<std::mutex> guard(lock);
    // After a nested entry, depth goes 2, 1, 0, and runner is cleared only at 0, so the outer call
    // still counts as inside.
    if (--depth == 0)
        runner = std::thread::id();
    idle.notify_all();
    return !ended;
}
