/*
 * Answers questions about one acquisition buffer from three sources: what the object holds itself,
 * the producer by way of the stream, and the chunk features when the producer's answer fails.
 * GetBufferInfo picks the source, and answer copies values found on this side under one size rule.
 * The atomic dataStream marks the buffer as announced; a method loads it into a local before use,
 * and requests that need it fail with GC_ERR_NOT_AVAILABLE when it is null. The geometry and image
 * fallbacks read the payload type anew from the producer before they touch the chunk node maps.
 */
#include "tlconsumer/stream/BufferObj.h"

#include <cstdarg>
#include <cstring>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/gentl/ModuleClasses.h"
#include "tlconsumer/stream/ChunkObj.h"
#include "tlconsumer/stream/DataStreamObj.h"
#include "tlconsumer/stream/StreamText.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;
using DIVazadeviv::Debug::TraceMaskWarning;

const char* const kBufferNotInList = "Function not available, Buffer is not in BufferList. Please "
                                     "first add the Buffer to the BufferList.";

namespace
{

// The chunk feature and the texts of a geometry command the chunks answer.
struct GeometryFallback
{
    int32_t command;
    const char* feature;
    const char* mapMessage;
    const char* missingMessage;
    // A printf format whose one %s takes the error text of the node's read.
    const char* readMessage;
};

// GetBufferInfo sends exactly these four commands to chunkGeometry; a further command needs a row
// here as well as a case there, because chunkGeometry relies on finding a row.
const GeometryFallback kGeometryFallbacks[] = {
    {BUFFER_INFO_WIDTH, "ChunkWidth", "Function BUFFER_INFO_WIDTH ChunkNodeMap not available.",
     "Function BUFFER_INFO_WIDTH Feature ChunkWidth in ChunkNodeMap not found.",
     "Function BUFFER_INFO_WIDTH read Feature ChunkWidth: %s"},
    {BUFFER_INFO_HEIGHT, "ChunkHeight", "Function BUFFER_INFO_HEIGHT ChunkNodeMap not available.",
     "Function BUFFER_INFO_HEIGHT Feature ChunkHeight in ChunkNodeMap not found.",
     "Function BUFFER_INFO_HEIGHT read Feature ChunkHeight: %s"},
    {BUFFER_INFO_XOFFSET, "ChunkOffsetX",
     "Function BUFFER_INFO_XOFFSET ChunkNodeMap not available.",
     "Function BUFFER_INFO_XOFFSET Feature ChunkOffsetX in ChunkNodeMap not found.",
     "Function BUFFER_INFO_XOFFSET read Feature ChunkOffsetX: %s"},
    {BUFFER_INFO_YOFFSET, "ChunkOffsetY",
     "Function BUFFER_INFO_YOFFSET ChunkNodeMap not available.",
     "Function BUFFER_INFO_YOFFSET Feature ChunkOffsetY in ChunkNodeMap not found.",
     "Function BUFFER_INFO_YOFFSET read Feature ChunkOffsetY: %s"},
};

const char* const kChunkImage = "ChunkImage";

} // namespace

CBufferObj::CBufferObj() : CBufferObj(nullptr, 0, nullptr) {}

CBufferObj::CBufferObj(void* userObj) : CBufferObj(nullptr, 0, userObj) {}

// The parameters hide the members of the same name here, so the size is judged by the memory
// passed in: null memory stores 0 whatever memSize says, and GetBufferInfo then asks the stream
// for base and size.
CBufferObj::CBufferObj(void* memory, uint64_t memSize, void* userObj)
    : CGenTLModule("BufferPort", nullptr, "Unknown"), bufferHandle(nullptr), dataStream(nullptr),
      chunkLayoutId(0), memory(memory), memSize(memory != nullptr ? memSize : 0), userObj(userObj),
      payloadType(0)
{
    // The static's initializer runs once per process, however many buffers are built and from
    // whichever threads.
    static const bool registered = []
    {
        registerModuleClass<CBufferObj>();
        return true;
    }();
    (void)registered;
    displayName = "BufferObj";
    moduleCall("ctor").trace(TraceMaskInformation);
}

