/*
 * Connects a GenTL module to its GenICam node map and its producer events. The port has to be
 * bound first, because initializeNodeInterface loads the XML description through it; the parser
 * built from that is given this object as its port for register access. While stacking is on,
 * Write collects entries and WriteStack sends them in one call, with Read answering from the
 * collected data. Read, Write and the stacking calls share the stack and cache under
 * g_nodeValueLock, while eventLock keeps the event handle, buffer and size consistent for
 * consumers that fetch them through currentEvent.
 */
#include "tlconsumer/gentl/GenTLModule.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/SystemLog.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/gentl/ModuleClasses.h"
#include "tlconsumer/gentl/XmlLoader.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskWarning;

const char* const kMakerName = "Kalvor";

namespace
{

uint8_t* copyBytes(const void* source, size_t size)
{
    // At least one byte is allocated, so an empty copy also has a non-null pointer and null means
    // only that memory ran out. The caller owns the array and frees it with delete[].
    uint8_t* copy = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (copy != nullptr && size != 0)
        memcpy(copy, source, size);
    return copy;
}

// Answers a read from a stored copy; bytes beyond the copy read as 0.
void answerFromEntry(const RegisterEntry& entry, void* buffer, int64_t length)
{
    // With a 4-byte entry, a read of 8 bytes gets the 4 stored bytes and then 4 zeros, and a read
    // of 2 gets the first 2.
    size_t wanted = static_cast<size_t>(length);
    size_t available = std::min(wanted, entry.Size);
    if (available != 0)
        memcpy(buffer, entry.pBuffer, available);
    if (wanted > available)
        memset(static_cast<uint8_t*>(buffer) + available, 0, wanted - available);
}

} // namespace

// Read and Write return this text as their result, with null standing for success. Unlisted codes
// therefore need a text too, or a failure would look like a success. The texts are literals that
// nobody frees.
const char* portErrorText(GenTLError code)
{
    switch (code)
    {
    case GC_ERR_SUCCESS:
        return nullptr;
    case GC_ERR_ERROR:
        return "internal error";
    case GC_ERR_NOT_INITIALIZED:
        return "not initialized";
    case GC_ERR_NOT_IMPLEMENTED:
        return "not implemented";
    case GC_ERR_RESOURCE_IN_USE:
        return "resource in use";
    case GC_ERR_ACCESS_DENIED:
        return "access denied";
    case GC_ERR_INVALID_HANDLE:
        return "invalid handle";
    case GC_ERR_NO_DATA:
        return "no data";
    case GC_ERR_INVALID_PARAMETER:
        return "invalid parameter";
    case GC_ERR_TIMEOUT:
        return "timeout";
    case GC_ERR_ABORT:
        return "abort";
    case GC_ERR_INVALID_BUFFER:
        return "invalid buffer";
    case GC_ERR_NOT_AVAILABLE:
        return "not available";
    case KXAPI_ERR_LOW_LEVEL:
        return "low level error from GenTL producer";
    default:
        return "undefined error code";
    }
}

CGenTLModule::CGenTLModule(std::string portName, ProducerHandle producer, std::string vendor)
    : CGenicamPort(portName), eventParser(nullptr), eventBufferSize(0), eventBuffer(nullptr),
      port(portName, producer), nodeIface(portName), parser(nullptr), stacking(false),
      producer(producer), displayName("GenTLModule"), eventHandle(nullptr),
      vendor(std::move(vendor)), registeredTag(0), newBufferEventHandle(nullptr)
{
    registerModuleClasses();
}

CGenTLModule::~CGenTLModule()
{
    resetModule();
}

void CGenTLModule::clearWriteStack()
{
    // The entries hold plain pointers to arrays that the stack owns, so emptying the vector alone
    // would leak them.
    for (RegisterEntry& entry : writeStack)
        delete[] static_cast<uint8_t*>(entry.pBuffer);
    writeStack.clear();
}

void CGenTLModule::clearReadCache()
{
    for (auto& cached : readCache)
        delete[] static_cast<uint8_t*>(cached.second.pBuffer);
    readCache.clear();
}

