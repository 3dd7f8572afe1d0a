/*
 * Keeps one GenTL data stream of a device and the buffers announced to it, passing requests to the
 * producer and turning its results into reports and trace lines. setHandle comes first, since it
 * supplies the stream handle the other operations work on; buffers are then announced and queued,
 * acquisition is started and stopped, and buffers are revoked. A set of buffer objects and a map
 * from producer handle to object describe what is announced, and the two must change together
 * under streamLock. That mutex is recursive because methods holding it call others that lock it
 * again. Closing stops the handler thread before it takes the lock.
 */
#include "tlconsumer/stream/DataStreamObj.h"

#include <vector>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/ModuleClasses.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/StreamText.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;
using DIVazadeviv::Debug::TraceMaskWarning;

namespace
{

const char* const kStreamNotInitialized = "Data stream not initialized";
const char* const kBufferNull = "Invalid parameter, buffer object pointer is NULL";

// A camera PayloadSize maximum above this is no size to allocate; the current value serves.
constexpr int64_t kLargestPayloadMaximum = 0x0FFFFFFF;

// The name of a queue operation in reports and trace lines.
const char* queueOperationName(int32_t operation)
{
    // The result is only text for messages. An operation not listed here still reaches the
    // producer through FlushQueue and is reported under the general name.
    switch (operation)
    {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
        return "FlushInputToOutputQueue";
    case ACQ_QUEUE_OUTPUT_DISCARD:
        return "DiscardOutputBuffers";
    case ACQ_QUEUE_ALL_TO_INPUT:
        return "FlushAllToInputQueue";
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
        return "FlushUnqueuedToInputQueue";
    case ACQ_QUEUE_ALL_DISCARD:
        return "DiscardAllBuffers";
    default:
        return "FlushQueue";
    }
}

} // namespace

// The object starts without a stream handle, and bound stays false until setHandle attaches one.
CDataStreamObj::CDataStreamObj(CDeviceObj* parent, CKxString id, ProducerHandle producer,
                               std::string vendor)
    : CGenTLModule("StreamPort", producer, std::move(vendor)), streamHandle(nullptr),
      device(parent), cancelRequested(false), streamId(id), bound(false), eventRegistered(false),
      bufferHandler(nullptr), handlerControl(nullptr)
{
    // A function-local static is initialised once, even when several threads construct streams at
    // the same time, so the class is registered by the first object only. The variable exists just
    // to trigger the lambda.
    static const bool registered = []
    {
        registerModuleClass<CDataStreamObj>();
        return true;
    }();
    (void)registered;
    displayName = "DataSreamObj";
    newBufferEventHandle = nullptr;
    // The destructor undoes this with LeaveLibraryWorkers, so the two calls must stay paired.
    JoinLibraryWorkers();
    moduleCall("ctor").trace(TraceMaskInformation);
}

CDataStreamObj::~CDataStreamObj()
{
    // Calls that hold the stream (those of its buffers) leave first; their waits end.
    const SlotWithdrawal calls(this, [this] { EndWaits(); });
    LeaveLibraryWorkers();
    // A destructor running on the handler thread cannot wait for that thread to end. Clearing the
    // flag behind alive tells the thread, once control returns to it, that the object is gone.
    if (onHandlerThread())
        alive->store(false);
    imageCallbackState->end();
    // A refused close is reported; every step below still runs.
    shutDown(true);
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    // The stream's buffers are unannounced with it: they no longer point at this object.
    for (CBufferObj* buffer : announced)
        buffer->resetBuffer();
    // Only the pointers are dropped. The stream does not delete the buffer objects, which is why
    // each was reset first.
    announced.clear();
    bufferHandles.clear();
    deinitializeNodeInterface();
    streamHandle = nullptr;
    handleHeld = false;
    bound = false;
}

// A close the producer refuses comes back as its error code, with the handle still set, so the
// caller can try again.
GenTLError CDataStreamObj::close()
{
    return shutDown(false);
}

