/*
 * Carries register access, port information and the description URL list of one module to the
 * producer library. An operation on IPortIface takes the recursive lock, checks handles and
 * pointers, calls the producer and turns a producer failure into a recorded error code. Register
 * and information calls share callProducer; the URL calls first let createURLList fetch and split
 * the producer's list, which is then kept until reset(). IPortIfacePoly holds no port of its own:
 * it looks up the accessor registered for the object's exact class and forwards to the port that
 * accessor returns.
 */
#include "tlconsumer/gentl/PortIface.h"

#include <cstring>
#include <memory>

#include "tlconsumer/core/ExactClassTable.h"
#include "tlconsumer/core/LastError.h"

namespace
{

// The table is built on the first call, so a class can register from a static initialiser in
// another source file whatever the initialisation order.
ExactClassTable<PortIfaceAccessor>& portClasses()
{
    // Never destroyed: handlers and the producer registry's end use it while the process exits.
    static ExactClassTable<PortIfaceAccessor>* const table =
        new ExactClassTable<PortIfaceAccessor>();
    return *table;
}

} // namespace

void registerPortIfaceClass(const std::type_info& moduleClass, PortIfaceAccessor accessor)
{
    portClasses().add(moduleClass, accessor);
}

// The port handle starts null, so operations end with GC_ERR_NOT_INITIALIZED until setPortHandle
// supplies one.
IPortIface::IPortIface(std::string name, ProducerHandle producer)
    : producer(producer), portHandle(nullptr), name(std::move(name))
{
}

IPortIface::~IPortIface() = default;

void IPortIface::setProducerHandle(ProducerHandle newProducer)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    producer = newProducer;
}

// Waits for a running producer call to return, so no call sees its handle change halfway.
void IPortIface::setPortHandle(PortHandle newPortHandle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    portHandle = newPortHandle;
}

void IPortIface::setName(std::string newName)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    name = std::move(newName);
}

// Afterwards operations stop in checkCall with GC_ERR_ERROR, because the producer is tested before
// the port handle. Clearing the URLs makes the next createURLList ask the producer again.
void IPortIface::reset()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    producer = nullptr;
    portHandle = nullptr;
    urls.clear();
    name.clear();
}

// The order decides which code a caller sees when several things are missing: producer, then port
// handle, then pointers. These failures are returned without being recorded as the last error. A
// caller with a single pointer to check passes it twice.
GenTLError IPortIface::checkCall(const void* required1, const void* required2) const
{
    if (producer == nullptr)
        return GC_ERR_ERROR;
    if (portHandle == nullptr)
        return GC_ERR_NOT_INITIALIZED;
    if (required1 == nullptr || required2 == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    return GC_ERR_SUCCESS;
}

// Producer results become KXAPI_ERR_LOW_LEVEL unless they equal one of the two kept codes;
// GC_ERR_SUCCESS in a kept slot means the slot is unused. A GC_ERR_TIMEOUT therefore comes back
// unchanged from WritePort, which keeps it, but as KXAPI_ERR_LOW_LEVEL from ReadPort.
GenTLError IPortIface::reportPortFailure(GenTLError producerResult, const char* operation,
                                         GenTLError kept1, GenTLError kept2)
{
    // Fetched first, because the text belongs to the producer's last error on this thread and
    // another producer call could replace it.
    std::string text = getProducerErrorText(producer);
    GenTLError code = KXAPI_ERR_LOW_LEVEL;
    if (producerResult != GC_ERR_SUCCESS && (producerResult == kept1 || producerResult == kept2))
        code = producerResult;
    reportError(code, name.c_str(), operation, "%s", text.c_str());
    return code;
}

// The callback gets a local size, so the caller's *size changes only on success. It must be called
// with handles read from the members inside the callback, which then runs under the lock taken
// here.
template <typename ProducerCall>
GenTLError IPortIface::callProducer(const void* required, uint64_t* size, bool sizeQuery,
                                    const char* operation, GenTLError kept1, GenTLError kept2,
                                    ProducerCall call)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkCall(required, size);
    if (check != GC_ERR_SUCCESS)
        return check;
    // A size query sends 0 whatever the caller left in *size; otherwise *size is the capacity of
    // the caller's buffer, or the number of entries for the stacked calls.
    size_t producerSize = sizeQuery ? 0 : static_cast<size_t>(*size);
    GenTLError r = call(&producerSize);
    if (r != GC_ERR_SUCCESS)
        return reportPortFailure(r, operation, kept1, kept2);
    *size = producerSize;
    return GC_ERR_SUCCESS;
}

