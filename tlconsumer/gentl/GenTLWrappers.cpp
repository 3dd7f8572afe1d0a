/*
 * Forwards GenTL calls to whichever producer module the caller names, finding the exports by name
 * at run time. A GenTL_ function hands its arguments through KX_GENTL_CALL to callEntry, which
 * looks for the module's table of function pointers without a lock, lets resolve fill one under
 * g_tablesLock on a miss, and calls through the pointer. The result is the producer's own code, or
 * -1001 when the producer or the export is missing. Unloading a module frees its table through
 * forgetModule, so that a later module can take the slot. The two list updates also pass through
 * withChangedByte, which normalises their flag.
 */
#include "tlconsumer/gentl/GenTLWrappers.h"

#include <atomic>
#include <mutex>

#include "sharedlibs/Platform.h"

namespace
{

// Every export the wrappers call.
#define KX_GENTL_ENTRIES(X)                                                                        \
    X(GCInitLib)                                                                                   \
    X(GCCloseLib)                                                                                  \
    X(GCGetInfo)                                                                                   \
    X(GCGetLastError)                                                                              \
    X(GCReadPort)                                                                                  \
    X(GCWritePort)                                                                                 \
    X(GCReadPortStacked)                                                                           \
    X(GCWritePortStacked)                                                                          \
    X(GCGetPortInfo)                                                                               \
    X(GCGetPortURL)                                                                                \
    X(GCGetPortURLInfo)                                                                            \
    X(GCRegisterEvent)                                                                             \
    X(GCUnregisterEvent)                                                                           \
    X(EventGetData)                                                                                \
    X(EventGetDataInfo)                                                                            \
    X(EventGetInfo)                                                                                \
    X(EventKill)                                                                                   \
    X(TLOpen)                                                                                      \
    X(TLClose)                                                                                     \
    X(TLGetInfo)                                                                                   \
    X(TLGetNumInterfaces)                                                                          \
    X(TLGetInterfaceID)                                                                            \
    X(TLGetInterfaceInfo)                                                                          \
    X(TLOpenInterface)                                                                             \
    X(TLUpdateInterfaceList)                                                                       \
    X(IFClose)                                                                                     \
    X(IFGetInfo)                                                                                   \
    X(IFGetNumDevices)                                                                             \
    X(IFGetDeviceID)                                                                               \
    X(IFGetDeviceInfo)                                                                             \
    X(IFOpenDevice)                                                                                \
    X(IFUpdateDeviceList)                                                                          \
    X(DevClose)                                                                                    \
    X(DevGetInfo)                                                                                  \
    X(DevGetNumDataStreams)                                                                        \
    X(DevGetDataStreamID)                                                                          \
    X(DevOpenDataStream)                                                                           \
    X(DevGetPort)                                                                                  \
    X(DSAnnounceBuffer)                                                                            \
    X(DSAllocAndAnnounceBuffer)                                                                    \
    X(DSFlushQueue)                                                                                \
    X(DSStartAcquisition)                                                                          \
    X(DSStopAcquisition)                                                                           \
    X(DSGetInfo)                                                                                   \
    X(DSGetBufferID)                                                                               \
    X(DSClose)                                                                                     \
    X(DSRevokeBuffer)                                                                              \
    X(DSQueueBuffer)                                                                               \
    X(DSGetBufferInfo)                                                                             \
    X(DSGetBufferChunkData)

// Index of an export in both kEntryNames and ResolvedModule::entries. The numbers follow the order
// of the list, so kGCInitLib is 0 and kGCCloseLib is 1, and kEntryCount, standing last, equals the
// length of the list. A new export is added to the list alone; the names and the tables grow with
// it.
enum Entry : size_t
{
// The comma belongs to the generated text because the list has no separators of its own; it also
// lets kEntryCount follow the last export.
#define KX_ENTRY_ID(name) k##name,
    KX_GENTL_ENTRIES(KX_ENTRY_ID)
#undef KX_ENTRY_ID
        kEntryCount
};

// Built from the same list as Entry, so kEntryNames[kTLOpen] is "TLOpen" whatever the order. The
// spelling in the list is the exact symbol looked up in the module, so it must match the
// producer's export.
const char* const kEntryNames[kEntryCount] = {
#define KX_ENTRY_NAME(name) #name,
    KX_GENTL_ENTRIES(KX_ENTRY_NAME)
#undef KX_ENTRY_NAME
};

// The exports of one loaded module, looked up when its first call is made and forgotten when the
// module is unloaded. A null entry is a missing export.
struct ResolvedModule
{
    // Key of the table, and null while the slot is free. It is stored after the entries, so a
    // thread that reads a matching key also sees the pointers that belong to it.
    std::atomic<ProducerHandle> module{nullptr};
    // Indexed by Entry and meaningful only while module is set. Forgetting a module leaves the old
    // pointers here; the next resolve that takes the slot overwrites the whole array before it
    // publishes the new key.
    std::atomic<void*> entries[kEntryCount] = {};
};

// Calls read the tables without a lock; only filling and forgetting take it. A module loaded
// while every table is taken looks its exports up at each call.
constexpr size_t kTables = 32;
// Slots have a fixed address and are never moved, so a pointer returned by findTable or resolve
// can be used after the lock is released.
ResolvedModule g_tables[kTables];
// Number of slots from the start that have ever been filled, at most kTables. It only grows: a
// forgotten module leaves a free slot inside this range, which searches step over and resolve
// reuses.
std::atomic<size_t> g_tablesUsed{0};
// Serialises resolve and forgetModule. It is not recursive and is never held while a producer's
// export runs, so a blocking call into one module does not hold up the others.
std::mutex g_tablesLock;

// Unload observer handed to the platform layer by resolve. It frees the slot so that a module
// later loaded at the same handle value is looked up afresh instead of being called through the
// old pointers. It takes g_tablesLock itself, so it must not be entered by a thread already
// holding that lock.
void forgetModule(KxPlatform::ModuleHandle module)
{
    std::lock_guard<std::mutex> guard(g_tablesLock);
    for (size_t i = 0; i < g_tablesUsed.load(); ++i)
    {
        // Only the key is cleared; that is enough to stop a search from matching. The used count
        // stays, because slots after this one may still be taken.
        if (g_tables[i].module.load() == module)
            g_tables[i].module.store(nullptr);
    }
}

// Linear search by handle, used without the lock by callEntry and again under it by resolve. The
// producer must not be null, since a null key marks a free slot and would match it.
ResolvedModule* findTable(ProducerHandle producer)
{
    // Pairs with the release store at the end of resolve: a thread that sees the raised count also
    // sees the newly filled slot.
    const size_t used = g_tablesUsed.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i)
    {
        // The acquire pairs with the release store of the key, which is what allows callEntry to
        // read the entries with relaxed loads.
        if (g_tables[i].module.load(std::memory_order_acquire) == producer)
            return &g_tables[i];
    }
    // Means "not filled yet" as well as "no slot was free"; resolve tells the two apart.
    return nullptr;
}