// With final false, a failed DSClose is returned and the stream stays open. With final true, the
// handle is forgotten whatever DSClose answered and the result is GC_ERR_SUCCESS, because a
// destructor has no later chance to retry.
GenTLError CDataStreamObj::shutDown(bool final)
{
    // No wait of the handler thread may use the stream any more. The handler's own close cannot
    // wait for it: its thread is asked to end once the stream is closed, so that a refused close
    // leaves it delivering.
    bool byHandler = onHandlerThread();
    // On the handler thread the short circuit skips Stop, which would mean a thread waiting for
    // itself. On another thread a false result means the handler is still running, so the rest of
    // the close proceeds as if the handler had made it.
    if (!byHandler && !Stop())
    {
        // The handler waits for this thread (it ends what this one's handler ends): its run
        // ends once the handler returns, and after the stream's destruction it touches
        // nothing more.
        byHandler = true;
        if (final)
            alive->store(false);
    }
    // The lock is taken only after Stop. A handler in the middle of a call that needs streamLock
    // could otherwise never finish while this thread holds the lock and waits for it.
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    // This makes closing repeatable: the destructor after a successful close(), or after
    // closedWithDevice, finds no handle and does not call DSClose a second time.
    if (producer == nullptr || streamHandle == nullptr)
        return GC_ERR_SUCCESS;
    // The event is registered on the stream handle, so it has to go while that handle is still
    // open. registeredTag must keep its value through this call, because a refused close uses it
    // to register again.
    UnregisterNewBufferEvent();
    const GenTLError r =
        moduleCall("~CDataStreamObj")
            .producerResult(GenTL_DSClose(producer, streamHandle), "DSClose failed with %s - %s");
    if (r != GC_ERR_SUCCESS && !final)
    {
        // The producer keeps the stream open, and so does this object, registered again in
        // the mode it had; the caller starts its handler again.
        RegisterNewBufferEvent(registeredTag);
        return r;
    }
    port.setPortHandle(nullptr);
    streamHandle = nullptr;
    handleHeld = false;
    if (byHandler)
        RequestStop();
    return GC_ERR_SUCCESS;
}

// Makes no DSClose or unregister call of its own; it only forgets the handles and marks the event
// as unregistered. A later close() or the destructor then finds nothing to close. As in shutDown,
// Stop precedes the lock.
void CDataStreamObj::closedWithDevice()
{
    Stop();
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    eventRegistered = false;
    newBufferEventHandle = nullptr;
    port.setPortHandle(nullptr);
    streamHandle = nullptr;
    handleHeld = false;
}

// Attaches the opened stream. The port is bound before the node map is built on it, and streamLock
// is held throughout, so no operation that takes the lock sees a half-attached stream. A missing
// id or a failed event registration is only traced and leaves the stream attached.
void CDataStreamObj::setHandle(DataStreamHandle handle)
{
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    streamHandle = handle;
    bindPort(handle, "setHandle");
    buildNodeMap("setHandle");
    bound = true;
    CKxString id;
    // getInfo locks streamLock again inside this callback, which works only because the mutex is
    // recursive. An id of "Stream0" gives the display name "DataStreamObj_Stream0".
    if (readInfoText([this](int32_t* type, void* buffer, uint64_t* size)
                     { return getInfo(STREAM_INFO_ID, type, buffer, size); },
                     &id) == GC_ERR_SUCCESS)
    {
        // nameLock is taken while streamLock is held, so the order is streamLock first, nameLock
        // second.
        std::lock_guard<std::mutex> guard(nameLock);
        displayName = CKxString("DataStreamObj_") + id;
    }
    else
        moduleCall("setHandle")
            .trace(TraceMaskWarning, "No id for trace output. Id name will set to 'DataStreamObj'");
    const GenTLError r = RegisterNewBufferEvent(kNewBufferModePolling);
    if (r != GC_ERR_SUCCESS)
        moduleCall("setHandle").trace(TraceMaskWarning, "RegisterNewBufferEvent failed with %d", r);
}

// Compares the pointer and never follows it, so a null pointer or one the stream does not know
// simply yields false. Callers hold streamLock, as the set may change otherwise.
bool CDataStreamObj::holds(CBufferObj* buffer) const
{
    return announced.count(buffer) != 0;
}