CBufferObj::~CBufferObj()
{
    // A buffer still announced is revoked first; when the producer refuses (a queued buffer),
    // the stream forgets it so that nothing points at this object any more.
    if (CDataStreamObj* const stream = dataStream.load())
    {
        if (stream->RevokeBuffer(this, nullptr) != GC_ERR_SUCCESS)
            stream->dropBuffer(this);
    }
    resetBuffer();
}

// The stream is stored whatever was there before, unlike in claimFor.
void CBufferObj::setDataStream(ProducerHandle producerHandle, CDataStreamObj* stream)
{
    setProducerHandle("BufferPort", producerHandle);
    dataStream = stream;
}

// Compare and exchange in one step lets only one of two streams racing for the buffer win; the
// loser, and a stream that already holds it, gets false.
bool CBufferObj::claimFor(CDataStreamObj* stream)
{
    CDataStreamObj* none = nullptr;
    return dataStream.compare_exchange_strong(none, stream);
}

void CBufferObj::dropClaim(CDataStreamObj* stream)
{
    dataStream.compare_exchange_strong(stream, nullptr);
}

GenTLError CBufferObj::setHandle(BufferHandle handle)
{
    bufferHandle = handle;
    {
        const CKxString announcedName = CKxString("BufferObj_") + HexPointer(this).text;
        // The trace name may be read on another thread, so the finished text is put in place under
        // the lock, which is released before the port is bound.
        std::lock_guard<std::mutex> guard(nameLock);
        displayName = announcedName;
    }
    bindPort(handle, "setHandle");
    return buildNodeMap("setHandle");
}

void CBufferObj::resetBuffer()
{
    resetModule();
    chunkData.clear();
    clearChunkData();
    bufferHandle = nullptr;
    chunkLayoutId = 0;
    // Last: a buffer that sees no stream is no longer touched by it.
    dataStream = nullptr;
}

// Formats the text, cut at 1023 characters, reports it and hands code back, so that a caller can
// report and return in one statement.
GenTLError CBufferObj::fail(GenTLError code, const char* function, const char* format, ...) const
{
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // The finished text goes through %s, because a percent sign inside it would otherwise be taken
    // as a format.
    reportError(code, getTraceName(), function, "%s", message);
    return code;
}

// A width of 8 shows the three outcomes: a null value stores 8 in size and succeeds, a size of 4
// is raised to 8 and fails with GC_ERR_INVALID_BUFFER, and a size of 16 gets 8 bytes copied while
// size stays 16.
GenTLError CBufferObj::answer(const void* source, uint64_t width, void* value, uint64_t* size,
                              const char* function)
{
    if (size == nullptr)
        return fail(GC_ERR_INVALID_PARAMETER, function, "Invalid parameter, iSize is NULL");
    if (value == nullptr)
    {
        *size = width;
        return GC_ERR_SUCCESS;
    }
    if (*size < width)
    {
        // Kept for the message, since the next line overwrites the caller's number.
        const uint64_t given = *size;
        *size = width;
        return fail(GC_ERR_INVALID_BUFFER, function,
                    "The value needs %llu bytes; the buffer has %llu.",
                    static_cast<unsigned long long>(width), static_cast<unsigned long long>(given));
    }
    memcpy(value, source, size_t(width));
    return GC_ERR_SUCCESS;
}