// Slow path of a module's first call: looks up the whole list at once and publishes the table.
// Returns null when all 32 slots are taken, and callEntry then does a single lookup for the call
// at hand. A missing export does not fail the fill; its entry stays null.
ResolvedModule* resolve(ProducerHandle producer)
{
    std::lock_guard<std::mutex> guard(g_tablesLock);
    // Searched again under the lock because another thread may have filled the table between the
    // caller's miss and this point. Without it one module could occupy two slots.
    if (ResolvedModule* table = findTable(producer))
        return table;
    // Set before the table is published, so that no table exists without an observer to forget it.
    // Repeating it for each newly filled module passes the same function again.
    KxPlatform::SetModuleUnloadObserver(forgetModule);
    // Takes the first free slot within the used range, otherwise the one just after it. With three
    // slots used and slot 1 forgotten, free becomes 1 and the count stays 3; with all three taken,
    // free becomes 3 and the count rises to 4.
    size_t used = g_tablesUsed.load();
    size_t free = 0;
    while (free < used && g_tables[free].module.load() != nullptr)
        ++free;
    // Reached only when the used count is 32 and none of those slots is free, so the index below
    // stays inside g_tables.
    if (free == kTables)
        return nullptr;
    ResolvedModule& table = g_tables[free];
    // Relaxed stores are enough here because no search can match the slot until its key is stored
    // below. That store must therefore stay after this loop.
    for (size_t e = 0; e < kEntryCount; ++e)
        table.entries[e].store(KxPlatform::FindSymbol(producer, kEntryNames[e]),
                               std::memory_order_relaxed);
    // Publishes the slot. For a reused slot this alone makes it visible, as the slot already lies
    // within the used range.
    table.module.store(producer, std::memory_order_release);
    // A slot beyond the old range becomes searchable only now, after both its entries and its key
    // are in place.
    if (free == used)
        g_tablesUsed.store(used + 1, std::memory_order_release);
    return &table;
}