// Detaches the buffer under the lock and frees it afterwards, so other threads see either the old
// buffer with its size or none with size 0.
void CGenTLModule::releaseEventBuffer()
{
    uint8_t* released = nullptr;
    {
        std::lock_guard<std::mutex> guard(eventLock);
        released = eventBuffer;
        eventBuffer = nullptr;
        eventBufferSize = 0;
    }
    delete[] released;
}

// Copies all values under one lock, so a consumer never pairs a new handle with the size of an old
// registration. Of the buffer only its presence is passed on, not the pointer; consumers bring
// memory of their own.
ModuleEvent CGenTLModule::currentEvent() const
{
    std::lock_guard<std::mutex> guard(eventLock);
    return ModuleEvent{producer, eventHandle, eventBufferSize, eventBuffer != nullptr, eventParser};
}

// The pointer is borrowed: it is valid until the event is unregistered, registered anew or the
// module is reset.
uint8_t* CGenTLModule::getEventBuffer() const
{
    std::lock_guard<std::mutex> guard(eventLock);
    return eventBuffer;
}

void CGenTLModule::setEventParser(CGenICamParser* events)
{
    std::lock_guard<std::mutex> guard(eventLock);
    eventParser = events;
}

void CGenTLModule::resetModule()
{
    clearReadCache();
    clearWriteStack();
    releaseEventBuffer();
    port.reset();
    // The node interface is reset before the parser is deleted, the same order that
    // deinitializeNodeInterface keeps.
    nodeIface.reset();
    delete parser;
    parser = nullptr;
    stacking = false;
    {
        std::lock_guard<std::mutex> guard(eventLock);
        producer = nullptr;
        eventHandle = nullptr;
    }
    // Needed for reuse of the object: initializePortInterface reads the port name only while this
    // one is empty and would otherwise keep the name of the previous module.
    genTLPortName.Empty();
    setPortName(std::string());
}

// The producer and the port name are kept by several members, which have to change together. Only
// the module's own producer field needs eventLock, because currentEvent reads it from other
// threads.
void CGenTLModule::setProducerHandle(std::string portName, ProducerHandle newProducer)
{
    port.setProducerHandle(newProducer);
    port.setName(portName);
    nodeIface.setPortName(portName);
    {
        std::lock_guard<std::mutex> guard(eventLock);
        producer = newProducer;
    }
    setPortName(portName);
}

GenTLError CGenTLModule::initializePortInterface(PortHandle portHandle)
{
    port.setPortHandle(portHandle);
    // The name is asked for once; binding another port handle keeps it until resetModule empties
    // it.
    if (genTLPortName.IsEmpty())
        return readGenTLPortName();
    return GC_ERR_SUCCESS;
}

// A failure is only traced, since the module stays usable without its nodes. Callers that need the
// result call initializePortInterface themselves.
void CGenTLModule::bindPort(PortHandle portHandle, const char* function)
{
    GenTLError r = initializePortInterface(portHandle);
    if (r != GC_ERR_SUCCESS)
        moduleCall(function).trace(TraceMaskWarning,
                                   "Port interface not initialized %d. Maybe the access to GenICam "
                                   "nodes not possible.",
                                   r);
}

GenTLError CGenTLModule::buildNodeMap(const char* function)
{
    GenTLError r = initializeNodeInterface();
    if (r != GC_ERR_SUCCESS)
        moduleCall(function).trace(
            TraceMaskWarning,
            "Node interface not initialized. initializeNodeInterface failed with %d", r);
    return r;
}

GenTLError CGenTLModule::readGenTLPortName()
{
    int32_t type = INFO_DATATYPE_CUSTOM_ID;
    return readTwoStepText(
        [&](char* buffer, size_t* size)
        {
            // The size passes through a 64-bit variable because the port call takes a uint64_t
            // pointer while the two-step reader works with size_t.
            uint64_t given = *size;
            GenTLError r = port.GetPortInfo(PORT_INFO_PORTNAME, &type, buffer, &given);
            *size = static_cast<size_t>(given);
            return r;
        },
        &genTLPortName);
}

