// A scripted GenTL producer with just the port and event functions the module objects call.
#include "tests/gentl/GentlModuleFakeProducer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tlconsumer/gentldecl/KxGenTL.h"

// Exports the C functions of a GenTL producer and answers them from two process-wide objects,
// g_state for port, device and registration calls and g_events for event data. A test takes
// pointers to both through FakePort_State and FakeEvent_Script, scripts results and data, runs the
// code under test and then looks at what was recorded. Functions that record into g_state do so
// before they take their scripted result, so refused calls show up as well. The event data
// functions hold the lock of g_events, because a worker thread may wait there while the test
// pushes events; g_state has no lock.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

FakePortState g_state;
FakeEventScript g_events;

// Takes one scripted result per call. With a single GC_ERR_IO queued for GCReadPort, the first
// read fails and the second gets 0. The lookup uses find so that an unscripted function adds no
// entry to the map.
int32_t nextResult(const char* function)
{
    auto it = g_state.results.find(function);
    if (it == g_state.results.end() || it->second.empty())
        return 0;
    int32_t r = it->second.front();
    it->second.pop_front();
    return r;
}

// The returned reference points into the calls vector, and the next record may move its elements.
// Callers therefore fill in the extra fields before recording again.
FakePortCall& record(const char* function, uint64_t address, uint64_t size)
{
    FakePortCall call;
    call.function = function;
    call.address = address;
    call.size = size;
    g_state.calls.push_back(call);
    return g_state.calls.back();
}

// Follows the two-step GenTL query: a null buffer asks for the size, and a second call fetches the
// text. "Device" needs 7 bytes with its NUL, so a size of 6 is refused and *size stays 6.
int32_t answerText(const std::string& text, void* buffer, size_t* size)
{
    if (buffer == nullptr)
    {
        *size = text.size() + 1;
        return 0;
    }
    if (*size < text.size() + 1)
        return GC_ERR_BUFFER_TOO_SMALL;
    memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return 0;
}

} // namespace

FAKE_EXPORT FakePortState* FakePort_State()
{
    return &g_state;
}

FAKE_EXPORT FakeEventScript* FakeEvent_Script()
{
    return &g_events;
}

// This call is not recorded, so fetching the error text after a failure does not change the call
// counts a test checks. Scripted results do not set the code or text either; a test sets them
// itself.
FAKE_EXPORT GC_ERROR GCGetLastError(GC_ERROR* code, char* text, size_t* size)
{
    if (code != nullptr)
        *code = g_state.lastErrorCode;
    if (size == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    return answerText(g_state.lastErrorText, text, size);
}

FAKE_EXPORT GC_ERROR GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size)
{
    // The asked size is recorded first, because *size may be replaced by readReturnSize below.
    record("GCReadPort", address, *size).handle = reinterpret_cast<uintptr_t>(port);
    int32_t r = nextResult("GCReadPort");
    if (r != 0)
        return r;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < *size; ++i)
    {
        // Using find keeps a read from adding zero bytes to the register memory.
        auto it = g_state.memory.find(address + i);
        out[i] = it == g_state.memory.end() ? 0 : it->second;
    }
    // Only the reported size changes here. With 8 bytes asked and readReturnSize 3, all 8 bytes
    // are already in the buffer.
    if (g_state.readReturnSize >= 0)
        *size = static_cast<size_t>(g_state.readReturnSize);
    return 0;
}

FAKE_EXPORT GC_ERROR GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer,
                                 size_t* size)
{
    FakePortCall& call = record("GCWritePort", address, *size);
    call.handle = reinterpret_cast<uintptr_t>(port);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    // The bytes are copied before the result is looked up, so a refused write still shows what the
    // caller tried to send.
    call.data.assign(in, in + *size);
    int32_t r = nextResult("GCWritePort");
    if (r != 0)
        return r;
    // Register memory changes only after a success, and later reads then return these bytes.
    for (size_t i = 0; i < *size; ++i)
        g_state.memory[address + i] = in[i];
    return 0;
}