// Calls the export; -1001 when the module or the export is missing.
template <typename Fn, typename... Args>
GenTLError callEntry(ProducerHandle producer, Entry entry, Args... args)
{
    // Must come before the search: a null producer would match the key of a forgotten slot and
    // call through pointers left from an unloaded module.
    if (producer == nullptr)
        return GC_ERR_ERROR;
    ResolvedModule* table = findTable(producer);
    if (table == nullptr)
        table = resolve(producer);
    // The fallback gives the same result as a table at the cost of a symbol lookup per call. The
    // module has to stay loaded until the call returns, since nothing here holds a reference to
    // it.
    void* symbol = table != nullptr ? table->entries[entry].load(std::memory_order_relaxed)
                                    : KxPlatform::FindSymbol(producer, kEntryNames[entry]);
    // The caller cannot tell this from a producer that returned -1001 itself; in both cases output
    // arguments may be unwritten.
    if (symbol == nullptr)
        return GC_ERR_ERROR;
    // Fn must be the export's real signature, as the cast checks nothing. The arguments were
    // deduced by value and convert to Fn's parameter types here, for instance an int32_t command
    // to the type that the export declares.
    return reinterpret_cast<Fn>(symbol)(args...);
}

} // namespace

// Derives the pointer type and the index from one name: KX_GENTL_CALL(TLOpen, system) becomes
// callEntry<PTLOpen>(producer, kTLOpen, system), so the two cannot disagree. It needs a variable
// called producer in scope. The ## before __VA_ARGS__ drops the comma for exports without further
// arguments, such as GCInitLib.
#define KX_GENTL_CALL(fn, ...) callEntry<P##fn>(producer, k##fn, ##__VA_ARGS__)

namespace
{
// A list update whose producer writes "changed" as a C byte, where any value but 0 is true:
// the byte lands in one of ours and the caller's flag takes true or false.
template <class Update> GenTLError withChangedByte(bool8_t* changed, Update update)
{
    // A caller that does not want the flag passes null, and the producer receives that null
    // unchanged.
    if (!changed)
        return update(nullptr);
    // Starts from the caller's value, so the flag keeps its meaning when the producer does not
    // write it or the export is missing. The flag must therefore hold a valid value before the
    // call.
    uint8_t byte = *changed ? 1 : 0;
    // The producer may store, say, 2 in the byte. Read directly as a C++ bool that would be
    // undefined behaviour; compared with 0 as an integer it becomes a plain true.
    const GenTLError result = update(reinterpret_cast<bool8_t*>(&byte));
    *changed = byte != 0;
    // The flag is written back on failure too, so the result has to be checked before the flag is
    // relied on.
    return result;
}
} // namespace

// Nothing here records whether a library is initialised, so calling this before the exports that
// need it is up to the caller. As the first call to a producer it also fills that producer's
// table.
GenTLError GenTL_GCInitLib(ProducerHandle producer)
{
    return KX_GENTL_CALL(GCInitLib);
}

// The table outlives the closed library: a later GCInitLib on the still loaded module uses the
// pointers already found. Only unloading forgets them.
GenTLError GenTL_GCCloseLib(ProducerHandle producer)
{
    return KX_GENTL_CALL(GCCloseLib);
}

// As in the other information queries, size goes to the producer as a pointer to the caller's own
// variable: it carries the buffer's capacity in and the length out. A null buffer asks for the
// length alone.
GenTLError GenTL_GCGetInfo(ProducerHandle producer, int32_t infoCmd, int32_t* type, void* buffer,
                           size_t* size)
{
    return KX_GENTL_CALL(GCGetInfo, infoCmd, type, buffer, size);
}

// A -1001 made by callEntry never reached the producer, so the text read here may then belong to
// an earlier failure.
GenTLError GenTL_GCGetLastError(ProducerHandle producer, GenTLError* errorCode, char* text,
                                size_t* size)
{
    return KX_GENTL_CALL(GCGetLastError, errorCode, text, size);
}