// Tells the two steps of the query apart. If the size query fails, its error is returned and text
// stays as it was; if only the second step fails, the result is success with an empty text.
GenTLError CGenTLModule::readInfoText(const InfoQuery& getInfo, CKxString* text)
{
    int32_t type = INFO_DATATYPE_UNKNOWN;
    TextStep failed = TextStep::Size;
    CKxString read;
    GenTLError r = readTwoStepText(
        [&](char* buffer, size_t* size)
        {
            uint64_t given = *size;
            GenTLError result = getInfo(&type, buffer, &given);
            *size = static_cast<size_t>(given);
            return result;
        },
        &read, &failed);
    if (r != GC_ERR_SUCCESS && failed == TextStep::Size)
        return r;
    *text = r == GC_ERR_SUCCESS ? read : CKxString("");
    return GC_ERR_SUCCESS;
}

void CGenTLModule::readDisplayName(const char* function, const char* fallbackName,
                                   const InfoQuery& getInfo)
{
    CKxString text;
    if (readInfoText(getInfo, &text) == GC_ERR_SUCCESS)
    {
        // The text is read before the lock is taken, so a slow producer does not hold up threads
        // that want the name.
        std::lock_guard<std::mutex> guard(nameLock);
        displayName = text;
    }
    else
        moduleCall(function).trace(
            TraceMaskWarning, "No display name for trace output. Display name will set to '%s'",
            fallbackName);
}

GenTLError CGenTLModule::deinitializeNodeInterface()
{
    if (parser != nullptr)
    {
        // Node calls under way end before the parser goes; later ones find none.
        nodeIface.setParser(nullptr);
        delete parser;
        parser = nullptr;
    }
    return GC_ERR_SUCCESS;
}

// Tries the port's URLs in order and keeps the first description that parses. A URL that cannot be
// loaded or has no description is skipped, but a failing URL query ends the search with its error.
// With two URLs of which the first does not load, the second supplies the node map.
GenTLError CGenTLModule::initializeNodeInterface()
{
    // An existing node map is kept, so repeated calls are harmless; building a new one requires
    // deinitializeNodeInterface first.
    if (parser != nullptr)
        return GC_ERR_SUCCESS;
    uint32_t count = 0;
    GenTLError r = port.GetNumPortURLs(&count);
    if (r != GC_ERR_SUCCESS)
        return r;
    for (uint32_t i = 0; i < count; ++i)
    {
        KXAPI2::String url;
        r = port.GetPortURL(i, &url);
        if (r != GC_ERR_SUCCESS)
            return r;
        CXmlLoader loader;
        if (!loader.loadFromUrl(CKxString(url.get()), &port))
            continue;
        // A rejected candidate is deleted on the way to the next URL. The accepted one is released
        // to the parser member, which deinitializeNodeInterface or resetModule deletes.
        std::unique_ptr<CGenICamParser> candidate(
            new CGenICamParser(std::string(loader.getXml()), this, this));
        if (!candidate->hasDescription())
            continue;
        parser = candidate.release();
        // The name is set first, so that a node call that finds the parser also finds the name of
        // its map.
        nodeIface.setNodeMapName(genTLPortName);
        nodeIface.setParser(parser);
        return GC_ERR_SUCCESS;
    }
    // Also reached when the port offers no URL at all.
    reportError(GC_ERR_ERROR, displayName, "initializeNodeInterface",
                "No GenICam description could be loaded from %u URL(s) of port %s", count,
                port.getName().c_str());
    SystemLog("%s; initializeNodeInterface; no GenICam description could be loaded from %u URL(s) "
              "of port %s",
              textOf(displayName), count, port.getName().c_str());
    return GC_ERR_ERROR;
}

