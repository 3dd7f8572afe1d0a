// The C functions of buffers: creation, deletion, information and chunk data.
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/stream/BufferObj.h"
#include "tlconsumer/stream/DataStreamObj.h"

using capi::InfoKind;
using capi::onHandle;

namespace
{

// A numeric, flag or pointer item of the buffer's information.
int32_t bufferInfo(const char* function, KXAPI2_Buffer* buffer, int32_t command, void* out,
                   InfoKind kind, const char* operation, const char* label)
{
    // The void pointer hides the type of out from the compiler, so kind has to match it: the
    // getters below pass Flag with a uint8_t, Number with a uint64_t and Pointer with a void*. The
    // lambda only supplies the query; it fills the 64-bit value that infoValue offers, not out
    // itself.
    return capi::infoValue(function, buffer, out, kind, operation, label,
                           [&](CBufferObj& object, uint64_t* value, uint64_t* size)
                           {
                               // The query demands a place for the item's data type, but the
                               // answer is dropped: kind alone tells infoValue what it deals with.
                               int32_t type = 0;
                               return object.GetBufferInfo(command, &type, value, size);
                           });
}

// A producer text of the buffer's information.
int32_t bufferText(const char* function, KXAPI2_Buffer* buffer, int32_t command,
                   const char* operation, const char* label, char* text, uint64_t* size)
{
    // Only size is handed over with the handle as an argument that must be there. The text may be
    // null, which makes the call a size query.
    return onHandle(function, buffer, {size},
                    [&](CBufferObj& object)
                    {
                        // The query writes to the buffer and size that producerText passes in as
                        // into and given, so the text rule and the trace lines stay in that one
                        // helper.
                        return capi::producerText(object, operation, label, text, size,
                                                  [&](char* into, uint64_t* given)
                                                  {
                                                      int32_t type = 0;
                                                      return object.GetBufferInfo(command, &type,
                                                                                  into, given);
                                                  });
                    });
}

// A text the buffer composes (read(&text)): the failure line of a failed read, the text by the
// library text rule (a refused copy recorded), the success line also after a size query when
// traceSizeQuery is set.
template <class Read>
int32_t composedText(const char* function, KXAPI2_Buffer* buffer, const char* operation,
                     const char* label, char* text, uint64_t* size, bool traceSizeQuery,
                     Read&& read)
{
    // Runs in a fixed order: compose the text, trace it, copy it out. Each failure ends the call
    // with its own code, which the caller gets unchanged.
    return onHandle(function, buffer, {size},
                    [&](CBufferObj& object) -> int32_t
                    {
                        std::string value;
                        // A nonzero result leaves before the copy, so after a failed read neither
                        // text nor size has been written here.
                        if (const GenTLError result = read(object, &value))
                        {
                            capi::traceFailure(object.getTraceName(), operation);
                            return result;
                        }
                        // Traced before the copy, so a call whose buffer turns out too small has
                        // both a success line and the copy's error. With a null text,
                        // GetPixelFormat (false) writes no success line while GetPayloadType
                        // (true) writes one.
                        if (text != nullptr || traceSizeQuery)
                            capi::traceValue(object.getTraceName(), operation, label,
                                             value.c_str());
                        const GenTLError result = capi::copyStringOut(value, text, size);
                        // The copy only returns its code; the error text with the buffer's trace
                        // name and the operation is recorded here.
                        if (result != GC_ERR_SUCCESS)
                            reportError(result, object.getTraceName(), operation,
                                        "copy string failed with %d", result);
                        return result;
                    });
}

// Shared by the three creating functions, which differ only in the constructor that make calls.
// The new buffer belongs to the caller, who gives it back through KXAPI2_DeleteBuffer.
template <class Make>
int32_t createBuffer(const char* function, KXAPI2_Buffer** buffer, Make&& make)
{
    return capi::run(function,
                     [&]() -> int32_t
                     {
                         // Checked before make runs: a buffer constructed without a place for its
                         // handle could not be deleted by anyone. If make throws, the assignment
                         // does not happen and the caller's handle keeps its old value.
                         if (buffer == nullptr)
                             return capi::nullArgument(function);
                         *buffer = capi::handleOf<KXAPI2_Buffer>(make());
                         return GC_ERR_SUCCESS;
                     });
}

} // namespace

