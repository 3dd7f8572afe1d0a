// Test support: loads simgev.cti with dlopen and calls it through raw GenTL functions.
#pragma once

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sim/SimGevControl.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct GenTLApi
{
    void* module = nullptr;
#define KX_SIM_FN(name) P##name name = nullptr;
#include "tests/sim/SimGevFunctions.inc"
#undef KX_SIM_FN
    PKXTLTraceRegisterCallback KXTLTraceRegisterCallback = nullptr;
    PSimGevControl Control = nullptr;

    // dlopen and dlsym of every function; false with the missing name in *error.
    bool load(std::string* error, const std::string& path = KX_BIN_DIR "/simgev.cti");
    void unload();
};

using InfoCall = std::function<GC_ERROR(INFO_DATATYPE*, void*, size_t*)>;

// Adapts an ID query (no data type argument) to an info call.
inline InfoCall idCall(std::function<GC_ERROR(char*, size_t*)> f)
{
    return [f](INFO_DATATYPE* t, void* b, size_t* s)
    {
        if (t != nullptr)
            *t = INFO_DATATYPE_STRING;
        return f(static_cast<char*>(b), s);
    };
}

// Reads a string answer with a size query first; checks the type and the counted NUL.
std::string infoString(const InfoCall& call);

template <class T> T infoValue(const InfoCall& call, INFO_DATATYPE expectedType)
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    EXPECT_EQ(GC_ERR_SUCCESS, call(&type, nullptr, &size));
    EXPECT_EQ(sizeof(T), size);
    T value{};
    size = sizeof(T);
    type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(GC_ERR_SUCCESS, call(&type, &value, &size));
    EXPECT_EQ(expectedType, type);
    return value;
}

std::vector<std::string> splitUrls(const char* data, size_t size);

// Unpacks the first entry of a zip archive held in memory.
std::string unzipFirst(const std::string& zip);

class SimGevTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a control command that must succeed and returns its reply.
    std::string control(const std::string& command);
    // Runs a control command and returns its result code.
    int32_t controlCode(const std::string& command);
    // Loads a configuration text (through SIMGEV_CONFIG) into a fresh world.
    void useConfig(const std::string& json);
    std::string lastError(GC_ERROR* code = nullptr);

    TL_HANDLE openSystem();
    IF_HANDLE openInterface(const std::string& id);
    DEV_HANDLE openDevice(IF_HANDLE iface, const std::string& id, DEVICE_ACCESS_FLAGS flags);
    PORT_HANDLE remotePort(DEV_HANDLE dev);
    // Device module handle before opening (custom command 1001).
    DEV_HANDLE preOpenHandle(IF_HANDLE iface, const std::string& id);

    std::string readString(PORT_HANDLE port, uint64_t address, size_t length);
    uint32_t readBe32(PORT_HANDLE port, uint64_t address);
    GC_ERROR writeBe32(PORT_HANDLE port, uint64_t address, uint32_t value);
    uint64_t readLe(PORT_HANDLE port, uint64_t address, size_t length);
    GC_ERROR writeLe(PORT_HANDLE port, uint64_t address, uint64_t value, size_t length);

    std::string deviceInfoString(IF_HANDLE iface, const std::string& id, DEVICE_INFO_CMD cmd);
    int32_t accessStatus(IF_HANDLE iface, const std::string& id);
    // The description text served under a port's first URL (plain, zipped or file).
    std::string fetchDescription(PORT_HANDLE port, size_t urlIndex = 0);
    std::vector<std::string> portUrls(PORT_HANDLE port);

    GenTLApi api;
    TL_HANDLE system = nullptr;
    bool initialized = false;
};

uint32_t ipv4(const char* text);