GenTLError GenTL_GCReadPort(ProducerHandle producer, PortHandle port, uint64_t address,
                            void* buffer, size_t* size)
{
    return KX_GENTL_CALL(GCReadPort, port, address, buffer, size);
}

GenTLError GenTL_GCWritePort(ProducerHandle producer, PortHandle port, uint64_t address,
                             const void* buffer, size_t* size)
{
    return KX_GENTL_CALL(GCWritePort, port, address, buffer, size);
}

// The array is passed on without a copy, so it and the buffers its entries point to must stay
// valid until the call returns. The producer reports the number of entries handled through
// numEntries.
GenTLError GenTL_GCReadPortStacked(ProducerHandle producer, PortHandle port,
                                   PORT_REGISTER_STACK_ENTRY* entries, size_t* numEntries)
{
    return KX_GENTL_CALL(GCReadPortStacked, port, entries, numEntries);
}

GenTLError GenTL_GCWritePortStacked(ProducerHandle producer, PortHandle port,
                                    PORT_REGISTER_STACK_ENTRY* entries, size_t* numEntries)
{
    return KX_GENTL_CALL(GCWritePortStacked, port, entries, numEntries);
}

GenTLError GenTL_GCGetPortInfo(ProducerHandle producer, PortHandle port, int32_t infoCmd,
                               int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(GCGetPortInfo, port, infoCmd, type, buffer, size);
}

GenTLError GenTL_GCGetPortURL(ProducerHandle producer, PortHandle port, char* url, size_t* size)
{
    return KX_GENTL_CALL(GCGetPortURL, port, url, size);
}

GenTLError GenTL_GCGetPortURLInfo(ProducerHandle producer, PortHandle port, uint32_t urlIndex,
                                  int32_t infoCmd, int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(GCGetPortURLInfo, port, urlIndex, infoCmd, type, buffer, size);
}

// The source is untyped because handles of different module kinds can raise events. The
// registration is later ended by the same source and type, not by the event handle received here.
GenTLError GenTL_GCRegisterEvent(ProducerHandle producer, void* eventSource, int32_t eventType,
                                 EventHandle* event)
{
    return KX_GENTL_CALL(GCRegisterEvent, eventSource, eventType, event);
}

GenTLError GenTL_GCUnregisterEvent(ProducerHandle producer, void* eventSource, int32_t eventType)
{
    return KX_GENTL_CALL(GCUnregisterEvent, eventSource, eventType);
}

// May block until data arrives or the timeout passes. No lock of these wrappers is held meanwhile,
// so another thread can still reach the same producer.
GenTLError GenTL_EventGetData(ProducerHandle producer, EventHandle event, void* buffer,
                              size_t* size, uint64_t timeout)
{
    return KX_GENTL_CALL(EventGetData, event, buffer, size, timeout);
}

GenTLError GenTL_EventGetDataInfo(ProducerHandle producer, EventHandle event, const void* inBuffer,
                                  size_t inSize, int32_t infoCmd, int32_t* type, void* outBuffer,
                                  size_t* outSize)
{
    return KX_GENTL_CALL(EventGetDataInfo, event, inBuffer, inSize, infoCmd, type, outBuffer,
                         outSize);
}

GenTLError GenTL_EventGetInfo(ProducerHandle producer, EventHandle event, int32_t infoCmd,
                              int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(EventGetInfo, event, infoCmd, type, buffer, size);
}

// Ends a wait in EventGetData from another thread, which works because that waiting call holds no
// lock needed here.
GenTLError GenTL_EventKill(ProducerHandle producer, EventHandle event)
{
    return KX_GENTL_CALL(EventKill, event);
}

// The handle is written by the producer alone. When callEntry fails with -1001 it keeps its former
// value, so the result must be checked before the handle is used; the same holds for the other
// open calls.
GenTLError GenTL_TLOpen(ProducerHandle producer, TLHandle* system)
{
    return KX_GENTL_CALL(TLOpen, system);
}

GenTLError GenTL_TLClose(ProducerHandle producer, TLHandle system)
{
    return KX_GENTL_CALL(TLClose, system);
}

GenTLError GenTL_TLGetInfo(ProducerHandle producer, TLHandle system, int32_t infoCmd, int32_t* type,
                           void* buffer, size_t* size)
{
    return KX_GENTL_CALL(TLGetInfo, system, infoCmd, type, buffer, size);
}