// Tries to keep the buffer's stream from going away while the caller works on the buffer. There
// are three outcomes: a filled use means the stream is held, an empty use with closing false means
// there is nothing to wait for, and an empty use with closing true means the caller should try
// again later. The hold lasts as long as the returned object, so the caller must keep it alive for
// the whole of its work.
SlotUse capi::holdStreamOf(const CBufferObj& buffer, bool* closing)
{
    *closing = false;
    // The pointer is read once and kept, so that the checks below can tell whether the buffer has
    // changed its stream since.
    CDataStreamObj* stream = buffer.getDataStream();
    if (stream == nullptr)
        return SlotUse();
    // Admitted only while the buffer is still the stream's: a stream being destroyed lets its
    // buffers go before its address can be used again.
    SlotUse use(stream, [&] { return buffer.getDataStream() == stream; });
    // All three conditions are needed. The stream refused the use; the buffer still belongs to it,
    // so it was not let go in the meantime; and the caller is not on one of the stream's own
    // threads. Such a thread must not be told to wait, because the close may itself be waiting for
    // that thread to end.
    if (!use && buffer.getDataStream() == stream && !CWorkerThread::OnThreadOf(stream))
        *closing = true;
    return use;
}

// ---- Creation and deletion ---------------------------------------------------------------------

int32_t KXAPI2_CreateBuffer(KXAPI2_Buffer** buffer)
{
    return createBuffer(__func__, buffer, [] { return new CBufferObj(); });
}

int32_t KXAPI2_CreateBufferWithUserPtr(KXAPI2_Buffer** buffer, void* userObj)
{
    return createBuffer(__func__, buffer, [&] { return new CBufferObj(userObj); });
}

int32_t KXAPI2_CreateBufferWithExternalMemory(KXAPI2_Buffer** buffer, void* memory,
                                              uint64_t memSize, void* userObj)
{
    return createBuffer(__func__, buffer, [&] { return new CBufferObj(memory, memSize, userObj); });
}

// Deletes at once if the buffer has no stream or its stream can be held, and otherwise polls until
// the closing stream has let the buffer go. The wait has no time limit, so it lasts as long as the
// close does.
int32_t KXAPI2_DeleteBuffer(KXAPI2_Buffer* buffer, int32_t /*unused*/)
{
    return capi::run(__func__,
                     [&]() -> int32_t
                     {
                         auto* object = reinterpret_cast<CBufferObj*>(buffer);
                         // Deleting a null handle succeeds and does nothing, as delete does in
                         // C++.
                         if (object == nullptr)
                             return GC_ERR_SUCCESS;
                         // A closing stream lets its buffers go; the revoke of a buffer still
                         // announced runs while its stream is held.
                         for (;;)
                         {
                             bool closing = false;
                             // Declared in the loop body and before the delete, so the hold is
                             // released only after the buffer's destructor has finished. Each
                             // round looks up the stream afresh, since the buffer may have lost it
                             // during the pause.
                             const SlotUse stream = capi::holdStreamOf(*object, &closing);
                             // Also true with an empty use. Suppose the stream needs 5 ms to
                             // close: a few rounds find closing true and sleep, then getDataStream
                             // returns null, closing stays false and the buffer is deleted without
                             // a hold.
                             if (!closing)
                             {
                                 delete object;
                                 return GC_ERR_SUCCESS;
                             }
                             // Gives the closing thread time to proceed instead of spinning on the
                             // stream's slot.
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         }
                     });
}

// ---- Information --------------------------------------------------------------------------------

int32_t KXAPI2_Buffer_GetMemPtr(KXAPI2_Buffer* buffer, void** value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_BASE, value, InfoKind::Pointer, "GetMemPtr",
                      "Buffer MemPtr");
}

int32_t KXAPI2_Buffer_GetMemSize(KXAPI2_Buffer* buffer, uint64_t* value)
{
    // This is the size of the whole buffer; how much of it an acquisition has filled is asked with
    // KXAPI2_Buffer_GetSizeFilled.
    return bufferInfo(__func__, buffer, BUFFER_INFO_SIZE, value, InfoKind::Number, "GetMemSize",
                      "Buffer MemSize");
}