GenTLError IPortIface::ReadPort(uint64_t address, void* buffer, uint64_t* size)
{
    return callProducer(buffer, size, false, "ReadPort", GC_ERR_ACCESS_DENIED, GC_ERR_SUCCESS,
                        [&](size_t* s)
                        { return GenTL_GCReadPort(producer, portHandle, address, buffer, s); });
}

GenTLError IPortIface::WritePort(uint64_t address, const void* buffer, uint64_t* size)
{
    // A write keeps two producer codes apart from the general failure, so callers can tell a
    // denied access and a timeout from other errors.
    return callProducer(buffer, size, false, "WritePort", GC_ERR_ACCESS_DENIED, GC_ERR_TIMEOUT,
                        [&](size_t* s)
                        { return GenTL_GCWritePort(producer, portHandle, address, buffer, s); });
}

// Here the size slot of callProducer counts entries, not bytes, in both directions.
GenTLError IPortIface::ReadPortStacked(RegisterEntry* entries, uint64_t* count)
{
    return callProducer(
        entries, count, false, "ReadPortStacked", GC_ERR_ACCESS_DENIED, GC_ERR_SUCCESS,
        [&](size_t* n) { return GenTL_GCReadPortStacked(producer, portHandle, entries, n); });
}

GenTLError IPortIface::WritePortStacked(RegisterEntry* entries, uint64_t* count)
{
    return callProducer(
        entries, count, false, "WritePortStacked", GC_ERR_ACCESS_DENIED, GC_ERR_SUCCESS,
        [&](size_t* n) { return GenTL_GCWritePortStacked(producer, portHandle, entries, n); });
}

// The required pointer is dataType, not buffer: a null buffer is allowed and turns the call into a
// size query.
GenTLError IPortIface::GetPortInfo(int32_t infoCmd, int32_t* dataType, void* buffer, uint64_t* size)
{
    return callProducer(
        dataType, size, buffer == nullptr, "GetPortInfo", GC_ERR_SUCCESS, GC_ERR_SUCCESS,
        [&](size_t* s)
        { return GenTL_GCGetPortInfo(producer, portHandle, infoCmd, dataType, buffer, s); });
}

// The checks run here as well as in callProducer because createURLList reaches the producer before
// callProducer does. The lock is held over both steps and taken again inside, which works only
// with a recursive mutex.
GenTLError IPortIface::GetPortURLInfo(uint32_t urlIndex, int32_t infoCmd, int32_t* dataType,
                                      void* buffer, uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkCall(dataType, size);
    if (check != GC_ERR_SUCCESS)
        return check;
    GenTLError listed = checkUrlIndex(urlIndex);
    if (listed != GC_ERR_SUCCESS)
        return listed;
    return callProducer(dataType, size, buffer == nullptr, "GetPortURLInfo", GC_ERR_SUCCESS,
                        GC_ERR_SUCCESS,
                        [&](size_t* s) {
                            return GenTL_GCGetPortURLInfo(producer, portHandle, urlIndex, infoCmd,
                                                          dataType, buffer, s);
                        });
}