GenTLError GenTL_TLGetNumInterfaces(ProducerHandle producer, TLHandle system, uint32_t* count)
{
    return KX_GENTL_CALL(TLGetNumInterfaces, system, count);
}

GenTLError GenTL_TLGetInterfaceID(ProducerHandle producer, TLHandle system, uint32_t index,
                                  char* id, size_t* size)
{
    return KX_GENTL_CALL(TLGetInterfaceID, system, index, id, size);
}

// Takes the parent system and an ID in place of an interface handle, so an interface can be
// queried without being opened.
GenTLError GenTL_TLGetInterfaceInfo(ProducerHandle producer, TLHandle system, const char* ifaceId,
                                    int32_t infoCmd, int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(TLGetInterfaceInfo, system, ifaceId, infoCmd, type, buffer, size);
}

GenTLError GenTL_TLOpenInterface(ProducerHandle producer, TLHandle system, const char* ifaceId,
                                 InterfaceHandle* iface)
{
    return KX_GENTL_CALL(TLOpenInterface, system, ifaceId, iface);
}

GenTLError GenTL_TLUpdateInterfaceList(ProducerHandle producer, TLHandle system, bool8_t* changed,
                                       uint64_t timeout)
{
    // The macro must receive flag, not changed, or the producer would write straight into the
    // caller's bool. Capturing by reference is sound because withChangedByte runs the lambda
    // before it returns.
    return withChangedByte(changed, [&](bool8_t* flag)
                           { return KX_GENTL_CALL(TLUpdateInterfaceList, system, flag, timeout); });
}

GenTLError GenTL_IFClose(ProducerHandle producer, InterfaceHandle iface)
{
    return KX_GENTL_CALL(IFClose, iface);
}

GenTLError GenTL_IFGetInfo(ProducerHandle producer, InterfaceHandle iface, int32_t infoCmd,
                           int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(IFGetInfo, iface, infoCmd, type, buffer, size);
}

GenTLError GenTL_IFGetNumDevices(ProducerHandle producer, InterfaceHandle iface, uint32_t* count)
{
    return KX_GENTL_CALL(IFGetNumDevices, iface, count);
}

GenTLError GenTL_IFGetDeviceID(ProducerHandle producer, InterfaceHandle iface, uint32_t index,
                               char* id, size_t* size)
{
    return KX_GENTL_CALL(IFGetDeviceID, iface, index, id, size);
}

GenTLError GenTL_IFGetDeviceInfo(ProducerHandle producer, InterfaceHandle iface,
                                 const char* deviceId, int32_t infoCmd, int32_t* type, void* buffer,
                                 size_t* size)
{
    return KX_GENTL_CALL(IFGetDeviceInfo, iface, deviceId, infoCmd, type, buffer, size);
}

GenTLError GenTL_IFOpenDevice(ProducerHandle producer, InterfaceHandle iface, const char* deviceId,
                              int32_t openFlags, DeviceHandle* device)
{
    return KX_GENTL_CALL(IFOpenDevice, iface, deviceId, openFlags, device);
}

GenTLError GenTL_IFUpdateDeviceList(ProducerHandle producer, InterfaceHandle iface,
                                    bool8_t* changed, uint64_t timeout)
{
    // Same path as the interface list update: a missing export yields -1001 and leaves the flag's
    // truth value as it was.
    return withChangedByte(changed, [&](bool8_t* flag)
                           { return KX_GENTL_CALL(IFUpdateDeviceList, iface, flag, timeout); });
}

GenTLError GenTL_DevClose(ProducerHandle producer, DeviceHandle device)
{
    return KX_GENTL_CALL(DevClose, device);
}

GenTLError GenTL_DevGetInfo(ProducerHandle producer, DeviceHandle device, int32_t infoCmd,
                            int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(DevGetInfo, device, infoCmd, type, buffer, size);
}

GenTLError GenTL_DevGetNumDataStreams(ProducerHandle producer, DeviceHandle device, uint32_t* count)
{
    return KX_GENTL_CALL(DevGetNumDataStreams, device, count);
}

GenTLError GenTL_DevGetDataStreamID(ProducerHandle producer, DeviceHandle device, uint32_t index,
                                    char* id, size_t* size)
{
    return KX_GENTL_CALL(DevGetDataStreamID, device, index, id, size);
}