int32_t KXAPI2_Buffer_GetUserPtr(KXAPI2_Buffer* buffer, void** value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_USER_PTR, value, InfoKind::Pointer,
                      "GetUserPtr", "Buffer UserPtr");
}

int32_t KXAPI2_Buffer_GetTimestamp(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_TIMESTAMP, value, InfoKind::Number,
                      "GetTimestamp", "Buffer Timestamp");
}

int32_t KXAPI2_Buffer_GetNewData(KXAPI2_Buffer* buffer, uint8_t* value)
{
    // Flags go out as one uint8_t, which keeps C++ bool out of the C interface; InfoKind::Flag has
    // to go with that width.
    return bufferInfo(__func__, buffer, BUFFER_INFO_NEW_DATA, value, InfoKind::Flag, "GetNewData",
                      "Buffer NewData");
}

int32_t KXAPI2_Buffer_GetIsQueued(KXAPI2_Buffer* buffer, uint8_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_IS_QUEUED, value, InfoKind::Flag, "GetIsQueued",
                      "Buffer IsQueued");
}

int32_t KXAPI2_Buffer_GetIsAcquiring(KXAPI2_Buffer* buffer, uint8_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_IS_ACQUIRING, value, InfoKind::Flag,
                      "GetIsAcquiring", "Buffer IsAcquiring");
}

int32_t KXAPI2_Buffer_GetIsIncomplete(KXAPI2_Buffer* buffer, uint8_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_IS_INCOMPLETE, value, InfoKind::Flag,
                      "GetIsIncomplete", "Buffer IsIncomplete");
}

int32_t KXAPI2_Buffer_GetSizeFilled(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_SIZE_FILLED, value, InfoKind::Number,
                      "GetSizeFilled", "Buffer SizeFilled");
}

int32_t KXAPI2_Buffer_GetWidth(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_WIDTH, value, InfoKind::Number, "GetWidth",
                      "Buffer Width");
}

int32_t KXAPI2_Buffer_GetHeight(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_HEIGHT, value, InfoKind::Number, "GetHeight",
                      "Buffer Height");
}

int32_t KXAPI2_Buffer_GetXOffset(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_XOFFSET, value, InfoKind::Number, "GetXOffset",
                      "Buffer XOffset");
}

int32_t KXAPI2_Buffer_GetYOffset(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_YOFFSET, value, InfoKind::Number, "GetYOffset",
                      "Buffer YOffset");
}

int32_t KXAPI2_Buffer_GetXPadding(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_XPADDING, value, InfoKind::Number,
                      "GetXPadding", "Buffer XPadding");
}

int32_t KXAPI2_Buffer_GetYPadding(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_YPADDING, value, InfoKind::Number,
                      "GetYPadding", "Buffer YPadding");
}

int32_t KXAPI2_Buffer_GetFrameID(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_FRAMEID, value, InfoKind::Number, "GetFrameID",
                      "Buffer FrameID");
}

int32_t KXAPI2_Buffer_GetImagePresent(KXAPI2_Buffer* buffer, uint8_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_IMAGEPRESENT, value, InfoKind::Flag,
                      "GetImagePresent", "Buffer ImagePresent");
}

int32_t KXAPI2_Buffer_GetImageOffset(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_IMAGEOFFSET, value, InfoKind::Number,
                      "GetImageOffset", "Buffer ImageOffset");
}

int32_t KXAPI2_Buffer_GetDeliveredImageHeight(KXAPI2_Buffer* buffer, uint64_t* value)
{
    // Can be smaller than the value of GetHeight when the device sends fewer lines than announced,
    // so code that walks the lines should go by this one.
    return bufferInfo(__func__, buffer, BUFFER_INFO_DELIVERED_IMAGEHEIGHT, value, InfoKind::Number,
                      "GetDeliveredImageHeight", "Buffer DeliveredImageHeight");
}

int32_t KXAPI2_Buffer_GetDeliveredChunkPayloadSize(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, value,
                      InfoKind::Number, "GetDeliveredChunkPayloadSize",
                      "Buffer DeliveredChunkPayloadSize");
}

int32_t KXAPI2_Buffer_GetChunkLayoutID(KXAPI2_Buffer* buffer, uint64_t* value)
{
    return bufferInfo(__func__, buffer, BUFFER_INFO_CHUNKLAYOUTID, value, InfoKind::Number,
                      "GetChunkLayoutID", "Buffer ChunkLayoutID");
}