GenTLError CDataStreamObj::getInfo(int32_t command, int32_t* type, void* buffer, uint64_t* size)
{
    ModuleCall call = moduleCall("getInfo");
    GenTLError r =
        call.check(streamHandle, kStreamNotInitialized, size, "Invalid parameter, iSize is NULL");
    if (r != GC_ERR_SUCCESS)
        return r;
    if (type == nullptr)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, iType is NULL");
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    // *size carries the capacity in and the actual length out. With a null buffer the capacity is
    // passed as 0, whatever *size says, so the call only asks for the length. For example, a
    // 64-byte buffer receiving 9 bytes goes in as 64 and comes back as 9. The local size_t also
    // bridges the producer's type and the 64-bit parameter, and on failure *size keeps its old
    // value.
    size_t given = buffer != nullptr ? size_t(*size) : 0;
    r = GenTL_DSGetInfo(producer, streamHandle, command, type, buffer, &given);
    if (r != GC_ERR_SUCCESS)
        return call.producerResult(r, "DSGetInfo failed with %s - %s");
    *size = given;
    return GC_ERR_SUCCESS;
}

// Announces memory the buffer object already has, or lets the producer allocate it when there is
// none. The claim made here must end either in a successful announcement or in giveUp.
GenTLError CDataStreamObj::AnnounceBuffer(CBufferObj* buffer)
{
    ModuleCall call = moduleCall("AnnounceBuffer");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized, buffer, kBufferNull);
    if (r != GC_ERR_SUCCESS)
        return r;
    // A second announcement would leave the first handle mapped to a buffer that has another.
    // The claim comes first, so that of two streams announcing the buffer at once one refuses.
    if (!buffer->claimFor(this))
        return call.fail(GC_ERR_RESOURCE_IN_USE, "The buffer object 0x%s is already announced.",
                         HexPointer(buffer).text);
    // A buffer the stream did not take is given up, also when the camera's node map throws.
    const auto giveUp = [this, buffer]
    {
        std::lock_guard<std::recursive_mutex> guard(streamLock);
        // An exception can arrive after addAnnounced has entered the buffer. The producer then
        // already has it, so the claim has to stay until the buffer is revoked or dropped.
        if (!holds(buffer))
            buffer->dropClaim(this);
    };
    try
    {
        r = buffer->getMemory() != nullptr
                ? announceBuffer_intern(buffer->getMemory(), buffer->getMemSize(), buffer,
                                        buffer->getUserObj())
                : AllocAndAnnounceBuffer_intern(buffer, buffer->getUserObj());
    }
    catch (...)
    {
        giveUp();
        throw;
    }
    if (r != GC_ERR_SUCCESS)
        giveUp();
    return r;
}

// Enters the buffer in both indexes, and dropBuffer is the counterpart. Both callers hold
// streamLock and afterwards give the buffer the same handle, which dropBuffer later reads back as
// the map key.
void CDataStreamObj::addAnnounced(CBufferObj* buffer, BufferHandle handle)
{
    buffer->setDataStream(producer, this);
    announced.insert(buffer);
    bufferHandles[handle] = buffer;
}

GenTLError CDataStreamObj::announceBuffer_intern(void* memory, uint64_t size, CBufferObj* buffer,
                                                 void* userObj)
{
    ModuleCall call = moduleCall("announceBuffer_intern");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized, buffer, kBufferNull);
    if (r != GC_ERR_SUCCESS)
        return r;
    if (memory == nullptr)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, pBuffer is NULL");
    if (size == 0)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, iSize is 0");
    // The lock spans the producer call and addAnnounced. Without that, GetBufferID on another
    // thread could receive the new handle before the map knows it and report an unknown buffer.
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    BufferHandle handle = nullptr;
    r = GenTL_DSAnnounceBuffer(producer, streamHandle, memory, size_t(size), userObj, &handle);
    // The message is formatted in two passes. formatText fills in pointer and size and reduces
    // each %%s to %s, which producerResult then fills: a size of 4096 leaves "size 4096): %s -
    // %s". The temporary string lives until the whole call has returned, so c_str() stays valid.
    if (r != GC_ERR_SUCCESS)
        return call.producerResult(
            r, formatText("DSAnnounceBuffer failed (memory pointer 0x%s size %llu): %%s - %%s",
                          HexPointer(memory).text, static_cast<unsigned long long>(size))
                   .c_str());
    addAnnounced(buffer, handle);
    buffer->setHandle(handle);
    call.trace(TraceMaskInformation, "memory pointer 0x%s size %llu", HexPointer(memory).text,
               static_cast<unsigned long long>(size));
    return GC_ERR_SUCCESS;
}