GenTLError GenTL_DevOpenDataStream(ProducerHandle producer, DeviceHandle device,
                                   const char* streamId, DataStreamHandle* stream)
{
    return KX_GENTL_CALL(DevOpenDataStream, device, streamId, stream);
}

// The port received here serves the GCReadPort and GCWritePort family and reaches the remote
// device's registers. It depends on the open device and has no close call of its own.
GenTLError GenTL_DevGetPort(ProducerHandle producer, DeviceHandle device, PortHandle* remotePort)
{
    return KX_GENTL_CALL(DevGetPort, device, remotePort);
}

// The memory remains the caller's and must outlive the announcement, until DSRevokeBuffer has
// returned the buffer.
GenTLError GenTL_DSAnnounceBuffer(ProducerHandle producer, DataStreamHandle stream, void* buffer,
                                  size_t size, void* privateData, BufferHandle* handle)
{
    return KX_GENTL_CALL(DSAnnounceBuffer, stream, buffer, size, privateData, handle);
}

// Here the producer allocates the memory, so the caller passes only a size and must not free the
// buffer itself.
GenTLError GenTL_DSAllocAndAnnounceBuffer(ProducerHandle producer, DataStreamHandle stream,
                                          size_t size, void* privateData, BufferHandle* handle)
{
    return KX_GENTL_CALL(DSAllocAndAnnounceBuffer, stream, size, privateData, handle);
}

GenTLError GenTL_DSFlushQueue(ProducerHandle producer, DataStreamHandle stream, int32_t operation)
{
    return KX_GENTL_CALL(DSFlushQueue, stream, operation);
}

GenTLError GenTL_DSStartAcquisition(ProducerHandle producer, DataStreamHandle stream,
                                    int32_t startFlags, uint64_t numToAcquire)
{
    return KX_GENTL_CALL(DSStartAcquisition, stream, startFlags, numToAcquire);
}

GenTLError GenTL_DSStopAcquisition(ProducerHandle producer, DataStreamHandle stream,
                                   int32_t stopFlags)
{
    return KX_GENTL_CALL(DSStopAcquisition, stream, stopFlags);
}

GenTLError GenTL_DSGetInfo(ProducerHandle producer, DataStreamHandle stream, int32_t infoCmd,
                           int32_t* type, void* buffer, size_t* size)
{
    return KX_GENTL_CALL(DSGetInfo, stream, infoCmd, type, buffer, size);
}

GenTLError GenTL_DSGetBufferID(ProducerHandle producer, DataStreamHandle stream, uint32_t index,
                               BufferHandle* handle)
{
    return KX_GENTL_CALL(DSGetBufferID, stream, index, handle);
}

GenTLError GenTL_DSClose(ProducerHandle producer, DataStreamHandle stream)
{
    return KX_GENTL_CALL(DSClose, stream);
}

// Undoes either kind of announcement and reports the buffer address and the private pointer
// through the last two arguments. The handle is no longer valid after success.
GenTLError GenTL_DSRevokeBuffer(ProducerHandle producer, DataStreamHandle stream,
                                BufferHandle handle, void** buffer, void** privateData)
{
    return KX_GENTL_CALL(DSRevokeBuffer, stream, handle, buffer, privateData);
}

// Announcing a buffer does not queue it. It has to be queued before it can be filled, and again
// after each delivery.
GenTLError GenTL_DSQueueBuffer(ProducerHandle producer, DataStreamHandle stream,
                               BufferHandle handle)
{
    return KX_GENTL_CALL(DSQueueBuffer, stream, handle);
}

GenTLError GenTL_DSGetBufferInfo(ProducerHandle producer, DataStreamHandle stream,
                                 BufferHandle handle, int32_t infoCmd, int32_t* type, void* buffer,
                                 size_t* size)
{
    return KX_GENTL_CALL(DSGetBufferInfo, stream, handle, infoCmd, type, buffer, size);
}

// numChunks carries the capacity of the array in elements, not bytes, and returns the number of
// chunks.
GenTLError GenTL_DSGetBufferChunkData(ProducerHandle producer, DataStreamHandle stream,
                                      BufferHandle handle, SINGLE_CHUNK_DATA* chunks,
                                      size_t* numChunks)
{
    return KX_GENTL_CALL(DSGetBufferChunkData, stream, handle, chunks, numChunks);
}
