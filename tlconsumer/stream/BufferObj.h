// CBufferObj: one acquisition buffer, the GenTL buffer module: its memory (the caller's or the
// producer's), its information and its chunk data.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sharedlibs/KxString.h"
#include "tlconsumer/gentl/GenTLModule.h"

class CChunkObj;
class CDataStreamObj;
class CGenICamParser;

// Payload types as the buffer information reports them.
constexpr uint32_t kPayloadTypeImage = 1;
constexpr uint32_t kPayloadTypeChunkData = 4;
constexpr uint32_t kPayloadTypeImageExtendedChunk = 5;

// The text of every request that needs an announced buffer.
extern const char* const kBufferNotInList;

class CBufferObj : public CGenTLModule
{
public:
    // Memory allocated by the producer when the buffer is announced.
    CBufferObj();
    // The same, with the caller's user object passed to the producer.
    explicit CBufferObj(void* userObj);
    // The caller's memory of memSize bytes is announced.
    CBufferObj(void* memory, uint64_t memSize, void* userObj);
    // Revokes a buffer that is still announced, then frees the chunk data.
    ~CBufferObj() override;

    // Called by the data stream right after the producer announced the buffer.
    void setDataStream(ProducerHandle producer, CDataStreamObj* stream);
    // Takes the buffer for stream's announcement; false when a stream has it already.
    bool claimFor(CDataStreamObj* stream);
    // Gives up stream's claim after its announcement failed; another stream's is left alone.
    void dropClaim(CDataStreamObj* stream);
    // Stores the handle and builds the buffer module's port and node map; the node map's code
    // (only traced) comes back.
    GenTLError setHandle(BufferHandle handle);
    // Back to the unannounced state: handle, stream and chunk data cleared.
    void resetBuffer();

    void* getHandle() override { return bufferHandle; }
    BufferHandle getBufferHandle() const { return bufferHandle; }
    CDataStreamObj* getDataStream() const { return dataStream; }
    void* getMemory() const { return memory; }
    uint64_t getMemSize() const { return memSize; }
    void* getUserObj() const { return userObj; }
    // Read by calls on other threads while an announcement renames the buffer.
    CKxString getTraceName() const { return getDisplayName(); }

    // Buffer information: base, size (with caller memory) and user object from the buffer
    // itself, geometry, image presence and offset from the chunk features when the producer
    // cannot answer for a payload with chunks, everything else from the producer. A null value
    // asks for the size. Values the buffer answers need room for their whole width: a smaller
    // size gets -1013 with the needed size. -1014 for a buffer in no stream; else the stream's
    // codes.
    GenTLError GetBufferInfo(int32_t command, int32_t* type, void* value, uint64_t* size);
    // The pixel format's name: the camera's name for the producer's value, else the chunk
    // feature ChunkPixelFormat. -1014 for a buffer in no stream or without that feature.
    GenTLError GetPixelformat(std::string* name);
    // Base and size of the buffer's memory; a failure is traced with the last error.
    GenTLError getMemPtr(void** base, uint64_t* size);
    // QueueBuffer on the buffer's stream; -1014 for a buffer in no stream.
    GenTLError queueBuffer();
    // The payload type is 4 or 5 (chunks); changed tells whether it differs from the last one
    // read. False also when it cannot be read (reported).
    bool hasPayloadTypeChunk(bool* changed);
    // The payload type is 1 (image).
    bool hasPayloadTypeImage();

    // The flat chunk node map (lives as long as the buffer). -1001 before the buffer is
    // announced, -1009 for a null argument.
    GenTLError GetChunkNodeMapFlat(void** map);
    // The producer's chunk layout ID; -1014 for a buffer in no stream, else the stream's code.
    GenTLError GetChunkLayoutId(uint64_t* id);
    // Rebuilds the chunk objects and node maps when the layout ID or the payload type changed
    // or the last delivery left none, else moves the chunk objects to this delivery's offsets.
    // For the stream's delivery step; fails with the producer's or the build's code.
    GenTLError createNewChunkLayoutIfNeeded();

private:
    // Copies a value the buffer answers itself (width bytes, little-endian).
    GenTLError answer(const void* source, uint64_t width, void* value, uint64_t* size,
                      const char* function);
    // The geometry fallback of a command whose producer answer failed with result.
    GenTLError chunkGeometry(int32_t command, GenTLError result, void* value, uint64_t* size);
    // Image presence and offset of a chunk payload.
    GenTLError chunkImage(int32_t command, GenTLError result, void* value, uint64_t* size);
    // A numeric value of the producer's buffer information (reported under function).
    GenTLError readNumber(int32_t command, const char* function, uint64_t* value);
    // Reads the payload type into payloadType; returns 0 or the reported code.
    GenTLError readPayloadType(const char* function);

    GenTLError checkChunkDataSize(bool* empty);
    // Fetches the producer's chunk entries into chunkData (reported under function); the count
    // in count.
    GenTLError fetchChunkData(const char* function, uint64_t* count);
    GenTLError fillChunkList();
    GenTLError updateChunkList();
    GenTLError setNewBufferPointerToChunkMap();
    void clearChunkData();
    // The remote device's parser, reported under createNewChunkLayoutIfNeeded when unavailable.
    GenTLError remoteParser(CGenICamParser** parser);
    // A report under function with the buffer's trace name.
    GenTLError fail(GenTLError code, const char* function, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));

    BufferHandle bufferHandle;
    // Read by calls on other threads while a close resets it.
    std::atomic<CDataStreamObj*> dataStream;
    std::list<CChunkObj*> chunkList;
    uint64_t chunkLayoutId;
    // The chunk objects and node copies of chunkLayoutId are built: a delivery of that layout
    // only moves them.
    bool chunkLayoutBuilt = false;
    NodeMap chunkNodeMap;
    std::map<uint64_t, NodeMap> chunkNodeMaps;
    std::vector<SINGLE_CHUNK_DATA> chunkData;
    void* memory;
    uint64_t memSize;
    void* userObj;
    uint64_t payloadType;
};