// Finds the size for a producer-allocated buffer: the stream's own payload size if it defines one,
// otherwise the PayloadSize feature of the camera. *size is written only when a value was
// obtained, so the caller must initialise it.
GenTLError CDataStreamObj::payloadSizeForAllocation(uint64_t* size)
{
    int32_t type = 0;
    bool8_t defines = 0;
    uint64_t length = sizeof(defines);
    GenTLError r = getInfo(STREAM_INFO_DEFINES_PAYLOADSIZE, &type, &defines, &length);
    if (r != GC_ERR_SUCCESS)
    {
        moduleCall("AllocAndAnnounceBuffer_intern")
            .trace(TraceMaskError, "getInfo STREAM_INFO_DEFINES_PAYLOADSIZE failed with %d", r);
        return r;
    }
    if (defines)
    {
        length = sizeof(*size);
        return getInfo(STREAM_INFO_PAYLOAD_SIZE, &type, size, &length);
    }
    // The camera's node map is used under the device's lock, which its close takes before it
    // lets the camera go.
    std::unique_lock<std::recursive_mutex> deviceLock;
    // The caller already holds streamLock, so the order here is streamLock first, the device's
    // lock second. It stays held to the end of the function and so covers each use of the node
    // below.
    if (device != nullptr)
        deviceLock = device->holdLock();
    CRemoteDeviceObj* remote = nullptr;
    r = device != nullptr ? device->getPort(&remote) : GC_ERR_ERROR;
    if (r != GC_ERR_SUCCESS)
    {
        moduleCall("AllocAndAnnounceBuffer_intern")
            .trace(TraceMaskError, "getPort failed with %d", r);
        return r;
    }
    if (remote == nullptr)
        return GC_ERR_SUCCESS;
    // A camera without PayloadSize raises the lookup's exception.
    CGenicamNode* node = remote->GetNode("PayloadSize");
    int64_t maximum = 0;
    // The node getters return a null pointer on success and something else on failure. The maximum
    // is preferred over the current value so that the buffer still fits if the camera's payload
    // grows later.
    if (node->getMaxInt(&maximum) == nullptr)
    {
        // The limit is 268435455 and is itself still accepted. A maximum of 6220800 is used as it
        // is, while a maximum of 4294967295 exceeds the limit and the node's current value is
        // taken instead.
        if (maximum > kLargestPayloadMaximum)
        {
            int64_t value = 0;
            if (node->getValueInt(&value) == nullptr)
                *size = uint64_t(value);
        }
        else
            *size = uint64_t(maximum);
    }
    return GC_ERR_SUCCESS;
}

GenTLError CDataStreamObj::AllocAndAnnounceBuffer_intern(CBufferObj* buffer, void* userObj)
{
    ModuleCall call = moduleCall("AllocAndAnnounceBuffer_intern");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized, buffer, kBufferNull);
    if (r != GC_ERR_SUCCESS)
        return r;
    // Taken before the size is determined, so that size query, allocation and bookkeeping form one
    // step for other users of the stream.
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    uint64_t size = 0;
    r = payloadSizeForAllocation(&size);
    if (r != GC_ERR_SUCCESS)
        return r;
    BufferHandle handle = nullptr;
    r = GenTL_DSAllocAndAnnounceBuffer(producer, streamHandle, size_t(size), userObj, &handle);
    if (r != GC_ERR_SUCCESS)
        return call.producerResult(
            r, formatText("DSAllocAndAnnounceBuffer failed (PayloadSize %llu): %%s - %%s",
                          static_cast<unsigned long long>(size))
                   .c_str());
    // Must precede buffer->setHandle, so that the buffer already knows its producer and stream
    // when it receives the handle.
    addAnnounced(buffer, handle);
    // The buffer is announced and usable even when its node map cannot be built (the buffer
    // port is optional): that is only traced.
    buffer->setHandle(handle);
    call.trace(TraceMaskInformation, "buffer object 0x%s", HexPointer(buffer).text);
    return GC_ERR_SUCCESS;
}