GenTLError CBufferObj::GetBufferInfo(int32_t command, int32_t* type, void* value, uint64_t* size)
{
    static const char* const function = "GetBufferInfo";
    // Read once: the stream may let the buffer go meanwhile.
    CDataStreamObj* const stream = dataStream.load();
    switch (command)
    {
    case BUFFER_INFO_BASE:
        // For caller memory, the pointer's own bytes are the value, hence the address of the
        // member.
        if (memory != nullptr)
            return answer(&memory, sizeof(memory), value, size, function);
        if (stream == nullptr)
            return fail(GC_ERR_NOT_AVAILABLE, function,
                        "Function BUFFER_INFO_BASE not available, Buffer is not in BufferList. "
                        "Please first add the Buffer to the BufferList.");
        return stream->getBufferInfo(this, command, type, value, size);
    case BUFFER_INFO_SIZE:
        if (memory != nullptr)
            return answer(&memSize, sizeof(memSize), value, size, function);
        if (stream == nullptr)
            return fail(GC_ERR_NOT_AVAILABLE, function,
                        "Function BUFFER_INFO_SIZE not available, Buffer is not in BufferList. "
                        "Please first add the Buffer to the BufferList.");
        return stream->getBufferInfo(this, command, type, value, size);
    case BUFFER_INFO_USER_PTR:
        if (userObj != nullptr)
            return answer(&userObj, sizeof(userObj), value, size, function);
        return fail(GC_ERR_NOT_AVAILABLE, function, "Function BUFFER_INFO_USER_PTR not available.");
    default:
        break;
    }
    if (stream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function, "%s", kBufferNotInList);
    // The producer is asked first even for the chunk commands; its code is kept in r so that a
    // fallback that does not apply returns it unchanged.
    const GenTLError r = stream->getBufferInfo(this, command, type, value, size);
    if (r == GC_ERR_SUCCESS)
        return r;
    switch (command)
    {
    case BUFFER_INFO_WIDTH:
    case BUFFER_INFO_HEIGHT:
    case BUFFER_INFO_XOFFSET:
    case BUFFER_INFO_YOFFSET:
        return chunkGeometry(command, r, value, size);
    case BUFFER_INFO_IMAGEPRESENT:
    case BUFFER_INFO_IMAGEOFFSET:
        return chunkImage(command, r, value, size);
    default:
        return r;
    }
}

// Finds the command's row, looks its feature up in the flat chunk node map and answers with the
// 64-bit integer. Without a chunk payload, the producer's own code in result comes back.
GenTLError CBufferObj::chunkGeometry(int32_t command, GenTLError result, void* value,
                                     uint64_t* size)
{
    static const char* const function = "GetBufferInfo";
    bool changed = false;
    if (!hasPayloadTypeChunk(&changed))
        return result;
    const GeometryFallback* fallback = nullptr;
    for (const GeometryFallback& candidate : kGeometryFallbacks)
        if (candidate.command == command)
            fallback = &candidate;
    void* map = nullptr;
    GenTLError r = GetChunkNodeMapFlat(&map);
    if (r != GC_ERR_SUCCESS)
        return fail(r, function, "%s", fallback->mapMessage);
    CGenicamNode* node = static_cast<NodeMap*>(map)->nodeOf(fallback->feature);
    if (node == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function, "%s", fallback->missingMessage);
    int64_t number = 0;
    if (const char* error = node->getValueInt(&number))
        return fail(GC_ERR_NOT_AVAILABLE, function, fallback->readMessage, error);
    return answer(&number, sizeof(number), value, size, function);
}

// An image payload needs no chunks: it is present at offset 0. A chunk payload is judged by where
// ChunkImage occurs in the node maps.
GenTLError CBufferObj::chunkImage(int32_t command, GenTLError result, void* value, uint64_t* size)
{
    static const char* const function = "GetBufferInfo";
    const bool image = hasPayloadTypeImage();
    if (command == BUFFER_INFO_IMAGEPRESENT)
    {
        uint8_t present = 1;
        if (!image)
        {
            bool changed = false;
            if (!hasPayloadTypeChunk(&changed))
                return result;
            bool inChunk = false;
            for (CChunkObj* chunk : chunkList)
                inChunk = inChunk || chunk->getNodeMap()->count(kChunkImage) != 0;
            // Both the buffer's map and the map of at least one chunk object must hold ChunkImage.
            present = chunkNodeMap.count(kChunkImage) != 0 && inChunk ? 1 : 0;
        }
        return answer(&present, sizeof(present), value, size, function);
    }
    uint64_t offset = 0;
    if (!image)
    {
        bool changed = false;
        if (!hasPayloadTypeChunk(&changed))
            return result;
        if (chunkNodeMap.count(kChunkImage) == 0)
            return GC_ERR_NOT_AVAILABLE;
        // The last chunk in the producer's order that carries the image.
        auto chunk = chunkList.rbegin();
        // With ChunkImage in the first and third of three chunks, the search from the back stops
        // at the third and answers with its offset.
        while (chunk != chunkList.rend() && (*chunk)->getNodeMap()->count(kChunkImage) == 0)
            ++chunk;
        if (chunk == chunkList.rend())
            return GC_ERR_NOT_AVAILABLE;
        offset = uint64_t((*chunk)->getOffset());
    }
    return answer(&offset, sizeof(offset), value, size, function);
}

