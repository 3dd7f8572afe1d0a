// The C functions of data streams, with the device functions that open and close them.
#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/capi/CCloseOrder.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/DataStreamObj.h"

using capi::InfoKind;
using capi::onHandle;

namespace
{

// A numeric or flag item of the stream's information.
int32_t streamInfo(const char* function, KXAPI2_DataStream* stream, int32_t command, void* out,
                   InfoKind kind, const char* operation, const char* label)
{
    return capi::infoValue(function, stream, out, kind, operation, label,
                           [&](CDataStreamObj& object, uint64_t* value, uint64_t* size)
                           {
                               // getInfo demands a place for the item's type, but it is dropped,
                               // since kind already settles how the value is handed out.
                               int32_t type = 0;
                               return object.getInfo(command, &type, value, size);
                           });
}

// A queue or acquisition operation of the stream.
template <class Operation>
int32_t streamCall(const char* function, KXAPI2_DataStream* stream, Operation&& operation)
{
    return onHandle(function, stream, {}, operation);
}

// The queue functions at the end share this path and differ in the queue operation alone.
int32_t flushQueue(const char* function, KXAPI2_DataStream* stream, int32_t queueOperation)
{
    return streamCall(function, stream,
                      [&](CDataStreamObj& object) { return object.FlushQueue(queueOperation); });
}

// A buffer handle is the address of the buffer object. The cast checks nothing, and null stays
// null.
CBufferObj* bufferOf(KXAPI2_Buffer* buffer)
{
    return reinterpret_cast<CBufferObj*>(buffer);
}

} // namespace

// ---- Device: its data streams ---------------------------------------------------------------

int32_t KXAPI2_Device_GetNumDataStreams(KXAPI2_Device* device, uint32_t* count)
{
    return onHandle(__func__, device, {count},
                    [&](CDeviceObj& object) { return object.GetNumDataStreams(count); });
}

// The library answers in its own string type; libraryText supplies that string and carries it over
// to the caller's buffer and size.
int32_t KXAPI2_Device_GetDataStreamID(KXAPI2_Device* device, uint32_t index, char* text,
                                      uint64_t* size)
{
    return capi::libraryText<KXAPI2_Device, CKxString>(
        __func__, device, text, size,
        [&](CDeviceObj& object, CKxString* id) { return object.GetDataStreamID(index, id); });
}

// The stream goes first into the internal pointer supplied by handOut, which then gives the caller
// the handle.
int32_t KXAPI2_Device_OpenDataStream(KXAPI2_Device* device, const char* streamId,
                                     KXAPI2_DataStream** stream)
{
    return onHandle(__func__, device, {streamId, stream},
                    [&](CDeviceObj& object)
                    {
                        return capi::handOut(stream,
                                             [&](CDataStreamObj** opened)
                                             {
                                                 const GenTLError r = object.OpenDataStream(
                                                     CKxString(streamId), opened);
                                                 // Only a stream that really opened is noted with its
                                                 // device, and this happens before the caller has the
                                                 // handle. KXAPI2_Device_CloseDataStream removes the
                                                 // note again with forgetStream.
                                                 if (r == GC_ERR_SUCCESS)
                                                     capi::noteStream(*opened, &object);
                                                 return r;
                                             });
                    });
}