GenTLError CDataStreamObj::QueueBuffer(CBufferObj* buffer)
{
    ModuleCall call = moduleCall("QueueBuffer");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized);
    if (r != GC_ERR_SUCCESS)
        return r;
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    // This also covers a null pointer, which the announcing methods reject and which is therefore
    // never in the set. The check comes before the buffer is dereferenced for its handle.
    if (!holds(buffer))
        return call.fail(GC_ERR_INVALID_PARAMETER,
                         "This function is not available. Please first add the buffer (0x%s) to "
                         "the buffer list.",
                         HexPointer(buffer).text);
    r = GenTL_DSQueueBuffer(producer, streamHandle, buffer->getBufferHandle());
    if (r != GC_ERR_SUCCESS)
        return call.producerResult(
            r, formatText("DSQueueBuffer failed (buffer object 0x%s): %%s - %%s",
                          HexPointer(buffer).text)
                   .c_str());
    // Queueing recurs for each image during acquisition, so the pointer text is built only when
    // this trace level is on.
    if (tracing(TraceMaskInformation))
        call.trace(TraceMaskInformation, "buffer object 0x%s queued", HexPointer(buffer).text);
    return GC_ERR_SUCCESS;
}

GenTLError CDataStreamObj::RevokeBuffer(CBufferObj* buffer, void** userObj)
{
    ModuleCall call = moduleCall("RevokeBuffer");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized);
    if (r != GC_ERR_SUCCESS)
        return r;
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    if (!holds(buffer))
        return call.fail(GC_ERR_INVALID_PARAMETER, "invalid buffer object 0x%s",
                         HexPointer(buffer).text);
    const BufferHandle handle = buffer->getBufferHandle();
    // DSRevokeBuffer returns both the memory pointer and the user pointer given at announcement.
    // Only the user pointer is handed on, and only if the caller asked for it.
    void* memory = nullptr;
    void* user = nullptr;
    r = GenTL_DSRevokeBuffer(producer, streamHandle, handle, &memory, &user);
    if (r != GC_ERR_SUCCESS)
        return call.producerResult(
            r, formatText("DSRevokeBuffer failed (buffer object 0x%s): %%s - %%s ",
                          HexPointer(buffer).text)
                   .c_str());
    // Runs only after the producer has released the buffer. After a refused revoke the buffer
    // stays in both indexes, and the call can be repeated.
    dropBuffer(buffer);
    if (userObj != nullptr)
        *userObj = user;
    call.trace(TraceMaskInformation, "buffer object 0x%s revoked", HexPointer(buffer).text);
    return GC_ERR_SUCCESS;
}

void CDataStreamObj::dropBuffer(CBufferObj* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    // A buffer that is not announced is left untouched, so dropping it twice does no harm.
    if (announced.erase(buffer) == 0)
        return;
    // The map key is read from the buffer itself, so this entry must go before resetBuffer
    // detaches the buffer.
    bufferHandles.erase(buffer->getBufferHandle());
    buffer->resetBuffer();
}