FAKE_EXPORT GC_ERROR GCReadPortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY* entries,
                                       size_t* count)
{
    // The whole stack makes one record, with the address of the first entry and the entry count as
    // size, so at least one entry must be passed. The answer is the scripted result alone.
    record("GCReadPortStacked", entries[0].Address, *count);
    return nextResult("GCReadPortStacked");
}

FAKE_EXPORT GC_ERROR GCWritePortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY* entries,
                                        size_t* count)
{
    // Unlike the stacked read, each entry gets its own record: a stack of three adds three calls
    // under this name.
    for (size_t i = 0; i < *count; ++i)
    {
        FakePortCall& call = record("GCWritePortStacked", entries[i].Address, entries[i].Size);
        const uint8_t* in = static_cast<const uint8_t*>(entries[i].pBuffer);
        call.data.assign(in, in + entries[i].Size);
    }
    // One scripted result covers the whole stack, so a failure stores none of the entries.
    int32_t r = nextResult("GCWritePortStacked");
    if (r != 0)
        return r;
    for (size_t i = 0; i < *count; ++i)
        for (size_t b = 0; b < entries[i].Size; ++b)
            g_state.memory[entries[i].Address + b] =
                static_cast<const uint8_t*>(entries[i].pBuffer)[b];
    return 0;
}

FAKE_EXPORT GC_ERROR GCGetPortInfo(PORT_HANDLE port, PORT_INFO_CMD command, INFO_DATATYPE* type,
                                   void* buffer, size_t* size)
{
    // The port handle is recorded as the address here, while register reads and writes put it in
    // the handle field.
    FakePortCall& call = record("GCGetPortInfo", reinterpret_cast<uintptr_t>(port), *size);
    call.command = command;
    int32_t r = nextResult("GCGetPortInfo");
    if (r != 0)
        return r;
    *type = INFO_DATATYPE_STRING;
    // A name listed for this handle goes before the common portName, which lets several modules
    // share the producer and still differ.
    auto listed = g_state.portNameFor.find(reinterpret_cast<uintptr_t>(port));
    return answerText(listed != g_state.portNameFor.end() ? listed->second : g_state.portName,
                      buffer, size);
}

FAKE_EXPORT GC_ERROR GCGetPortURL(PORT_HANDLE port, char* url, size_t* size)
{
    record("GCGetPortURL", reinterpret_cast<uintptr_t>(port), *size);
    int32_t r = nextResult("GCGetPortURL");
    if (r != 0)
        return r;
    auto listed = g_state.urlBytesFor.find(reinterpret_cast<uintptr_t>(port));
    const std::string& bytes =
        listed != g_state.urlBytesFor.end() ? listed->second : g_state.urlBytes;
    // The size is the raw byte count with no NUL added, unlike answerText. A test can so script a
    // list that lacks its final NUL.
    if (url == nullptr)
    {
        *size = bytes.size();
        return 0;
    }
    if (*size < bytes.size())
        return GC_ERR_BUFFER_TOO_SMALL;
    memcpy(url, bytes.data(), bytes.size());
    *size = bytes.size();
    return 0;
}

FAKE_EXPORT GC_ERROR GCGetPortURLInfo(PORT_HANDLE, uint32_t index, URL_INFO_CMD command,
                                      INFO_DATATYPE* type, void* buffer, size_t* size)
{
    // The URL index is recorded as the address. The text is the same for whatever index is passed,
    // so range checks are up to the caller.
    FakePortCall& call = record("GCGetPortURLInfo", index, *size);
    call.command = command;
    int32_t r = nextResult("GCGetPortURLInfo");
    if (r != 0)
        return r;
    *type = INFO_DATATYPE_STRING;
    return answerText("url", buffer, size);
}