int32_t KXAPI2_Buffer_GetTLType(KXAPI2_Buffer* buffer, char* text, uint64_t* size)
{
    // The producer supplies this text itself, so it takes the bufferText path; the pixel format
    // and payload type below are composed by the library and take composedText.
    return bufferText(__func__, buffer, BUFFER_INFO_TLTYPE, "GetTLType", "Buffer TLType", text,
                      size);
}

int32_t KXAPI2_Buffer_GetFileName(KXAPI2_Buffer* buffer, char* text, uint64_t* size)
{
    return bufferText(__func__, buffer, BUFFER_INFO_FILENAME, "GetFileName", "Buffer FileName",
                      text, size);
}

int32_t KXAPI2_Buffer_GetPixelFormat(KXAPI2_Buffer* buffer, char* text, uint64_t* size)
{
    // GetPixelformat builds the name as a std::string, and the false means that a call with a null
    // text leaves no success line in the trace.
    return composedText(__func__, buffer, "GetPixelFormat", "Buffer PixelFormat", text, size, false,
                        [](CBufferObj& object, std::string* name)
                        { return object.GetPixelformat(name); });
}

int32_t KXAPI2_Buffer_GetPayloadType(KXAPI2_Buffer* buffer, char* text, uint64_t* size)
{
    // The producer reports the payload type as a number, which is turned into a name here before
    // the common text rule applies. The true has the name traced on a size query too, so a caller
    // who asks for the size and then for the text gets two lines.
    return composedText(__func__, buffer, "GetPayloadType", "Buffer PayloadType", text, size, true,
                        [](CBufferObj& object, std::string* name)
                        {
                            int32_t type = 0;
                            // Starts at zero so that no stray bytes reach the name lookup if the
                            // producer writes fewer than the eight bytes offered.
                            uint64_t value = 0;
                            // In and out: it goes in as the room available, 8 bytes, and may come
                            // back as the size used, which is not looked at.
                            uint64_t given = sizeof value;
                            const GenTLError result = object.GetBufferInfo(BUFFER_INFO_PAYLOADTYPE,
                                                                           &type, &value, &given);
                            // On failure the name stays empty, which does no harm: composedText
                            // returns the code before it uses the text.
                            if (result == GC_ERR_SUCCESS)
                                *name = capi::payloadTypeName(value);
                            return result;
                        });
}

// ---- Node access
// ----------------------------------------------------------------------------------

int32_t KXAPI2_Buffer_GetChunkNodeMapFlat(KXAPI2_Buffer* buffer, KXAPI2_NodeMap** nodeMap)
{
    // The nodeMap pointer is handed over with the handle because the lambda writes through it
    // without a check of its own.
    return onHandle(__func__, buffer, {nodeMap},
                    [&](CBufferObj& object)
                    {
                        // The map comes back as an untyped pointer, so the cast below holds only
                        // while GetChunkNodeMapFlat stores a NodeMap pointer there; a pointer to
                        // another base of the same object would give a wrong address.
                        void* map = nullptr;
                        const GenTLError result = object.GetChunkNodeMapFlat(&map);
                        // On failure the caller's handle is left as it was, so the return code has
                        // to be looked at before the handle is used.
                        if (result == GC_ERR_SUCCESS)
                            *nodeMap = capi::handleOf<KXAPI2_NodeMap>(static_cast<NodeMap*>(map));
                        return result;
                    });
}

int32_t KXAPI2_Buffer_GetNode(KXAPI2_Buffer* buffer, const char* name, KXAPI2_Node** node)
{
    return capi::moduleNode(__func__, buffer, name, node);
}

int32_t KXAPI2_Buffer_GetNodeMap(KXAPI2_Buffer* buffer, KXAPI2_NodeMap** nodeMap)
{
    // The false asks for the ordinary node map and the true in the next function for the flat one;
    // everything else is the same shared helper.
    return capi::moduleNodeMap(__func__, buffer, false, nodeMap);
}

int32_t KXAPI2_Buffer_GetNodeMapFlat(KXAPI2_Buffer* buffer, KXAPI2_NodeMap** nodeMap)
{
    return capi::moduleNodeMap(__func__, buffer, true, nodeMap);
}