// Tests neither handle itself; the operations in this file run checkCall before they get here. A
// list already built is returned as it is, without a producer call.
GenTLError IPortIface::createURLList()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!urls.empty())
        return GC_ERR_SUCCESS;
    size_t size = 0;
    GenTLError r = GenTL_GCGetPortURL(producer, portHandle, nullptr, &size);
    if (r != GC_ERR_SUCCESS)
        return reportPortFailure(r, "createURLList", GC_ERR_SUCCESS, GC_ERR_SUCCESS);
    // The size comes from the producer, so it is bounded before it decides an allocation.
    if (size > kMaxProducerDataSize)
    {
        reportError(KXAPI_ERR_LOW_LEVEL, name.c_str(), "createURLList",
                    "URL list size %llu exceeds the limit", static_cast<unsigned long long>(size));
        return KXAPI_ERR_LOW_LEVEL;
    }
    // One spare byte keeps the last string terminated whatever the producer wrote.
    const size_t allocated = size;
    std::unique_ptr<char[]> buffer(new char[allocated + 1]());
    r = GenTL_GCGetPortURL(producer, portHandle, buffer.get(), &size);
    if (r != GC_ERR_SUCCESS)
        return reportPortFailure(r, "createURLList", GC_ERR_SUCCESS, GC_ERR_SUCCESS);
    // The second call may hand back a larger size than the first; the scan below must not follow
    // it past the buffer.
    if (size > allocated)
        size = allocated;

    std::vector<CKxString> found;
    size_t position = 0;
    // Splits the block at its NULs and stops at the end or at an empty string. With "a\0b\0\0"
    // (size 5) the first pass takes "a" and moves to 2, the second takes "b" and moves to 4, where
    // the NUL ends the loop. The body runs at least once, so an empty block gives one empty URL,
    // and the list then counts as built.
    do
    {
        const char* start = buffer.get() + position;
        size_t length = strnlen(start, size - position);
        found.emplace_back(CKxString(start, static_cast<int>(length)));
        position += length + 1;
    } while (position < size && buffer[position] != '\0');
    // Stored only when complete, so a failure above leaves the list empty and the next call tries
    // again.
    urls.swap(found);
    return GC_ERR_SUCCESS;
}

// With two URLs listed, indexes 0 and 1 pass and 2 gives GC_ERR_INVALID_PARAMETER. A failure to
// build the list is returned instead of an index error.
GenTLError IPortIface::checkUrlIndex(uint32_t index)
{
    GenTLError listed = createURLList();
    if (listed != GC_ERR_SUCCESS)
        return listed;
    return index < urls.size() ? GC_ERR_SUCCESS : GC_ERR_INVALID_PARAMETER;
}

GenTLError IPortIface::GetNumPortURLs(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkCall(count, count);
    if (check != GC_ERR_SUCCESS)
        return check;
    GenTLError listed = createURLList();
    if (listed != GC_ERR_SUCCESS)
        return listed;
    *count = static_cast<uint32_t>(urls.size());
    return GC_ERR_SUCCESS;
}

GenTLError IPortIface::GetPortURL(uint32_t index, KXAPI2::String* url)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GenTLError check = checkCall(url, url);
    if (check != GC_ERR_SUCCESS)
        return check;
    GenTLError listed = checkUrlIndex(index);
    if (listed != GC_ERR_SUCCESS)
        return listed;
    *url = textOf(urls[index]);
    return GC_ERR_SUCCESS;
}

// The lookup uses the run-time class exactly: a class derived from a registered one gets no port
// until it is registered itself.
IPortIface* IPortIfacePoly::targetPort()
{
    PortIfaceAccessor accessor = portClasses().find(typeid(*this));
    return accessor != nullptr ? accessor(this) : nullptr;
}

GenTLError IPortIfacePoly::ReadPort(uint64_t address, void* buffer, uint64_t* size)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->ReadPort(address, buffer, size) : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::WritePort(uint64_t address, const void* buffer, uint64_t* size)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->WritePort(address, buffer, size) : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::GetPortURL(uint32_t index, KXAPI2::String* url)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->GetPortURL(index, url) : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::GetNumPortURLs(uint32_t* count)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->GetNumPortURLs(count) : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::GetPortInfo(int32_t infoCmd, int32_t* dataType, void* buffer,
                                       uint64_t* size)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->GetPortInfo(infoCmd, dataType, buffer, size) : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::GetPortURLInfo(uint32_t urlIndex, int32_t infoCmd, int32_t* dataType,
                                          void* buffer, uint64_t* size)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->GetPortURLInfo(urlIndex, infoCmd, dataType, buffer, size)
                             : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::ReadPortStacked(RegisterEntry* entries, uint64_t* count)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->ReadPortStacked(entries, count) : GC_ERR_ERROR;
}

GenTLError IPortIfacePoly::WritePortStacked(RegisterEntry* entries, uint64_t* count)
{
    IPortIface* target = targetPort();
    return target != nullptr ? target->WritePortStacked(entries, count) : GC_ERR_ERROR;
}