// Translates a producer index into a buffer object in two steps: the producer maps the index to a
// handle, and bufferHandles maps the handle to the object. *buffer is written only on success.
GenTLError CDataStreamObj::GetBufferID(uint32_t index, CBufferObj** buffer)
{
    ModuleCall call = moduleCall("GetBufferID");
    GenTLError r = call.check(streamHandle, kStreamNotInitialized, buffer,
                              "Invalid parameter, phBuffer is NULL");
    if (r != GC_ERR_SUCCESS)
        return r;
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    BufferHandle handle = nullptr;
    r = call.producerResult(GenTL_DSGetBufferID(producer, streamHandle, index, &handle),
                            "DSGetBufferID failed: %s - %s");
    if (r != GC_ERR_SUCCESS)
        return r;
    auto found = bufferHandles.find(handle);
    if (found == bufferHandles.end())
        return call.fail(GC_ERR_ERROR,
                         "critical buffer management error - unknown buffer handle 0x%s",
                         HexPointer(handle).text);
    *buffer = found->second;
    call.trace(TraceMaskInformation, "buffer index %d buffer object 0x%s", int(index),
               HexPointer(*buffer).text);
    return GC_ERR_SUCCESS;
}

GenTLError CDataStreamObj::getBufferInfo(CBufferObj* buffer, int32_t command, int32_t* type,
                                         void* value, uint64_t* size)
{
    ModuleCall call = moduleCall("getBufferInfo");
    GenTLError r =
        call.check(streamHandle, kStreamNotInitialized, size, "Invalid parameter, iSize is NULL");
    if (r != GC_ERR_SUCCESS)
        return r;
    if (type == nullptr)
        return call.fail(GC_ERR_INVALID_PARAMETER, "Invalid parameter, iType is NULL");
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    if (!holds(buffer))
        return call.fail(GC_ERR_INVALID_PARAMETER, "invalid buffer object 0x%s",
                         HexPointer(buffer).text);
    // Same size convention as in getInfo: a null value asks for the required length alone.
    size_t given = value != nullptr ? size_t(*size) : 0;
    r = GenTL_DSGetBufferInfo(producer, streamHandle, buffer->getBufferHandle(), command, type,
                              value, &given);
    if (r != GC_ERR_SUCCESS)
        return call.producerResult(
            r, formatText("DSGetBufferInfo failed (buffer object 0x%s): %%s - %%s",
                          HexPointer(buffer).text)
                   .c_str());
    *size = given;
    return GC_ERR_SUCCESS;
}

// Success means the numeric format was read. The name may still be empty, when the camera offers
// no matching entry.
GenTLError CDataStreamObj::getBufferPixelformat(CBufferObj* buffer, std::string* name)
{
    uint64_t value = 0;
    uint64_t size = sizeof(value);
    int32_t type = 0;
    GenTLError r = getBufferInfo(buffer, BUFFER_INFO_PIXELFORMAT, &type, &value, &size);
    if (r != GC_ERR_SUCCESS)
        return moduleCall("getBufferPixelformat")
            .fail(r, "getBufferInfo failed: '%s'", getProducerErrorText(producer).c_str());
    *name = getPixelFormatName(value);
    moduleCall("getBufferPixelformat")
        .trace(TraceMaskInformation, "buffer pixelformat %s (0x%08x) buffer object 0x%s",
               name->c_str(), unsigned(value), HexPointer(buffer).text);
    return GC_ERR_SUCCESS;
}

// Looks the number up among the entries of the camera's own PixelFormat feature, so the names are
// the ones the connected camera uses. An empty string stands for no device, no entry list or no
// match.
std::string CDataStreamObj::getPixelFormatName(uint64_t value)
{
    CRemoteDeviceObj* remote = nullptr;
    if (device == nullptr || device->getPort(&remote) != GC_ERR_SUCCESS || remote == nullptr)
        return std::string();
    // A camera without PixelFormat raises the lookup's exception.
    CGenicamNode* format = remote->GetNode("PixelFormat");
    NodeMap* entries = nullptr;
    if (format->getEnumNodeMap(&entries) != nullptr || entries == nullptr)
        return std::string();
    for (const auto& entry : *entries)
    {
        CGenicamNode* node = entry.second.node;
        bool implemented = false;
        bool available = false;
        int64_t number = 0;
        // The order matters: the null check protects the calls after it, and the number is read
        // only from an entry that is implemented and available. A getter that reports an error
        // rules out its entry but not the search.
        if (node == nullptr || node->getImplemented(&implemented) != nullptr || !implemented ||
            node->getAvailable(&available) != nullptr || !available ||
            node->getValueInt(&number) != nullptr || uint64_t(number) != value)
            continue;
        std::string name;
        // A matching entry whose name cannot be read does not end the search; the loop goes on to
        // the next one.
        if (node->getValueString(&name) == nullptr)
            return name;
    }
    return std::string();
}

