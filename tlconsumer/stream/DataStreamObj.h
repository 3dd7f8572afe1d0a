// CDataStreamObj: one opened GenTL data stream of a device; its buffers, queues, acquisition,
// new-buffer event and the worker that hands filled buffers to a handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sharedlibs/KxString.h"
#include "sharedlibs/WorkerThread.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/WakeableWait.h"

class CBufferObj;
class CDeviceObj;

namespace KXAPI2
{
class Buffer;
}

// Event mode of the new-buffer registration (bookkeeping only: the producer sees one
// registration for every mode).
constexpr int32_t kNewBufferModeUnregistered = 0;
constexpr int32_t kNewBufferModePolling = 1;
constexpr int32_t kNewBufferModeHandler = 2;

// Producer waits of a filled-buffer wait are cut into slices of this length (the last one takes
// the remainder), so that a cancel or a stop ends the wait within one slice.
constexpr uint64_t kWaitSliceMs = 20;

// The whole wait time of the handler thread's waits (GenTL's 32-bit infinite).
constexpr uint64_t kHandlerWaitMs = 4294967295ull;

// Consumer of delivered buffers on the stream's handler thread.
using BufferHandler = void (*)(void* control, CBufferObj* buffer);
// Extra callback of outside modules for every complete delivered buffer of a public stream.
using ImageCallback = void (*)(KXAPI2::Buffer* buffer, int32_t user);

class CDataStreamObj : public CGenTLModule, public CWorkerThread
{
public:
    // Made by CDeviceObj::OpenDataStream once DevOpenDataStream succeeded; setHandle follows.
    CDataStreamObj(CDeviceObj* parent, CKxString streamId, ProducerHandle producer,
                   std::string vendor);
    // close (a refusal is reported, destruction goes on with no event registered) and leaves
    // every announced buffer unannounced.
    ~CDataStreamObj() override;

    // Stops the handler thread (from the handler itself: asks it to end once the stream is
    // closed), unregisters the event and closes the stream with the producer. -1099 when the
    // producer refuses: the stream stays open, its event polled.
    GenTLError close();

    // Binds the producer's stream handle: port, node map, trace name from the stream ID and the
    // new-buffer event in polling mode. Each failing step is only traced.
    void setHandle(DataStreamHandle handle);

    void* getHandle() override { return streamHandle; }
    CKxString getTraceName() const { return getDisplayName(); }
    CDeviceObj* getDevice() const { return device; }
    CKxString getStreamId() const { return streamId; }
    // True from setHandle until the stream is destroyed.
    bool isBound() const { return bound.load(); }
    // True while the producer's stream handle is this object's: from construction until the
    // stream is closed or its handle forgotten with its device's close.
    bool holdsHandle() const { return handleHeld.load(); }

    // DSGetInfo: a null buffer asks only for the size (capacity 0). -1001 without producer,
    // -1002 before setHandle, -1009 for a null size or type, -1099 for a producer failure.
    GenTLError getInfo(int32_t command, int32_t* type, void* buffer, uint64_t* size);

