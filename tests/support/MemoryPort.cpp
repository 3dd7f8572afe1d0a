/*
 * Keeps a register image as 256-byte pages in a hash map, created when something is first stored
 * in them. Reads take a stored page where there is one and compute the fill otherwise, so reading
 * allocates nothing. Write does the port's checks and counting and then stores through poke, which
 * the other poke functions also use.
 */
#include "tests/support/MemoryPort.h"

#include <algorithm>
#include <cstring>

CMemoryPort::CMemoryPort(std::string portName, Fill fill, uint64_t seed)
    : CGenicamPort(std::move(portName)), fill(fill), seed(seed)
{
}

uint8_t CMemoryPort::fillByte(uint64_t address) const
{
    if (fill == Fill::Zero)
        return 0;
    // The top byte of the product is the fill: with seed 0, address 1 gives 0x9E, and an address
    // equal to the seed gives 0.
    return static_cast<uint8_t>(((address ^ seed) * 0x9E3779B97F4A7C15ull) >> 56);
}

uint8_t* CMemoryPort::page(uint64_t number, bool create)
{
    auto it = pages.find(number);
    if (it != pages.end())
        return it->second.get();
    if (!create)
        return nullptr;
    // A new page starts as the fill, so the bytes around a partial write still read as they did
    // before it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[kPageSize]);
    for (uint64_t i = 0; i < kPageSize; ++i)
        bytes[i] = fillByte(number * kPageSize + i);
    // The pointer is taken before the move and stays valid, because the array itself does not move
    // when the map grows.
    uint8_t* raw = bytes.get();
    pages.emplace(number, std::move(bytes));
    return raw;
}

uint8_t CMemoryPort::byteAt(uint64_t address) const
{
    auto it = pages.find(address / kPageSize);
    return it == pages.end() ? fillByte(address) : it->second[address % kPageSize];
}

std::vector<uint8_t> CMemoryPort::peek(uint64_t address, size_t count) const
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = byteAt(address + i);
    return bytes;
}

uint32_t CMemoryPort::peekU32(uint64_t address, bool bigEndian) const
{
    uint32_t value = 0;
    // Bytes 12 34 56 78 give 0x12345678 when bigEndian is set and 0x78563412 otherwise.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(byteAt(address + (bigEndian ? 3 - i : i))) << (8 * i);
    return value;
}

const char* CMemoryPort::Read(void* buffer, int64_t address, int64_t length)
{
    ++reads;
    if (readFailure)
        return readFailure;
    // A null buffer is accepted with length 0, since the loop below then copies nothing.
    if (length < 0 || length > kMaxAccess || (length > 0 && !buffer))
        return kLengthError;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t a = static_cast<uint64_t>(address);
    uint64_t left = static_cast<uint64_t>(length);
    while (left > 0)
    {
        const uint64_t offset = a % kPageSize;
        // Each round stops at the page end: 10 bytes from address 250 are copied as 6 from page 0
        // and 4 from page 1.
        const uint64_t n = std::min<uint64_t>(left, kPageSize - offset);
        if (const uint8_t* p = page(a / kPageSize, false))
        {
            memcpy(out, p + offset, n);
        }
        else
        {
            for (uint64_t i = 0; i < n; ++i)
                out[i] = fillByte(a + i);
        }
        out += n;
        a += n;
        left -= n;
    }
    return nullptr;
}

const char* CMemoryPort::Write(const void* buffer, int64_t address, int64_t length)
{
    // The counting comes before both checks, so a write refused for its length is noted too.
    ++writes;
    lastWriteAddress = address;
    lastWriteLength = length;
    if (writeFailure)
        return writeFailure;
    if (length < 0 || length > kMaxAccess || (length > 0 && !buffer))
        return kLengthError;
    poke(static_cast<uint64_t>(address), buffer, static_cast<size_t>(length));
    return nullptr;
}

void CMemoryPort::poke(uint64_t address, const void* bytes, size_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    uint64_t a = address;
    uint64_t left = count;
    while (left > 0)
    {
        const uint64_t offset = a % kPageSize;
        const uint64_t n = std::min<uint64_t>(left, kPageSize - offset);
        memcpy(page(a / kPageSize, true) + offset, in, n);
        in += n;
        a += n;
        left -= n;
    }
}

void CMemoryPort::poke(uint64_t address, const std::vector<uint8_t>& bytes)
{
    poke(address, bytes.data(), bytes.size());
}

void CMemoryPort::pokeU32(uint64_t address, uint32_t value, bool bigEndian)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[bigEndian ? 3 - i : i] = static_cast<uint8_t>(value >> (8 * i));
    poke(address, b, sizeof(b));
}

void CMemoryPort::pokeU64(uint64_t address, uint64_t value, bool bigEndian)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[bigEndian ? 7 - i : i] = static_cast<uint8_t>(value >> (8 * i));
    poke(address, b, sizeof(b));
}