// The order matters: end the work that depends on the stream, check that the device holds it, stop
// its handler, withdraw it from other calls, then close it. If the device refuses the close, these
// steps are undone from the inside out and the handle stays usable.
int32_t KXAPI2_Device_CloseDataStream(KXAPI2_Device* device, KXAPI2_DataStream* stream)
{
    // The stream is left out of the braces because its validity is settled below, by asking the
    // device whether it holds it.
    return onHandle(__func__, device, {},
                    [&](CDeviceObj& object)
                    {
                        auto* closing = reinterpret_cast<CDataStreamObj*>(stream);
                        // Lives until the lambda returns, so it spans the refused and the
                        // successful close alike.
                        const Ending ending(closing);
                        // Up to the ownership test below, closing is no more than an address and
                        // none of its members may be called here.
                        capi::endWorkBelow(closing, &object);
                        // For a stream the device doesn't hold, the device's own answer is
                        // returned and the handler and the waits are left alone.
                        if (!object.holdsDataStream(closing))
                            return object.CloseDataStream(closing);
                        // The handler ends first, so that none of its calls on the stream
                        // meets the withdrawal below (a refused close starts it again). Made
                        // by the handler itself, the close leaves its thread to the stream's.
                        if (!closing->onHandlerThread())
                            closing->Stop();
                        GenTLError r = GC_ERR_SUCCESS;
                        {
                            // The calls in flight leave before the object goes; a late one
                            // finds it withdrawn.
                            SlotWithdrawal calls(closing, [closing] { closing->EndWaits(); });
                            // Calls that wait inside the stream, such as
                            // KXAPI2_DataStream_GetFilledBuffer with a long timeout, would hold up
                            // the withdrawal; EndWaits is passed to it so that they return early.
                            r = object.CloseDataStream(closing);
                            if (r == GC_ERR_SUCCESS)
                            {
                                // The object is gone by now, so its address serves only to find
                                // the note made when it was opened.
                                capi::forgetStream(closing);
                                // Makes the withdrawal outlast this block. Without it, leaving the
                                // block would let calls in again on an object that no longer
                                // exists.
                                calls.keep();
                                return r;
                            }
                            // Waiting must work again before the block ends and calls are let in,
                            // or a new wait could be cut short by the ended state.
                            closing->ResumeWaits();
                        }
                        // Kept open as before: its handler is served again, its calls let in.
                        closing->resumeHandler();
                        // An error here tells the caller that the stream is still open and has to
                        // be closed again later.
                        return r;
                    });
}

// ---- Information ------------------------------------------------------------------------------

int32_t KXAPI2_DataStream_GetNumDelivered(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_NUM_DELIVERED, value, InfoKind::Number,
                      "GetNumDelivered", "DataStream NumDelivered");
}

int32_t KXAPI2_DataStream_GetNumUnderrun(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_NUM_UNDERRUN, value, InfoKind::Number,
                      "GetNumUnderrun", "DataStream NumUnderrun");
}

int32_t KXAPI2_DataStream_GetNumAnnounced(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_NUM_ANNOUNCED, value, InfoKind::Number,
                      "GetNumAnnounced", "DataStream NumAnnounced");
}

int32_t KXAPI2_DataStream_GetNumQueued(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_NUM_QUEUED, value, InfoKind::Number,
                      "GetNumQueued", "DataStream NumQueued");
}

int32_t KXAPI2_DataStream_GetNumAwaitDelivery(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_NUM_AWAIT_DELIVERY, value, InfoKind::Number,
                      "GetNumAwaitDelivery", "DataStream NumAwaitDelivery");
}

int32_t KXAPI2_DataStream_GetNumStarted(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_NUM_STARTED, value, InfoKind::Number,
                      "GetNumStarted", "DataStream NumStarted");
}

int32_t KXAPI2_DataStream_GetPayloadSize(KXAPI2_DataStream* stream, uint64_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_PAYLOAD_SIZE, value, InfoKind::Number,
                      "GetPayloadSize", "DataStream PayloadSize");
}

// The flag kind matches the one-byte target; the counters above use Number with eight bytes.
int32_t KXAPI2_DataStream_GetIsGrabbing(KXAPI2_DataStream* stream, uint8_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_IS_GRABBING, value, InfoKind::Flag,
                      "GetIsGrabbing", "DataStream IsGrabbing");
}

int32_t KXAPI2_DataStream_GetDefinesPayloadSize(KXAPI2_DataStream* stream, uint8_t* value)
{
    return streamInfo(__func__, stream, STREAM_INFO_DEFINES_PAYLOADSIZE, value, InfoKind::Flag,
                      "GetDefinesPayloadSize", "DataStream DefinesPayloadSize");
}