    // Announces the buffer with its own memory, or lets the producer allocate it (payload size
    // from the stream, else from the camera). Fails as getInfo, -1009 for a null buffer, -1004
    // for a buffer that a stream has or is announcing; a buffer whose node map cannot be built is
    // announced all the same (only traced).
    GenTLError AnnounceBuffer(CBufferObj* buffer);
    GenTLError announceBuffer_intern(void* memory, uint64_t size, CBufferObj* buffer,
                                     void* userObj);
    GenTLError AllocAndAnnounceBuffer_intern(CBufferObj* buffer, void* userObj);
    // DSQueueBuffer of an announced buffer; -1009 for one this stream does not hold.
    GenTLError QueueBuffer(CBufferObj* buffer);
    // DSRevokeBuffer; the user object the producer kept comes back through userObj when given.
    // -1009 for a buffer this stream does not hold; the buffer is unannounced on success.
    GenTLError RevokeBuffer(CBufferObj* buffer, void** userObj);
    // Takes a buffer out of the stream without the producer (a buffer destroyed while the
    // producer still holds it); its handle then counts as unknown. Nothing for other buffers.
    void dropBuffer(CBufferObj* buffer);
    // The announced buffer at the producer's index; -1001 when the producer names a handle this
    // stream never announced.
    GenTLError GetBufferID(uint32_t index, CBufferObj** buffer);
    // DSGetBufferInfo of an announced buffer (sizes as getInfo).
    GenTLError getBufferInfo(CBufferObj* buffer, int32_t command, int32_t* type, void* value,
                             uint64_t* size);
    // The camera's name for the buffer's pixel format (empty when the camera has none for the
    // value). Throws the node lookup's exception for a camera without "PixelFormat".
    GenTLError getBufferPixelformat(CBufferObj* buffer, std::string* name);
    std::string getPixelFormatName(uint64_t value);
    // DSGetBufferChunkData; for the buffer's own chunk code, which holds the stream lock.
    GenTLError getBufferChunkData(CBufferObj* buffer, SINGLE_CHUNK_DATA* chunks, uint64_t* count);

    // DSFlushQueue with a GenTL queue operation (0 to 4 named, others passed on as well).
    GenTLError FlushQueue(int32_t operation);
    // DSStartAcquisition; continuous only selects the names and texts.
    GenTLError StartAcquisition(int32_t flags, uint64_t count, bool continuous);
    // DSStopAcquisition; flags 1 (kill) is reported as AbortAcquisition.
    GenTLError StopAcquisition(int32_t flags);

    // New-buffer event registration with a mode (0, 1, 2); -1004 unreported when registered
    // already in that mode; another mode registers anew. -1001/-1002/-1099 on failure.
    GenTLError RegisterNewBufferEvent(int32_t mode);
    // Unregisters the event (0 when it is not registered); -1099 for a producer failure.
    GenTLError UnregisterNewBufferEvent();
    // Waits up to timeoutMs for the next filled buffer, in producer waits of at most 39 ms;
    // -1011 on time-out or cancel. -1001/-1002 (also without event)/-1009 for a null out;
    // -1099 for a failed wait; -1001 for a handle the stream never announced; a buffer whose
    // chunk layout cannot be refreshed goes back to the producer and its code comes back.
    GenTLError GetFilledBuffer(CBufferObj** buffer, uint64_t timeoutMs);
    // Ends the wait running now (on any thread) before its next slice.
    void CancelGetFilledBuffer();
    // Ends every wait, now and later, within one slice (the stream is closing).
    void EndWaits() { closing = true; }
    // Waits work again (a refused close keeps the stream open).
    void ResumeWaits() { closing = false; }
    // Keeps handler and control and starts the handler thread. -1009 for a null handler or
    // control, -1002 before setHandle, -1001 when the thread cannot start. Nothing is reported.
    GenTLError RegisterNewCBufferObjEventHandler(void* control, BufferHandler handler);
    // Stops the handler thread, discards every buffer and clears the handler. -1004 when called
    // from the handler itself (it cannot wait for its own thread); nothing changes then.
    GenTLError UnregisterNewCBufferObjEventHandler();
    // Starts the handler thread again for the registered handler (after a stop that kept it), and
    // lets image callbacks in again after a close's refusal.
    void resumeHandler();
    // The producer closed the stream with its device or system: the handler thread stops, and
    // the event registration and the handle are forgotten without producer calls.
    void closedWithDevice();
    // The image callback of an outside module. Its calls run one at a time (a callback may poll
    // its own stream and so call it again on its thread). A wait for a call on another thread
    // is a wait for that thread (Joining): one that waits for the caller is not waited for.
    class ImageCallbackState
    {
    public:
        // Sets the callback (null switches it off), after a running call returns; false when
        // the stream is destroyed.
        bool set(ImageCallback newCallback, int32_t newUser);
        // Marks the stream destroyed, after a running call returns.
        void end();
        // Refuses new calls from a close (or a pause) on, after a running call returns; reopen()
        // takes one close back (it was refused). Closes count, so an inner refused close leaves
        // the outer one in force.
        void close();
        void reopen();
        // Runs the callback for a complete public buffer, after a running call on another
        // thread returns (one whose thread waits for the caller: the call is skipped); its
        // exceptions end it quietly. False once the stream is destroyed (a close by the callback
        // does): nothing of it may be touched then. Needs no hold of the stream.
        bool run(KXAPI2::Buffer* buffer);

