// CChunkObj: the register port of one chunk block inside a delivered buffer.
#pragma once

#include <cstdint>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamPort.h"

class CChunkObj : public CGenicamChunkPort
{
public:
    CChunkObj(uint64_t chunkId, int64_t offset, uint64_t length);
    ~CChunkObj() override = default;

    // Bytes of the block; a negative address counts from the block's end. Null on success, else
    // "invalid buffer pointer", "invalid address", "invalid length" or "the chunk object contains
    // no data" (no buffer yet, or a block that does not lie inside the buffer).
    const char* Read(void* buffer, int64_t address, int64_t length) override;
    // As Read, into the delivered buffer.
    const char* Write(const void* buffer, int64_t address, int64_t length) override;

    uint64_t getChunkId() const { return chunkId; }
    int64_t getOffset() const { return offset; }
    NodeMap* getNodeMap() { return &nodeMap; }
    // The buffer the block lies in: base and size in bytes.
    void setBuffer(void* base, uint64_t size);
    void setOffset(int64_t value) { offset = value; }
    void setLength(uint64_t value) { length = value; }
    // Takes a copy of the map's entries (the nodes stay the buffer's).
    void setNodeMap(const NodeMap& map) { nodeMap = map; }

private:
    // Address (made non-negative) and length within the block; null or the error text.
    const char* checkRange(int64_t& address, int64_t count) const;
    // The block inside the buffer; null without a buffer or for a block outside it.
    uint8_t* blockData() const;

    uint64_t chunkId;
    int64_t offset;
    void* base;
    uint64_t bufferSize;
    NodeMap nodeMap;
    uint64_t length;
};