// A text item needs a buffer and a size, so it goes through infoText and not through streamInfo.
int32_t KXAPI2_DataStream_GetID(KXAPI2_DataStream* stream, char* text, uint64_t* size)
{
    return capi::infoText(__func__, stream, STREAM_INFO_ID, "GetID", "DataStream ID", text, size);
}

// The same function under its plain name, for C callers.
extern "C" KXAPI2_API int32_t plainDataStreamGetID(
    KXAPI2_DataStream* stream, char* text, uint64_t* size) __asm__("KXAPI2_DataStream_GetID");
// The asm label gives this function the unmangled symbol, while the C++ function keeps its own, so
// both fit in one library. The call below means the C++ function and doesn't recurse. The label is
// taken literally, so a platform that puts an underscore before C symbols would not get one here.
int32_t plainDataStreamGetID(KXAPI2_DataStream* stream, char* text, uint64_t* size)
{
    return KXAPI2_DataStream_GetID(stream, text, size);
}

int32_t KXAPI2_DataStream_GetTLType(KXAPI2_DataStream* stream, char* text, uint64_t* size)
{
    return capi::infoText(__func__, stream, STREAM_INFO_TLTYPE, "GetTLType", "DataStream TLType",
                          text, size);
}

// ---- Buffers, acquisition, delivery ------------------------------------------------------------

int32_t KXAPI2_DataStream_AnnounceBuffer(KXAPI2_DataStream* stream, KXAPI2_Buffer* buffer)
{
    return streamCall(__func__, stream,
                      [&](CDataStreamObj& object)
                      { return object.AnnounceBuffer(bufferOf(buffer)); });
}

// userObj isn't listed for onHandle, so a null one is passed on for the stream object to judge.
int32_t KXAPI2_DataStream_RevokeBuffer(KXAPI2_DataStream* stream, KXAPI2_Buffer* buffer,
                                       void** userObj)
{
    return streamCall(__func__, stream,
                      [&](CDataStreamObj& object)
                      { return object.RevokeBuffer(bufferOf(buffer), userObj); });
}

int32_t KXAPI2_DataStream_QueueBuffer(KXAPI2_DataStream* stream, KXAPI2_Buffer* buffer)
{
    return streamCall(__func__, stream,
                      [&](CDataStreamObj& object) { return object.QueueBuffer(bufferOf(buffer)); });
}

int32_t KXAPI2_DataStream_GetBufferID(KXAPI2_DataStream* stream, uint32_t index,
                                      KXAPI2_Buffer** buffer)
{
    return onHandle(__func__, stream, {buffer},
                    [&](CDataStreamObj& object)
                    {
                        return capi::handOut(buffer, [&](CBufferObj** found)
                                             { return object.GetBufferID(index, found); });
                    });
}

// The call stays inside onHandle for as long as it waits. Besides a filled buffer or the timeout,
// KXAPI2_DataStream_CancelGetFilledBuffer and a close of the stream are meant to end the wait.
int32_t KXAPI2_DataStream_GetFilledBuffer(KXAPI2_DataStream* stream, KXAPI2_Buffer** buffer,
                                          uint64_t timeoutMs)
{
    return onHandle(__func__, stream, {buffer},
                    [&](CDataStreamObj& object)
                    {
                        return capi::handOut(buffer, [&](CBufferObj** filled)
                                             { return object.GetFilledBuffer(filled, timeoutMs); });
                    });
}

// The object's cancel gives no result that is used, so once the handle is resolved the call
// succeeds, whether or not anyone was waiting.
int32_t KXAPI2_DataStream_CancelGetFilledBuffer(KXAPI2_DataStream* stream)
{
    return streamCall(__func__, stream,
                      [](CDataStreamObj& object)
                      {
                          object.CancelGetFilledBuffer();
                          return GC_ERR_SUCCESS;
                      });
}