const char* CGenTLModule::Read(void* buffer, int64_t address, int64_t length)
{
    if (buffer == nullptr || length < 0)
        return portErrorText(GC_ERR_INVALID_PARAMETER);
    // The write stack and the read cache belong to the node values: the node value lock
    // guards them (node accesses hold it already; stacking calls come from other threads).
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    // Held-back writes have not reached the device, so reads must see them here first. Outside
    // stacking every read goes to the port and only refreshes the cache.
    if (stacking)
    {
        // The latest collected write of the address answers: a field written twice, then
        // a neighbour in the same register, must stack the field's last value.
        for (auto entry = writeStack.rbegin(); entry != writeStack.rend(); ++entry)
        {
            // Entries match by start address alone: after an 8-byte write at 0x100, a read at
            // 0x100 is answered here, while one at 0x104 goes on to the cache or the device.
            if (entry->Address == static_cast<uint64_t>(address))
            {
                answerFromEntry(*entry, buffer, length);
                return nullptr;
            }
        }
        auto cached = readCache.find(address);
        if (cached != readCache.end())
        {
            answerFromEntry(cached->second, buffer, length);
            return nullptr;
        }
    }
    uint64_t size = static_cast<uint64_t>(length);
    GenTLError code = port.ReadPort(static_cast<uint64_t>(address), buffer, &size);
    if (code != GC_ERR_SUCCESS)
        return portErrorText(code);
    // The producer's returned size is kept, but never beyond what the buffer holds.
    size = std::min(size, static_cast<uint64_t>(length));
    // A new address gets an entry with a null pointer, which the next test catches. An entry of
    // the same size keeps its array; another size needs a new one.
    RegisterEntry& entry = readCache[address];
    if (entry.pBuffer == nullptr || entry.Size != size)
    {
        delete[] static_cast<uint8_t*>(entry.pBuffer);
        entry.pBuffer = copyBytes(buffer, size);
        if (entry.pBuffer == nullptr)
        {
            // The caller already has its data, so the read still succeeds. Only the cache entry
            // goes, since one without memory must not answer later reads.
            readCache.erase(address);
            return nullptr;
        }
    }
    else if (size != 0)
    {
        memcpy(entry.pBuffer, buffer, size);
    }
    entry.Address = static_cast<uint64_t>(address);
    entry.Size = size;
    return nullptr;
}

// Success means different things in the two modes: without stacking the producer took the write,
// with stacking it was only collected, and a refusal shows up in WriteStack.
const char* CGenTLModule::Write(const void* buffer, int64_t address, int64_t length)
{
    if (buffer == nullptr || length < 0)
        return portErrorText(GC_ERR_INVALID_PARAMETER);
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    if (stacking)
    {
        // The entry needs bytes of its own, because the caller's buffer may be gone by the time
        // the stack is sent. The stack owns the copy from here on.
        uint8_t* copy = copyBytes(buffer, static_cast<size_t>(length));
        if (copy == nullptr)
            return portErrorText(GC_ERR_ERROR);
        writeStack.push_back(
            RegisterEntry{static_cast<uint64_t>(address), copy, static_cast<size_t>(length)});
        return nullptr;
    }
    uint64_t size = static_cast<uint64_t>(length);
    GenTLError code = port.WritePort(static_cast<uint64_t>(address), buffer, &size);
    return code == GC_ERR_SUCCESS ? nullptr : portErrorText(code);
}

GenTLError CGenTLModule::startStacking()
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    // Writes collected so far are kept, so a second call while stacking changes nothing.
    stacking = true;
    return GC_ERR_SUCCESS;
}

// Holds the lock from the check to the end of stacking, so no other thread's read or write falls
// between sending and clearing. Stacking is off afterwards whatever the result, even for an empty
// stack.
GenTLError CGenTLModule::WriteStack()
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    if (writeStack.empty())
    {
        reportError(GC_ERR_NO_DATA, displayName, "WriteStack", "No items in stack.");
        stacking = false;
        return GC_ERR_NO_DATA;
    }
    // This copies only the entries; their pointers still lead to the arrays that writeStack owns.
    // The stack may therefore be cleared only after the producer call has returned.
    std::vector<RegisterEntry> entries(writeStack);
    uint64_t count = entries.size();
    GenTLError code = port.WritePortStacked(entries.data(), &count);
    // A refused stack is dropped as well: to try again, the caller has to start stacking and
    // repeat its writes.
    clearWriteStack();
    stacking = false;
    // Values cached while stacking came from the stack or from reads made before it was
    // sent: sent or refused, the next reads ask the device.
    if (parser != nullptr)
        parser->invalidateAll();
    if (code == GC_ERR_SUCCESS)
        return GC_ERR_SUCCESS;
    reportError(code, displayName, "WriteStack", "%s", portErrorText(code));
    return code;
}