FAKE_EXPORT GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE, EVENT_TYPE type, EVENT_HANDLE* event)
{
    FakePortCall& call = record("GCRegisterEvent", 0, 0);
    call.command = type;
    int32_t r = nextResult("GCRegisterEvent");
    // A refused registration uses up no handle. The first success gets 0x1000 and the next one
    // 0x1001.
    if (r != 0)
        return r;
    *event = reinterpret_cast<EVENT_HANDLE>(g_state.nextEventHandle++);
    return 0;
}

FAKE_EXPORT GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE, EVENT_TYPE type)
{
    FakePortCall& call = record("GCUnregisterEvent", 0, 0);
    call.command = type;
    return nextResult("GCUnregisterEvent");
}

FAKE_EXPORT GC_ERROR EventGetInfo(EVENT_HANDLE event, EVENT_INFO_CMD command, INFO_DATATYPE* type,
                                  void* buffer, size_t* size)
{
    // The command is only recorded; the answer is eventSizeMax whichever one is asked.
    FakePortCall& call = record("EventGetInfo", reinterpret_cast<uintptr_t>(event), *size);
    call.command = command;
    int32_t r = nextResult("EventGetInfo");
    if (r != 0)
        return r;
    *type = INFO_DATATYPE_SIZET;
    if (buffer == nullptr)
    {
        *size = sizeof(size_t);
        return 0;
    }
    size_t value = static_cast<size_t>(g_state.eventSizeMax);
    memcpy(buffer, &value, sizeof(value));
    *size = sizeof(value);
    return 0;
}

FAKE_EXPORT GC_ERROR IFGetDeviceInfo(IF_HANDLE, const char* id, DEVICE_INFO_CMD command,
                                     INFO_DATATYPE* type, void* buffer, size_t* size)
{
    FakePortCall& call = record("IFGetDeviceInfo", 0, *size);
    call.command = command;
    call.data.assign(id, id + strlen(id));
    int32_t r = nextResult("IFGetDeviceInfo");
    if (r != 0)
        return r;
    // The custom command 1001 is answered only while a test has set preOpenHandle; other commands
    // are not implemented here.
    if (command != 1001 || g_state.preOpenHandle == 0)
        return GC_ERR_NOT_IMPLEMENTED;
    if (*size < sizeof(void*))
        return GC_ERR_BUFFER_TOO_SMALL;
    *type = INFO_DATATYPE_PTR;
    void* handle = reinterpret_cast<void*>(g_state.preOpenHandle);
    // Copies the pointer value itself into the buffer, not what it points to.
    memcpy(buffer, &handle, sizeof(handle));
    *size = sizeof(handle);
    return 0;
}

FAKE_EXPORT GC_ERROR DevGetInfo(DEV_HANDLE device, DEVICE_INFO_CMD command, INFO_DATATYPE* type,
                                void* buffer, size_t* size)
{
    FakePortCall& call = record("DevGetInfo", reinterpret_cast<uintptr_t>(device), *size);
    call.command = command;
    int32_t r = nextResult("DevGetInfo");
    // A scripted GC_ERR_NO_DATA also changes the size, so a test can see whether the caller
    // wrongly uses a size that came with a failure.
    if (r == GC_ERR_NO_DATA)
        *size = 12;
    if (r != 0)
        return r;
    *type = INFO_DATATYPE_STRING;
    return answerText(command == DEVICE_INFO_DISPLAYNAME ? g_state.deviceDisplayName : "info",
                      buffer, size);
}

FAKE_EXPORT GC_ERROR DevGetPort(DEV_HANDLE device, PORT_HANDLE* port)
{
    record("DevGetPort", reinterpret_cast<uintptr_t>(device), 0);
    int32_t r = nextResult("DevGetPort");
    if (r != 0)
        return r;
    *port = reinterpret_cast<PORT_HANDLE>(g_state.remotePortHandle);
    return 0;
}