int32_t KXAPI2_DataStream_StartAcquisition(KXAPI2_DataStream* stream, uint64_t numImages)
{
    return streamCall(__func__, stream,
                      [&](CDataStreamObj& object) {
                          return object.StartAcquisition(ACQ_START_FLAGS_DEFAULT, numImages, false);
                      });
}

// Differs from KXAPI2_DataStream_StartAcquisition in two arguments, the unlimited image count and
// the final true. Passing GENTL_INFINITE to that function is therefore not quite the same call, as
// its last argument stays false.
int32_t KXAPI2_DataStream_StartAcquisitionContinuous(KXAPI2_DataStream* stream)
{
    return streamCall(
        __func__, stream,
        [](CDataStreamObj& object)
        { return object.StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE, true); });
}

int32_t KXAPI2_DataStream_StopAcquisition(KXAPI2_DataStream* stream)
{
    return streamCall(__func__, stream,
                      [](CDataStreamObj& object)
                      { return object.StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); });
}

// The same operation as KXAPI2_DataStream_StopAcquisition, but with the kill flag in place of the
// default one.
int32_t KXAPI2_DataStream_AbortAcquisition(KXAPI2_DataStream* stream)
{
    return streamCall(__func__, stream,
                      [](CDataStreamObj& object)
                      { return object.StopAcquisition(ACQ_STOP_FLAGS_KILL); });
}

int32_t KXAPI2_DataStream_FlushInputToOutputQueue(KXAPI2_DataStream* stream)
{
    return flushQueue(__func__, stream, ACQ_QUEUE_INPUT_TO_OUTPUT);
}

int32_t KXAPI2_DataStream_DiscardOutputBuffers(KXAPI2_DataStream* stream)
{
    return flushQueue(__func__, stream, ACQ_QUEUE_OUTPUT_DISCARD);
}

int32_t KXAPI2_DataStream_FlushAllToInputQueue(KXAPI2_DataStream* stream)
{
    return flushQueue(__func__, stream, ACQ_QUEUE_ALL_TO_INPUT);
}

int32_t KXAPI2_DataStream_FlushUnqueuedToInputQueue(KXAPI2_DataStream* stream)
{
    return flushQueue(__func__, stream, ACQ_QUEUE_UNQUEUED_TO_INPUT);
}

int32_t KXAPI2_DataStream_DiscardAllBuffers(KXAPI2_DataStream* stream)
{
    return flushQueue(__func__, stream, ACQ_QUEUE_ALL_DISCARD);
}

// control is passed on untouched for the handler's use. A handler may close its own stream:
// KXAPI2_Device_CloseDataStream notices that it runs on the handler's thread and skips the Stop it
// would otherwise make.
int32_t KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(KXAPI2_DataStream* stream,
                                                            void* control,
                                                            KXAPI2_NewBufferHandler handler)
{
    return streamCall(__func__, stream,
                      [&](CDataStreamObj& object)
                      {
                          // The C handler takes the buffer's handle, which is the buffer object's
                          // address: the same call as a handler of buffer objects.
                          return object.RegisterNewCBufferObjEventHandler(
                              control, reinterpret_cast<BufferHandler>(handler));
                      });
}

int32_t KXAPI2_DataStream_GetNode(KXAPI2_DataStream* stream, const char* name, KXAPI2_Node** node)
{
    return capi::moduleNode(__func__, stream, name, node);
}

// The false asks for the structured map and the true in the next function for the flat one; both
// are used with the KXAPI2_NodeMap functions.
int32_t KXAPI2_DataStream_GetNodeMap(KXAPI2_DataStream* stream, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, stream, false, nodeMap);
}

int32_t KXAPI2_DataStream_GetNodeMapFlat(KXAPI2_DataStream* stream, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, stream, true, nodeMap);
}