bool CGenTLModule::isNotStacking()
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    return !stacking;
}

void CGenTLModule::logMessage(int, std::string) {}

bool CGenTLModule::isOwnProducer() const
{
    return vendor == kMakerName;
}

// Asks the producer for the largest event size and prepares a buffer for it. Until everything has
// succeeded, the previous buffer, size and handle stay in place.
GenTLError CGenTLModule::initializeEventBuffer(EventHandle event)
{
    int32_t type = 0;
    size_t size = 0;
    ModuleCall call = moduleCall("initializeEventBuffer");
    GenTLError r = call.producerResult(
        GenTL_EventGetInfo(producer, event, EVENT_SIZE_MAX, &type, nullptr, &size),
        "EventGetInfo EVENT_SIZE_MAX (size) failed: %s - %s");
    if (r != GC_ERR_SUCCESS)
        return r;
    if (type != INFO_DATATYPE_SIZET)
        return call.fail(GC_ERR_ERROR, "EventGetInfo EVENT_SIZE_MAX unexpected error data type %d",
                         type);
    size_t maxSize = 0;
    size = sizeof(maxSize);
    r = GenTL_EventGetInfo(producer, event, EVENT_SIZE_MAX, &type, &maxSize, &size);
    if (r != GC_ERR_SUCCESS)
        return call.fail(KXAPI_ERR_LOW_LEVEL, "EventGetInfo EVENT_SIZE_MAX failed: '%s'",
                         getProducerErrorText(producer).c_str());
    // A size above the limit takes the same path as failed memory. A size of 0 still allocates one
    // byte, because a non-null buffer is what currentEvent passes on as the sign of a set-up
    // event.
    uint8_t* buffer = maxSize <= kMaxProducerDataSize ? new (std::nothrow)
                                                            uint8_t[maxSize == 0 ? 1 : maxSize]()
                                                      : nullptr;
    if (buffer == nullptr)
        return call.fail(GC_ERR_ERROR, "allocate event buffer - no memory");
    {
        std::lock_guard<std::mutex> guard(eventLock);
        std::swap(eventBuffer, buffer);
        eventBufferSize = maxSize;
        eventHandle = event;
    }
    // After the swap this is the previous buffer, or null at the first registration, which
    // delete[] accepts.
    delete[] buffer;
    return GC_ERR_SUCCESS;
}

GenTLError CGenTLModule::registerEvent(int eventType, EventHandle* out, int tag)
{
    return registerOn(eventType, out, tag, true);
}

GenTLError CGenTLModule::registerOwnBufferEvent(int eventType, EventHandle* out, int tag)
{
    // Leaves the module's shared buffer and event handle alone, for consumers that size their own
    // buffer. Such a registration belongs with unregisterOwnBufferEvent; unregisterEvent would
    // release the shared buffer that another event may be using.
    return registerOn(eventType, out, tag, false);
}

