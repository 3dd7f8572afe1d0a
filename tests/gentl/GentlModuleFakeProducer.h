// State of the small scripted producer that the module tests load (libgentlfakeport.so):
// every port call is recorded, results and data are set by the test.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FakePortCall
{
    std::string function;
    uint64_t address = 0;
    uint64_t size = 0;         // size or count handed in
    std::vector<uint8_t> data; // bytes written
    int32_t command = 0;
    uintptr_t handle = 0; // port of a register read or write
};

struct FakePortState
{
    // Results returned by the next calls of a function (front first); 0 when none is queued.
    std::map<std::string, std::deque<int32_t>> results;
    // Register memory answered by reads; unwritten bytes read as 0.
    std::map<uint64_t, uint8_t> memory;
    // When set, a successful read reports this size instead of the asked one.
    int64_t readReturnSize = -1;
    // Raw answer of GCGetPortURL (size = bytes); per port handle when listed in urlBytesFor.
    std::string urlBytes;
    std::map<uintptr_t, std::string> urlBytesFor;
    std::string portName = "Device";
    std::map<uintptr_t, std::string> portNameFor;
    int32_t lastErrorCode = 0;
    std::string lastErrorText;
    // Event support: handle handed out by the next registration, size reported for EVENT_SIZE_MAX.
    uintptr_t nextEventHandle = 0x1000;
    uint64_t eventSizeMax = 64;
    // Device support: the handle answered for the custom device information 1001 (0: refused),
    // the remote port handed out by DevGetPort.
    uintptr_t preOpenHandle = 0;
    uintptr_t remotePortHandle = 0x6000;
    std::string deviceDisplayName = "Fake Camera";
    std::vector<FakePortCall> calls;

    void reset() { *this = FakePortState(); }
    size_t count(const std::string& function) const
    {
        size_t n = 0;
        for (const FakePortCall& c : calls)
            n += c.function == function ? 1 : 0;
        return n;
    }
    void writeMemory(uint64_t address, const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            memory[address + i] = static_cast<uint8_t>(bytes[i]);
    }
};

using FakePortStateFunction = FakePortState* (*)();

// One event the scripted producer hands out, or a failure EventGetData answers instead.
struct FakeEvent
{
    int32_t result = 0;
    std::vector<uint8_t> raw;   // bytes EventGetData delivers
    std::string id;             // EVENT_DATA_ID text (answered with its NUL)
    std::vector<uint8_t> value; // EVENT_DATA_VALUE bytes
};

// Event side of the scripted producer. Event workers use it while the test thread scripts it:
// every member is guarded by lock.
struct FakeEventScript
{
    std::mutex lock;
    std::condition_variable pushed;
    std::deque<FakeEvent> queue;
    // Time-outs of the EventGetData calls, in order.
    std::vector<uint64_t> waits;
    // Results of the next EventGetDataInfo calls per command (front first; 0 when none).
    std::map<int32_t, std::deque<int32_t>> infoResults;
    // When set, the size EventGetData reports, or the one an EventGetDataInfo size query answers.
    int64_t deliveredSize = -1;
    int64_t infoSize = -1;
    // The event EventGetDataInfo answers about: the last one delivered.
    FakeEvent current;
    // EventKill is refused (-1003) unless kills is set; a kill then ends the wait in progress,
    // or the next one, with GC_ERR_ABORT, unless killsLost is set (it succeeds and ends nothing).
    bool kills = false;
    bool killsLost = false;

    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.clear();
        waits.clear();
        infoResults.clear();
        deliveredSize = -1;
        infoSize = -1;
        current = FakeEvent();
        kills = false;
        killsLost = false;
    }
    void push(FakeEvent event)
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(event));
        pushed.notify_all();
    }
    void pushInfoResult(int32_t command, int32_t result)
    {
        std::lock_guard<std::mutex> guard(lock);
        infoResults[command].push_back(result);
    }
    std::vector<uint64_t> waitTimeouts()
    {
        std::lock_guard<std::mutex> guard(lock);
        return waits;
    }
    size_t pending()
    {
        std::lock_guard<std::mutex> guard(lock);
        return queue.size();
    }
};

using FakeEventScriptFunction = FakeEventScript* (*)();