    private:
        // One call: the callback and its user value; a null callback when there is none or the
        // stream is destroyed (ended).
        struct Call
        {
            ImageCallback callback;
            int32_t user;
            bool ended;
        };

        // Takes the callback for a call on the calling thread; a call taken ends with leave(),
        // which tells whether the stream is still there.
        Call enter();
        bool leave();
        // Waits for the running call of another thread; false where that thread waits for the
        // caller.
        bool awaitIdle(std::unique_lock<std::mutex>& held);

        std::mutex lock;
        std::condition_variable idle;
        ImageCallback callback = nullptr;
        int32_t user = 0;
        // Set when the stream is destroyed.
        bool ended = false;
        int closings = 0;
        // The thread in a call, and how deep.
        std::thread::id runner;
        int depth = 0;
    };
    // The image callback's state, to be set outside any hold of the stream: setting waits for a
    // running callback, which may be ending the stream.
    std::shared_ptr<ImageCallbackState> imageCallbacks() const { return imageCallbackState; }
    // ImageCallbackState::run on this stream's state.
    bool CallImageCallback(KXAPI2::Buffer* buffer);
    // True when the calling thread is this stream's handler thread.
    bool onHandlerThread() const;

    // Written and read only by the public data stream classes.
    int64_t registryStamp = 0;

protected:
    void ThreadRoutine() override;
    void WakeForStop() override { wakeable.wake(); }

private:
    // close; final (the destructor's) goes on past a refused DSClose.
    GenTLError shutDown(bool final);
    // The wait of GetFilledBuffer; the handler thread's own waits also end on its stop request.
    GenTLError waitFilledBuffer(CBufferObj** buffer, uint64_t timeoutMs, bool handlerWait);
    // The delivery step of a handle the producer handed out: the buffer with a fresh chunk layout.
    GenTLError deliver(BufferHandle handle, CBufferObj** buffer);
    // Whether the stream holds the buffer (under the stream lock).
    bool holds(CBufferObj* buffer) const;
    // Binds a buffer the producer announced and enters it into both containers.
    void addAnnounced(CBufferObj* buffer, BufferHandle handle);
    // A queue or acquisition operation: checks, call() under the stream lock, its failure
    // reported with failure (its two "%s" for the producer's code and text), success traced.
    template <class Call>
    GenTLError streamOperation(const char* function, const std::string& failure,
                               const std::string& success, Call call);
    // The payload size for a producer-allocated buffer: from the stream when it defines it, else
    // the camera's PayloadSize maximum (its current value when the maximum is unreasonable).
    GenTLError payloadSizeForAllocation(uint64_t* size);

    DataStreamHandle streamHandle;
    CDeviceObj* device;
    std::set<CBufferObj*> announced;
    std::map<BufferHandle, CBufferObj*> bufferHandles;
    mutable std::recursive_mutex streamLock;
    // The image callback with its lock, shared with the calls that run or set it: the callback
    // may destroy this stream.
    const std::shared_ptr<ImageCallbackState> imageCallbackState =
        std::make_shared<ImageCallbackState>();
    std::atomic<bool> cancelRequested;
    std::atomic<bool> closing{false};
    std::mutex cancelLock;
    CKxString streamId;
    std::atomic<bool> bound;
    std::atomic<bool> handleHeld{true};
    std::atomic<bool> eventRegistered;
    // Handler and control, replaced while the thread runs.
    std::mutex handlerLock;
    BufferHandler bufferHandler;
    void* handlerControl;
    // Cleared when the stream is destroyed on its own handler thread, which then returns
    // without touching the stream.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    CWakeableWait wakeable;
};