GenTLError CDataStreamObj::getBufferChunkData(CBufferObj* buffer, SINGLE_CHUNK_DATA* chunks,
                                              uint64_t* count)
{
    // The count is in SINGLE_CHUNK_DATA elements, not bytes: an array of 8 receiving 3 chunks goes
    // in as 8 and comes back as 3. A null array asks only for the number of chunks.
    size_t given = chunks != nullptr ? size_t(*count) : 0;
    GenTLError r = GenTL_DSGetBufferChunkData(producer, streamHandle, buffer->getBufferHandle(),
                                              chunks, &given);
    if (r != GC_ERR_SUCCESS)
        return moduleCall("getBufferChunkData")
            .producerResult(
                r, formatText("DSGetBufferChunkData failed (buffer object 0x%s): %%s - %%s",
                              HexPointer(buffer).text)
                       .c_str());
    *count = given;
    return GC_ERR_SUCCESS;
}

// Common frame for flush, start and stop: check the handle, lock, run the call, report. failure is
// a format that must still contain two %s for producerResult, whereas success is finished text and
// is traced through "%s", so a percent sign in it would do no harm.
template <class Call>
GenTLError CDataStreamObj::streamOperation(const char* function, const std::string& failure,
                                           const std::string& success, Call call)
{
    ModuleCall frame = moduleCall(function);
    GenTLError r = frame.check(streamHandle, kStreamNotInitialized);
    if (r != GC_ERR_SUCCESS)
        return r;
    std::lock_guard<std::recursive_mutex> guard(streamLock);
    // The lambdas capture by reference, so they read producer and streamHandle only here, under
    // the lock, and not when they were created.
    r = frame.producerResult(call(), failure.c_str());
    if (r == GC_ERR_SUCCESS)
        frame.trace(TraceMaskInformation, "%s", success.c_str());
    return r;
}

// Flushing moves or discards queue entries in the producer and leaves both indexes alone: a
// discarded buffer is still announced and can be queued again.
GenTLError CDataStreamObj::FlushQueue(int32_t operation)
{
    return streamOperation(queueOperationName(operation),
                           "failed to execute queue operation: %s - %s",
                           "queue operation successfully executed",
                           [&] { return GenTL_DSFlushQueue(producer, streamHandle, operation); });
}

// continuous changes only the function name and the message texts. count goes to the producer
// either way, so a caller wanting endless acquisition must pass the count that means it.
GenTLError CDataStreamObj::StartAcquisition(int32_t flags, uint64_t count, bool continuous)
{
    const auto start = [&]
    { return GenTL_DSStartAcquisition(producer, streamHandle, flags, count); };
    if (continuous)
        return streamOperation("StartAcquisitionContinuous",
                               formatText("failed to start acquiring (flags %d): %%s - %%s", flags),
                               formatText("acquisition started with flags %d", flags), start);
    const auto images = static_cast<unsigned long long>(count);
    return streamOperation(
        "StartAcquisition",
        formatText("failed to start acquiring %llu images (flags %d): %%s - %%s", images, flags),
        formatText("started to acquire %llu images with flags %d", images, flags), start);
}

// The flags alone decide how the producer stops. The name only follows them: any value other than
// ACQ_STOP_FLAGS_DEFAULT is reported as AbortAcquisition.
GenTLError CDataStreamObj::StopAcquisition(int32_t flags)
{
    return streamOperation(flags == ACQ_STOP_FLAGS_DEFAULT ? "StopAcquisition" : "AbortAcquisition",
                           "failed to stop acquisition: %s - %s", "acquisition stopped",
                           [&] { return GenTL_DSStopAcquisition(producer, streamHandle, flags); });
}