FAKE_EXPORT GC_ERROR DevClose(DEV_HANDLE device)
{
    record("DevClose", reinterpret_cast<uintptr_t>(device), 0);
    return nextResult("DevClose");
}

FAKE_EXPORT GC_ERROR EventGetData(EVENT_HANDLE, void* buffer, size_t* size, uint64_t timeout)
{
    // A unique_lock is needed because the wait gives up the lock while it sleeps, which lets push
    // and EventKill get in.
    std::unique_lock<std::mutex> guard(g_events.lock);
    g_events.waits.push_back(timeout);
    // An empty queue waits up to the time-out for a push, as a producer waits for its event.
    const auto wait = std::chrono::milliseconds(std::min<uint64_t>(timeout, 60000));
    // The cap in the wait keeps a huge time-out from overflowing the signed millisecond count. The
    // predicate returns at once when an event is already queued and ignores spurious wake-ups.
    if (!g_events.pushed.wait_for(guard, wait, [] { return !g_events.queue.empty(); }))
        return GC_ERR_TIMEOUT;
    FakeEvent event = g_events.queue.front();
    g_events.queue.pop_front();
    if (event.result != 0)
        return event.result;
    if (*size < event.raw.size())
        return GC_ERR_BUFFER_TOO_SMALL;
    // All raw bytes are copied even when deliveredSize makes the reported size differ.
    memcpy(buffer, event.raw.data(), event.raw.size());
    *size = g_events.deliveredSize >= 0 ? static_cast<size_t>(g_events.deliveredSize)
                                        : event.raw.size();
    g_events.current = event;
    return 0;
}

FAKE_EXPORT GC_ERROR EventKill(EVENT_HANDLE)
{
    std::lock_guard<std::mutex> guard(g_events.lock);
    if (!g_events.kills)
        return GC_ERR_NOT_IMPLEMENTED;
    if (!g_events.killsLost)
    {
        FakeEvent abort;
        abort.result = GC_ERR_ABORT;
        // The abort goes to the front: with events A and B queued, the next EventGetData returns
        // GC_ERR_ABORT and the one after it delivers A.
        g_events.queue.push_front(abort);
        g_events.pushed.notify_all();
    }
    return GC_ERR_SUCCESS;
}

FAKE_EXPORT GC_ERROR EventGetDataInfo(EVENT_HANDLE, const void* in, size_t inSize,
                                      EVENT_DATA_INFO_CMD command, INFO_DATATYPE* type, void* out,
                                      size_t* outSize)
{
    std::lock_guard<std::mutex> guard(g_events.lock);
    // A scripted 0 is used up and falls through to the normal answer, so a test can let the size
    // query pass and fail the fetch that follows.
    auto scripted = g_events.infoResults.find(command);
    if (scripted != g_events.infoResults.end() && !scripted->second.empty())
    {
        int32_t r = scripted->second.front();
        scripted->second.pop_front();
        if (r != 0)
            return r;
    }
    if (in == nullptr || inSize == 0 || outSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::vector<uint8_t> answer;
    if (command == EVENT_DATA_ID)
    {
        answer.assign(g_events.current.id.begin(), g_events.current.id.end());
        // The NUL counts in the size, so the id "9000" is answered as 5 bytes.
        answer.push_back(0);
        *type = INFO_DATATYPE_STRING;
    }
    else if (command == EVENT_DATA_VALUE)
    {
        answer = g_events.current.value;
        *type = INFO_DATATYPE_BUFFER;
    }
    else
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    if (out == nullptr)
    {
        *outSize = g_events.infoSize >= 0 ? static_cast<size_t>(g_events.infoSize) : answer.size();
        return 0;
    }
    // The check uses the real length, so an infoSize below it makes the following fetch fail with
    // GC_ERR_BUFFER_TOO_SMALL.
    if (*outSize < answer.size())
        return GC_ERR_BUFFER_TOO_SMALL;
    memcpy(out, answer.data(), answer.size());
    *outSize = answer.size();
    return 0;
}