// Registers at the producer, replaces a registration left under another tag and sets up the shared
// buffer if current is true. The handle is read and used under one hold of handleLock.
GenTLError CGenTLModule::registerOn(int eventType, EventHandle* out, int tag, bool current)
{
    const std::unique_lock<std::recursive_mutex> held = handleLock();
    void* handle = getHandle();
    GenTLError check = moduleCall("registerEvent")
                           .check(handle, "Device not initialized", out,
                                  "Invalid parameter, event handle is NULL");
    if (check != GC_ERR_SUCCESS)
        return check;
    GenTLError r = GenTL_GCRegisterEvent(producer, handle, eventType, out);
    if (r == GC_ERR_RESOURCE_IN_USE)
    {
        // Fetched before the next producer call, which can replace the producer's last error text.
        std::string text = getProducerErrorText(producer);
        // The tag tells a repeated registration from a takeover. If tag 1 registered last, another
        // call with 1 is refused, while a call with 2 removes the old registration and makes a new
        // one. The module keeps one tag for all event types, that of the last successful
        // registration.
        if (tag == registeredTag)
            return KXAPI_ERR_LOW_LEVEL;
        GenTLError u = GenTL_GCUnregisterEvent(producer, handle, eventType);
        if (u != GC_ERR_SUCCESS)
        {
            reportError(KXAPI_ERR_LOW_LEVEL, displayName, "registerDeviceEvent",
                        "GCUnregisterEvent Id %d failed: %s - %s", eventType,
                        errorCodeName(u).get(), text.c_str());
            return KXAPI_ERR_LOW_LEVEL;
        }
        r = GenTL_GCRegisterEvent(producer, handle, eventType, out);
        if (r != GC_ERR_SUCCESS)
        {
            reportError(KXAPI_ERR_LOW_LEVEL, displayName, "registerDeviceEvent",
                        "GCRegisterEvent Id %d failed: %s - %s", eventType, errorCodeName(r).get(),
                        text.c_str());
            return KXAPI_ERR_LOW_LEVEL;
        }
        // The registration made anew has a new event handle: its buffer is set up like a first one.
    }
    else if (r != GC_ERR_SUCCESS)
    {
        std::string text = getProducerErrorText(producer);
        reportError(KXAPI_ERR_LOW_LEVEL, displayName, "registerDeviceEvent",
                    "GCRegisterEvent Id %d failed: %s - %s", eventType, errorCodeName(r).get(),
                    text.c_str());
        return KXAPI_ERR_LOW_LEVEL;
    }
    GenTLError b = current ? initializeEventBuffer(*out) : GC_ERR_SUCCESS;
    if (b != GC_ERR_SUCCESS)
    {
        g_debugTrace.Trace(0, TraceMaskError, 0,
                           "%s; registerEvent; initialize Event Buffer failed with %d",
                           textOf(displayName), b);
        // Nothing could wait on it: the producer lets it go, and a later registration is new.
        unregisterAtProducer(handle, eventType);
        // The handle already written to out is not usable after this, so callers must go by the
        // return code.
        return b;
    }
    // Stored only after full success, so a failed attempt does not change which tag counts as the
    // holder.
    registeredTag = tag;
    if (eventType == EVENT_NEW_BUFFER)
        newBufferEventHandle = *out;
    return GC_ERR_SUCCESS;
}

GenTLError CGenTLModule::RegisterModuleEvent(int eventType, EventHandle* out, int tag)
{
    GenTLError r = registerEvent(eventType, out, tag);
    // Events are to be parsed with the module's own node map. The pointer is taken as it is now,
    // so a node map built later is not picked up until this is set again.
    setEventParser(parser);
    return r;
}

// The callers hold handleLock. A refusal by the producer is only traced, which is why the
// unregister methods return success even then.
void CGenTLModule::unregisterAtProducer(void* handle, int eventType)
{
    // A closed module has no handle left to unregister on.
    if (producer == nullptr || handle == nullptr)
        return;
    GenTLError r = GenTL_GCUnregisterEvent(producer, handle, eventType);
    if (r != GC_ERR_SUCCESS)
        g_debugTrace.Trace(
            0, TraceMaskWarning, 0, "%s unregisterEvent; GCUnregisterEvent failed: %s - %s",
            textOf(displayName), errorCodeName(r).get(), getProducerErrorText(producer).c_str());
}

GenTLError CGenTLModule::unregisterEvent(int eventType)
{
    const std::unique_lock<std::recursive_mutex> held = handleLock();
    unregisterAtProducer(getHandle(), eventType);
    // Released after the producer has been told, and also when it refused. The event handle keeps
    // its value; the missing buffer is what shows in currentEvent.
    releaseEventBuffer();
    return GC_ERR_SUCCESS;
}

GenTLError CGenTLModule::unregisterOwnBufferEvent(int eventType)
{
    const std::unique_lock<std::recursive_mutex> held = handleLock();
    // The shared buffer stays, since it may serve another event of this module.
    unregisterAtProducer(getHandle(), eventType);
    return GC_ERR_SUCCESS;
}