GenTLError CBufferObj::readNumber(int32_t command, const char* function, uint64_t* value)
{
    CDataStreamObj* const stream = dataStream.load();
    if (stream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function, "%s", kBufferNotInList);
    // Read at 8 bytes: a size_t and a 64-bit value alike.
    *value = 0;
    // A producer that writes only 4 bytes replaces the low half on a little-endian machine; the
    // zeroed upper half keeps the number right.
    uint64_t size = sizeof(*value);
    int32_t type = 0;
    GenTLError r = stream->getBufferInfo(this, command, &type, value, &size);
    return r == GC_ERR_SUCCESS ? r : fail(r, function, "getBufferInfo failed");
}

GenTLError CBufferObj::readPayloadType(const char* function)
{
    uint64_t value = 0;
    GenTLError r = readNumber(BUFFER_INFO_PAYLOADTYPE, function, &value);
    if (r != GC_ERR_SUCCESS)
        return r;
    // Stored only after a good read, so a failed one leaves the earlier type standing for the next
    // comparison.
    payloadType = value;
    if (tracing(TraceMaskInformation))
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s current payload type is %d",
                           textOf(getTraceName()), function, int(value));
    return GC_ERR_SUCCESS;
}

// Each successful read, hasPayloadTypeImage's included, becomes the value the next call compares
// with. Starting from 0, a first read of 4 sets changed to true and a second 4 to false; after a
// failed read changed is not written.
bool CBufferObj::hasPayloadTypeChunk(bool* changed)
{
    const uint64_t previous = payloadType;
    if (readPayloadType("hasPayloadTypeChunk") != GC_ERR_SUCCESS)
        return false;
    if (changed != nullptr)
        *changed = payloadType != previous;
    return payloadType == kPayloadTypeChunkData || payloadType == kPayloadTypeImageExtendedChunk;
}

bool CBufferObj::hasPayloadTypeImage()
{
    return readPayloadType("hasPayloadTypeImage") == GC_ERR_SUCCESS &&
           payloadType == kPayloadTypeImage;
}

GenTLError CBufferObj::GetPixelformat(std::string* name)
{
    static const char* const function = "GetPixelformat";
    CDataStreamObj* const stream = dataStream.load();
    if (stream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function, "%s", kBufferNotInList);
    if (stream->getBufferPixelformat(this, name) == GC_ERR_SUCCESS)
        return GC_ERR_SUCCESS;
    // Unlike the geometry fallback, no payload type is checked here; a chunk map without the
    // feature fails at the lookup of the node.
    void* map = nullptr;
    GenTLError r = GetChunkNodeMapFlat(&map);
    if (r != GC_ERR_SUCCESS)
        return fail(r, function, "Function GetChunkNodeMapFlat not available.");
    CGenicamNode* node = static_cast<NodeMap*>(map)->nodeOf("ChunkPixelFormat");
    if (node == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, function,
                    "Function ChunkPixelFormat in ChunkNodeMap not found.");
    std::string text;
    if (const char* error = node->getValueString(&text))
        return fail(GC_ERR_NOT_AVAILABLE, function, "read Feature ChunkPixelFormat: %s", error);
    *name = text;
    return GC_ERR_SUCCESS;
}

GenTLError CBufferObj::getMemPtr(void** base, uint64_t* size)
{
    int32_t type = 0;
    uint64_t length = sizeof(*base);
    GenTLError r = GetBufferInfo(BUFFER_INFO_BASE, &type, base, &length);
    if (r == GC_ERR_SUCCESS)
    {
        // The first call may have changed length, so it is set again for the second value.
        length = sizeof(*size);
        r = GetBufferInfo(BUFFER_INFO_SIZE, &type, size, &length);
    }
    if (r != GC_ERR_SUCCESS)
        g_debugTrace.Trace(0, TraceMaskError, 0, "%s; getMemPtr; %s", textOf(getTraceName()),
                           getLastError().GetString());
    return r;
}

GenTLError CBufferObj::queueBuffer()
{
    CDataStreamObj* const stream = dataStream.load();
    if (stream == nullptr)
        return fail(GC_ERR_NOT_AVAILABLE, "queueBuffer", "%s", kBufferNotInList);
    return stream->QueueBuffer(this);
}
