/*
 * Reads and writes the bytes of one chunk block in a delivered buffer: checkRange first turns the
 * address into a non-negative one inside the block, then blockData checks the block against the
 * buffer set by setBuffer.
 */
#include "tlconsumer/stream/ChunkObj.h"

#include <cstring>

namespace
{

const char* const kNoData = "the chunk object contains no data";

} // namespace

CChunkObj::CChunkObj(uint64_t chunkId, int64_t offset, uint64_t length)
    : chunkId(chunkId), offset(offset), base(nullptr), bufferSize(0), length(length)
{
}

void CChunkObj::setBuffer(void* newBase, uint64_t size)
{
    base = newBase;
    bufferSize = size;
}

const char* CChunkObj::checkRange(int64_t& address, int64_t count) const
{
    // Lengths beyond the signed range cannot be addressed.
    const int64_t blockLength = length > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(length);
    // In a block of 100 bytes, -10 becomes 90, where a count of 10 still fits and 11 does not;
    // address 100 fails even with a count of 0.
    if (address < 0)
        address += blockLength;
    if (address < 0 || address >= blockLength)
        return "invalid address";
    if (count < 0 || count > blockLength - address)
        return "invalid length";
    return nullptr;
}

// With bufferSize 1000 and offset 900, a length of 100 passes and 101 gives null; subtracting the
// offset, already known to fit, cannot wrap as offset + length could.
uint8_t* CChunkObj::blockData() const
{
    // The producer's offset and length are checked against the buffer they address.
    if (base == nullptr || offset < 0 || uint64_t(offset) > bufferSize ||
        length > bufferSize - uint64_t(offset))
        return nullptr;
    return static_cast<uint8_t*>(base) + offset;
}

const char* CChunkObj::Read(void* buffer, int64_t address, int64_t count)
{
    if (buffer == nullptr)
        return "invalid buffer pointer";
    if (const char* error = checkRange(address, count))
        return error;
    const uint8_t* block = blockData();
    if (block == nullptr)
        return kNoData;
    memcpy(buffer, block + address, size_t(count));
    return nullptr;
}

const char* CChunkObj::Write(const void* buffer, int64_t address, int64_t count)
{
    if (base == nullptr)
        return kNoData;
    if (buffer == nullptr)
        return "invalid buffer pointer";
    if (const char* error = checkRange(address, count))
        return error;
    uint8_t* block = blockData();
    if (block == nullptr)
        return kNoData;
    memcpy(block + address, buffer, size_t(count));
    return nullptr;
}
