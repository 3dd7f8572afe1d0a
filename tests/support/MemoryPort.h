// In-memory register port and report sink for node-map tests, the dump tool and the benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tlconsumer/genicam/GenicamPort.h"

// A sparse register image: bytes never written read as the fill, writes are stored.
class CMemoryPort : public CGenicamPort
{
public:
    enum class Fill
    {
        Zero,
        Hash
    };

    // Largest single access; longer ones fail with kLengthError.
    static constexpr int64_t kMaxAccess = 64 * 1024 * 1024;
    static constexpr const char* kLengthError = "Register access length out of range";

    explicit CMemoryPort(std::string portName = "Device", Fill fill = Fill::Zero,
                         uint64_t seed = 0);

    const char* Read(void* buffer, int64_t address, int64_t length) override;
    const char* Write(const void* buffer, int64_t address, int64_t length) override;

    // The fill byte of address: 0, or ((a ^ seed) * 0x9E3779B97F4A7C15) >> 56.
    uint8_t fillByte(uint64_t address) const;
    uint8_t byteAt(uint64_t address) const;
    std::vector<uint8_t> peek(uint64_t address, size_t count) const;
    uint32_t peekU32(uint64_t address, bool bigEndian = false) const;
    // Store bytes without counting a write.
    void poke(uint64_t address, const void* bytes, size_t count);
    void poke(uint64_t address, const std::vector<uint8_t>& bytes);
    void pokeU32(uint64_t address, uint32_t value, bool bigEndian = false);
    void pokeU64(uint64_t address, uint64_t value, bool bigEndian = false);
    // Forgets every stored byte: the whole image reads as the fill again.
    void clear() { pages.clear(); }

    // While set, every Read (Write) fails with this text; a failed write is still counted and
    // noted as the last one.
    const char* readFailure = nullptr;
    const char* writeFailure = nullptr;
    void setFailure(const char* error) { readFailure = writeFailure = error; }

    int64_t reads = 0;
    int64_t writes = 0;
    int64_t lastWriteAddress = -1;
    int64_t lastWriteLength = -1;

private:
    static constexpr uint64_t kPageSize = 256;
    uint8_t* page(uint64_t number, bool create);

    Fill fill;
    uint64_t seed;
    std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> pages;
};

// Report sink that records the node messages (while record is set); stacking switches the nodes'
// range checks off.
class CTestConfig : public CGenicamConfig
{
public:
    bool isNotStacking() override { return !stacking; }
    void logMessage(int level, std::string text) override
    {
        if (record)
            messages.emplace_back(level, std::move(text));
    }
    bool has(int level, const std::string& text) const
    {
        for (const auto& m : messages)
            if (m.first == level && m.second == text)
                return true;
        return false;
    }

    bool stacking = false;
    bool record = true;
    std::vector<std::pair<int, std::string>> messages;
};
